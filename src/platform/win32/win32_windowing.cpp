#include "platform/win32/win32_windowing.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace agent::platform {

// The contract's values are the platform's own, so they pass through without translation.
static_assert(kWmEraseBackground == WM_ERASEBKGND && kPmRemove == PM_REMOVE);
static_assert(kWsChild == WS_CHILD && kWsVisible == WS_VISIBLE && kWsExNoActivate == WS_EX_NOACTIVATE);
static_assert(kSwpNoActivate == SWP_NOACTIVATE && kSwpShowWindow == SWP_SHOWWINDOW);

namespace {

// A view of the contract's text is not terminated; USER32 needs a terminated copy.
std::wstring terminated(std::u16string_view text) {
    return std::wstring(text.begin(), text.end());
}

MSG toMsg(const WindowMessage& message) {
    MSG msg{};
    msg.hwnd = toHwnd(message.window);
    msg.message = message.message;
    msg.wParam = static_cast<WPARAM>(message.wParam);
    msg.lParam = static_cast<LPARAM>(message.lParam);
    msg.time = message.time;
    msg.pt.x = message.pointX;
    msg.pt.y = message.pointY;
    return msg;
}

// The contract's window procedure of each class this process registered, found by the class
// atom of the window that receives a message.
struct ClassProcedure {
    ATOM atom = 0;
    WindowProc procedure = nullptr;
    Windowing* windowing = nullptr;
};

std::mutex& proceduresLock() {
    static std::mutex lock;
    return lock;
}

std::vector<ClassProcedure>& procedures() {
    static std::vector<ClassProcedure> registered;
    return registered;
}

ClassProcedure procedureOf(ATOM atom) {
    std::lock_guard guard(proceduresLock());
    for (const ClassProcedure& entry : procedures())
        if (entry.atom == atom) return entry;
    return ClassProcedure{};
}

LRESULT CALLBACK windowProcTrampoline(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const ClassProcedure entry = procedureOf(static_cast<ATOM>(GetClassLongPtrW(hwnd, GCW_ATOM)));
    if (entry.procedure == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
    return static_cast<LRESULT>(entry.procedure(*entry.windowing, fromHwnd(hwnd), message,
                                                static_cast<std::uint64_t>(wParam),
                                                static_cast<std::int64_t>(lParam)));
}

}  // namespace

bool Win32Windowing::isWindow(WindowHandle window) {
    return IsWindow(toHwnd(window)) != FALSE;
}

ModuleHandle Win32Windowing::getModuleHandleW() {
    return fromNative<ModuleHandle>(GetModuleHandleW(nullptr));
}

CursorHandle Win32Windowing::loadCursorW(ModuleHandle instance, std::uint32_t cursorId) {
    return fromNative<CursorHandle>(LoadCursorW(toNative<HINSTANCE>(instance), MAKEINTRESOURCEW(cursorId)));
}

std::uint16_t Win32Windowing::registerClassExW(const WindowClass& windowClass) {
    const std::wstring className = terminated(windowClass.className);
    const std::wstring menuName = terminated(windowClass.menuName);
    WNDCLASSEXW native{};
    native.cbSize = sizeof(native);
    native.style = windowClass.style;
    native.lpfnWndProc = windowClass.windowProc != nullptr ? &windowProcTrampoline : &DefWindowProcW;
    native.cbClsExtra = windowClass.classExtra;
    native.cbWndExtra = windowClass.windowExtra;
    native.hInstance = toNative<HINSTANCE>(windowClass.instance);
    native.hIcon = toNative<HICON>(windowClass.icon);
    native.hCursor = toNative<HCURSOR>(windowClass.cursor);
    native.hbrBackground = toNative<HBRUSH>(windowClass.background);
    native.lpszMenuName = menuName.empty() ? nullptr : menuName.c_str();
    native.lpszClassName = className.c_str();
    native.hIconSm = toNative<HICON>(windowClass.smallIcon);
    const ATOM atom = RegisterClassExW(&native);
    if (atom != 0 && windowClass.windowProc != nullptr) {
        std::lock_guard guard(proceduresLock());
        procedures().push_back(ClassProcedure{atom, windowClass.windowProc, this});
    }
    return atom;
}

WindowHandle Win32Windowing::createWindowExW(std::uint32_t exStyle, std::u16string_view className,
                                             std::u16string_view windowName, std::uint32_t style,
                                             std::int32_t x, std::int32_t y, std::int32_t width,
                                             std::int32_t height, WindowHandle parent, std::uint64_t menu,
                                             ModuleHandle instance, void* param) {
    const std::wstring classText = terminated(className);
    const std::wstring nameText = terminated(windowName);
    return fromHwnd(CreateWindowExW(
        exStyle, classText.c_str(), nameText.c_str(), style, x, y, width, height, toHwnd(parent),
        reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(menu)), toNative<HINSTANCE>(instance), param));
}

bool Win32Windowing::enableWindow(WindowHandle window, bool enable) {
    return EnableWindow(toHwnd(window), enable ? TRUE : FALSE) != FALSE;
}

bool Win32Windowing::destroyWindow(WindowHandle window) {
    return DestroyWindow(toHwnd(window)) != FALSE;
}

bool Win32Windowing::getClientRect(WindowHandle window, Rect& rect) {
    RECT native{};
    if (GetClientRect(toHwnd(window), &native) == FALSE) return false;
    rect = Rect{native.left, native.top, native.right, native.bottom};
    return true;
}

bool Win32Windowing::setWindowPos(WindowHandle window, WindowHandle insertAfter, std::int32_t x,
                                  std::int32_t y, std::int32_t width, std::int32_t height,
                                  std::uint32_t flags) {
    return SetWindowPos(toHwnd(window), toHwnd(insertAfter), x, y, width, height, flags) != FALSE;
}

bool Win32Windowing::peekMessageW(WindowMessage& message, WindowHandle filter, std::uint32_t filterMin,
                                  std::uint32_t filterMax, std::uint32_t removeFlags) {
    MSG msg{};
    if (PeekMessageW(&msg, toHwnd(filter), filterMin, filterMax, removeFlags) == FALSE) return false;
    message = WindowMessage{fromHwnd(msg.hwnd),
                            msg.message,
                            static_cast<std::uint64_t>(msg.wParam),
                            static_cast<std::int64_t>(msg.lParam),
                            msg.time,
                            msg.pt.x,
                            msg.pt.y};
    return true;
}

bool Win32Windowing::translateMessage(const WindowMessage& message) {
    const MSG msg = toMsg(message);
    return TranslateMessage(&msg) != FALSE;
}

std::int64_t Win32Windowing::dispatchMessageW(const WindowMessage& message) {
    const MSG msg = toMsg(message);
    return static_cast<std::int64_t>(DispatchMessageW(&msg));
}

std::int64_t Win32Windowing::defWindowProcW(WindowHandle window, std::uint32_t message, std::uint64_t wParam,
                                            std::int64_t lParam) {
    return static_cast<std::int64_t>(
        DefWindowProcW(toHwnd(window), message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam)));
}

}  // namespace agent::platform
