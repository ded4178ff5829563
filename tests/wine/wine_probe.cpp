// Asks the Wine at hand what it offers the agent, by trying it, for the Wine tests to expect.
// Each question is one command line; the answer is one line on standard output:
//   wine_probe.exe h264-encoder   "h264-encoder opens", or "h264-encoder refused <step> <hresult>":
//                                 the Microsoft H.264 encoder created, its output type H.264 and
//                                 then its input type NV12 set
//   wine_probe.exe duplication    "duplication works", or "duplication refused <step> <hresult>":
//                                 DuplicateOutput on the first output of the first adapter
//   wine_probe.exe direct2d HWND  "drawn <r> <g> <b>" once a child window made inside the window
//                                 HWND (decimal; of another process) is cleared to that colour by
//                                 Direct2D, or "direct2d refused <step> <hresult>"; the window is
//                                 kept (and redrawn when asked) until a line or the end of the
//                                 input, so that the test can look at the X screen meanwhile
// Exit code 0 when the question was answered, 2 for a command line it does not know.
#include <d2d1.h>
#include <d3d11.h>
#include <dxgi1_2.h>
#include <fcntl.h>
#include <io.h>
#include <mfapi.h>
#include <mferror.h>
#include <mftransform.h>
#include <windows.h>
#include <wmcodecdsp.h>
#include <wrl/client.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

namespace {

using Microsoft::WRL::ComPtr;

constexpr UINT32 kWidth = 640;
constexpr UINT32 kHeight = 360;
constexpr UINT32 kFps = 30;
// The colour the Direct2D probe clears to, as 8-bit RGB; a colour nothing else on the screen has.
constexpr int kRed = 32, kGreen = 200, kBlue = 96;

void refused(const char* question, const char* step, HRESULT hr) {
    std::printf("%s refused %s 0x%08lx\n", question, step, static_cast<unsigned long>(hr));
}

HRESULT videoType(const GUID& subtype, ComPtr<IMFMediaType>& type) {
    HRESULT hr = MFCreateMediaType(type.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr)) hr = type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    if (SUCCEEDED(hr)) hr = type->SetGUID(MF_MT_SUBTYPE, subtype);
    if (SUCCEEDED(hr)) hr = MFSetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, kWidth, kHeight);
    if (SUCCEEDED(hr)) hr = MFSetAttributeRatio(type.Get(), MF_MT_FRAME_RATE, kFps, 1);
    if (SUCCEEDED(hr)) hr = MFSetAttributeRatio(type.Get(), MF_MT_PIXEL_ASPECT_RATIO, 1, 1);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive);
    return hr;
}

int probeEncoder() {
    const char* question = "h264-encoder";
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(hr)) return refused(question, "CoInitializeEx", hr), 0;
    hr = MFStartup(MF_VERSION, MFSTARTUP_FULL);
    if (FAILED(hr)) return refused(question, "MFStartup", hr), 0;
    {
        ComPtr<IMFTransform> encoder;
        hr = CoCreateInstance(CLSID_CMSH264EncoderMFT, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&encoder));
        if (FAILED(hr)) return refused(question, "CoCreateInstance", hr), 0;
        ComPtr<IMFMediaType> output;
        hr = videoType(MFVideoFormat_H264, output);
        if (SUCCEEDED(hr)) hr = output->SetUINT32(MF_MT_AVG_BITRATE, 2'000'000);
        if (SUCCEEDED(hr)) hr = encoder->SetOutputType(0, output.Get(), 0);
        if (FAILED(hr)) return refused(question, "SetOutputType", hr), 0;
        ComPtr<IMFMediaType> input;
        hr = videoType(MFVideoFormat_NV12, input);
        if (SUCCEEDED(hr)) hr = encoder->SetInputType(0, input.Get(), 0);
        if (FAILED(hr)) return refused(question, "SetInputType", hr), 0;
    }
    MFShutdown();
    std::printf("%s opens\n", question);
    return 0;
}

