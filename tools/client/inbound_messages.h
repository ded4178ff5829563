// What the agent sends its parent, decoded from whole messages, and the words for each way a
// message can be malformed. A fault is final: the stream cannot be re-synchronised after it.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "protocol/frame_preamble.h"
#include "protocol/message_header.h"
#include "protocol/telemetry_record.h"

namespace agent::client {

struct HelloMessage {};

struct EncodedFrame {
    std::uint64_t value = 0;  // the header's value: the frame number
    FramePreamble preamble;
    std::vector<std::uint8_t> accessUnit;  // H.264 Annex B, preamble.dataLength bytes
};

struct TelemetryMessage {
    std::uint64_t value = 0;  // the frame number of the EncodedFrame it follows
    TelemetryRecord record;
};

struct RenderTelemetryMessage {
    std::uint64_t value = 0;  // the value of the AccessUnit whose frame completed the count
    TelemetryRecord record;
};

struct StatusMessage {
    std::uint64_t value = 0;
    std::string text;
};

// A type that a parent does not handle; it is skipped, as the agent skips unknown types.
struct OtherMessage {
    std::uint16_t type = 0;
};

using InboundMessage = std::variant<HelloMessage, EncodedFrame, TelemetryMessage, RenderTelemetryMessage,
                                    StatusMessage, OtherMessage>;

// Empty for a header that can be read on; otherwise what is wrong with it.
std::string headerFault(const MessageHeader& header);

// The message, or false with `fault` saying why the payload does not fit its type.
bool decodeInbound(const MessageHeader& header, const std::vector<std::uint8_t>& payload,
                   InboundMessage& message, std::string& fault);

}  // namespace agent::client
