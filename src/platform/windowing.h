// The USER32 window calls the system makes, one operation per platform call: window classes,
// child windows, their placement and the dispatch of their messages.
// Handles are opaque 64-bit values (an HWND on Windows, an X window id on X11); the null handle
// is the value 0. A window and its messages belong to the thread that created it: every
// operation on it runs on that thread, and nothing here locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace agent::platform {

enum class WindowHandle : std::uint64_t {};
enum class ModuleHandle : std::uint64_t {};
enum class CursorHandle : std::uint64_t {};
enum class IconHandle : std::uint64_t {};
enum class BrushHandle : std::uint64_t {};

// The window named by a handle received from another process. A pointer-sized handle keeps
// only what fits in a pointer of this build: a 32-bit program takes the low 32 bits.
constexpr WindowHandle windowFromWire(std::uint64_t value, std::size_t pointerBytes = sizeof(void*)) {
    return WindowHandle{pointerBytes < sizeof(std::uint64_t) ? value & 0xFFFFFFFFu : value};
}

// Window messages, styles and flags the system names, at the platform's values.
inline constexpr std::uint32_t kWmEraseBackground = 0x0014;   // WM_ERASEBKGND
inline constexpr std::uint32_t kWsChild = 0x40000000;         // WS_CHILD
inline constexpr std::uint32_t kWsVisible = 0x10000000;       // WS_VISIBLE
inline constexpr std::uint32_t kWsExNoActivate = 0x08000000;  // WS_EX_NOACTIVATE
inline constexpr std::uint32_t kSwpNoActivate = 0x0010;       // SWP_NOACTIVATE
inline constexpr std::uint32_t kSwpShowWindow = 0x0040;       // SWP_SHOWWINDOW
inline constexpr std::uint32_t kPmRemove = 0x0001;            // PM_REMOVE
inline constexpr std::uint32_t kIdcArrow = 32512;             // IDC_ARROW, a system cursor id

// RECT.
struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// MSG, as PeekMessageW fills it and TranslateMessage / DispatchMessageW take it back.
struct WindowMessage {
    WindowHandle window{};
    std::uint32_t message = 0;
    std::uint64_t wParam = 0;
    std::int64_t lParam = 0;
    std::uint32_t time = 0;
    std::int32_t pointX = 0;
    std::int32_t pointY = 0;
};

class Windowing;

// WNDPROC. The backend calls it for every message sent or dispatched to a window of the class,
// on the window's thread, with the Windowing that created the window.
using WindowProc = std::int64_t (*)(Windowing& windowing, WindowHandle window, std::uint32_t message,
                                    std::uint64_t wParam, std::int64_t lParam);

// WNDCLASSEXW. Null handles and empty names mean "none".
struct WindowClass {
    std::uint32_t style = 0;
    WindowProc windowProc = nullptr;
    std::int32_t classExtra = 0;
    std::int32_t windowExtra = 0;
    ModuleHandle instance{};
    IconHandle icon{};
    CursorHandle cursor{};
    BrushHandle background{};
    std::u16string menuName;
    std::u16string className;
    IconHandle smallIcon{};
};

class Windowing {
  public:
    virtual ~Windowing() = default;

    // IsWindow: false for a value that names no window of this display.
    virtual bool isWindow(WindowHandle window) = 0;
    // GetModuleHandleW(nullptr): the program's own module.
    virtual ModuleHandle getModuleHandleW() = 0;
    // LoadCursorW; a null instance with a system id (kIdcArrow) loads a system cursor.
    virtual CursorHandle loadCursorW(ModuleHandle instance, std::uint32_t cursorId) = 0;
    // RegisterClassExW: the class atom, 0 on failure.
    virtual std::uint16_t registerClassExW(const WindowClass& windowClass) = 0;
    // CreateWindowExW: the new window, the null handle on failure. `menu` is the menu handle or
    // a child window's identifier.
    virtual WindowHandle createWindowExW(std::uint32_t exStyle, std::u16string_view className,
                                         std::u16string_view windowName, std::uint32_t style, std::int32_t x,
                                         std::int32_t y, std::int32_t width, std::int32_t height,
                                         WindowHandle parent, std::uint64_t menu, ModuleHandle instance,
                                         void* param) = 0;
    // EnableWindow: true when the window was disabled before the call.
    virtual bool enableWindow(WindowHandle window, bool enable) = 0;
    virtual bool destroyWindow(WindowHandle window) = 0;
    // GetClientRect: leaves `rect` as it was on failure.
    virtual bool getClientRect(WindowHandle window, Rect& rect) = 0;
    virtual bool setWindowPos(WindowHandle window, WindowHandle insertAfter, std::int32_t x, std::int32_t y,
                              std::int32_t width, std::int32_t height, std::uint32_t flags) = 0;
    // PeekMessageW: true when a message was taken (with kPmRemove) or is waiting. A non-null
    // `filter` limits the search to that window's messages; the range 0..0 means all messages.
    virtual bool peekMessageW(WindowMessage& message, WindowHandle filter, std::uint32_t filterMin,
                              std::uint32_t filterMax, std::uint32_t removeFlags) = 0;
    virtual bool translateMessage(const WindowMessage& message) = 0;
    // DispatchMessageW: the window procedure's answer.
    virtual std::int64_t dispatchMessageW(const WindowMessage& message) = 0;
    // DefWindowProcW: the platform's default answer to a message.
    virtual std::int64_t defWindowProcW(WindowHandle window, std::uint32_t message, std::uint64_t wParam,
                                        std::int64_t lParam) = 0;
};

}  // namespace agent::platform
