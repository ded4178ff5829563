// The frame steps of the GPU pipeline: the desktop texture from desktop duplication, scaled and
// converted to NV12 by the GPU converter, encoded from that texture by a hardware encoder bound
// to the capture device. Nothing is read back to memory.
//
// The GPU pipeline runs both stages in turn on the capture thread, after the encode stage has
// drained. Its steps queue work on the device rather than do it: the desktop copy and the video
// processor's blit are commands on the immediate context that return before the GPU runs them,
// and a hardware encoder takes the NV12 surface and encodes it on the device on its own
// schedule, giving its output through events. A second thread would only wait on the same
// device, and would need the immediate context locked for every call.
#pragma once

#include "platform/clock.h"
#include "streaming/config_snapshot.h"
#include "streaming/frame_sending.h"
#include "streaming/streaming_state.h"

namespace agent {

// True when state.encoding.accessUnit is encoded and goes to sending as `frame`. False when the
// iteration ends here: no new image, or a failure handled by its fallback. Both textures are
// let go before it returns. Capture thread, with nothing in flight.
bool runGpuSteps(StreamingState& state, const ConfigSnapshot& config,
                 platform::Clock::TimePoint iterationStart, SentFrame& frame);

}  // namespace agent
