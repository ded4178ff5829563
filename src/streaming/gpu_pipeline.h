// The GPU pipeline of streaming mode: the desktop texture from desktop duplication, scaled and
// converted to NV12 by the GPU converter, encoded from that texture by a hardware encoder bound
// to the capture device. Nothing is read back to memory.
//
// It runs both stages in turn on the capture thread, after the encode stage has drained. Its
// steps queue work on the device rather than do it: the desktop copy and the video processor's
// blit are commands on the immediate context that return before the GPU runs them, and a
// hardware encoder takes the NV12 surface and encodes it on the device on its own schedule,
// giving its output through events. A second thread would only wait on the same device, and
// would need the immediate context locked for every call.
#pragma once

#include <ostream>

#include "platform/clock.h"
#include "streaming/config_snapshot.h"
#include "streaming/frame_outcome.h"
#include "streaming/streaming_state.h"

namespace agent {

inline constexpr std::string_view kGpuPipelineLabel = "dxgi-gpu-low-copy";

// One iteration: capture, convert, encode and send, or the fallback of the step that failed.
// `iterationStart` is the origin of the capture time. HandedOn only for a frame sent.
FrameOutcome runGpuIteration(StreamingState& state, const ConfigSnapshot& config,
                             platform::Clock::TimePoint iterationStart, std::ostream& out);

}  // namespace agent
