// ID3D11VideoContext of the CPU device: the stream and output rectangles are kept by the
// processor they are set on, and the blit runs at once. The one input stream is stream 0;
// state set for other streams has nothing to apply to. Objects of another backend are ignored
// by the setters and refused by the blit (kInvalidArg).
#pragma once

#include "platform/video.h"

namespace agent::platform::x11 {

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
