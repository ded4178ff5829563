// The render window: a borderless, disabled child window inside the parent application's
// window, of the class CorvaneMediaRenderWindow. Created and used on render mode's thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/windowing.h"

namespace agent {

inline constexpr std::u16string_view kRenderWindowClassName = u"CorvaneMediaRenderWindow";

// Every frame clears the whole target, so erasing the background would only flicker: the
// erase-background message is answered 1 ("erased") and every other message gets the
// platform's default answer.
std::int64_t renderWindowProc(platform::Windowing& windowing, platform::WindowHandle window,
                              std::uint32_t message, std::uint64_t wParam, std::int64_t lParam);

// The class: no style, renderWindowProc, no extra bytes, the program's module, no icon,
// the system arrow cursor, no background brush and no menu.
platform::WindowClass renderWindowClass(platform::Windowing& windowing);

// Registers the class the first time any thread of the process asks, and never again; the
// result is not examined, since a missing class shows when the window cannot be created.
void registerRenderWindowClassOnce(platform::Windowing& windowing);

// A visible child of `parent` that never activates and takes no keyboard or mouse input,
// 16 x 16 at (0, 0) until the renderer sizes it. The null handle when it cannot be created.
platform::WindowHandle createRenderWindow(platform::Windowing& windowing, platform::WindowHandle parent);

}  // namespace agent
