#include "render/render_window.h"

#include <mutex>

namespace agent {

std::int64_t renderWindowProc(platform::Windowing& windowing, platform::WindowHandle window,
                              std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
    if (message == platform::kWmEraseBackground) return 1;
    return windowing.defWindowProcW(window, message, wParam, lParam);
}

platform::WindowClass renderWindowClass(platform::Windowing& windowing) {
    platform::WindowClass windowClass;
    windowClass.windowProc = &renderWindowProc;
    windowClass.instance = windowing.getModuleHandleW();
    windowClass.cursor = windowing.loadCursorW(platform::ModuleHandle{}, platform::kIdcArrow);
    windowClass.className = std::u16string(kRenderWindowClassName);
    return windowClass;
}

void registerRenderWindowClassOnce(platform::Windowing& windowing) {
    static std::once_flag registered;
    std::call_once(registered, [&] { windowing.registerClassExW(renderWindowClass(windowing)); });
}

platform::WindowHandle createRenderWindow(platform::Windowing& windowing, platform::WindowHandle parent) {
    const platform::WindowHandle window = windowing.createWindowExW(
        platform::kWsExNoActivate, kRenderWindowClassName, u"", platform::kWsChild | platform::kWsVisible, 0,
        0, 16, 16, parent, 0, windowing.getModuleHandleW(), nullptr);
    if (window != platform::WindowHandle{}) windowing.enableWindow(window, false);
    return window;
}

}  // namespace agent
