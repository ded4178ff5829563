// The Direct2D calls the system makes, one operation per platform call: the factory, a render
// target over a window, bitmaps and one frame's drawing.
// Objects are held by std::shared_ptr; dropping the last reference is the platform's Release.
// A render target and its bitmaps are used by one thread, the one that owns the window.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/graphics.h"
#include "platform/result.h"
#include "platform/windowing.h"

namespace agent::platform {

// D2D1_FACTORY_TYPE.
enum class FactoryType : std::uint32_t { SingleThreaded = 0, MultiThreaded = 1 };

// D2D1_ALPHA_MODE.
enum class AlphaMode : std::uint32_t { Unknown = 0, Premultiplied = 1, Straight = 2, Ignore = 3 };

// D2D1_BITMAP_INTERPOLATION_MODE.
enum class InterpolationMode : std::uint32_t { NearestNeighbor = 0, Linear = 1 };

// D2D1_PRESENT_OPTIONS.
inline constexpr std::uint32_t kPresentOptionsNone = 0;

// D2D1_SIZE_U, D2D1_RECT_F, D2D1_COLOR_F.
struct SizeU {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
struct RectF {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
};
struct ColorF {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 0;
};

// D2D1_PIXEL_FORMAT: a DXGI_FORMAT (platform/graphics.h) and an alpha mode.
struct PixelFormat {
    std::uint32_t format = kFormatUnknown;
    AlphaMode alphaMode = AlphaMode::Unknown;
};

// D2D1_RENDER_TARGET_PROPERTIES. All zero: the default type and pixel format, the system DPI,
// no usage flags, the default minimum feature level.
struct RenderTargetProperties {
    std::uint32_t type = 0;
    PixelFormat pixelFormat;
    float dpiX = 0;
    float dpiY = 0;
    std::uint32_t usage = 0;
    std::uint32_t minLevel = 0;
};

// D2D1_HWND_RENDER_TARGET_PROPERTIES.
struct HwndRenderTargetProperties {
    WindowHandle window{};
    SizeU pixelSize;
    std::uint32_t presentOptions = kPresentOptionsNone;
};

// D2D1_BITMAP_PROPERTIES.
struct BitmapProperties {
    PixelFormat pixelFormat;
    float dpiX = 0;
    float dpiY = 0;
};

// ID2D1Bitmap.
class D2dBitmap {
  public:
    virtual ~D2dBitmap() = default;
    // CopyFromMemory into the whole bitmap (no destination rectangle); `pitch` is the byte
    // distance between rows of `source`, which holds at least height * pitch bytes.
    virtual HResult copyFromMemory(const void* source, std::uint32_t pitch) = 0;
};

// ID2D1HwndRenderTarget.
class HwndRenderTarget {
  public:
    virtual ~HwndRenderTarget() = default;
    virtual HResult resize(SizeU pixelSize) = 0;
    // `source` may be null (no initial data, pitch 0).
    virtual HResult createBitmap(SizeU size, const void* source, std::uint32_t pitch,
                                 const BitmapProperties& properties, std::shared_ptr<D2dBitmap>& bitmap) = 0;
    virtual void beginDraw() = 0;
    virtual void clear(const ColorF& color) = 0;
    // DrawBitmap of the whole bitmap (no source rectangle).
    virtual void drawBitmap(D2dBitmap& bitmap, const RectF& destination, float opacity,
                            InterpolationMode interpolation) = 0;
    // EndDraw without tags: kD2dRecreateTarget when the target is lost and must be rebuilt.
    virtual HResult endDraw() = 0;
};

// ID2D1Factory.
class D2dFactory {
  public:
    virtual ~D2dFactory() = default;
    virtual HResult createHwndRenderTarget(const RenderTargetProperties& properties,
                                           const HwndRenderTargetProperties& windowProperties,
                                           std::shared_ptr<HwndRenderTarget>& target) = 0;
};

// The free functions of Direct2D.
class Drawing {
  public:
    virtual ~Drawing() = default;
    // D2D1CreateFactory with IID_ID2D1Factory and no factory options.
    virtual HResult createFactory(FactoryType type, std::shared_ptr<D2dFactory>& factory) = 0;
};

}  // namespace agent::platform
