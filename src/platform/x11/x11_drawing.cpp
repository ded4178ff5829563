#include "platform/x11/x11_drawing.h"

#include <xcb/shm.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "platform/x11/x11_compose.h"

namespace agent::platform::x11 {

namespace {

// Bytes of a PutImage request in front of its pixels.
constexpr std::size_t kPutImageHeader = 24;

bool windowGone(const xcb_generic_error_t& error) {
    return error.error_code == XCB_WINDOW || error.error_code == XCB_DRAWABLE;
}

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

// A Direct2D bitmap of the X11 backend: B, G, R, A pixels in memory, drawn by the render target
// that made it. Only the thread that owns that target uses it.
class X11RenderBitmap final : public D2dBitmap {
  public:
    // Null when the memory cannot be had. `domain` names the render target that makes it;
    // `alphaMode` is Ignore or Premultiplied.
    static std::shared_ptr<X11RenderBitmap> create(std::uint64_t domain, SizeU size, AlphaMode alphaMode);

    // kInvalidArg for no source or a pitch shorter than a row.
    HResult copyFromMemory(const void* source, std::uint32_t pitch) override;

    ConstBgraImage image() const {
        return ConstBgraImage{pixels_.data(), size_.width, size_.height, std::size_t{size_.width} * 4};
    }
    AlphaMode alphaMode() const { return alphaMode_; }
    std::uint64_t domain() const { return domain_; }

  private:
    X11RenderBitmap(std::uint64_t domain, SizeU size, AlphaMode alphaMode)
        : domain_(domain), size_(size), alphaMode_(alphaMode) {}

    std::uint64_t domain_;
    SizeU size_;
    AlphaMode alphaMode_;
    std::vector<std::uint8_t> pixels_;
};

// ID2D1Factory of the X11 backend: it makes window render targets on its own connection to the
// display. A window handle is an X window id, which any client of the server may draw on.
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

std::shared_ptr<X11RenderBitmap> X11RenderBitmap::create(std::uint64_t domain, SizeU size,
                                                         AlphaMode alphaMode) {
    std::shared_ptr<X11RenderBitmap> bitmap(new X11RenderBitmap(domain, size, alphaMode));
    try {
        bitmap->pixels_.resize(std::size_t{size.width} * size.height * 4);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return bitmap;
}

HResult X11RenderBitmap::copyFromMemory(const void* source, std::uint32_t pitch) {
    const std::size_t rowBytes = std::size_t{size_.width} * 4;
    if (source == nullptr || pitch < rowBytes) return kInvalidArg;
    const auto* from = static_cast<const std::uint8_t*>(source);
    for (std::uint32_t y = 0; y < size_.height; ++y)
        std::memcpy(pixels_.data() + y * rowBytes, from + std::size_t{y} * pitch, rowBytes);
    return kOk;
}

HResult X11RenderFactory::createHwndRenderTarget(const RenderTargetProperties& properties,
                                                 const HwndRenderTargetProperties& windowProperties,
                                                 std::shared_ptr<HwndRenderTarget>& target) {
    if (display_->broken()) return kFail;
    const auto handle = static_cast<std::uint64_t>(windowProperties.window);
    const std::optional<X11WindowFacts> window = queryWindow(display_->connection(), handle);
    if (!window || !window->inputOutput) return kInvalidWindowHandle;
    if (!bgraLayout(display_->connection(), window->visual, window->depth)) return kD2dUnsupportedPixelFormat;
    SizeU size = windowProperties.pixelSize;
    if (size.width == 0 && size.height == 0) size = SizeU{window->width, window->height};
    return X11RenderTarget::create(display_, *windowId(handle), window->depth, size, properties.pixelFormat,
                                   target);
}

}  // namespace

// The memory image that a render target composes into, and its way onto the window: a System V
// segment shared with the server (MIT-SHM) where the server can attach one, otherwise plain
// memory sent with PutImage in as many bands as the request size limit needs.
// Used by the one thread that draws; the display's connection is not read by another meanwhile.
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

std::unique_ptr<X11RenderSurface> X11RenderSurface::create(std::shared_ptr<X11Display> display, SizeU size) {
    if (size.width == 0 || size.height == 0) return nullptr;
    std::unique_ptr<X11RenderSurface> surface(new X11RenderSurface(display, size));
    // Render mode's own thread, which waits on the server as long as it takes.
    ShmSegment::attach(std::move(display), std::size_t{size.width} * size.height * 4, std::nullopt,
                       surface->segment_);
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

SizeU X11RenderTarget::pixelSize() const {
    return surface_->size();
}

bool X11RenderTarget::sharesMemory() const {
    return surface_->sharesMemory();
}

HResult X11Drawing::createFactory(FactoryType type, std::shared_ptr<D2dFactory>& factory) {
    if (type != FactoryType::SingleThreaded && type != FactoryType::MultiThreaded) return kInvalidArg;
    std::shared_ptr<X11Display> display = X11Display::connect();
    if (display == nullptr) return kClassNotRegistered;
    factory = std::make_shared<X11RenderFactory>(std::move(display));
    return kOk;
}

}  // namespace agent::platform::x11
