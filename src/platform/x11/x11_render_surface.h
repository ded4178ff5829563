// The memory image that a render target composes into, and its way onto the window: a System V
// segment shared with the server (MIT-SHM) where the server can attach one, otherwise plain
// memory sent with PutImage in as many bands as the request size limit needs.
// Used by the one thread that draws; the display's connection is not read by another meanwhile.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>

#include "platform/drawing.h"
#include "platform/result.h"
#include "platform/x11/x11_compose.h"
#include "platform/x11/x11_display.h"

namespace agent::platform::x11 {

class X11RenderSurface {
  public:
    // Null when the memory for size.width x size.height pixels cannot be had.
    static std::unique_ptr<X11RenderSurface> create(std::shared_ptr<X11Display> display, SizeU size);
    BgraImage image() const {
        return BgraImage{pixels_, size_.width, size_.height, std::size_t{size_.width} * 4};
    }
    SizeU size() const { return size_; }
    bool sharesMemory() const { return segment_ != nullptr; }

    // Puts the whole image at the window's origin (the server cuts what lies outside) and returns
    // once the server has read it, so that the memory may be drawn into again at once.
    // kInvalidWindowHandle when the window no longer exists; kFail for any other refusal or a
    // lost connection.
    HResult present(xcb_window_t window, xcb_gcontext_t gc, std::uint8_t depth);

  private:
    X11RenderSurface(std::shared_ptr<X11Display> display, SizeU size)
        : display_(std::move(display)), size_(size) {}
    bool allocatePlain();
    HResult presentShared(xcb_window_t window, xcb_gcontext_t gc, std::uint8_t depth);
    HResult presentPlain(xcb_window_t window, xcb_gcontext_t gc, std::uint8_t depth);
    HResult outcome(xcb_void_cookie_t cookie);

    std::shared_ptr<X11Display> display_;
    SizeU size_;
    std::uint8_t* pixels_ = nullptr;
    std::unique_ptr<std::uint8_t[]> plain_;
    std::shared_ptr<ShmSegment> segment_;
};

}  // namespace agent::platform::x11