int probeDuplication() {
    const char* question = "duplication";
    ComPtr<IDXGIFactory1> factory;
    HRESULT hr = CreateDXGIFactory1(IID_PPV_ARGS(&factory));
    if (FAILED(hr)) return refused(question, "CreateDXGIFactory1", hr), 0;
    ComPtr<IDXGIAdapter1> adapter;
    hr = factory->EnumAdapters1(0, &adapter);
    if (FAILED(hr)) return refused(question, "EnumAdapters1", hr), 0;
    ComPtr<IDXGIOutput> output;
    hr = adapter->EnumOutputs(0, &output);
    if (FAILED(hr)) return refused(question, "EnumOutputs", hr), 0;
    ComPtr<IDXGIOutput1> output1;
    hr = output.As(&output1);
    if (FAILED(hr)) return refused(question, "IDXGIOutput1", hr), 0;
    ComPtr<ID3D11Device> device;
    hr = D3D11CreateDevice(adapter.Get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                           nullptr, 0, D3D11_SDK_VERSION, &device, nullptr, nullptr);
    if (FAILED(hr)) return refused(question, "D3D11CreateDevice", hr), 0;
    ComPtr<IDXGIOutputDuplication> duplication;
    hr = output1->DuplicateOutput(device.Get(), &duplication);
    if (FAILED(hr)) return refused(question, "DuplicateOutput", hr), 0;
    std::printf("%s works\n", question);
    return 0;
}

// The child window's one render target, drawn on every paint.
ComPtr<ID2D1HwndRenderTarget> gTarget;

HRESULT drawProbeColour() {
    gTarget->BeginDraw();
    gTarget->Clear(D2D1::ColorF(kRed / 255.0f, kGreen / 255.0f, kBlue / 255.0f));
    return gTarget->EndDraw();
}

LRESULT CALLBACK childWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT && gTarget) {
        ValidateRect(window, nullptr);
        drawProbeColour();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int probeDirect2d(const char* parentText) {
    const char* question = "direct2d";
    const HWND parent =
        reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(parentText, nullptr, 10)));
    RECT client{};
    if (!IsWindow(parent) || !GetClientRect(parent, &client))
        return refused(question, "parent", HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE)), 0;

    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = childWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"MediaAgentWineProbeChild";
    RegisterClassW(&windowClass);
    const HWND child =
        CreateWindowExW(0, windowClass.lpszClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, client.right,
                        client.bottom, parent, nullptr, windowClass.hInstance, nullptr);
    if (child == nullptr) return refused(question, "CreateWindowExW", HRESULT_FROM_WIN32(GetLastError())), 0;

    ComPtr<ID2D1Factory> factory;
    HRESULT hr = D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, factory.GetAddressOf());
    if (FAILED(hr)) return refused(question, "D2D1CreateFactory", hr), 0;
    hr = factory->CreateHwndRenderTarget(
        D2D1::RenderTargetProperties(),
        D2D1::HwndRenderTargetProperties(child, D2D1::SizeU(client.right, client.bottom)), &gTarget);
    if (FAILED(hr)) return refused(question, "CreateHwndRenderTarget", hr), 0;
    hr = drawProbeColour();
    if (FAILED(hr)) return refused(question, "EndDraw", hr), 0;
    std::printf("drawn %d %d %d\n", kRed, kGreen, kBlue);
    std::fflush(stdout);

    const DWORD mainThread = GetCurrentThreadId();
    std::thread waiter([mainThread] {
        std::string line;
        std::getline(std::cin, line);
        PostThreadMessageW(mainThread, WM_QUIT, 0, 0);
    });
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    waiter.join();
    gTarget.Reset();
    DestroyWindow(child);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    const std::string question = argc > 1 ? argv[1] : "";
    int code = 2;
    if (question == "h264-encoder" && argc == 2) code = probeEncoder();
    if (question == "duplication" && argc == 2) code = probeDuplication();
    if (question == "direct2d" && argc == 3) code = probeDirect2d(argv[2]);
    if (code == 2) std::fprintf(stderr, "usage: wine_probe.exe h264-encoder | duplication | direct2d HWND\n");
    std::fflush(stdout);
    return code;
}
