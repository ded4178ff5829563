#include "render/render_window_proc.h"

namespace agent {

std::int64_t renderWindowProc(platform::Windowing& windowing, platform::WindowHandle window,
                              std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
    if (message == platform::kWmEraseBackground) return 1;
    return windowing.defWindowProcW(window, message, wParam, lParam);
}

}  // namespace agent
