#include "platform/win32/win32_drawing.h"

#include <d2d1.h>
#include <wrl/client.h>

#include <utility>

#include "platform/win32/win32_windowing.h"

namespace agent::platform {

// The contract's values are the platform's own, so they pass through without translation.
static_assert(static_cast<int>(FactoryType::SingleThreaded) == D2D1_FACTORY_TYPE_SINGLE_THREADED);
static_assert(static_cast<int>(FactoryType::MultiThreaded) == D2D1_FACTORY_TYPE_MULTI_THREADED);
static_assert(static_cast<int>(AlphaMode::Unknown) == D2D1_ALPHA_MODE_UNKNOWN);
static_assert(static_cast<int>(AlphaMode::Premultiplied) == D2D1_ALPHA_MODE_PREMULTIPLIED);
static_assert(static_cast<int>(AlphaMode::Straight) == D2D1_ALPHA_MODE_STRAIGHT);
static_assert(static_cast<int>(AlphaMode::Ignore) == D2D1_ALPHA_MODE_IGNORE);
static_assert(static_cast<int>(InterpolationMode::NearestNeighbor) ==
              D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR);
static_assert(static_cast<int>(InterpolationMode::Linear) == D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
static_assert(kPresentOptionsNone == D2D1_PRESENT_OPTIONS_NONE);

namespace {

using Microsoft::WRL::ComPtr;

D2D1_SIZE_U d2dSize(SizeU size) {
    return D2D1::SizeU(size.width, size.height);
}

D2D1_PIXEL_FORMAT d2dPixelFormat(PixelFormat format) {
    return D2D1::PixelFormat(static_cast<DXGI_FORMAT>(format.format),
                             static_cast<D2D1_ALPHA_MODE>(format.alphaMode));
}

class Win32D2dBitmap final : public D2dBitmap {
  public:
    explicit Win32D2dBitmap(ComPtr<ID2D1Bitmap> bitmap) : bitmap_(std::move(bitmap)) {}

    HResult copyFromMemory(const void* source, std::uint32_t pitch) override {
        return bitmap_->CopyFromMemory(nullptr, source, pitch);
    }

    ID2D1Bitmap* native() const { return bitmap_.Get(); }

  private:
    ComPtr<ID2D1Bitmap> bitmap_;
};

class Win32HwndRenderTarget final : public HwndRenderTarget {
  public:
    explicit Win32HwndRenderTarget(ComPtr<ID2D1HwndRenderTarget> target) : target_(std::move(target)) {}

    HResult resize(SizeU pixelSize) override {
        const D2D1_SIZE_U size = d2dSize(pixelSize);
        return target_->Resize(&size);
    }

    HResult createBitmap(SizeU size, const void* source, std::uint32_t pitch,
                         const BitmapProperties& properties, std::shared_ptr<D2dBitmap>& bitmap) override {
        const D2D1_BITMAP_PROPERTIES native =
            D2D1::BitmapProperties(d2dPixelFormat(properties.pixelFormat), properties.dpiX, properties.dpiY);
        ComPtr<ID2D1Bitmap> made;
        const HResult hr = target_->CreateBitmap(d2dSize(size), source, pitch, &native, made.GetAddressOf());
        if (succeeded(hr) && made) bitmap = std::make_shared<Win32D2dBitmap>(std::move(made));
        return hr;
    }

    void beginDraw() override { target_->BeginDraw(); }

    void clear(const ColorF& color) override {
        const D2D1_COLOR_F native{color.r, color.g, color.b, color.a};
        target_->Clear(&native);
    }

    // `bitmap` is one that this backend made: a target only draws its own bitmaps.
    void drawBitmap(D2dBitmap& bitmap, const RectF& destination, float opacity,
                    InterpolationMode interpolation) override {
        const D2D1_RECT_F native{destination.left, destination.top, destination.right, destination.bottom};
        target_->DrawBitmap(static_cast<Win32D2dBitmap&>(bitmap).native(), &native, opacity,
                            static_cast<D2D1_BITMAP_INTERPOLATION_MODE>(interpolation), nullptr);
    }

    HResult endDraw() override { return target_->EndDraw(nullptr, nullptr); }

  private:
    ComPtr<ID2D1HwndRenderTarget> target_;
};

class Win32D2dFactory final : public D2dFactory {
  public:
    explicit Win32D2dFactory(ComPtr<ID2D1Factory> factory) : factory_(std::move(factory)) {}

    HResult createHwndRenderTarget(const RenderTargetProperties& properties,
                                   const HwndRenderTargetProperties& windowProperties,
                                   std::shared_ptr<HwndRenderTarget>& target) override {
        const D2D1_RENDER_TARGET_PROPERTIES native = D2D1::RenderTargetProperties(
            static_cast<D2D1_RENDER_TARGET_TYPE>(properties.type), d2dPixelFormat(properties.pixelFormat),
            properties.dpiX, properties.dpiY, static_cast<D2D1_RENDER_TARGET_USAGE>(properties.usage),
            static_cast<D2D1_FEATURE_LEVEL>(properties.minLevel));
        const D2D1_HWND_RENDER_TARGET_PROPERTIES nativeWindow = D2D1::HwndRenderTargetProperties(
            toHwnd(windowProperties.window), d2dSize(windowProperties.pixelSize),
            static_cast<D2D1_PRESENT_OPTIONS>(windowProperties.presentOptions));
        ComPtr<ID2D1HwndRenderTarget> made;
        const HResult hr = factory_->CreateHwndRenderTarget(&native, &nativeWindow, made.GetAddressOf());
        if (succeeded(hr) && made) target = std::make_shared<Win32HwndRenderTarget>(std::move(made));
        return hr;
    }

  private:
    ComPtr<ID2D1Factory> factory_;
};

}  // namespace

HResult Win32Drawing::createFactory(FactoryType type, std::shared_ptr<D2dFactory>& factory) {
    ComPtr<ID2D1Factory> made;
    const HResult hr = D2D1CreateFactory(static_cast<D2D1_FACTORY_TYPE>(type), IID_ID2D1Factory, nullptr,
                                         reinterpret_cast<void**>(made.GetAddressOf()));
    if (succeeded(hr) && made) factory = std::make_shared<Win32D2dFactory>(std::move(made));
    return hr;
}

}  // namespace agent::platform
