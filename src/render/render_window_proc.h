// The window procedure of the render window's class.
#pragma once

#include <cstdint>

#include "platform/windowing.h"

namespace agent {

// Every frame clears the whole target, so erasing the background would only flicker: the
// erase-background message is answered 1 ("erased") and every other message gets the
// platform's default answer.
std::int64_t renderWindowProc(platform::Windowing& windowing, platform::WindowHandle window,
                              std::uint32_t message, std::uint64_t wParam, std::int64_t lParam);

}  // namespace agent
