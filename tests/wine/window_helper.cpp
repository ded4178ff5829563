// A stand-in for the parent application's window, for the render tests that run under Wine.
// It owns one top-level window in its own process, as a desktop application would, and talks
// to the test driver in text lines:
//   on start:      "window <handle> <client width> <client height> <client x> <client y>", the
//                  handle in decimal, the client area's top-left corner in screen coordinates
//                  (which are the X screen's under Wine)
//   "children":    one "child <class> <width> <height> <enabled> <visible>" line for each
//                  window inside it (flags 0 or 1), then "end"
//   "quit" or the end of its input: the window closes and the program ends with exit code 0.
// Its client area shows four quadrants of known colours (helper_window.h lists them), so that a
// test can find the window in a capture of the screen. `window_helper.exe X Y` puts the window's
// top-left corner at X, Y; without them it is at 40, 40.
// Only the main thread owns and pumps the window, so windows that other processes create inside
// it get their parent notifications answered; the commands are served by a second thread, which
// only reads window state.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

namespace {

constexpr wchar_t kClassName[] = L"MediaAgentTestParentWindow";
constexpr int kClientWidth = 640;
constexpr int kClientHeight = 360;

// Top left, top right, bottom left, bottom right; the same as kQuadrantColours in helper_window.h.
constexpr COLORREF kQuadrants[4] = {RGB(224, 32, 32), RGB(32, 192, 64), RGB(32, 64, 224), RGB(240, 224, 32)};

void paintQuadrants(HWND window) {
    PAINTSTRUCT paint;
    const HDC context = BeginPaint(window, &paint);
    RECT client{};
    GetClientRect(window, &client);
    const LONG middleX = client.right / 2;
    const LONG middleY = client.bottom / 2;
    const RECT quadrants[4] = {{0, 0, middleX, middleY},
                               {middleX, 0, client.right, middleY},
                               {0, middleY, middleX, client.bottom},
                               {middleX, middleY, client.right, client.bottom}};
    for (int i = 0; i < 4; ++i) {
        const HBRUSH brush = CreateSolidBrush(kQuadrants[i]);
        FillRect(context, &quadrants[i], brush);
        DeleteObject(brush);
    }
    EndPaint(window, &paint);
}

LRESULT CALLBACK parentWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        paintQuadrants(window);
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND createParentWindow(int x, int y) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = parentWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    windowClass.lpszClassName = kClassName;
    if (RegisterClassW(&windowClass) == 0) return nullptr;

    constexpr DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    RECT frame{0, 0, kClientWidth, kClientHeight};
    AdjustWindowRect(&frame, style, FALSE);
    return CreateWindowExW(0, kClassName, L"media-agent test parent", style, x, y, frame.right - frame.left,
                           frame.bottom - frame.top, nullptr, nullptr, windowClass.hInstance, nullptr);
}

std::string narrow(const wchar_t* text) {
    char bytes[256] = {};
    WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof bytes - 1, nullptr, nullptr);
    return bytes;
}

BOOL CALLBACK describeChild(HWND child, LPARAM) {
    wchar_t className[256] = {};
    GetClassNameW(child, className, 256);
    RECT area{};
    GetWindowRect(child, &area);
    std::cout << "child " << narrow(className) << ' ' << (area.right - area.left) << ' '
              << (area.bottom - area.top) << ' ' << (IsWindowEnabled(child) ? 1 : 0) << ' '
              << (IsWindowVisible(child) ? 1 : 0) << '\n';
    return TRUE;
}

void serveCommands(HWND window) {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "quit") break;
        if (line == "children") {
            EnumChildWindows(window, describeChild, 0);
            std::cout << "end\n" << std::flush;
        }
    }
    PostMessageW(window, WM_CLOSE, 0, 0);
}

}  // namespace

int main(int argc, char** argv) {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);

    const int x = argc == 3 ? std::atoi(argv[1]) : 40;
    const int y = argc == 3 ? std::atoi(argv[2]) : 40;
    const HWND window = createParentWindow(x, y);
    if (window == nullptr) {
        std::cerr << "window_helper: the parent window cannot be created\n";
        return 1;
    }
    RECT client{};
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    std::cout << "window " << reinterpret_cast<std::uintptr_t>(window) << ' ' << client.right << ' '
              << client.bottom << ' ' << origin.x << ' ' << origin.y << '\n'
              << std::flush;

    std::thread commands(serveCommands, window);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    commands.join();
    return 0;
}
