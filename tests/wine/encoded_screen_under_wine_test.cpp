// The real system-memory path under a Wine whose Microsoft H.264 encoder opens: GDI captures the
// X screen with the helper's window on it, the encoder encodes it, and what the agent sends
// decodes with FFmpeg to that picture. These tests hold the X screen (tests/wine/CMakeLists.txt)
// so that no other test's window covers the helper's; where the encoder does not open they are
// skipped, and the encoder's Status is what streaming_under_wine_test.cpp expects there.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/media.h"
#include "protocol/stream_config.h"
#include "support/test_messages.h"
#include "wine/encoded_frame.h"
#include "wine/helper_window.h"
#include "wine/pictures.h"
#include "wine/wine_agent.h"
#include "wine/wine_offers.h"
#include "wine/wine_test.h"

namespace agent::test {
namespace {

using namespace std::chrono_literals;

// The X server's screen, which GDI captures whole; scripts/wine-test.sh makes it so.
constexpr std::uint32_t kScreenWidth = 1280;
constexpr std::uint32_t kScreenHeight = 720;
constexpr std::uint64_t kFramesPerTelemetry = 30;
// Colours after 4:2:0 YUV and the encoder: the quadrants differ from each other by far more.
constexpr int kColourTolerance = 48;
// A reopened encoder's first output comes after the pictures it holds; the frames of the old
// encoder still under way come before it.
constexpr std::size_t kFramesUntilTheNewSize = 120;

// The whole screen through GDI, unscaled, at 30 fps and 6000 kbit/s.
StreamConfig wholeScreenThroughGdi() {
    StreamConfig config;
    config.fps = 30;
    config.maxWidth = kScreenWidth;
    config.bitrateKbps = 6000;
    config.flags = StreamFlags::AllowGdiFallback;
    return config;
}

// The helper's quadrants in a picture of the screen scaled by `scale`, sampled at their middles.
void expectHelperQuadrantsIn(const RgbPicture& picture, const HelperWindow& helper, double scale) {
    for (int i = 0; i < 4; ++i) {
        const int x =
            static_cast<int>((helper.clientX() + helper.clientWidth() * (1 + 2 * (i % 2)) / 4) * scale);
        const int y =
            static_cast<int>((helper.clientY() + helper.clientHeight() * (1 + 2 * (i / 2)) / 4) * scale);
        const Rgb seen = picture.at(x, y);
        EXPECT_TRUE(nearColour(seen, kQuadrantColours[i], kColourTolerance))
            << "quadrant " << i << " at " << x << ", " << y << " is " << ::testing::PrintToString(seen)
            << ", painted " << ::testing::PrintToString(kQuadrantColours[i]);
    }
}

// The Telemetry after the 30th frame: the counters, the picture's size, the encoder and source.
void expectTelemetryAfter(const ReceivedMessage& received, std::uint64_t frames, std::uint32_t width,
                          std::uint32_t height) {
    ASSERT_EQ(received.type, static_cast<std::uint16_t>(MessageType::Telemetry)) << describe(received);
    EXPECT_EQ(received.value, frames);
    const Bytes& record = received.payload;
    ASSERT_EQ(record.size(), 308u);
    EXPECT_GT(floatAt(record, 0), 0.0f);   // captureFps
    EXPECT_GT(floatAt(record, 4), 0.0f);   // sendFps
    EXPECT_GE(u64At(record, 16), frames);  // framesCaptured
    EXPECT_EQ(u64At(record, 24), frames);  // framesSent
    EXPECT_EQ(u32At(record, 40), width);
    EXPECT_EQ(u32At(record, 44), height);
    EXPECT_EQ(textAt(record, 52, 64), "mf-h264-software");
    EXPECT_EQ(textAt(record, 116, 32), "gdi-native");
}

class EncodedScreenUnderWine : public WineTest<WindowsBuild> {
  protected:
    void SetUp() override {
        WineTest::SetUp();
        if (HasFatalFailure()) return;
        const Offer& encoder = h264EncoderOffer(build());
        if (!encoder.offered) GTEST_SKIP() << "no H.264 encoder in this Wine: " << encoder.answer;
    }

