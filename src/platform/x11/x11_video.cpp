#include "platform/x11/x11_video.h"

#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/x11/x11_display.h"
#include "platform/x11/x11_graphics.h"

namespace agent::platform::x11 {

namespace {

// Black in the output formats: Y 16, Cb and Cr 128 in studio range; B, G, R 0 and A 255.
constexpr std::uint8_t kBlackLuma = 16;
constexpr std::uint8_t kNeutralChroma = 128;
constexpr std::uint32_t kBlackBgra = 0xFF000000u;

Rect boundsOf(const MemoryTexture& t) {
    const TextureDesc d = t.getDesc();
    return Rect{0, 0, static_cast<std::int32_t>(d.width), static_cast<std::int32_t>(d.height)};
}

std::int32_t widthOf(const Rect& r) {
    return r.right - r.left;
}
std::int32_t heightOf(const Rect& r) {
    return r.bottom - r.top;
}

std::uint8_t* pixelAt(const MemoryTexture& t, std::int32_t x, std::int32_t y, std::int32_t bytesPerPixel) {
    return t.data() + std::size_t(y) * t.rowPitch() + std::size_t(x) * bytesPerPixel;
}

// The interleaved Cb, Cr plane of an NV12 texture, which follows its luma rows.
std::uint8_t* chromaAt(const MemoryTexture& t, std::int32_t x, std::int32_t y) {
    return t.data() + std::size_t(t.getDesc().height + y / 2) * t.rowPitch() + std::size_t(x / 2) * 2;
}

bool validSize(std::uint32_t width, std::uint32_t height) {
    return width > 0 && height > 0 && width <= kMaxTextureSide && height <= kMaxTextureSide;
}

// The texture behind a view, as a shared reference, when it is a memory texture.
std::shared_ptr<MemoryTexture> memoryTexture(Texture2D& resource) {
    auto* texture = dynamic_cast<MemoryTexture*>(&resource);
    return texture != nullptr ? texture->weak_from_this().lock() : nullptr;
}

// The small objects of the CPU video processor: the enumerator, which only keeps the content
// description it was made for, and the two views, which keep their texture alive as a view of
// Direct3D 11 does.
class MemoryVideoProcessorEnumerator final : public VideoProcessorEnumerator {
  public:
    explicit MemoryVideoProcessorEnumerator(const VideoProcessorContentDesc& desc) : desc_(desc) {}
    const VideoProcessorContentDesc& desc() const { return desc_; }

  private:
    VideoProcessorContentDesc desc_;
};

// A view of either kind over one memory texture.
template <typename View>
class MemoryVideoProcessorView final : public View {
  public:
    explicit MemoryVideoProcessorView(std::shared_ptr<MemoryTexture> texture)
        : texture_(std::move(texture)) {}
    MemoryTexture& texture() const { return *texture_; }

  private:
    std::shared_ptr<MemoryTexture> texture_;
};

using MemoryVideoProcessorInputView = MemoryVideoProcessorView<VideoProcessorInputView>;
using MemoryVideoProcessorOutputView = MemoryVideoProcessorView<VideoProcessorOutputView>;

// The video processor of the CPU device: one input stream, scaled bilinearly from its source
// rectangle to its destination rectangle and converted to the output's format (BT.601 studio
// range for NV12, as the Direct3D 11 video processor does by default), all in memory. What
// lies inside the output target rectangle but outside the destination gets the default
// background, black. The blit runs when it is called; its scratch image is kept for the next
// blit of the same size. Used by the thread of the device's immediate context.
class MemoryVideoProcessor final : public VideoProcessor {
  public:
    explicit MemoryVideoProcessor(const VideoProcessorContentDesc& desc) : desc_(desc) {}

    void setSourceRect(bool enable, const Rect& rect) { source_ = {enable, rect}; }
    void setDestRect(bool enable, const Rect& rect) { dest_ = {enable, rect}; }
    void setTargetRect(bool enable, const Rect& rect) { target_ = {enable, rect}; }

    // `input` null draws the background alone, as a disabled stream does.
    HResult blt(MemoryTexture& output, MemoryTexture* input);

  private:
    struct OptionalRect {
        bool enable = false;
        Rect rect;
    };

    void fillBackground(MemoryTexture& output, const Rect& area) const;
    HResult drawStream(MemoryTexture& output, MemoryTexture& input, const Rect& target);

