// Streaming mode of the real program on a private X server whose screen this test keeps
// changing: the frames that reach the parent, their numbers, times, flags and telemetry, and
// what an independent decoder (ffmpeg) makes of the stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "e2e/private_x_test.h"
#include "protocol/frame_preamble.h"

namespace agent::e2e {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kFps = 30;
// The 640x480 screen scaled to this width keeps its aspect ratio.
constexpr std::uint32_t kWidth = 320;
constexpr std::uint32_t kHeight = 240;
constexpr auto kWait = 30s;

StreamConfig streamConfig(std::uint32_t keyFrameIntervalMs) {
    StreamConfig config;
    config.fps = kFps;
    config.maxWidth = kWidth;
    config.bitrateKbps = 2000;
    config.keyFrameIntervalMs = keyFrameIntervalMs;
    config.flags = StreamFlags::AllowGdiFallback | StreamFlags::DrawCursor;
    return config;
}

bool sawTelemetryFor(const AgentLog::Messages& messages, std::uint64_t frame) {
    for (const LoggedMessage& m : messages)
        if (m.type == MessageType::Telemetry && m.value == frame) return true;
    return false;
}

class StreamingE2e : public PrivateXTest {};

TEST_F(StreamingE2e, SendsNumberedFramesOfTheChangingScreenThatAnIndependentDecoderShows) {
    AgentLog log;
    auto agent = streamChangingScreen(log, streamConfig(1000));
    ASSERT_NE(agent, nullptr);
    ASSERT_TRUE(log.waitUntil(
        [](const auto& m) { return AgentLog::countFrames(m) >= 45 && sawTelemetryFor(m, 30); }, kWait))
        << "frames so far: " << log.frameCount();
    const client::StopReport stop = agent->stop(10s);
    EXPECT_EQ(stop.text(), "exit code 0");
    EXPECT_TRUE(log.failures().empty());

    const AgentLog::Messages messages = log.messages();
    std::vector<std::uint8_t> stream;
    std::uint64_t expected = 1;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const LoggedMessage& m = messages[i];
        if (m.type == MessageType::Telemetry) {
            // Right after every 30th frame, and only there.
            ASSERT_GT(i, 0u);
            EXPECT_EQ(messages[i - 1].type, MessageType::EncodedFrame);
            EXPECT_EQ(m.value, messages[i - 1].value);
            EXPECT_EQ(m.value % 30, 0u);
            EXPECT_EQ(m.record->framesSent, m.value);
            EXPECT_EQ(m.record->width, kWidth);
            EXPECT_EQ(m.record->height, kHeight);
            continue;
        }
        ASSERT_EQ(m.type, MessageType::EncodedFrame) << "message " << i << ": " << m.text;
        const FramePreamble& p = m.frame->preamble;
        EXPECT_EQ(p.frameNumber, expected);
        EXPECT_EQ(m.value, expected);
        EXPECT_EQ(p.timestamp, (expected - 1) * 10'000'000 / kFps);
        EXPECT_EQ(p.width, kWidth);
        EXPECT_EQ(p.height, kHeight);
        EXPECT_EQ(p.flags & (FrameFlags::DuplicationSource | FrameFlags::GdiSource),
                  FrameFlags::DuplicationSource);
        EXPECT_EQ(p.pipeline, "dxgi-native-cpu-fallback");
        EXPECT_EQ(p.encoderName, "mf-h264-software");
        if (expected == 1) {
            EXPECT_NE(p.flags & FrameFlags::KeyFrame, 0u) << "the first frame is a key frame";
        }
        stream.insert(stream.end(), m.frame->accessUnit.begin(), m.frame->accessUnit.end());
        ++expected;
    }
    const std::uint64_t frames = expected - 1;

    ScratchDirectory scratch;
    const std::string file = scratch.file("stream.h264");
    writeFile(file, stream);
    const auto info = probe(file);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->codec, "h264");
    EXPECT_EQ(info->width, kWidth);
    EXPECT_EQ(info->height, kHeight);
    EXPECT_EQ(info->frames, frames);
    EXPECT_EQ(decodeErrors(file), "");

    const auto pictures = decodeRgbFrames(file, kWidth, kHeight);
    ASSERT_EQ(pictures.size(), frames);
    // The bar stays where it was painted in every picture; the moving blocks and the background
    // show up in their colours.
    const auto at = [](std::uint32_t x, std::uint32_t y) { return (std::size_t{y} * kWidth + x) * 3; };
    bool red = false, green = false;
    for (const auto& picture : pictures) {
        EXPECT_LE(colourDistance(picture, at(kWidth / 2, kHeight / 16), kBar), 40);
        EXPECT_LE(colourDistance(picture, at(8, kHeight - 8), kBackground), 40);
        for (std::uint32_t x = 4; x < kWidth; x += 8) {
            red = red || colourDistance(picture, at(x, kHeight / 4 + kHeight / 8), kRedBlock) <= 40;
            green = green || colourDistance(picture, at(x, kHeight / 4 + kHeight / 2), kGreenBlock) <= 40;
        }
    }
    EXPECT_TRUE(red) << "no picture shows the red block";
    EXPECT_TRUE(green) << "no picture shows the green block";
}

