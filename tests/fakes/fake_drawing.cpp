#include "fakes/fake_drawing.h"

#include <cstring>

namespace agent::fakes {

using platform::HResult;

HResult FakeD2dBitmap::copyFromMemory(const void* source, std::uint32_t pitch) {
    pitches.push_back(pitch);
    if (platform::failed(copyResult)) return copyResult;
    const std::size_t rowBytes = std::size_t{size_.width} * 4;
    pixels.resize(rowBytes * size_.height);
    const auto* bytes = static_cast<const std::uint8_t*>(source);
    for (std::uint32_t y = 0; y < size_.height; ++y)
        std::memcpy(pixels.data() + y * rowBytes, bytes + std::size_t{y} * pitch, rowBytes);
    return platform::kOk;
}

HResult FakeHwndRenderTarget::resize(platform::SizeU pixelSize) {
    resizes.push_back(pixelSize);
    return platform::kOk;
}

HResult FakeHwndRenderTarget::createBitmap(platform::SizeU size, const void* source, std::uint32_t pitch,
                                           const platform::BitmapProperties& bitmapProperties,
                                           std::shared_ptr<platform::D2dBitmap>& bitmap) {
    bitmapRequests.push_back(BitmapRequest{size, source, pitch, bitmapProperties});
    if (platform::failed(createBitmapResult)) return createBitmapResult;
    auto made = std::make_shared<FakeD2dBitmap>(log_, size);
    made->copyResult = bitmapCopyResult;
    bitmaps.push_back(made);
    log_->keep(made);
    bitmap = made;
    return platform::kOk;
}

void FakeHwndRenderTarget::beginDraw() {
    calls.push_back("begin");
}

void FakeHwndRenderTarget::clear(const platform::ColorF& color) {
    calls.push_back("clear");
    clears.push_back(color);
}

void FakeHwndRenderTarget::drawBitmap(platform::D2dBitmap& bitmap, const platform::RectF& destination,
                                      float opacity, platform::InterpolationMode interpolation) {
    calls.push_back("draw");
    draws.push_back(Draw{&bitmap, destination, opacity, interpolation});
}

HResult FakeHwndRenderTarget::endDraw() {
    calls.push_back("end");
    if (endDrawResults.empty()) return platform::kOk;
    const HResult result = endDrawResults.front();
    endDrawResults.pop_front();
    return result;
}

HResult FakeD2dFactory::createHwndRenderTarget(const platform::RenderTargetProperties& properties,
                                               const platform::HwndRenderTargetProperties& windowProperties,
                                               std::shared_ptr<platform::HwndRenderTarget>& target) {
    if (platform::failed(createTargetResult)) return createTargetResult;
    auto made = std::make_shared<FakeHwndRenderTarget>(log_, properties, windowProperties);
    targets.push_back(made);
    log_->keep(made);
    target = made;
    return platform::kOk;
}

HResult FakeDrawing::createFactory(platform::FactoryType type,
                                   std::shared_ptr<platform::D2dFactory>& factory) {
    factoryTypes.push_back(type);
    if (platform::failed(createFactoryResult)) return createFactoryResult;
    auto made = std::make_shared<FakeD2dFactory>(history);
    factories.push_back(made);
    history->keep(made);
    factory = made;
    return platform::kOk;
}

}  // namespace agent::fakes
