// Streaming mode of each Windows build under Wine. What this platform offers decides the road:
// DXGI hands out adapters, outputs and a device, but refuses desktop duplication (DuplicateOutput
// answers E_NOTIMPL), so the duplication source never opens; GDI enumerates the one monitor of
// the X server and copies from the screen; no hardware H.264 encoder is listed and the software
// encoder's class is not registered. With AllowGdiFallback the mode therefore captures with GDI
// and cannot open its encoder on the system-memory path: every iteration reports the encoder's
// error text in a Status whose value is the number of frames sent, 0. Without a source it has
// nothing to report on the wire at all, since no frame ever carries a Telemetry.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <tuple>

#include "protocol/stream_config.h"
#include "support/test_messages.h"
#include "wine/wine_agent.h"
#include "wine/wine_test.h"

namespace agent::test {
namespace {

using namespace std::chrono_literals;

// How long a quiet agent is watched before the test believes it stays quiet.
constexpr auto kQuietWindow = 1500ms;
constexpr std::size_t kRepeatsWanted = 3;

constexpr char kEncoderUnavailable[] = "Microsoft H264 encoder unavailable";

// A Status of the encoder that cannot be opened, before any frame was sent.
void expectEncoderStatus(const ReceivedMessage& received) {
    EXPECT_EQ(received.type, static_cast<std::uint16_t>(MessageType::Status)) << describe(received);
    EXPECT_EQ(received.value, 0u) << describe(received);
    EXPECT_EQ(received.text(), kEncoderUnavailable) << describe(received);
}

// Stop ends the mode with exit code 0; whatever came after the messages already read is a
// repetition of the expected Status, or nothing when the mode is quiet.
void stopAndExpectRest(WineAgent& agent, bool statusRepeats) {
    ASSERT_TRUE(agent.send(message(MessageType::Stop)));
    expectExitCode(agent, 0);
    const ReceivedStream rest = agent.rest(kTimeout);
    EXPECT_EQ(rest.trailingBytes, 0u);
    if (!statusRepeats) {
        EXPECT_TRUE(rest.messages.empty()) << describe(rest.messages.front());
    }
    for (const ReceivedMessage& received : rest.messages) expectEncoderStatus(received);
    EXPECT_EQ(agent.errorOutput(kTimeout), "");
}

class StreamingUnderWine : public WineTest<WindowsBuild> {};

TEST_P(StreamingUnderWine, GreetsWithTheExactHelloAndStopsWithZero) {
    WineAgent agent(build());
    EXPECT_EQ(agent.readBytes(kHello.size(), kTimeout), kHello);
    stopAndExpectRest(agent, false);
}

// Pause stops capturing, and with it the Status; Start resumes with the objects as they were, so
// the encoder is still missing and the Status comes back.
TEST_P(StreamingUnderWine, EncoderStatusPausesWithTheStream) {
    WineAgent agent(build());
    ASSERT_TRUE(agent.next(kTimeout)) << "no Hello";
    StreamConfig config;
    config.flags = StreamFlags::AllowGdiFallback;
    ASSERT_TRUE(agent.send(configureAndStart(config)));
    const auto first = agent.next(kTimeout);
    ASSERT_TRUE(first) << "no Status while streaming";
    expectEncoderStatus(*first);

    ASSERT_TRUE(agent.send(message(MessageType::Pause)));
    for (const ReceivedMessage& received : agent.collect(1s)) expectEncoderStatus(received);  // under way
    const auto whilePaused = agent.collect(kQuietWindow);
    EXPECT_TRUE(whilePaused.empty()) << whilePaused.size() << " messages while paused";

    ASSERT_TRUE(agent.send(message(MessageType::Start)));
    const auto resumed = agent.next(kTimeout);
    ASSERT_TRUE(resumed) << "no Status after Start";
    expectEncoderStatus(*resumed);
    stopAndExpectRest(agent, true);
}

INSTANTIATE_TEST_SUITE_P(Wine, StreamingUnderWine, ::testing::ValuesIn(windowsBuilds()), architectureName);

struct StreamingCase {
    std::string name;
    std::uint32_t monitor = 1;
    std::uint32_t flags = 0;
    bool statusRepeats = false;  // the encoder Status repeats; otherwise the mode stays quiet
};

void PrintTo(const StreamingCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class StreamingConfigurationUnderWine : public WineTest<std::tuple<WindowsBuild, StreamingCase>> {
  protected:
    const StreamingCase& testCase() const { return std::get<1>(GetParam()); }
};

TEST_P(StreamingConfigurationUnderWine, TakesThePlatformsFailurePath) {
    WineAgent agent(build());
    ASSERT_TRUE(agent.next(kTimeout)) << "no Hello";
    StreamConfig config;
    config.monitor = testCase().monitor;
    config.flags = testCase().flags;
    ASSERT_TRUE(agent.send(configureAndStart(config)));

    if (testCase().statusRepeats) {
        for (std::size_t i = 0; i < kRepeatsWanted; ++i) {
            const auto received = agent.next(kTimeout);
            ASSERT_TRUE(received) << "Status " << i + 1 << " did not come";
            expectEncoderStatus(*received);
        }
    } else {
        const auto received = agent.collect(kQuietWindow);
        EXPECT_TRUE(received.empty()) << describe(received.front());
    }
    stopAndExpectRest(agent, testCase().statusRepeats);
}

// Every road that reaches GDI meets the missing encoder: the hardware preference finds no
// hardware encoder and falls back to the software one, and the GPU pipeline is never chosen
// while duplication is not open. Monitor 0 is the whole virtual screen for GDI. Without the GDI
// fallback, or for a monitor that neither source has, no source opens and nothing is sent.
const StreamingCase kCases[] = {
    {"GdiFallback", 1, StreamFlags::AllowGdiFallback, true},
    {"GdiFallbackPreferringHardware", 1, StreamFlags::AllowGdiFallback | StreamFlags::PreferHardwareEncoder,
     true},
    {"GdiFallbackWantingTheGpuWithCursor", 1,
     StreamFlags::AllowGdiFallback | StreamFlags::UseGpuPipeline | StreamFlags::DrawCursor, true},
    {"GdiFallbackOfTheVirtualScreen", 0, StreamFlags::AllowGdiFallback, true},
    {"NoGdiFallback", 1, 0, false},
    {"NoGdiFallbackWantingTheGpu", 1, StreamFlags::UseGpuPipeline, false},
    {"GdiFallbackForAMissingMonitor", 2, StreamFlags::AllowGdiFallback, false},
};

INSTANTIATE_TEST_SUITE_P(Wine, StreamingConfigurationUnderWine,
                         ::testing::Combine(::testing::ValuesIn(windowsBuilds()),
                                            ::testing::ValuesIn(kCases)),
                         architectureAndCaseName<StreamingCase>);

}  // namespace
}  // namespace agent::test
