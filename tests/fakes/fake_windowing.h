// A window manager in memory: windows with client areas, a message queue per window, and a
// record of every call that changes something. Windows that another process owns (a parent
// application's) are added by the test; created windows get the size they are given, and
// setWindowPos resizes them, as a child window's client area follows its size.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/windowing.h"

namespace agent::fakes {

class FakeWindowing : public platform::Windowing {
  public:
    struct Window {
        platform::WindowHandle parent{};
        platform::Rect client;
        bool alive = true;  // a destroyed window keeps its record, but is no window any more
        bool enabled = true;
        std::uint32_t exStyle = 0;
        std::uint32_t style = 0;
        std::u16string className;
        std::u16string windowName;
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::uint64_t menu = 0;
        platform::ModuleHandle instance{};
        void* param = nullptr;
    };
    struct WindowPos {
        platform::WindowHandle window{};
        platform::WindowHandle insertAfter{};
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::uint32_t flags = 0;
    };
    struct DefaultCall {
        platform::WindowHandle window{};
        std::uint32_t message = 0;
        std::uint64_t wParam = 0;
        std::int64_t lParam = 0;
    };

    static constexpr platform::ModuleHandle kModule{0x400000};
    static constexpr platform::CursorHandle kArrowCursor{0x10003};
    static constexpr std::int64_t kDefaultAnswer = 0x5A;

    // A window of another process with a client area of width x height.
    platform::WindowHandle addForeignWindow(std::int32_t width, std::int32_t height);
    // Queues a message for `window`, as another thread or the system would post it.
    void post(platform::WindowHandle window, std::uint32_t message);
    std::size_t pending(platform::WindowHandle window) const;

    bool isWindow(platform::WindowHandle window) override;
    platform::ModuleHandle getModuleHandleW() override { return kModule; }
    platform::CursorHandle loadCursorW(platform::ModuleHandle instance, std::uint32_t cursorId) override;
    std::uint16_t registerClassExW(const platform::WindowClass& windowClass) override;
    platform::WindowHandle createWindowExW(std::uint32_t exStyle, std::u16string_view className,
                                           std::u16string_view windowName, std::uint32_t style,
                                           std::int32_t x, std::int32_t y, std::int32_t width,
                                           std::int32_t height, platform::WindowHandle parent,
                                           std::uint64_t menu, platform::ModuleHandle instance,
                                           void* param) override;
    bool enableWindow(platform::WindowHandle window, bool enable) override;
    bool destroyWindow(platform::WindowHandle window) override;
    bool getClientRect(platform::WindowHandle window, platform::Rect& rect) override;
    bool setWindowPos(platform::WindowHandle window, platform::WindowHandle insertAfter, std::int32_t x,
                      std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t flags) override;
    bool peekMessageW(platform::WindowMessage& message, platform::WindowHandle filter,
                      std::uint32_t filterMin, std::uint32_t filterMax, std::uint32_t removeFlags) override;
    bool translateMessage(const platform::WindowMessage& message) override;
    std::int64_t dispatchMessageW(const platform::WindowMessage& message) override;
    std::int64_t defWindowProcW(platform::WindowHandle window, std::uint32_t message, std::uint64_t wParam,
                                std::int64_t lParam) override;

    // Script.
    bool failCreate = false;
    std::uint16_t classAtom = 0xC0DE;

    // State and record.
    std::map<platform::WindowHandle, Window> windows;
    std::vector<platform::WindowClass> registeredClasses;
    std::vector<platform::WindowHandle> created;
    std::vector<platform::WindowHandle> destroyed;
    std::vector<WindowPos> windowPositions;
    std::vector<platform::WindowMessage> translated;
    std::vector<platform::WindowMessage> dispatched;
    std::vector<std::int64_t> dispatchAnswers;
    std::vector<DefaultCall> defaultCalls;
    // Every call that changes a window, in order: "create", "enable", "destroy", "setWindowPos".
    std::vector<std::string> log;

  private:
    platform::WindowHandle allocate();
    const platform::WindowClass* classNamed(std::u16string_view name) const;

    std::uint64_t nextHandle_ = 0x10010;
    std::deque<platform::WindowMessage> queue_;
};

}  // namespace agent::fakes
