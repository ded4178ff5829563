#include "platform/x11/memory_video_device.h"

#include "platform/x11/memory_video_objects.h"
#include "platform/x11/memory_video_processor.h"

namespace agent::platform::x11 {

namespace {

constexpr std::uint32_t kMaxDimension = kMaxTextureSide;

bool validSize(std::uint32_t width, std::uint32_t height) {
    return width > 0 && height > 0 && width <= kMaxDimension && height <= kMaxDimension;
}

// The texture behind a view, as a shared reference, when it is a memory texture.
std::shared_ptr<MemoryTexture> memoryTexture(Texture2D& resource) {
    auto* texture = dynamic_cast<MemoryTexture*>(&resource);
    return texture != nullptr ? texture->weak_from_this().lock() : nullptr;
}

}  // namespace

HResult MemoryVideoDevice::createVideoProcessorEnumerator(
    const VideoProcessorContentDesc& desc, std::shared_ptr<VideoProcessorEnumerator>& enumerator) {
    if (!validSize(desc.inputWidth, desc.inputHeight) || !validSize(desc.outputWidth, desc.outputHeight))
        return kInvalidArg;
    enumerator = std::make_shared<MemoryVideoProcessorEnumerator>(desc);
    return kOk;
}

// One rate conversion is offered: index 0.
HResult MemoryVideoDevice::createVideoProcessor(VideoProcessorEnumerator& enumerator,
                                                std::uint32_t rateConversionIndex,
                                                std::shared_ptr<VideoProcessor>& processor) {
    auto* ours = dynamic_cast<MemoryVideoProcessorEnumerator*>(&enumerator);
    if (ours == nullptr || rateConversionIndex != 0) return kInvalidArg;
    processor = std::make_shared<MemoryVideoProcessor>(ours->desc());
    return kOk;
}

HResult MemoryVideoDevice::createVideoProcessorInputView(Texture2D& resource,
                                                         VideoProcessorEnumerator& enumerator,
                                                         const VideoProcessorInputViewDesc& desc,
                                                         std::shared_ptr<VideoProcessorInputView>& view) {
    std::shared_ptr<MemoryTexture> texture = memoryTexture(resource);
    if (texture == nullptr || dynamic_cast<MemoryVideoProcessorEnumerator*>(&enumerator) == nullptr)
        return kInvalidArg;
    if (texture->getDesc().format != kFormatB8G8R8A8Unorm || desc.fourCC != 0 ||
        desc.viewDimension != kVpivDimensionTexture2D || desc.mipSlice != 0 || desc.arraySlice != 0)
        return kInvalidArg;
    view = std::make_shared<MemoryVideoProcessorInputView>(std::move(texture));
    return kOk;
}

// As in Direct3D 11, the output texture must be bound as a render target.
HResult MemoryVideoDevice::createVideoProcessorOutputView(Texture2D& resource,
                                                          VideoProcessorEnumerator& enumerator,
                                                          const VideoProcessorOutputViewDesc& desc,
                                                          std::shared_ptr<VideoProcessorOutputView>& view) {
    std::shared_ptr<MemoryTexture> texture = memoryTexture(resource);
    if (texture == nullptr || dynamic_cast<MemoryVideoProcessorEnumerator*>(&enumerator) == nullptr)
        return kInvalidArg;
    const TextureDesc d = texture->getDesc();
    if ((d.format != kFormatNv12 && d.format != kFormatB8G8R8A8Unorm) ||
        (d.bindFlags & kBindRenderTarget) == 0 || desc.viewDimension != kVpovDimensionTexture2D ||
        desc.mipSlice != 0)
        return kInvalidArg;
    view = std::make_shared<MemoryVideoProcessorOutputView>(std::move(texture));
    return kOk;
}

}  // namespace agent::platform::x11
