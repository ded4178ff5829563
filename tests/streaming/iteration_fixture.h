// Streaming mode's loop driven one iteration at a time on the main thread of the test. The test
// is the parent: its control messages reach the state through the control reader's own handling
// of each message, and it reads only what the iterations wrote and what the platform doubles saw.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "protocol/stream_config.h"
#include "protocol/telemetry_record.h"
#include "received_frames.h"
#include "streaming_rig.h"
#include "support/test_messages.h"

namespace agent::test {

// The configuration most tests stream with: monitor 1, 30 fps, width up to 1920.
inline constexpr StreamConfig kConfig{1, 30, 1920, 4000, 1000, 0};

class StreamingIterations : public testing::Test {
  protected:
    StreamingIterations();

    // Control messages, as the reader thread would apply them between two iterations.
    void send(const Bytes& messages);
    void send(MessageType type) { send(message(type)); }
    // A Configure followed by a Start.
    void configure(const StreamConfig& config) { send(configureAndStart(config)); }
    // A Configure as the loop may see it in the moment between the reader's store of the
    // configuration and the configChanged that follows: a new snapshot without a reopen.
    void storeConfigBeforeItsFlag(const StreamConfig& config);

    // `count` iterations; the messages they wrote, the picture still in flight after them included.
    std::vector<ReceivedMessage> iterate(int count = 1);
    // Iterations until `count` more EncodedFrame messages have been written (at most 10 times as
    // many tries); every message they wrote.
    std::vector<ReceivedMessage> iterateUntilSent(std::uint64_t count);
    // Iterations until the next Telemetry (at most `tries`): its record. The rig must have the
    // images for the frames up to it.
    TelemetryRecord iterateUntilTelemetry(int tries = 100);

    StreamingRig rig;
    std::unique_ptr<StreamingState> state;
};

}  // namespace agent::test
