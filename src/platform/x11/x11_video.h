// The Direct3D 11 video processor of the CPU device: one input stream, scaled and converted in
// memory with libyuv when the blit is called. Its enumerator, views and processor are made by
// the video device below and work only with the memory textures of this backend.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/video.h"

namespace agent::platform::x11 {

// ID3D11VideoDevice of the CPU device. It makes processors for B8G8R8A8 input and B8G8R8A8 or
// NV12 output, one input stream each, and answers like Direct3D 11 (kInvalidArg) for sizes,
// views and textures it cannot serve.
class MemoryVideoDevice final : public VideoDevice {
  public:
    HResult createVideoProcessorEnumerator(const VideoProcessorContentDesc& desc,
                                           std::shared_ptr<VideoProcessorEnumerator>& enumerator) override;
    HResult createVideoProcessor(VideoProcessorEnumerator& enumerator, std::uint32_t rateConversionIndex,
                                 std::shared_ptr<VideoProcessor>& processor) override;
    HResult createVideoProcessorInputView(Texture2D& resource, VideoProcessorEnumerator& enumerator,
                                          const VideoProcessorInputViewDesc& desc,
                                          std::shared_ptr<VideoProcessorInputView>& view) override;
    HResult createVideoProcessorOutputView(Texture2D& resource, VideoProcessorEnumerator& enumerator,
                                           const VideoProcessorOutputViewDesc& desc,
                                           std::shared_ptr<VideoProcessorOutputView>& view) override;
};

// ID3D11VideoContext of the CPU device: the stream and output rectangles are kept by the
// processor they are set on, and the blit runs at once. The one input stream is stream 0;
// state set for other streams has nothing to apply to. Objects of another backend are ignored
// by the setters and refused by the blit (kInvalidArg).
class MemoryVideoContext final : public VideoContext {
  public:
    // Frames are always treated as progressive: the CPU processor has no deinterlacer.
    void videoProcessorSetStreamFrameFormat(VideoProcessor& processor, std::uint32_t streamIndex,
                                            VideoFrameFormat format) override;
    void videoProcessorSetStreamSourceRect(VideoProcessor& processor, std::uint32_t streamIndex, bool enable,
                                           const Rect& rect) override;
    void videoProcessorSetStreamDestRect(VideoProcessor& processor, std::uint32_t streamIndex, bool enable,
                                         const Rect& rect) override;
    void videoProcessorSetOutputTargetRect(VideoProcessor& processor, bool enable, const Rect& rect) override;
    // kInvalidArg for more than one stream or an enabled stream without an input view.
    HResult videoProcessorBlt(VideoProcessor& processor, VideoProcessorOutputView& view,
                              std::uint32_t outputFrame,
                              std::span<const VideoProcessorStream> streams) override;
};

}  // namespace agent::platform::x11
