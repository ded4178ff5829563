// The real program in render mode on Linux: a private X server, a parent window of this test's
// own, and an H.264 stream made here with the program's own encoder over FFmpeg. What the
// parent sees is read back from the server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codec/h264_encoder.h"
#include "platform/ffmpeg/ffmpeg_media.h"
#include "platform/x11_render_test_client.h"
#include "platform/x11_xvfb.h"
#include "support/child_io.h"
#include "support/test_messages.h"

namespace agent {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::ChildProcess;
using test::message;

constexpr std::uint32_t kVideoWidth = 160;
constexpr std::uint32_t kVideoHeight = 120;
constexpr auto kTimeout = 20s;

// A flat NV12 picture of one colour.
Bytes flatNv12(std::uint8_t y, std::uint8_t cb, std::uint8_t cr) {
    Bytes picture(std::size_t{kVideoWidth} * kVideoHeight * 3 / 2, y);
    for (std::size_t i = std::size_t{kVideoWidth} * kVideoHeight; i < picture.size(); i += 2) {
        picture[i] = cb;
        picture[i + 1] = cr;
    }
    return picture;
}

std::vector<Bytes> encodeFlat(std::uint8_t y, std::uint8_t cb, std::uint8_t cr, int frames) {
    platform::ffmpeg::FfmpegMedia media;
    H264Encoder encoder(media);
    std::string error;
    if (!encoder.open({kVideoWidth, kVideoHeight, 30, 2000, 1000}, EncoderChoice::SoftwareOnly, nullptr,
                      error)) {
        ADD_FAILURE() << "encoder: " << error;
        return {};
    }
    std::vector<Bytes> accessUnits;
    const Bytes picture = flatNv12(y, cb, cr);
    for (int i = 0; i < frames; ++i) {
        Bytes accessUnit;
        bool keyFrame = false;
        if (!encoder.encodeNv12(picture, keyFrameIf(i == 0), std::int64_t{i} * 333333, accessUnit, keyFrame,
                                error))
            break;
        if (!accessUnit.empty()) accessUnits.push_back(accessUnit);
    }
    return accessUnits;
}

Bytes le(std::uint64_t value, int bytes) {
    Bytes out;
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return out;
}

Bytes attachWindow(std::uint64_t window, std::uint32_t scaleMode, std::uint64_t value) {
    return message(
        MessageType::AttachWindow,
        test::concat({le(window, 8), le(kVideoWidth, 4), le(kVideoHeight, 4), le(0, 4), le(scaleMode, 4)}),
        value);
}

Bytes accessUnitMessage(const Bytes& data, std::uint64_t value) {
    const Bytes header =
        test::concat({le(kVideoWidth, 4), le(kVideoHeight, 4), le(data.size(), 4), Bytes(20, 0)});
    return message(MessageType::AccessUnit, test::concat({header, data}), value);
}

// The next whole message from the agent, or nothing at the time-out.
std::optional<test::ReceivedMessage> nextMessage(ChildProcess& agent) {
    const Bytes header = test::readOutput(agent, 20, kTimeout);
    if (header.size() != 20) return std::nullopt;
    const Bytes payload = test::readOutput(agent, test::u32At(header, 8), kTimeout);
    const auto split = test::splitMessages(test::concat({header, payload}));
    if (split.messages.size() != 1) return std::nullopt;
    return split.messages[0];
}

int channelDistance(std::uint32_t a, std::uint32_t b) {
    int worst = 0;
    for (int shift : {0, 8, 16}) {
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        worst = std::max(worst, d < 0 ? -d : d);
    }
    return worst;
}

class RenderOverX11 : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testing::XvfbServer::installed()) GTEST_SKIP() << "Xvfb is not installed";
        server_ = testing::XvfbServer::start("640x480x24");
        ASSERT_NE(server_, nullptr) << "Xvfb did not start";
        display_.emplace(server_->display());
        client_ = testing::X11RenderTestClient::connect(server_->display());
        ASSERT_NE(client_, nullptr);
    }

    std::unique_ptr<testing::XvfbServer> server_;
    std::optional<testing::ScopedDisplay> display_;
    std::unique_ptr<testing::X11RenderTestClient> client_;
};

TEST_F(RenderOverX11, ShowsTheStreamInsideTheParentWindowAndReportsEveryThirtiethFrame) {
    // Pure red in BT.601 limited range; the parent's own background is blue.
    const std::vector<Bytes> accessUnits = encodeFlat(81, 90, 240, 45);
    ASSERT_GE(accessUnits.size(), 40u);
    const xcb_window_t parent = client_->createWindow(10, 10, 320, 240, 0x0000FF);

    const auto agent = test::startChild({test::agentBinary(), "--render"});
    const auto hello = nextMessage(*agent);
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->type, 1);

    Bytes input = attachWindow(parent, 1, 7);
    for (std::size_t i = 0; i < accessUnits.size(); ++i)
        input = test::concat({input, accessUnitMessage(accessUnits[i], 100 + i)});
    ASSERT_TRUE(agent->writeInput(input));

    const auto telemetry = nextMessage(*agent);
    ASSERT_TRUE(telemetry) << "no telemetry after " << accessUnits.size() << " access units";
    ASSERT_EQ(telemetry->type, 24) << telemetry->text();
    // Frames drawn are counted, so a decoder that holds frames back reports a later unit.
    EXPECT_GE(telemetry->value, 129u);
    EXPECT_LT(telemetry->value, 100u + accessUnits.size());
    EXPECT_EQ(test::u32At(telemetry->payload, 40), kVideoWidth);
    EXPECT_EQ(test::u32At(telemetry->payload, 44), kVideoHeight);

    // The render window covers the parent's whole client area with the stretched picture.
    const auto shown = client_->pixels(parent, 320, 240);
    ASSERT_EQ(shown.size(), 320u * 240u);
    for (const auto& [x, y] : {std::pair{2, 2}, std::pair{160, 120}, std::pair{317, 237}})
        EXPECT_LE(channelDistance(shown[y * 320 + x], 0xFF0000), 24)
            << "pixel (" << x << ", " << y << ") shows " << std::hex << shown[y * 320 + x];

    ASSERT_TRUE(agent->writeInput(message(MessageType::Stop)));
    const auto status = agent->waitForExit(kTimeout);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
    // The render window went with the mode; the parent is untouched.
    EXPECT_EQ(client_->state(parent).width, 320);
}

TEST_F(RenderOverX11, AttachToAWindowThatIsGoneIsReported) {
    const xcb_window_t parent = client_->createWindow(0, 0, 64, 64);
    client_->destroy(parent);

    const auto agent = test::startChild({test::agentBinary(), "--render"});
    ASSERT_TRUE(agent->writeInput(test::concat({attachWindow(parent, 0, 55), message(MessageType::Stop)})));
    const auto status = agent->waitForExit(kTimeout);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
    const auto received = test::splitMessages(test::readOutputToEnd(*agent, kTimeout));
    ASSERT_EQ(received.messages.size(), 2u);
    EXPECT_EQ(received.messages[1].type, 8);
    EXPECT_EQ(received.messages[1].value, 55u);
    EXPECT_EQ(received.messages[1].text(), "invalid parent HWND");
}

}  // namespace
}  // namespace agent