    // The next message, which must come.
    ReceivedMessage next(WineAgent& agent) {
        auto received = agent.next(kTimeout);
        if (!received) {
            ADD_FAILURE() << "the stream stopped";
            return {};
        }
        return std::move(*received);
    }
};

// Thirty frames numbered from 1 at the screen's size, one interval apart, the first a key frame;
// the Telemetry after them; the frames decode to thirty pictures of the screen with the helper's
// window on it; Stop ends the mode with exit code 0.
TEST_P(EncodedScreenUnderWine, SendsTheScreenWithTheWindowOnItThroughTheRealEncoder) {
    HelperWindow helper(build());
    WineAgent agent(build());
    ASSERT_TRUE(agent.next(kTimeout)) << "no Hello";
    const StreamConfig config = wholeScreenThroughGdi();
    ASSERT_TRUE(agent.send(configureAndStart(config)));

    Bytes stream;
    std::uint64_t firstTimestamp = 0;
    for (std::uint64_t number = 1; number <= kFramesPerTelemetry; ++number) {
        const ReceivedMessage received = next(agent);
        ASSERT_NO_FATAL_FAILURE(expectSoftwareEncodedGdiFrame(received));
        const auto frame = encodedFrame(received);
        ASSERT_EQ(frame->frameNumber, number);
        EXPECT_EQ(frame->width, kScreenWidth);
        EXPECT_EQ(frame->height, kScreenHeight);
        if (number == 1) {
            EXPECT_TRUE(frame->keyFrame()) << "the stream does not start with a key frame";
            firstTimestamp = frame->timestamp;
        }
        EXPECT_NEAR(static_cast<double>(frame->timestamp - firstTimestamp),
                    static_cast<double>((number - 1) * platform::kTicksPerSecond / config.fps), 1.0);
        stream.insert(stream.end(), frame->accessUnit.begin(), frame->accessUnit.end());
    }
    expectTelemetryAfter(next(agent), kFramesPerTelemetry, kScreenWidth, kScreenHeight);

    const DecodedStream decoded = decodeH264(stream, kScreenWidth, kScreenHeight);
    EXPECT_EQ(decoded.pictures, kFramesPerTelemetry);
    if (decoded.pictures > 0) expectHelperQuadrantsIn(decoded.last, helper, 1.0);

    ASSERT_TRUE(agent.send(message(MessageType::Stop)));
    expectExitCode(agent, 0);
    EXPECT_EQ(agent.errorOutput(kTimeout), "");
}

// A Configure with another width, rate and bit rate reopens the encoder: after the frames of
// the old one comes a key frame at the new size, and the frames from it on are at the new rate
// and decode on their own to the screen at the new size.
TEST_P(EncodedScreenUnderWine, ConfigureReopensTheEncoderAtTheNewSizeRateAndBitRate) {
    HelperWindow helper(build());
    WineAgent agent(build());
    ASSERT_TRUE(agent.next(kTimeout)) << "no Hello";
    const StreamConfig config = wholeScreenThroughGdi();
    ASSERT_TRUE(agent.send(configureAndStart(config)));
    for (int i = 0; i < 5; ++i) {
        const ReceivedMessage received = next(agent);
        ASSERT_NO_FATAL_FAILURE(expectSoftwareEncodedGdiFrame(received));
    }

    StreamConfig changed = config;
    changed.fps = 15;
    changed.maxWidth = kScreenWidth / 2;
    changed.bitrateKbps = 1500;
    ASSERT_TRUE(agent.send(configureMessage(changed)));
    std::vector<EncodedFrame> atNewSize;
    for (std::size_t i = 0; i < kFramesUntilTheNewSize && atNewSize.empty(); ++i) {
        const ReceivedMessage received = next(agent);
        if (received.type == static_cast<std::uint16_t>(MessageType::Telemetry)) continue;
        ASSERT_NO_FATAL_FAILURE(expectSoftwareEncodedGdiFrame(received));
        const auto frame = encodedFrame(received);
        if (frame->width != kScreenWidth) atNewSize.push_back(*frame);
    }
    ASSERT_FALSE(atNewSize.empty()) << "no frame at the new size within " << kFramesUntilTheNewSize
                                    << " frames";
    EXPECT_TRUE(atNewSize.front().keyFrame())
        << "the reopened encoder's stream does not start with a key frame";
    while (atNewSize.size() < 10) {
        const ReceivedMessage received = next(agent);
        if (received.type == static_cast<std::uint16_t>(MessageType::Telemetry)) continue;
        ASSERT_NO_FATAL_FAILURE(expectSoftwareEncodedGdiFrame(received));
        atNewSize.push_back(*encodedFrame(received));
    }

    Bytes stream;
    for (std::size_t i = 0; i < atNewSize.size(); ++i) {
        const EncodedFrame& frame = atNewSize[i];
        EXPECT_EQ(frame.width, kScreenWidth / 2);
        EXPECT_EQ(frame.height, kScreenHeight / 2);
        if (i > 0) {
            EXPECT_EQ(frame.frameNumber, atNewSize[i - 1].frameNumber + 1);
            EXPECT_NEAR(static_cast<double>(frame.timestamp - atNewSize[i - 1].timestamp),
                        static_cast<double>(platform::kTicksPerSecond / changed.fps), 1.0);
        }
        stream.insert(stream.end(), frame.accessUnit.begin(), frame.accessUnit.end());
    }
    const DecodedStream decoded = decodeH264(stream, kScreenWidth / 2, kScreenHeight / 2);
    EXPECT_EQ(decoded.pictures, atNewSize.size());
    if (decoded.pictures > 0) expectHelperQuadrantsIn(decoded.last, helper, 0.5);

    ASSERT_TRUE(agent.send(message(MessageType::Stop)));
    expectExitCode(agent, 0);
    EXPECT_EQ(agent.errorOutput(kTimeout), "");
}

INSTANTIATE_TEST_SUITE_P(Wine, EncodedScreenUnderWine, ::testing::ValuesIn(windowsBuilds()),
                         architectureName);

}  // namespace
}  // namespace agent::test
