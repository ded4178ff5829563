// The memory pipelines of streaming mode, from desktop duplication's read-back or from GDI:
// the capture stage captures, downscales and converts to NV12 on the CPU and hands the picture
// to the encode stage, which encodes it from memory and sends it (encode_side.h).
#pragma once

#include <ostream>

#include "platform/clock.h"
#include "streaming/config_snapshot.h"
#include "streaming/frame_outcome.h"
#include "streaming/streaming_state.h"

namespace agent {

// The capture stage of one iteration, capture thread. `iterationStart` is the origin of the
// capture time. A Pause or Stop that arrived before the hand-over keeps the picture from the
// encoder, so at most the picture already in flight follows it.
FrameOutcome runMemoryIteration(StreamingState& state, const ConfigSnapshot& config,
                                platform::Clock::TimePoint iterationStart, std::ostream& out);

}  // namespace agent
