#include "platform/x11/x11_cursor_image.h"

#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace agent::platform::x11 {

bool X11CursorImage::blank() const {
    return std::all_of(argb.begin(), argb.end(), [](std::uint32_t p) { return (p >> 24) == 0; });
}

std::optional<X11CursorImage> fetchCursorImage(const X11Display& display) {
    if (!display.hasXfixes() || display.broken()) return std::nullopt;
    xcb_connection_t* c = display.connection();
    std::unique_ptr<xcb_xfixes_get_cursor_image_reply_t, decltype(&std::free)> reply(
        xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr), &std::free);
    if (reply == nullptr) return std::nullopt;
    const std::uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(reply.get());
    const int count = xcb_xfixes_get_cursor_image_cursor_image_length(reply.get());
    if (count < 0 || static_cast<std::size_t>(count) != std::size_t{reply->width} * reply->height)
        return std::nullopt;

    X11CursorImage image;
    image.x = reply->x;
    image.y = reply->y;
    image.hotspotX = reply->xhot;
    image.hotspotY = reply->yhot;
    image.width = reply->width;
    image.height = reply->height;
    image.serial = reply->cursor_serial;
    image.argb.assign(pixels, pixels + count);
    return image;
}

}  // namespace agent::platform::x11
