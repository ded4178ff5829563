#include "render/d2d_renderer.h"

#include <algorithm>
#include <limits>

namespace agent {

using platform::WindowHandle;

namespace {

// A client area, at least 1 x 1: a minimised parent or a window that has gone away still
// gets a window and a target to draw on. A failed call leaves the zeroed rectangle.
platform::Rect clientArea(platform::Windowing& windowing, WindowHandle window) {
    platform::Rect rect;
    windowing.getClientRect(window, rect);
    rect.right = std::max(rect.right, 1);
    rect.bottom = std::max(rect.bottom, 1);
    return rect;
}

bool sameSize(platform::SizeU a, platform::SizeU b) {
    return a.width == b.width && a.height == b.height;
}

// The image must hold every row that the bitmap copy reads, with a pitch that fits 32 bits.
bool holdsImage(std::span<const std::uint8_t> image, std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0 || width > std::numeric_limits<std::uint32_t>::max() / 4) return false;
    return image.size() / 4 / width >= height;
}

}  // namespace

D2dRenderer::D2dRenderer(platform::Windowing& windowing) : windowing_(windowing) {}

D2dRenderer::~D2dRenderer() {
    dropSurfaces();
    factory_.reset();
}

void D2dRenderer::syncWindow(WindowSizing sizing) {
    if (renderWindow_ == WindowHandle{} || parentWindow_ == WindowHandle{}) return;
    const platform::Rect area = clientArea(windowing_, parentWindow_);
    if (sizing == WindowSizing::Always || area.right != appliedWidth_ || area.bottom != appliedHeight_) {
        windowing_.setWindowPos(renderWindow_, WindowHandle{}, 0, 0, area.right, area.bottom,
                                platform::kSwpShowWindow | platform::kSwpNoActivate);
        appliedWidth_ = area.right;
        appliedHeight_ = area.bottom;
    }
    dispatchPendingMessages();
}

void D2dRenderer::dispatchPendingMessages() {
    platform::WindowMessage message;
    while (windowing_.peekMessageW(message, renderWindow_, 0, 0, platform::kPmRemove)) {
        windowing_.translateMessage(message);
        windowing_.dispatchMessageW(message);
    }
}

DrawResult D2dRenderer::draw(std::span<const std::uint8_t> image, std::uint32_t width, std::uint32_t height,
                             std::string& error) {
    if (renderWindow_ == WindowHandle{} || image.empty() || !holdsImage(image, width, height))
        return DrawResult::NothingToDraw;
    syncWindow(WindowSizing::WhenParentChanged);
    const platform::Rect area = clientArea(windowing_, renderWindow_);
    const platform::SizeU size{static_cast<std::uint32_t>(area.right),
                               static_cast<std::uint32_t>(area.bottom)};
    if (!ensureTarget(size, error) || !ensureBitmap(width, height, error)) return DrawResult::Failed;
    if (platform::failed(bitmap_->copyFromMemory(image.data(), width * 4))) {
        error = "CopyFromMemory persistent surface failed";
        return DrawResult::Failed;
    }

    target_->beginDraw();
    target_->clear(platform::ColorF{0, 0, 0, 1.0f});
    target_->drawBitmap(*bitmap_, placeImage(scaleMode_, size, width, height), 1.0f,
                        interpolationFor(scaleMode_));
    const platform::HResult hr = target_->endDraw();
    if (hr == platform::kD2dRecreateTarget) {
        dropSurfaces();
        return DrawResult::TargetRecreated;
    }
    if (platform::failed(hr)) {
        error = "D2D EndDraw failed";
        return DrawResult::Failed;
    }
    error.clear();
    return DrawResult::Drawn;
}

bool D2dRenderer::ensureTarget(platform::SizeU size, std::string& error) {
    if (target_ == nullptr) {
        if (factory_ == nullptr) {
            error = "CreateHwndRenderTarget failed";
            return false;
        }
        const platform::HwndRenderTargetProperties windowProperties{renderWindow_, size,
                                                                    platform::kPresentOptionsNone};
        if (platform::failed(factory_->createHwndRenderTarget(platform::RenderTargetProperties{},
                                                              windowProperties, target_))) {
            target_.reset();
            error = "CreateHwndRenderTarget failed";
            return false;
        }
        targetSize_ = size;
    } else if (!sameSize(targetSize_, size)) {
        target_->resize(size);
        targetSize_ = size;
    }
    return true;
}

bool D2dRenderer::ensureBitmap(std::uint32_t width, std::uint32_t height, std::string& error) {
    const platform::SizeU size{width, height};
    if (bitmap_ != nullptr && sameSize(bitmapSize_, size)) return true;
    bitmap_.reset();
    bitmapSize_ = platform::SizeU{};
    const platform::BitmapProperties properties{
        platform::PixelFormat{platform::kFormatB8G8R8A8Unorm, platform::AlphaMode::Ignore}, 96.0f, 96.0f};
    if (platform::failed(target_->createBitmap(size, nullptr, 0, properties, bitmap_))) {
        bitmap_.reset();
        error = "CreateBitmap persistent surface failed";
        return false;
    }
    bitmapSize_ = size;
    return true;
}

void D2dRenderer::dropSurfaces() {
    bitmap_.reset();
    target_.reset();
    targetSize_ = platform::SizeU{};
    bitmapSize_ = platform::SizeU{};
}

void D2dRenderer::reset() {
    dropSurfaces();
    factory_.reset();
    if (renderWindow_ != WindowHandle{}) windowing_.destroyWindow(renderWindow_);
    renderWindow_ = WindowHandle{};
    parentWindow_ = WindowHandle{};
}

}  // namespace agent
