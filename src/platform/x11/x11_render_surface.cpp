#include "platform/x11/x11_render_surface.h"

#include <xcb/shm.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

namespace agent::platform::x11 {

namespace {

// Bytes of a PutImage request in front of its pixels.
constexpr std::size_t kPutImageHeader = 24;

bool windowGone(const xcb_generic_error_t& error) {
    return error.error_code == XCB_WINDOW || error.error_code == XCB_DRAWABLE;
}

}  // namespace

std::unique_ptr<X11RenderSurface> X11RenderSurface::create(std::shared_ptr<X11Display> display, SizeU size) {
    if (size.width == 0 || size.height == 0) return nullptr;
    std::unique_ptr<X11RenderSurface> surface(new X11RenderSurface(display, size));
    surface->segment_ = ShmSegment::attach(std::move(display), std::size_t{size.width} * size.height * 4);
    if (surface->segment_ != nullptr) {
        surface->pixels_ = surface->segment_->data();
        return surface;
    }
    return surface->allocatePlain() ? std::move(surface) : nullptr;
}

bool X11RenderSurface::allocatePlain() {
    plain_.reset(new (std::nothrow) std::uint8_t[std::size_t{size_.width} * size_.height * 4]);
    pixels_ = plain_.get();
    return pixels_ != nullptr;
}

HResult X11RenderSurface::present(xcb_window_t window, xcb_gcontext_t gc, std::uint8_t depth) {
    if (display_->broken()) return kFail;
    return sharesMemory() ? presentShared(window, gc, depth) : presentPlain(window, gc, depth);
}

// The server copies out of the segment while it carries out the request, so the answer to the
// check is also the moment the memory is free again.
HResult X11RenderSurface::presentShared(xcb_window_t window, xcb_gcontext_t gc, std::uint8_t depth) {
    const auto width = static_cast<std::uint16_t>(size_.width);
    const auto height = static_cast<std::uint16_t>(size_.height);
    return outcome(xcb_shm_put_image_checked(display_->connection(), window, gc, width, height, 0, 0, width,
                                             height, 0, 0, depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0,
                                             segment_->id(), 0));
}

// Every band goes out before the first answer is awaited: one round trip for the whole image.
HResult X11RenderSurface::presentPlain(xcb_window_t window, xcb_gcontext_t gc, std::uint8_t depth) {
    xcb_connection_t* c = display_->connection();
    const std::size_t rowBytes = std::size_t{size_.width} * 4;
    const std::size_t requestBytes = std::size_t{xcb_get_maximum_request_length(c)} * 4;
    const std::size_t bandRows =
        requestBytes > kPutImageHeader ? (requestBytes - kPutImageHeader) / rowBytes : 0;
    if (bandRows == 0) return kFail;
    std::vector<xcb_void_cookie_t> bands;
    for (std::size_t y = 0; y < size_.height; y += bandRows) {
        const std::size_t rows = std::min<std::size_t>(bandRows, size_.height - y);
        bands.push_back(xcb_put_image_checked(
            c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, static_cast<std::uint16_t>(size_.width),
            static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(y), 0, depth,
            static_cast<std::uint32_t>(rows * rowBytes), pixels_ + y * rowBytes));
    }
    HResult result = kOk;
    for (const xcb_void_cookie_t& band : bands) {
        const HResult answer = outcome(band);
        if (succeeded(result)) result = answer;
    }
    return result;
}

HResult X11RenderSurface::outcome(xcb_void_cookie_t cookie) {
    xcb_generic_error_t* error = xcb_request_check(display_->connection(), cookie);
    const HResult result = error == nullptr ? kOk : windowGone(*error) ? kInvalidWindowHandle : kFail;
    std::free(error);
    return display_->broken() ? kFail : result;
}

}  // namespace agent::platform::x11
