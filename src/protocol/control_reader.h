// The body of streaming mode's control reader thread.
#pragma once

#include <cstdint>
#include <istream>
#include <span>

#include "protocol/control_state.h"
#include "protocol/message_header.h"

namespace agent {

// Reads control messages from `in` and turns each into a change of `control`, until Stop, the
// end of input or a malformed header; on each of these ways out stopRequested is set before it
// returns, and nothing after a Stop is read. Never writes output; `in` is read by this thread only.
void runControlReader(ControlState& control, std::istream& in);

// What the reader does with one whole message: Configure stores a well-formed configuration and
// raises configChanged, Start and Pause set active, RequestKeyFrame raises keyFrameRequested, Stop
// raises stopRequested and clears active; any other type is dropped. False after Stop, which ends
// the channel.
bool applyControlMessage(ControlState& control, const MessageHeader& header,
                         std::span<const std::uint8_t> payload);

}  // namespace agent
