// ID3D11VideoDevice of the CPU device. It makes processors for B8G8R8A8 input and B8G8R8A8 or
// NV12 output, one input stream each, and answers like Direct3D 11 (kInvalidArg) for sizes,
// views and textures it cannot serve.
#pragma once

#include "platform/video.h"

namespace agent::platform::x11 {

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

}  // namespace agent::platform::x11
