#include <windows.h>

#include <cstdint>
#include <string>

#include "tool/player_window.h"

namespace agent::tool {

namespace {

constexpr wchar_t kClassName[] = L"MediaAgentToolPlayer";

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        // The window stays until the player lets it go; closing only tells the player.
        SetPropW(window, L"closed", reinterpret_cast<HANDLE>(1));
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

std::wstring widen(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

class Win32PlayerWindow : public PlayerWindow {
  public:
    explicit Win32PlayerWindow(HWND window) : window_(window) {}
    ~Win32PlayerWindow() override {
        RemovePropW(window_, L"closed");
        DestroyWindow(window_);
    }

    std::uint64_t handle() const override { return reinterpret_cast<std::uintptr_t>(window_); }

    bool closed() override {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        return !IsWindow(window_) || GetPropW(window_, L"closed") != nullptr;
    }

  private:
    HWND window_;
};

}  // namespace

bool PlayerWindow::exists(std::uint64_t handle, std::string& error) {
    if (IsWindow(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(handle)))) return true;
    error = "there is no window " + std::to_string(handle) + " (no HWND of that value)";
    return false;
}

std::unique_ptr<PlayerWindow> PlayerWindow::open(std::uint32_t width, std::uint32_t height,
                                                 const std::string& title, std::string& error) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = kClassName;
    RegisterClassW(&windowClass);  // a second registration fails harmlessly

    RECT frame{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    HWND window =
        CreateWindowExW(0, kClassName, widen(title).c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT,
                        CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                        GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) {
        error = "CreateWindowEx failed for the player window";
        return nullptr;
    }
    return std::make_unique<Win32PlayerWindow>(window);
}

}  // namespace agent::tool
