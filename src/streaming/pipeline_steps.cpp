#include "streaming/pipeline_steps.h"

#include "streaming/frame_sending.h"
#include "streaming/frame_timing.h"
#include "streaming/gpu_frame_steps.h"
#include "streaming/memory_frame_steps.h"

namespace agent {

namespace {

void runGpuIteration(StreamingState& state, const ConfigSnapshot& config, platform::Clock::TimePoint start,
                     std::ostream& out) {
    state.stages.drain();
    SentFrame frame;
    if (runGpuSteps(state, config, start, frame) && sendFrame(state, frame, out) == EncodeOutcome::Sent)
        paceFrame(state.clock, start, config.fps);
}

// A Pause or Stop that arrived while the picture was captured: it is not encoded, so that no
// more than the picture already in flight reaches the parent after it.
bool overtaken(StreamingState& state) {
    return !state.control.active.load() || state.control.stopRequested.load();
}

void runMemoryIteration(StreamingState& state, const ConfigSnapshot& config, platform::Clock::TimePoint start,
                        std::ostream& out) {
    if (!captureMemoryPicture(state, config, start)) return;
    if (overtaken(state)) {
        state.stages.drain();
        ++state.framesDropped;
        return;
    }
    // The capture is paced after every picture handed to an encode stage of its own, since
    // whether that picture is sent is known only later; in turn, only after a picture sent.
    if (state.stages.handOver(state.capture.picture, out) != EncodeOutcome::NotSent)
        paceFrame(state.clock, start, config.fps);
}

}  // namespace

Pipeline selectPipeline(const StreamingState& state, const ConfigSnapshot& config) {
    return state.duplicationOpen && config.gpuWanted && !state.gpuDisabled ? Pipeline::Gpu
                                                                           : Pipeline::SystemMemory;
}

void runFrameSteps(StreamingState& state, const ConfigSnapshot& config, std::ostream& out) {
    const platform::Clock::TimePoint start = state.clock.now();
    if (selectPipeline(state, config) == Pipeline::Gpu)
        runGpuIteration(state, config, start, out);
    else
        runMemoryIteration(state, config, start, out);
}

}  // namespace agent
