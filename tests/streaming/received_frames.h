// Reading what streaming mode sent: messages of one type, and the records inside them, parsed
// with the protocol's own readers (whose byte layout the protocol tests pin).
#pragma once

#include <vector>

#include "protocol/frame_preamble.h"
#include "protocol/message_header.h"
#include "protocol/telemetry_record.h"
#include "support/test_messages.h"

namespace agent::test {

// Messages of one type, in order.
std::vector<ReceivedMessage> ofType(const std::vector<ReceivedMessage>& messages, MessageType type);

// The preamble of an EncodedFrame message, and the access unit after it.
FramePreamble preambleOf(const ReceivedMessage& frame);
Bytes accessUnitOf(const ReceivedMessage& frame);
TelemetryRecord telemetryOf(const ReceivedMessage& telemetry);

}  // namespace agent::test
