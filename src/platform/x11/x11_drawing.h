// Direct2D over the X display: a factory on its own connection makes render targets for X
// windows of any client; a target composes each frame in memory (x11_compose.h) and puts it on
// its window with MIT-SHM where the server can attach a segment, otherwise with PutImage.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>

#include "platform/drawing.h"
#include "platform/x11/x11_display.h"

namespace agent::platform::x11 {

// Direct2D's entry point over the X display named by $DISPLAY: each factory opens its own
// connection, so that its targets never share one with the windowing backend's events.
class X11Drawing final : public Drawing {
  public:
    // kClassNotRegistered, as for a component that is not installed, when $DISPLAY is unset or
    // no server answers under it; kInvalidArg for a factory type that does not exist.
    HResult createFactory(FactoryType type, std::shared_ptr<D2dFactory>& factory) override;
};

// The memory image a render target composes into, and its way onto the window.
class X11RenderSurface;

// ID2D1HwndRenderTarget over an X window: a frame is composed in a memory image of the target's
// pixel size between beginDraw and endDraw, and endDraw puts it on the window. Drawing calls
// outside a beginDraw/endDraw pair are ignored, and endDraw then reports kD2dWrongState.
// The target, its bitmaps and its connection are used by one thread, the one that draws.
class X11RenderTarget final : public HwndRenderTarget {
  public:
    // The largest side of a target or bitmap: that of a Direct3D 11 texture, which Direct2D's
    // surfaces share. It also bounds the memory that a window's size can ask for.
    static constexpr std::uint32_t kMaxSide = 16384;

    // A target for `window`, which the caller has found to exist with a B, G, R, A layout of
    // `depth`. kInvalidArg for an empty size, kD2dMaxTextureSizeExceeded for a side above
    // kMaxSide, kD2dUnsupportedPixelFormat for a format other than B8G8R8A8 (or unknown) with
    // ignored or premultiplied alpha, kInvalidWindowHandle when the window has gone meanwhile.
    static HResult create(std::shared_ptr<X11Display> display, xcb_window_t window, std::uint8_t depth,
                          SizeU size, PixelFormat format, std::shared_ptr<HwndRenderTarget>& target);
    ~X11RenderTarget() override;
    X11RenderTarget(const X11RenderTarget&) = delete;
    X11RenderTarget& operator=(const X11RenderTarget&) = delete;

    HResult resize(SizeU pixelSize) override;
    HResult createBitmap(SizeU size, const void* source, std::uint32_t pitch,
                         const BitmapProperties& properties, std::shared_ptr<D2dBitmap>& bitmap) override;
    void beginDraw() override;
    void clear(const ColorF& color) override;
    // A bitmap that another target made is kD2dWrongResourceDomain at endDraw.
    void drawBitmap(D2dBitmap& bitmap, const RectF& destination, float opacity,
                    InterpolationMode interpolation) override;
    // The first failure of a drawing call since beginDraw, or the result of putting the image
    // on the window: kInvalidWindowHandle once the window has gone.
    HResult endDraw() override;

    SizeU pixelSize() const;
    bool sharesMemory() const;

  private:
    X11RenderTarget(std::shared_ptr<X11Display> display, xcb_window_t window, std::uint8_t depth,
                    AlphaMode alphaMode);
    void noteDrawError(HResult error);

    std::shared_ptr<X11Display> display_;
    xcb_window_t window_;
    std::uint8_t depth_;
    AlphaMode alphaMode_;
    std::uint64_t domain_;
    xcb_gcontext_t gc_ = 0;
    std::unique_ptr<X11RenderSurface> surface_;
    bool drawing_ = false;
    HResult drawError_ = kOk;
};

}  // namespace agent::platform::x11
