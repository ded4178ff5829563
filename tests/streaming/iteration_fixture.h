// Streaming mode's loop driven one iteration at a time on the main thread of the test. The test
// is the parent: its control messages reach the state through the control reader's own handling
// of each message, and it reads only what the iterations wrote and what the platform doubles saw.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "protocol/stream_config.h"
#include "protocol/telemetry_record.h"
#include "received_frames.h"
#include "streaming_rig.h"
#include "support/test_messages.h"

namespace agent::test {

// The configuration most tests stream with: monitor 1, 30 fps, width up to 1920.
inline constexpr StreamConfig kConfig{1, 30, 1920, 4000, 1000, 0};

// The two engines of streaming mode: the stages in turn on the test's thread, or the encode
// stage on a thread of its own.
enum class Engine { InTurn, Threaded };
std::string nameOf(Engine engine);

// Runs on the in-turn engine unless runOn says otherwise.
class StreamingIterations : public testing::Test {
  protected:
    StreamingIterations();

    // Before the first iteration.
    void runOn(Engine engine);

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

// Iterations on the engine that the test's parameter names, beside the case of a table when
// there is one (the parameter is then the tuple of both).
template <typename Case = void>
class OnEachEngine : public StreamingIterations,
                     public testing::WithParamInterface<
                         std::conditional_t<std::is_void_v<Case>, Engine, std::tuple<Engine, Case>>> {
  protected:
    void SetUp() override { runOn(engine()); }

    static Engine engine() {
        if constexpr (std::is_void_v<Case>)
            return OnEachEngine::GetParam();
        else
            return std::get<0>(OnEachEngine::GetParam());
    }
    static const auto& testCase() requires(!std::is_void_v<Case>) {
        return std::get<1>(OnEachEngine::GetParam());
    }
};

inline auto bothEngines() {
    return testing::Values(Engine::InTurn, Engine::Threaded);
}

// Test names of a table run on each engine: the engine's, then the case's from `caseName`.
template <typename Case, typename CaseName>
auto engineThen(CaseName caseName) {
    return [caseName](const testing::TestParamInfo<std::tuple<Engine, Case>>& info) {
        return nameOf(std::get<0>(info.param)) + caseName(std::get<1>(info.param));
    };
}

// Test names of a table whose cases have a `name`.
template <typename Case>
auto engineThenName() {
    return engineThen<Case>([](const Case& c) { return c.name; });
}

// Test names of a fixture without a table.
inline std::string engineName(const testing::TestParamInfo<Engine>& info) {
    return nameOf(info.param);
}

}  // namespace agent::test
