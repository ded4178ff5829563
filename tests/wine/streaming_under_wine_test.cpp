// Streaming mode of each Windows build under Wine. What the Wine at hand offers decides the
// road, and wine_probe.exe finds it out. DXGI hands out adapters, outputs and a device; where it
// refuses desktop duplication (DuplicateOutput answers E_NOTIMPL) the duplication source never
// opens, and GDI, which enumerates the one monitor of the X server and copies from the screen,
// is the source when AllowGdiFallback allows it. No hardware H.264 encoder is listed, so the
// system-memory path opens the Microsoft software encoder:
//   - where its class is not registered, every iteration reports the encoder's error text in a
//     Status whose value is the number of frames sent, 0;
//   - where it opens, EncodedFrames come (the first after a second or more: that encoder holds
//     some fifty pictures before its first output) and a Telemetry after every 30th.
// Without a source it sends one Status with the source's reason, value 0, and then nothing
// until the next Configure.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <tuple>

#include "protocol/stream_config.h"
#include "support/test_messages.h"
#include "wine/encoded_frame.h"
#include "wine/pictures.h"
#include "wine/wine_agent.h"
#include "wine/wine_offers.h"
#include "wine/wine_test.h"

namespace agent::test {
namespace {

using namespace std::chrono_literals;

// How long a quiet agent is watched before the test believes it stays quiet.
constexpr auto kQuietWindow = 1500ms;
constexpr std::size_t kRepeatsWanted = 3;
// After a RequestKeyFrame, the frames within which a key frame must come: more than the
// pictures that the Microsoft software encoder holds (41 to 53 under Wine) before its output.
constexpr std::size_t kKeyFrameBound = 60;

constexpr char kEncoderUnavailable[] = "Microsoft H264 encoder unavailable";

// What a started stream sends on the wire.
enum class Road {
    Quiet,          // not started: nothing at all
    NoSource,       // no source opens: one Status with the reason, then nothing
    EncoderStatus,  // a source, but no encoder: the encoder's Status over and over
    Frames,         // EncodedFrames and Telemetry
};

// Duplication, else GDI when allowed and when the monitor is one GDI knows (0 is the virtual
// screen, 1 the only monitor of the X server); then the encoder decides.
Road roadOf(const WindowsBuild& build, std::uint32_t monitor, std::uint32_t flags) {
    const bool gdi = (flags & StreamFlags::AllowGdiFallback) != 0 && monitor <= 1;
    if (!duplicationOffer(build).offered && !gdi) return Road::NoSource;
    return h264EncoderOffer(build).offered ? Road::Frames : Road::EncoderStatus;
}

// The reason a stream without a source gives, duplication being refused: GDI's where it was
// allowed (it knows no such monitor), else duplication's.
std::string noSourceReason(std::uint32_t flags) {
    return (flags & StreamFlags::AllowGdiFallback) != 0 ? "requested GDI monitor not found"
                                                        : "DuplicateOutput failed";
}

// A message of the road's kind.
void expectOnRoad(const ReceivedMessage& received, Road road) {
    if (road == Road::EncoderStatus) {
        EXPECT_EQ(received.type, static_cast<std::uint16_t>(MessageType::Status)) << describe(received);
        EXPECT_EQ(received.value, 0u) << describe(received);
        EXPECT_EQ(received.text(), kEncoderUnavailable) << describe(received);
    } else if (road == Road::Frames) {
        if (received.type == static_cast<std::uint16_t>(MessageType::Telemetry)) {
            EXPECT_EQ(received.value % 30, 0u) << describe(received);
            EXPECT_EQ(received.payload.size(), 308u);
        } else {
            expectSoftwareEncodedGdiFrame(received);
        }
    } else {
        ADD_FAILURE() << "a message where none should come: " << describe(received);
    }
}

// Stop ends the mode with exit code 0; whatever came after the messages already read is more
// of the road's messages, or nothing when the mode is quiet.
void stopAndExpectRest(WineAgent& agent, Road road) {
    ASSERT_TRUE(agent.send(message(MessageType::Stop)));
    expectExitCode(agent, 0);
    const ReceivedStream rest = agent.rest(kTimeout);
    EXPECT_EQ(rest.trailingBytes, 0u);
    for (const ReceivedMessage& received : rest.messages) expectOnRoad(received, road);
    EXPECT_EQ(agent.errorOutput(kTimeout), "");
}

// The next EncodedFrame, past any Telemetry; a failure when none comes in time.
std::optional<EncodedFrame> nextFrame(WineAgent& agent) {
    for (;;) {
        const auto received = agent.next(kTimeout);
        if (!received) return std::nullopt;
        if (received->type == static_cast<std::uint16_t>(MessageType::Telemetry)) continue;
        expectSoftwareEncodedGdiFrame(*received);
        return encodedFrame(*received);
    }
}

class StreamingUnderWine : public WineTest<WindowsBuild> {};

TEST_P(StreamingUnderWine, GreetsWithTheExactHelloAndStopsWithZero) {
    WineAgent agent(build());
    EXPECT_EQ(agent.readBytes(kHello.size(), kTimeout), kHello);
    stopAndExpectRest(agent, Road::Quiet);
}

// Pause stops capturing, and with it the stream's messages; Start resumes with the objects as
// they were: the same encoder Status again, or frames whose numbers go on.
TEST_P(StreamingUnderWine, PauseHoldsTheStreamAndStartResumesIt) {
    StreamConfig config;
    config.fps = 30;
    config.flags = StreamFlags::AllowGdiFallback;
    const Road road = roadOf(build(), config.monitor, config.flags);
    WineAgent agent(build());
    ASSERT_TRUE(agent.next(kTimeout)) << "no Hello";
    ASSERT_TRUE(agent.send(configureAndStart(config)));
    const auto first = agent.next(kTimeout);
    ASSERT_TRUE(first) << "nothing while streaming";
    expectOnRoad(*first, road);

    ASSERT_TRUE(agent.send(message(MessageType::Pause)));
    std::uint64_t lastValue = first->value;
    for (const ReceivedMessage& received : agent.collect(1s)) {  // under way
        expectOnRoad(received, road);
        lastValue = received.value;
    }
    const auto whilePaused = agent.collect(kQuietWindow);
    EXPECT_TRUE(whilePaused.empty()) << whilePaused.size() << " messages while paused";

    ASSERT_TRUE(agent.send(message(MessageType::Start)));
    const auto resumed = agent.next(kTimeout);
    ASSERT_TRUE(resumed) << "nothing after Start";
    expectOnRoad(*resumed, road);
    if (road == Road::Frames) {
        EXPECT_GT(resumed->value, lastValue) << "the frame numbers start again";
    }
    stopAndExpectRest(agent, road);
}

// A RequestKeyFrame is answered by a key frame within a bounded number of frames, from which
// the stream decodes on its own, as it does for a viewer that joins then.
TEST_P(StreamingUnderWine, RequestKeyFrameGivesAKeyFrameFromWhichTheStreamDecodes) {
    const Offer& encoder = h264EncoderOffer(build());
    if (!encoder.offered) GTEST_SKIP() << "no H.264 encoder to ask for a key frame: " << encoder.answer;
    StreamConfig config;
    config.fps = 30;
    config.maxWidth = 640;
    config.keyFrameIntervalMs = 60'000;  // no key frame of the interval's in this test's time
    config.flags = StreamFlags::AllowGdiFallback;
    WineAgent agent(build());
    ASSERT_TRUE(agent.next(kTimeout)) << "no Hello";
    ASSERT_TRUE(agent.send(configureAndStart(config)));
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(nextFrame(agent)) << "frame " << i + 1 << " did not come";

    ASSERT_TRUE(agent.send(message(MessageType::RequestKeyFrame)));
    std::optional<EncodedFrame> keyFrame;
    std::size_t framesBefore = 0;
    for (; framesBefore < kKeyFrameBound && !keyFrame; ++framesBefore) {
        auto frame = nextFrame(agent);
        ASSERT_TRUE(frame) << "frame " << framesBefore + 1 << " after the request did not come";
        if (frame->keyFrame()) keyFrame = std::move(frame);
    }
    ASSERT_TRUE(keyFrame) << "no key frame within " << kKeyFrameBound << " frames of the request";
    RecordProperty("frames_until_key_frame", static_cast<int>(framesBefore));

    Bytes stream = keyFrame->accessUnit;
    std::size_t units = 1;
    for (; units < 10; ++units) {
        const auto frame = nextFrame(agent);
        ASSERT_TRUE(frame) << "frame " << units << " after the key frame did not come";
        stream.insert(stream.end(), frame->accessUnit.begin(), frame->accessUnit.end());
    }
    const DecodedStream decoded =
        decodeH264(stream, static_cast<int>(keyFrame->width), static_cast<int>(keyFrame->height));
    EXPECT_EQ(decoded.pictures, units);
    stopAndExpectRest(agent, Road::Frames);
}

INSTANTIATE_TEST_SUITE_P(Wine, StreamingUnderWine, ::testing::ValuesIn(windowsBuilds()), architectureName);

struct StreamingCase {
    std::string name;
    std::uint32_t monitor = 1;
    std::uint32_t flags = 0;
};

void PrintTo(const StreamingCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class StreamingConfigurationUnderWine : public WineTest<std::tuple<WindowsBuild, StreamingCase>> {
  protected:
    const StreamingCase& testCase() const { return std::get<1>(GetParam()); }
};

TEST_P(StreamingConfigurationUnderWine, TakesTheRoadThisWineOpens) {
    const Road road = roadOf(build(), testCase().monitor, testCase().flags);
    WineAgent agent(build());
    ASSERT_TRUE(agent.next(kTimeout)) << "no Hello";
    StreamConfig config;
    config.monitor = testCase().monitor;
    config.flags = testCase().flags;
    ASSERT_TRUE(agent.send(configureAndStart(config)));

    if (road == Road::NoSource) {
        const auto reason = agent.next(kTimeout);
        ASSERT_TRUE(reason) << "no Status with the reason";
        EXPECT_EQ(reason->type, static_cast<std::uint16_t>(MessageType::Status)) << describe(*reason);
        EXPECT_EQ(reason->value, 0u) << describe(*reason);
        EXPECT_EQ(reason->text(), noSourceReason(testCase().flags)) << describe(*reason);
        const auto received = agent.collect(kQuietWindow);
        EXPECT_TRUE(received.empty()) << describe(received.front());
        stopAndExpectRest(agent, Road::Quiet);
        return;
    }
    for (std::size_t i = 0; i < kRepeatsWanted; ++i) {
        const auto received = agent.next(kTimeout);
        ASSERT_TRUE(received) << "message " << i + 1 << " did not come";
        expectOnRoad(*received, road);
    }
    stopAndExpectRest(agent, road);
}

// Every road that reaches GDI meets the software encoder: the hardware preference finds no
// hardware encoder and falls back to it, and the GPU pipeline is never chosen while duplication
// is not open. Monitor 0 is the whole virtual screen for GDI. Without the GDI fallback, or for a
// monitor that neither source has, no source opens where duplication is refused, and the one
// Status says why.
const StreamingCase kCases[] = {
    {"GdiFallback", 1, StreamFlags::AllowGdiFallback},
    {"GdiFallbackPreferringHardware", 1, StreamFlags::AllowGdiFallback | StreamFlags::PreferHardwareEncoder},
    {"GdiFallbackWantingTheGpuWithCursor", 1,
     StreamFlags::AllowGdiFallback | StreamFlags::UseGpuPipeline | StreamFlags::DrawCursor},
    {"GdiFallbackOfTheVirtualScreen", 0, StreamFlags::AllowGdiFallback},
    {"NoGdiFallback", 1, 0},
    {"NoGdiFallbackWantingTheGpu", 1, StreamFlags::UseGpuPipeline},
    {"GdiFallbackForAMissingMonitor", 2, StreamFlags::AllowGdiFallback},
};

INSTANTIATE_TEST_SUITE_P(Wine, StreamingConfigurationUnderWine,
                         ::testing::Combine(::testing::ValuesIn(windowsBuilds()),
                                            ::testing::ValuesIn(kCases)),
                         architectureAndCaseName<StreamingCase>);

}  // namespace
}  // namespace agent::test