    VideoProcessorContentDesc desc_;
    OptionalRect source_;
    OptionalRect dest_;
    OptionalRect target_;
    std::vector<std::uint8_t> scaled_;
};

HResult MemoryVideoProcessor::blt(MemoryTexture& output, MemoryTexture* input) {
    const Rect target = intersect(target_.enable ? target_.rect : boundsOf(output), boundsOf(output));
    if (isEmpty(target)) return kOk;
    if (!output.makeWritable()) return kOutOfMemory;
    if (input == nullptr) {
        fillBackground(output, target);
        return kOk;
    }
    return drawStream(output, *input, target);
}

void MemoryVideoProcessor::fillBackground(MemoryTexture& output, const Rect& area) const {
    const std::int32_t width = widthOf(area);
    if (output.getDesc().format == kFormatB8G8R8A8Unorm) {
        libyuv::ARGBRect(output.data(), static_cast<int>(output.rowPitch()), area.left, area.top, width,
                         heightOf(area), kBlackBgra);
        return;
    }
    for (std::int32_t y = area.top; y < area.bottom; ++y)
        std::memset(pixelAt(output, area.left, y, 1), kBlackLuma, width);
    const std::int32_t chromaBytes = (area.right + 1) / 2 * 2 - area.left / 2 * 2;
    for (std::int32_t y = area.top / 2 * 2; y < area.bottom; y += 2)
        std::memset(chromaAt(output, area.left, y), kNeutralChroma, chromaBytes);
}

// The whole source rectangle is scaled to the whole destination rectangle; only the part of
// the result inside the target rectangle is written.
HResult MemoryVideoProcessor::drawStream(MemoryTexture& output, MemoryTexture& input, const Rect& target) {
    const Rect source = intersect(source_.enable ? source_.rect : boundsOf(input), boundsOf(input));
    const Rect dest = dest_.enable ? dest_.rect : boundsOf(output);
    // The side limit of a texture also bounds the scratch image.
    if (std::int64_t{dest.right} - dest.left > kMaxTextureSide ||
        std::int64_t{dest.bottom} - dest.top > kMaxTextureSide)
        return kInvalidArg;
    const Rect visible = intersect(dest, target);
    if (!sameRect(visible, target)) fillBackground(output, target);
    if (isEmpty(source) || isEmpty(dest) || isEmpty(visible)) return kOk;

    const std::uint8_t* image = pixelAt(input, source.left, source.top, 4);
    int imagePitch = static_cast<int>(input.rowPitch());
    if (widthOf(source) != widthOf(dest) || heightOf(source) != heightOf(dest)) {
        const std::size_t bytes = std::size_t(widthOf(dest)) * heightOf(dest) * 4;
        try {
            if (scaled_.size() != bytes) scaled_.resize(bytes);
        } catch (const std::bad_alloc&) {
            return kOutOfMemory;
        }
        libyuv::ARGBScale(image, imagePitch, widthOf(source), heightOf(source), scaled_.data(),
                          widthOf(dest) * 4, widthOf(dest), heightOf(dest), libyuv::kFilterBilinear);
        image = scaled_.data();
        imagePitch = widthOf(dest) * 4;
    }
    const std::uint8_t* from =
        image + std::size_t(visible.top - dest.top) * imagePitch + (visible.left - dest.left) * 4;
    const int pitch = static_cast<int>(output.rowPitch());
    if (output.getDesc().format == kFormatB8G8R8A8Unorm) {
        libyuv::ARGBCopy(from, imagePitch, pixelAt(output, visible.left, visible.top, 4), pitch,
                         widthOf(visible), heightOf(visible));
    } else {
        libyuv::ARGBToNV12(from, imagePitch, pixelAt(output, visible.left, visible.top, 1), pitch,
                           chromaAt(output, visible.left, visible.top), pitch, widthOf(visible),
                           heightOf(visible));
    }
    return kOk;
}

MemoryVideoProcessor* streamProcessor(VideoProcessor& processor, std::uint32_t streamIndex) {
    return streamIndex == 0 ? dynamic_cast<MemoryVideoProcessor*>(&processor) : nullptr;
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

void MemoryVideoContext::videoProcessorSetStreamFrameFormat(VideoProcessor& /*processor*/,
                                                            std::uint32_t /*streamIndex*/,
                                                            VideoFrameFormat /*format*/) {}

void MemoryVideoContext::videoProcessorSetStreamSourceRect(VideoProcessor& processor,
                                                           std::uint32_t streamIndex, bool enable,
                                                           const Rect& rect) {
    if (MemoryVideoProcessor* p = streamProcessor(processor, streamIndex)) p->setSourceRect(enable, rect);
}

void MemoryVideoContext::videoProcessorSetStreamDestRect(VideoProcessor& processor, std::uint32_t streamIndex,
                                                         bool enable, const Rect& rect) {
    if (MemoryVideoProcessor* p = streamProcessor(processor, streamIndex)) p->setDestRect(enable, rect);
}

void MemoryVideoContext::videoProcessorSetOutputTargetRect(VideoProcessor& processor, bool enable,
                                                           const Rect& rect) {
    if (auto* p = dynamic_cast<MemoryVideoProcessor*>(&processor)) p->setTargetRect(enable, rect);
}

HResult MemoryVideoContext::videoProcessorBlt(VideoProcessor& processor, VideoProcessorOutputView& view,
                                              std::uint32_t /*outputFrame*/,
                                              std::span<const VideoProcessorStream> streams) {
    auto* ours = dynamic_cast<MemoryVideoProcessor*>(&processor);
    auto* output = dynamic_cast<MemoryVideoProcessorOutputView*>(&view);
    if (ours == nullptr || output == nullptr || streams.size() > 1) return kInvalidArg;
    if (streams.empty() || !streams[0].enable) return ours->blt(output->texture(), nullptr);
    auto* input = dynamic_cast<MemoryVideoProcessorInputView*>(streams[0].inputSurface);
    if (input == nullptr) return kInvalidArg;
    return ours->blt(output->texture(), &input->texture());
}

}  // namespace agent::platform::x11
