#include "received_frames.h"

#include <gtest/gtest.h>

namespace agent::test {

std::vector<ReceivedMessage> ofType(const std::vector<ReceivedMessage>& messages, MessageType type) {
    std::vector<ReceivedMessage> chosen;
    for (const ReceivedMessage& m : messages)
        if (m.type == static_cast<std::uint16_t>(type)) chosen.push_back(m);
    return chosen;
}

FramePreamble preambleOf(const ReceivedMessage& frame) {
    const auto preamble = parseFramePreamble(frame.payload);
    EXPECT_TRUE(preamble.has_value());
    return preamble.value_or(FramePreamble{});
}

Bytes accessUnitOf(const ReceivedMessage& frame) {
    if (frame.payload.size() < kFramePreambleSize) return {};
    return Bytes(frame.payload.begin() + kFramePreambleSize, frame.payload.end());
}

TelemetryRecord telemetryOf(const ReceivedMessage& telemetry) {
    const auto record = parseTelemetryRecord(telemetry.payload);
    EXPECT_TRUE(record.has_value());
    return record.value_or(TelemetryRecord{});
}

}  // namespace agent::test
