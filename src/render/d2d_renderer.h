// Shows decoded BGRA images in a child window that covers a parent window's client area.
// One window render target and one bitmap of the image's size live from frame to frame; a
// lost target is dropped and rebuilt on the next frame.
//
// Render mode creates the render window and the factory and hands them in; the renderer owns
// the sizes, the target and the bitmap. Everything, the render window's messages included, is
// used only by the thread that created the render window.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/drawing.h"
#include "platform/windowing.h"
#include "render/image_placement.h"

namespace agent {

// The outcome of one draw call. The error text the call fills is detail for the parent; the
// caller decides by this alone.
enum class DrawResult {
    Drawn,            // the frame was presented
    TargetRecreated,  // the target was lost: it is dropped and made anew on the next frame
    NothingToDraw,    // no render window, or an image that does not hold width x height pixels
    Failed,           // a drawing step failed; what was made before it stays for the next frame
};

// When syncWindow() moves the render window over the parent's client area.
enum class WindowSizing {
    WhenParentChanged,  // only when that area differs from the size last applied
    Always,
};

class D2dRenderer {
  public:
    explicit D2dRenderer(platform::Windowing& windowing);
    // Releases bitmap, target and factory, in this order; the render window is left to reset().
    ~D2dRenderer();
    D2dRenderer(const D2dRenderer&) = delete;
    D2dRenderer& operator=(const D2dRenderer&) = delete;

    void setParentWindow(platform::WindowHandle window) { parentWindow_ = window; }
    void setRenderWindow(platform::WindowHandle window) { renderWindow_ = window; }
    void setFactory(std::shared_ptr<platform::D2dFactory> factory) { factory_ = std::move(factory); }
    // Applies from the next frame drawn.
    void setScaleMode(ScaleMode mode) { scaleMode_ = mode; }

    platform::WindowHandle parentWindow() const { return parentWindow_; }

    // Sizes the render window to the parent's client area (at least 1 x 1) as `sizing` says,
    // then dispatches the render window's pending messages, and only those. Does nothing
    // without both windows.
    void syncWindow(WindowSizing sizing);

    // Draws one image of width x height pixels (B, G, R, A, rows width * 4 bytes apart). Only
    // Failed sets `error`; Drawn empties it, the other outcomes leave it as it was.
    DrawResult draw(std::span<const std::uint8_t> image, std::uint32_t width, std::uint32_t height,
                    std::string& error);

    // Releases bitmap, target and factory, destroys the render window, forgets both windows
    // and the target and bitmap sizes. The applied window size and the scale mode stay.
    void reset();

  private:
    bool ensureTarget(platform::SizeU size, std::string& error);
    bool ensureBitmap(std::uint32_t width, std::uint32_t height, std::string& error);
    void dropSurfaces();
    void dispatchPendingMessages();

    platform::Windowing& windowing_;
    platform::WindowHandle parentWindow_{};
    platform::WindowHandle renderWindow_{};
    ScaleMode scaleMode_ = ScaleMode::Fit;
    std::int32_t appliedWidth_ = 0;
    std::int32_t appliedHeight_ = 0;
    platform::SizeU targetSize_;
    platform::SizeU bitmapSize_;
    std::shared_ptr<platform::D2dFactory> factory_;
    std::shared_ptr<platform::HwndRenderTarget> target_;
    std::shared_ptr<platform::D2dBitmap> bitmap_;
};

}  // namespace agent
