#include "platform/x11/x11_render_target.h"

#include <atomic>
#include <cstdlib>
#include <optional>

#include "platform/x11/x11_render_bitmap.h"

namespace agent::platform::x11 {

namespace {

std::uint64_t nextDomain() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

// The alpha mode a pixel format comes to, `unknown` standing in for AlphaMode::Unknown;
// nullopt for what Direct2D does not offer on a window target.
std::optional<AlphaMode> resolvedAlpha(PixelFormat format, AlphaMode unknown) {
    if (format.format != kFormatUnknown && format.format != kFormatB8G8R8A8Unorm) return std::nullopt;
    switch (format.alphaMode) {
        case AlphaMode::Unknown:
            return unknown;
        case AlphaMode::Ignore:
        case AlphaMode::Premultiplied:
            return format.alphaMode;
        case AlphaMode::Straight:
            break;
    }
    return std::nullopt;
}

HResult checkSize(SizeU size) {
    if (size.width == 0 || size.height == 0) return kInvalidArg;
    if (size.width > X11RenderTarget::kMaxSide || size.height > X11RenderTarget::kMaxSide)
        return kD2dMaxTextureSizeExceeded;
    return kOk;
}

}  // namespace

HResult X11RenderTarget::create(std::shared_ptr<X11Display> display, xcb_window_t window, std::uint8_t depth,
                                SizeU size, PixelFormat format, std::shared_ptr<HwndRenderTarget>& target) {
    if (const HResult hr = checkSize(size); failed(hr)) return hr;
    const std::optional<AlphaMode> alpha = resolvedAlpha(format, AlphaMode::Premultiplied);
    if (!alpha) return kD2dUnsupportedPixelFormat;

    std::shared_ptr<X11RenderTarget> made(new X11RenderTarget(display, window, depth, *alpha));
    made->surface_ = X11RenderSurface::create(display, size);
    if (made->surface_ == nullptr) return kOutOfMemory;
    xcb_connection_t* c = display->connection();
    const xcb_gcontext_t gc = xcb_generate_id(c);
    const std::uint32_t noExposures = 0;
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_create_gc_checked(c, gc, window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures));
    if (error != nullptr || display->broken()) {
        std::free(error);
        return kInvalidWindowHandle;
    }
    made->gc_ = gc;
    target = std::move(made);
    return kOk;
}

X11RenderTarget::X11RenderTarget(std::shared_ptr<X11Display> display, xcb_window_t window, std::uint8_t depth,
                                 AlphaMode alphaMode)
    : display_(std::move(display)),
      window_(window),
      depth_(depth),
      alphaMode_(alphaMode),
      domain_(nextDomain()) {}

X11RenderTarget::~X11RenderTarget() {
    if (gc_ == 0 || display_->broken()) return;
    xcb_free_gc(display_->connection(), gc_);
    xcb_flush(display_->connection());
}

HResult X11RenderTarget::resize(SizeU pixelSize) {
    if (const HResult hr = checkSize(pixelSize); failed(hr)) return hr;
    if (pixelSize.width == surface_->size().width && pixelSize.height == surface_->size().height) return kOk;
    std::unique_ptr<X11RenderSurface> resized = X11RenderSurface::create(display_, pixelSize);
    if (resized == nullptr) return kOutOfMemory;
    surface_ = std::move(resized);
    return kOk;
}

HResult X11RenderTarget::createBitmap(SizeU size, const void* source, std::uint32_t pitch,
                                      const BitmapProperties& properties,
                                      std::shared_ptr<D2dBitmap>& bitmap) {
    if (const HResult hr = checkSize(size); failed(hr)) return hr;
    const std::optional<AlphaMode> alpha = resolvedAlpha(properties.pixelFormat, alphaMode_);
    if (!alpha) return kD2dUnsupportedPixelFormat;
    std::shared_ptr<X11RenderBitmap> made = X11RenderBitmap::create(domain_, size, *alpha);
    if (made == nullptr) return kOutOfMemory;
    if (source != nullptr)
        if (const HResult hr = made->copyFromMemory(source, pitch); failed(hr)) return hr;
    bitmap = std::move(made);
    return kOk;
}

void X11RenderTarget::beginDraw() {
    drawError_ = drawing_ ? kD2dWrongState : kOk;
    drawing_ = true;
}

void X11RenderTarget::clear(const ColorF& color) {
    if (drawing_) fillBgra(surface_->image(), color, alphaMode_);
}

void X11RenderTarget::drawBitmap(D2dBitmap& bitmap, const RectF& destination, float opacity,
                                 InterpolationMode interpolation) {
    if (!drawing_) return;
    const auto* own = dynamic_cast<const X11RenderBitmap*>(&bitmap);
    if (own == nullptr || own->domain() != domain_) return noteDrawError(kD2dWrongResourceDomain);
    if (interpolation != InterpolationMode::NearestNeighbor && interpolation != InterpolationMode::Linear)
        return noteDrawError(kInvalidArg);
    drawBgraScaled(surface_->image(), own->image(), own->alphaMode(), destination, opacity, interpolation);
}

void X11RenderTarget::noteDrawError(HResult error) {
    if (succeeded(drawError_)) drawError_ = error;
}

HResult X11RenderTarget::endDraw() {
    if (!drawing_) return kD2dWrongState;
    drawing_ = false;
    if (failed(drawError_)) return drawError_;
    return surface_->present(window_, gc_, depth_);
}

}  // namespace agent::platform::x11
