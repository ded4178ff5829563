// The frame steps of the GPU pipeline: the desktop texture from desktop duplication, scaled and
// converted to NV12 by the GPU converter, encoded from that texture by a hardware encoder bound
// to the capture device. Nothing is read back to memory. Main thread only.
#pragma once

#include "streaming/config_snapshot.h"
#include "streaming/frame_iteration.h"
#include "streaming/streaming_state.h"

namespace agent {

// True when the iteration's access unit is encoded and goes to sending. False when the
// iteration ends here: no new image, or a failure handled by its fallback transition. Both
// textures are let go before it returns.
bool runGpuSteps(StreamingState& state, const ConfigSnapshot& config, FrameIteration& iteration);

}  // namespace agent
