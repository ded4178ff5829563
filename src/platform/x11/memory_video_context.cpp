#include "platform/x11/memory_video_context.h"

#include "platform/x11/memory_video_objects.h"
#include "platform/x11/memory_video_processor.h"

namespace agent::platform::x11 {

namespace {

MemoryVideoProcessor* streamProcessor(VideoProcessor& processor, std::uint32_t streamIndex) {
    return streamIndex == 0 ? dynamic_cast<MemoryVideoProcessor*>(&processor) : nullptr;
}

}  // namespace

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