TEST_F(StreamingE2e, RequestedKeyFrameComesNextAndAStaticScreenSendsNothing) {
    AgentLog log;
    // Key frames 4 s apart, so that only the request makes one within the first seconds.
    auto agent = streamChangingScreen(log, streamConfig(4000));
    ASSERT_NE(agent, nullptr);
    ASSERT_TRUE(log.waitForFrames(20, kWait));
    const std::size_t before = log.frameCount();
    ASSERT_TRUE(agent->requestKeyFrame());
    ASSERT_TRUE(log.waitForFrames(before + 15, kWait));

    const auto frames = log.frames();
    std::vector<std::uint64_t> keyFrames;
    for (const auto& frame : frames)
        if (frame.preamble.flags & FrameFlags::KeyFrame) keyFrames.push_back(frame.preamble.frameNumber);
    ASSERT_EQ(keyFrames.size(), 2u) << "the first frame and the requested one";
    EXPECT_EQ(keyFrames[0], 1u);
    // A few frames may already be on their way when the request arrives.
    EXPECT_GT(keyFrames[1], before);
    EXPECT_LE(keyFrames[1], before + 6);

    painter_->stop();
    // What was painted last may still be on its way through capture and encoding.
    std::this_thread::sleep_for(2s);
    const std::size_t settled = log.frameCount();
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(log.frameCount(), settled)
        << "desktop duplication sends no frame for a screen that does not change";

    EXPECT_EQ(agent->stop(10s).text(), "exit code 0");
    EXPECT_TRUE(log.failures().empty());
}

// Nothing can be captured: the parent reads why in a Status soon after Start, once.
struct NoCaptureCase {
    std::string name;
    AgentDisplay display;
    std::uint32_t monitor;
    std::uint32_t flags;
    std::string status;
};

void PrintTo(const NoCaptureCase& c, std::ostream* os) {
    *os << c.name;
}

class StreamingWithoutCapture : public PrivateXTest, public ::testing::WithParamInterface<NoCaptureCase> {};

std::size_t statusCount(const AgentLog::Messages& messages) {
    return static_cast<std::size_t>(
        std::count_if(messages.begin(), messages.end(),
                      [](const LoggedMessage& m) { return m.type == MessageType::Status; }));
}

TEST_P(StreamingWithoutCapture, TellsWhyOnceSoonAfterStart) {
    const NoCaptureCase& c = GetParam();
    AgentLog log;
    auto agent = launchAgent(log, {}, c.display);
    ASSERT_NE(agent, nullptr);
    StreamConfig config = streamConfig(1000);
    config.monitor = c.monitor;
    config.flags = c.flags;
    ASSERT_TRUE(agent->configure(config));
    ASSERT_TRUE(agent->start());
    ASSERT_TRUE(log.waitUntil([](const auto& m) { return statusCount(m) > 0; }, 10s)) << "no Status";
    // Long enough for hundreds of iterations of the loop, each of which finds nothing to capture.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(agent->stop(10s).text(), "exit code 0");
    EXPECT_TRUE(log.failures().empty());

    const AgentLog::Messages messages = log.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, MessageType::Status);
    EXPECT_EQ(messages[0].value, 0u);
    EXPECT_EQ(messages[0].text, c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StreamingWithoutCapture,
    ::testing::Values(NoCaptureCase{"NoDisplay", AgentDisplay::None, 1, 0, "CreateDXGIFactory1 failed"},
                      NoCaptureCase{"NoDisplayWithGdiFallback", AgentDisplay::None, 1,
                                    StreamFlags::AllowGdiFallback, "requested GDI monitor not found"},
                      NoCaptureCase{"MissingMonitor", AgentDisplay::Private, 5, 0,
                                    "requested monitor not found"},
                      NoCaptureCase{"MissingMonitorWithGdiFallback", AgentDisplay::Private, 5,
                                    StreamFlags::AllowGdiFallback, "requested GDI monitor not found"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace agent::e2e
