// The windowing of a machine without a window system: no handle names a window, nothing can
// be registered or created, and no message ever arrives.
#pragma once

#include "platform/windowing.h"

namespace agent::fakes {

class AbsentWindowing : public platform::Windowing {
  public:
    bool isWindow(platform::WindowHandle) override { return false; }
    platform::ModuleHandle getModuleHandleW() override { return platform::ModuleHandle{}; }
    platform::CursorHandle loadCursorW(platform::ModuleHandle, std::uint32_t) override {
        return platform::CursorHandle{};
    }
    std::uint16_t registerClassExW(const platform::WindowClass&) override { return 0; }
    platform::WindowHandle createWindowExW(std::uint32_t, std::u16string_view, std::u16string_view,
                                           std::uint32_t, std::int32_t, std::int32_t, std::int32_t,
                                           std::int32_t, platform::WindowHandle, std::uint64_t,
                                           platform::ModuleHandle, void*) override {
        return platform::WindowHandle{};
    }
    bool enableWindow(platform::WindowHandle, bool) override { return false; }
    bool destroyWindow(platform::WindowHandle) override { return false; }
    bool getClientRect(platform::WindowHandle, platform::Rect&) override { return false; }
    bool setWindowPos(platform::WindowHandle, platform::WindowHandle, std::int32_t, std::int32_t,
                      std::int32_t, std::int32_t, std::uint32_t) override {
        return false;
    }
    bool peekMessageW(platform::WindowMessage&, platform::WindowHandle, std::uint32_t, std::uint32_t,
                      std::uint32_t) override {
        return false;
    }
    bool translateMessage(const platform::WindowMessage&) override { return false; }
    std::int64_t dispatchMessageW(const platform::WindowMessage&) override { return 0; }
    std::int64_t defWindowProcW(platform::WindowHandle, std::uint32_t, std::uint64_t, std::int64_t) override {
        return 0;
    }
};

}  // namespace agent::fakes
