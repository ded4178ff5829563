// Streaming mode's loop driven one iteration at a time on the main thread of the test, with
// the test standing in for the control reader: it sets ControlState as the reader would, runs
// iterations and reads back the state and the messages they wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "protocol/stream_config.h"
#include "received_frames.h"
#include "streaming_rig.h"
#include "support/test_messages.h"

namespace agent::test {

// The configuration most tests stream with: monitor 1, 30 fps, width up to 1920.
inline constexpr StreamConfig kConfig{1, 30, 1920, 4000, 1000, 0};

class StreamingIterations : public testing::Test {
  protected:
    StreamingIterations();

    // As a Configure followed by a Start would leave ControlState.
    void configure(const StreamConfig& config);
    // `count` iterations; the messages they wrote.
    std::vector<ReceivedMessage> iterate(int count = 1);
    // Iterations until `count` frames more have been sent (at most 10 times as many tries).
    std::vector<ReceivedMessage> iterateUntilSent(std::uint64_t count);

    StreamingRig rig;
    std::unique_ptr<StreamingState> state;
};

}  // namespace agent::test
