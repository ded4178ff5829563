#include "streaming/pipeline_steps.h"

#include "streaming/frame_iteration.h"
#include "streaming/frame_sending.h"
#include "streaming/frame_timing.h"
#include "streaming/gpu_frame_steps.h"
#include "streaming/memory_frame_steps.h"

namespace agent {

Pipeline selectPipeline(const StreamingState& state, const ConfigSnapshot& config) {
    return state.duplicationOpen && config.gpuWanted && !state.gpuDisabled ? Pipeline::Gpu
                                                                           : Pipeline::SystemMemory;
}

void runFrameSteps(StreamingState& state, const ConfigSnapshot& config, std::ostream& out) {
    FrameIteration iteration;
    iteration.start = state.clock.now();
    state.buffers.error.clear();
    state.buffers.accessUnit.clear();
    iteration.timestamp = frameTimestamp(state.framesSent, config.fps);

    const bool encoded = selectPipeline(state, config) == Pipeline::Gpu
                             ? runGpuSteps(state, config, iteration)
                             : runMemorySteps(state, config, iteration, out);
    if (encoded && sendFrame(state, iteration, out)) paceFrame(state.clock, iteration.start, config.fps);
}

}  // namespace agent
