// The pointer as XFixes reports it: its image, where it is and its hotspot.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/x11/x11_display.h"

namespace agent::platform::x11 {

struct X11CursorImage {
    std::int32_t x = 0;  // the pointer's position in root coordinates
    std::int32_t y = 0;
    std::uint32_t hotspotX = 0;
    std::uint32_t hotspotY = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t serial = 0;  // changes whenever the image does
    // Premultiplied 0xAARRGGBB words, rows top to bottom.
    std::vector<std::uint32_t> argb;

    // A pointer that draws nothing, which is how X clients hide it.
    bool blank() const;
};

// Nothing without XFixes or when the connection is broken.
std::optional<X11CursorImage> fetchCursorImage(const X11Display& display);

}  // namespace agent::platform::x11
