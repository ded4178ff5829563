// The body of streaming mode's control reader thread.
#pragma once

#include <istream>

#include "protocol/control_state.h"

namespace agent {

// Reads control messages from `in` and turns each into a change of `control`, until Stop, the
// end of input or a malformed header; on each of these ways out stopRequested is set before it
// returns, and nothing after a Stop is read. Never writes output; `in` is read by this thread only.
void runControlReader(ControlState& control, std::istream& in);

}  // namespace agent
