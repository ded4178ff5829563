// Streaming mode, the default mode: capture one monitor, encode it to H.264 and send each access
// unit to the parent, steered by control messages that a second thread reads.
#pragma once

#include <istream>
#include <ostream>

#include "platform/clock.h"
#include "platform/platform.h"
#include "protocol/stream_config.h"
#include "streaming/config_snapshot.h"
#include "streaming/streaming_state.h"

namespace agent {

// Reads control messages from `in` (on its own thread) and writes every message to `out`.
// Returns the exit code: 0 after Stop or the end of input, 2 when COM or Media Foundation cannot
// be started (then a single Status is the only output). The loop's time points and sleeps are
// a PreciseClock's over the platform's timing, made before and ended after everything else.
int runStreaming(platform::Platform& platform, std::istream& in, std::ostream& out);

// The same on a clock of the caller's, which takes every time point and sleep of the loop.
int runStreaming(platform::Platform& platform, std::istream& in, std::ostream& out, platform::Clock& clock);

// One iteration of the loop on the capture thread: while paused a 5 ms sleep and nothing else;
// otherwise the configuration step and the pipeline's frame steps.
void runStreamingIteration(StreamingState& state, std::ostream& out);

// Copies the configuration under its lock and derives the snapshot; a Configure since the last
// step, or a monitor other than the one the sources were opened for, reopens capture. When no
// source opens, the parent is told why on `out`.
ConfigSnapshot runConfigurationStep(StreamingState& state, std::ostream& out);

}  // namespace agent
