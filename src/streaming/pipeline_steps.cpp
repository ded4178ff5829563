#include "streaming/pipeline_steps.h"

#include <optional>
#include <utility>

#include "streaming/frame_sending.h"
#include "streaming/frame_timing.h"
#include "streaming/gpu_frame_steps.h"
#include "streaming/memory_frame_steps.h"

namespace agent {

namespace {

struct IterationTimes {
    platform::Clock::TimePoint start;       // origin of the capture time
    platform::Clock::TimePoint paceOrigin;  // origin of the frame interval
};

void runGpuIteration(StreamingState& state, const ConfigSnapshot& config, const IterationTimes& times,
                     std::ostream& out) {
    state.stages.drain();
    SentFrame frame;
    if (runGpuSteps(state, config, times.start, frame) && sendFrame(state, frame, out) == EncodeOutcome::Sent)
        state.pacedUntil = paceFrame(state.clock, times.paceOrigin, config.fps);
}

// A Pause or Stop that arrived while the picture was captured: it is not encoded, so that no
// more than the picture already in flight reaches the parent after it.
bool overtaken(StreamingState& state) {
    return !state.control.active.load() || state.control.stopRequested.load();
}

void runMemoryIteration(StreamingState& state, const ConfigSnapshot& config, const IterationTimes& times,
                        std::ostream& out) {
    if (!captureMemoryPicture(state, config, times.start)) return;
    if (overtaken(state)) {
        state.stages.drain();
        ++state.framesDropped;
        return;
    }
    // The capture is paced after every picture handed to an encode stage of its own, since
    // whether that picture is sent is known only later; in turn, only after a picture sent.
    if (state.stages.handOver(state.capture.picture, out) != EncodeOutcome::NotSent)
        state.pacedUntil = paceFrame(state.clock, times.paceOrigin, config.fps);
}

}  // namespace

Pipeline selectPipeline(const StreamingState& state, const ConfigSnapshot& config) {
    return state.duplicationOpen && config.gpuWanted && !state.gpuDisabled ? Pipeline::Gpu
                                                                           : Pipeline::SystemMemory;
}

void runFrameSteps(StreamingState& state, const ConfigSnapshot& config, std::ostream& out) {
    IterationTimes times;
    times.start = state.clock.now();
    // Right after a pacing sleep the interval runs from the point that sleep was due to end, so
    // the time the thread takes to wake from it (about a tenth of a millisecond on Linux) is not
    // added to every interval, which would lose a frame every few seconds at 60 fps. Otherwise
    // from this iteration's start.
    times.paceOrigin = std::exchange(state.pacedUntil, std::nullopt).value_or(times.start);
    if (selectPipeline(state, config) == Pipeline::Gpu)
        runGpuIteration(state, config, times, out);
    else
        runMemoryIteration(state, config, times, out);
}

}  // namespace agent
