// The windowing of a machine without a window system: no handle names a window, nothing can
// be registered or created, and no message ever arrives.
#pragma once

#include "platform/windowing.h"

namespace agent::platform {

class AbsentWindowing : public Windowing {
  public:
    bool isWindow(WindowHandle) override { return false; }
    ModuleHandle getModuleHandleW() override { return ModuleHandle{}; }
    CursorHandle loadCursorW(ModuleHandle, std::uint32_t) override { return CursorHandle{}; }
    std::uint16_t registerClassExW(const WindowClass&) override { return 0; }
    WindowHandle createWindowExW(std::uint32_t, std::u16string_view, std::u16string_view, std::uint32_t,
                                 std::int32_t, std::int32_t, std::int32_t, std::int32_t, WindowHandle,
                                 std::uint64_t, ModuleHandle, void*) override {
        return WindowHandle{};
    }
    bool enableWindow(WindowHandle, bool) override { return false; }
    bool destroyWindow(WindowHandle) override { return false; }
    bool getClientRect(WindowHandle, Rect&) override { return false; }
    bool setWindowPos(WindowHandle, WindowHandle, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                      std::uint32_t) override {
        return false;
    }
    bool peekMessageW(WindowMessage&, WindowHandle, std::uint32_t, std::uint32_t, std::uint32_t) override {
        return false;
    }
    bool translateMessage(const WindowMessage&) override { return false; }
    std::int64_t dispatchMessageW(const WindowMessage&) override { return 0; }
    std::int64_t defWindowProcW(WindowHandle, std::uint32_t, std::uint64_t, std::int64_t) override {
        return 0;
    }
};

}  // namespace agent::platform
