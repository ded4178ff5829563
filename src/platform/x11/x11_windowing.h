// USER32's window calls over the X display, with the queue that holds their windows' messages.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/windowing.h"
#include "platform/x11/x11_display.h"

namespace agent::platform::x11 {

inline constexpr std::uint32_t kWmPaint = 0x000F;  // WM_PAINT

// The messages waiting for the windows of one X11Windowing, as PeekMessageW finds them: taken
// in the order they came, optionally limited to one window and a range of message numbers.
// A window has at most one WM_PAINT waiting, as on Windows, where it stands for the window's
// whole invalid area; so the queue holds no more than one message per live window.
// One thread, the windows' own.
class X11MessageQueue {
  public:
    // Queues a WM_PAINT for `window` unless one is waiting already.
    void postPaint(WindowHandle window, std::uint32_t time);
    // PeekMessageW's search: a null `filter` matches every window, the range 0..0 every message.
    // With kPmRemove in `removeFlags` the message found leaves the queue.
    bool peek(WindowMessage& message, WindowHandle filter, std::uint32_t filterMin, std::uint32_t filterMax,
              std::uint32_t removeFlags);
    // Drops every message of a window that has gone.
    void forget(WindowHandle window);
    std::size_t size() const { return messages_.size(); }

  private:
    std::deque<WindowMessage> messages_;
};

// USER32's window calls over the X display named by $DISPLAY. A window handle is an X window
// id, so a window of any client of the server (the parent application's) can be named; the
// windows this object creates are X windows on its own connection, and their messages come
// from that connection's events. Class registration is bookkeeping of this object.
// The connection is opened by the first call that needs the server (and tried again by later
// calls while no server has answered); when it closes, the server destroys the windows made
// on it. One thread, the one that creates and drives the windows.
class X11Windowing final : public Windowing {
  public:
    // Asks the server; false for a value that cannot be an X window id without asking.
    bool isWindow(WindowHandle window) override;
    // The program's one module: X has none, so a fixed non-null value names it.
    ModuleHandle getModuleHandleW() override { return ModuleHandle{1}; }
    // The system arrow (kIdcArrow with a null instance) is the arrow of X's cursor font, made
    // once; there are no other cursors here.
    CursorHandle loadCursorW(ModuleHandle instance, std::uint32_t cursorId) override;
    // 0 for an empty or already registered class name.
    std::uint16_t registerClassExW(const WindowClass& windowClass) override;
    // An InputOutput X window of the parent's depth and visual: a child of `parent` with
    // kWsChild, else a top-level window. Its background is None, so the server never clears it
    // and only what is drawn shows; it selects no input events (keys and pointer go to the
    // parent) but exposure and structure events, and shows the class cursor. A side of 0
    // becomes 1, since X has no empty windows. The title, extended style, menu, instance and
    // creation parameter have nothing to carry them here.
    WindowHandle createWindowExW(std::uint32_t exStyle, std::u16string_view className,
                                 std::u16string_view windowName, std::uint32_t style, std::int32_t x,
                                 std::int32_t y, std::int32_t width, std::int32_t height, WindowHandle parent,
                                 std::uint64_t menu, ModuleHandle instance, void* param) override;
    // Bookkeeping of the windows made here (X has no disabled state); false for any other.
    bool enableWindow(WindowHandle window, bool enable) override;
    // Only windows made here can be destroyed, as only a window's own thread can on Windows.
    bool destroyWindow(WindowHandle window) override;
    bool getClientRect(WindowHandle window, Rect& rect) override;
    // Moves, sizes, restacks (insertAfter null: top; 1, HWND_BOTTOM: bottom; a sibling: just
    // below it; anything else: top), shows or hides, as the SWP_ flags say.
    bool setWindowPos(WindowHandle window, WindowHandle insertAfter, std::int32_t x, std::int32_t y,
                      std::int32_t width, std::int32_t height, std::uint32_t flags) override;
    // Takes in the events that have arrived first: an exposure of a window made here becomes
    // its WM_PAINT; a window destroyed (its parent's destruction included) loses its messages.
    bool peekMessageW(WindowMessage& message, WindowHandle filter, std::uint32_t filterMin,
                      std::uint32_t filterMax, std::uint32_t removeFlags) override;
    // Only key messages translate, and none arrive here.
    bool translateMessage(const WindowMessage&) override { return false; }
    // The class's window procedure of a window made here; 0 for any other window.
    std::int64_t dispatchMessageW(const WindowMessage& message) override;
    // WM_PAINT sends WM_ERASEBKGND to the window procedure, as painting does on Windows, and
    // answers 0; with no class brush to erase with, every other message answers 0.
    std::int64_t defWindowProcW(WindowHandle window, std::uint32_t message, std::uint64_t wParam,
                                std::int64_t lParam) override;

  private:
    struct OwnWindow {
        std::u16string className;
        bool disabled = false;
    };
    struct RegisteredClass {
        WindowClass windowClass;
        std::uint16_t atom = 0;
    };

    // Null while no server answers.
    xcb_connection_t* connection();
    bool accepted(xcb_void_cookie_t cookie);
    void pumpEvents();
    // Null for a window not made here, or destroyed since.
    OwnWindow* ownWindow(WindowHandle window);
    void forgetWindow(xcb_window_t window);
    WindowProc procedureOf(WindowHandle window);
    xcb_cursor_t makeArrow(xcb_connection_t* c);

    std::shared_ptr<X11Display> display_;
    std::map<std::u16string, RegisteredClass, std::less<>> classes_;
    std::map<xcb_window_t, OwnWindow> windows_;
    X11MessageQueue queue_;
    xcb_cursor_t arrow_ = 0;
    std::uint16_t nextAtom_ = 0xC000;
};

}  // namespace agent::platform::x11
