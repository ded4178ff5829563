// USER32 behind the windowing contract. Each operation is the one USER32 call it is named
// after; window procedures of the contract are reached through one trampoline per process.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/windowing.h"

namespace agent::platform {

// A handle of the contract holds the native handle in its low pointer-sized bits.
template <typename Native, typename Handle>
Native toNative(Handle handle) {
    return reinterpret_cast<Native>(static_cast<std::uintptr_t>(static_cast<std::uint64_t>(handle)));
}
template <typename Handle, typename Native>
Handle fromNative(Native native) {
    return Handle{reinterpret_cast<std::uintptr_t>(native)};
}
inline HWND toHwnd(WindowHandle window) {
    return toNative<HWND>(window);
}
inline WindowHandle fromHwnd(HWND window) {
    return fromNative<WindowHandle>(window);
}

class Win32Windowing final : public Windowing {
  public:
    bool isWindow(WindowHandle window) override;
    ModuleHandle getModuleHandleW() override;
    CursorHandle loadCursorW(ModuleHandle instance, std::uint32_t cursorId) override;
    std::uint16_t registerClassExW(const WindowClass& windowClass) override;
    WindowHandle createWindowExW(std::uint32_t exStyle, std::u16string_view className,
                                 std::u16string_view windowName, std::uint32_t style, std::int32_t x,
                                 std::int32_t y, std::int32_t width, std::int32_t height, WindowHandle parent,
                                 std::uint64_t menu, ModuleHandle instance, void* param) override;
    bool enableWindow(WindowHandle window, bool enable) override;
    bool destroyWindow(WindowHandle window) override;
    bool getClientRect(WindowHandle window, Rect& rect) override;
    bool setWindowPos(WindowHandle window, WindowHandle insertAfter, std::int32_t x, std::int32_t y,
                      std::int32_t width, std::int32_t height, std::uint32_t flags) override;
    bool peekMessageW(WindowMessage& message, WindowHandle filter, std::uint32_t filterMin,
                      std::uint32_t filterMax, std::uint32_t removeFlags) override;
    bool translateMessage(const WindowMessage& message) override;
    std::int64_t dispatchMessageW(const WindowMessage& message) override;
    std::int64_t defWindowProcW(WindowHandle window, std::uint32_t message, std::uint64_t wParam,
                                std::int64_t lParam) override;
};

}  // namespace agent::platform
