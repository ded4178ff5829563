#include "protocol/control_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "support/pipe.h"
#include "support/test_messages.h"

namespace agent {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::concat;
using test::message;

std::string streamOf(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

const StreamConfig kConfigured{2, 30, 1280, 4000, 1000, StreamFlags::AllowGdiFallback};

Bytes configurePayload(std::size_t size) {
    Bytes payload = test::configPayload(kConfigured);
    payload.resize(size, 0xEE);  // a longer payload carries bytes that must not be taken
    return payload;
}

struct ControlCase {
    const char* name;
    Bytes input;  // what the parent sends before its input ends
    bool keyFrameAtStart = true;
    StreamConfig config;
    bool configChanged;
    bool active;
    bool keyFrameRequested;
};

class ControlReader : public testing::TestWithParam<ControlCase> {};

TEST_P(ControlReader, TurnsMessagesIntoControlState) {
    const ControlCase& c = GetParam();
    ControlState control;
    control.keyFrameRequested = c.keyFrameAtStart;
    std::istringstream in(streamOf(c.input));

    runControlReader(control, in);

    EXPECT_EQ(control.config, c.config);
    EXPECT_EQ(control.configChanged.load(), c.configChanged);
    EXPECT_EQ(control.active.load(), c.active);
    EXPECT_EQ(control.keyFrameRequested.load(), c.keyFrameRequested);
    EXPECT_TRUE(control.stopRequested.load());
}

const StreamConfig kDefaults{};

INSTANTIATE_TEST_SUITE_P(
    Table, ControlReader,
    testing::Values(
        ControlCase{"NothingSent", {}, true, kDefaults, false, false, true},
        ControlCase{"Configure23BytesIsIgnored", message(MessageType::Configure, configurePayload(23)), true,
                    kDefaults, false, false, true},
        ControlCase{"Configure24Bytes", message(MessageType::Configure, configurePayload(24)), true,
                    kConfigured, true, false, true},
        ControlCase{"Configure30BytesTakesTheFirst24", message(MessageType::Configure, configurePayload(30)),
                    true, kConfigured, true, false, true},
        ControlCase{"StartWithTenPayloadBytes", message(MessageType::Start, Bytes(10, 0x55)), true, kDefaults,
                    false, true, true},
        ControlCase{
            "StartThenPause",
            concat({message(MessageType::Start), message(MessageType::Pause), message(MessageType::Pause)}),
            true, kDefaults, false, false, true},
        ControlCase{"UnknownTypeIsSkipped",
                    concat({message(100, Bytes(1000, 0x09)), message(MessageType::Start)}), true, kDefaults,
                    false, true, true},
        ControlCase{"RenderTypesAreSkipped",
                    concat({message(MessageType::AttachWindow, Bytes(24, 1)), message(MessageType::Start)}),
                    true, kDefaults, false, true, true},
        ControlCase{"RequestKeyFrame", message(MessageType::RequestKeyFrame), false, kDefaults, false, false,
                    true},
        ControlCase{"StopClearsActive", concat({message(MessageType::Start), message(MessageType::Stop)}),
                    true, kDefaults, false, false, true},
        ControlCase{"WrongMagicEndsReading",
                    concat({test::headerBytes({.magic = "XVRA", .type = 3}), message(MessageType::Start)}),
                    true, kDefaults, false, false, true},
        ControlCase{"EndInsidePayloadEndsReading",
                    concat({message(MessageType::Start), test::headerBytes({.type = 2, .payloadLength = 24}),
                            Bytes(10, 0)}),
                    true, kDefaults, false, true, true}),
    [](const testing::TestParamInfo<ControlCase>& info) { return std::string(info.param.name); });

// Two requests before the loop consumes one give one forced key frame.
TEST(ControlReaderRequests, TwoKeyFrameRequestsGiveOne) {
    ControlState control;
    control.keyFrameRequested = false;
    std::istringstream in(
        streamOf(concat({message(MessageType::RequestKeyFrame), message(MessageType::RequestKeyFrame)})));
    runControlReader(control, in);
    EXPECT_TRUE(control.keyFrameRequested.exchange(false));
    EXPECT_FALSE(control.keyFrameRequested.exchange(false));
}

TEST(ControlReaderRequests, InputAfterStopIsNeverRead) {
    const Bytes stop = message(MessageType::Stop);
    const Bytes after =
        concat({message(MessageType::Start), message(MessageType::Configure, configurePayload(24))});
    std::istringstream in(streamOf(concat({stop, after})));
    ControlState control;

    runControlReader(control, in);

    EXPECT_FALSE(control.active.load());
    EXPECT_EQ(control.config, kDefaults);
    std::string rest(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(rest, streamOf(after));
}

// The reader blocks on its input; the parent closing it stops streaming mode as Stop does.
TEST(ControlReaderRequests, ClosedInputSetsStopRequested) {
    test::Pipe pipe;
    ControlState control;
    std::thread reader(runControlReader, std::ref(control), std::ref(pipe.in()));

    ASSERT_TRUE(pipe.write(message(MessageType::Start)));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!control.active.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(control.active.load());
    EXPECT_FALSE(control.stopRequested.load());

    pipe.closeWriteEnd();
    reader.join();
    EXPECT_TRUE(control.stopRequested.load());
    EXPECT_TRUE(control.active.load());  // only Stop and Pause clear it
}

}  // namespace
}  // namespace agent
