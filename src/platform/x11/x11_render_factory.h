// ID2D1Factory of the X11 backend: it makes window render targets on its own connection to the
// display. A window handle is an X window id, which any client of the server may draw on.
#pragma once

#include <memory>

#include "platform/drawing.h"
#include "platform/x11/x11_display.h"

namespace agent::platform::x11 {

class X11RenderFactory final : public D2dFactory {
  public:
    explicit X11RenderFactory(std::shared_ptr<X11Display> display) : display_(std::move(display)) {}

    // A pixel size of 0 x 0 takes the window's size, as Direct2D does. kInvalidWindowHandle
    // when the handle names no window that can be drawn on, kD2dUnsupportedPixelFormat for a
    // window whose pixels are not B, G, R, A words, kFail once the connection is gone.
    HResult createHwndRenderTarget(const RenderTargetProperties& properties,
                                   const HwndRenderTargetProperties& windowProperties,
                                   std::shared_ptr<HwndRenderTarget>& target) override;

  private:
    std::shared_ptr<X11Display> display_;
};

}  // namespace agent::platform::x11
