// Sending one encoded frame to the parent: the EncodedFrame with its preamble, and after every
// 30th frame a Telemetry with the counters and the status. Main thread only.
#pragma once

#include <ostream>

#include "streaming/frame_iteration.h"
#include "streaming/streaming_state.h"

namespace agent {

// An empty access unit (the encoder kept the picture for later) is counted as dropped and sends
// nothing; then false. Otherwise the frame is counted as sent and written, and true. The
// preamble and the telemetry record are filled in place in the state's buffers, so a steady
// stream allocates nothing here.
bool sendFrame(StreamingState& state, const FrameIteration& iteration, std::ostream& out);

}  // namespace agent
