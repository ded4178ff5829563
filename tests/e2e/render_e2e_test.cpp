// Render mode of the real program drawing into a window of another X client (this test's):
// a solid-colour stream made by ffmpeg, split by the tool's splitter, shows in the window on
// the screen, and RenderTelemetry follows the 30th frame drawn.
#include <gtest/gtest.h>

#include "e2e/private_x_test.h"
#include "platform/x11_render_test_client.h"
#include "tool/access_unit_splitter.h"
#include "tool/sps_picture_size.h"

namespace agent::e2e {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kVideoWidth = 160;
constexpr std::uint32_t kVideoHeight = 120;
constexpr std::uint32_t kOrange = 0xFF8000;
constexpr std::uint32_t kWindowBackground = 0x0000FF;
constexpr std::int16_t kWindowX = 40;
constexpr std::int16_t kWindowY = 30;
constexpr std::uint16_t kWindowWidth = 320;
constexpr std::uint16_t kWindowHeight = 240;
constexpr int kFrames = 60;

std::vector<std::vector<std::uint8_t>> splitFile(const std::string& path) {
    tool::AccessUnitSplitter splitter(MaxPayloadLength);
    splitter.push(readFile(path));
    splitter.finish();
    std::vector<std::vector<std::uint8_t>> units;
    while (auto unit = splitter.next()) units.push_back(std::move(*unit));
    return units;
}

class RenderE2e : public PrivateXTest {};

TEST_F(RenderE2e, DrawsAnFfmpegStreamIntoAnotherClientsWindow) {
    ScratchDirectory scratch;
    const std::string file = scratch.file("orange.h264");
    ASSERT_TRUE(makeSolidStream(file, kOrange, kVideoWidth, kVideoHeight, kFrames));
    const auto units = splitFile(file);
    // The splitter agrees with ffmpeg's own parser on where the pictures are.
    ASSERT_EQ(units.size(), static_cast<std::size_t>(kFrames));
    ASSERT_EQ(tool::accessUnitPictureSize(units[0]), (tool::PictureSize{kVideoWidth, kVideoHeight}));

    auto windows = testing::X11RenderTestClient::connect(display());
    ASSERT_NE(windows, nullptr);
    const xcb_window_t parent =
        windows->createWindow(kWindowX, kWindowY, kWindowWidth, kWindowHeight, kWindowBackground);

    AgentLog log;
    auto agent = launchAgent(log, {"--render"});
    ASSERT_NE(agent, nullptr);
    ASSERT_TRUE(agent->attachWindow({parent, kVideoWidth, kVideoHeight, 1}, 7));
    for (std::size_t i = 0; i < units.size(); ++i)
        ASSERT_TRUE(agent->sendAccessUnit(kVideoWidth, kVideoHeight, units[i], 100 + i));
    ASSERT_TRUE(log.waitUntil(
        [](const auto& messages) {
            for (const LoggedMessage& m : messages)
                if (m.type == MessageType::RenderTelemetry) return true;
            return false;
        },
        30s));

    const AgentLog::Messages messages = log.messages();
    const LoggedMessage& telemetry = messages.front();
    ASSERT_EQ(telemetry.type, MessageType::RenderTelemetry) << "a Status came first: " << telemetry.text;
    // The 30th frame drawn; a decoder that holds pictures back names a later access unit.
    EXPECT_GE(telemetry.value, 129u);
    EXPECT_LT(telemetry.value, 100u + kFrames);
    EXPECT_EQ(telemetry.record->width, kVideoWidth);
    EXPECT_EQ(telemetry.record->height, kVideoHeight);
    EXPECT_EQ(telemetry.record->encoderName, "mf-h264-decoder+d2d");
    EXPECT_EQ(telemetry.record->pipeline, "native-render");
    EXPECT_GT(telemetry.record->sendFps, 0.0f);

    // The screen shows the stream stretched over the window, and the window only.
    const auto screen = screenshot(display(), 0, 0, kScreenWidth, kScreenHeight);
    ASSERT_EQ(screen.size(), std::size_t{kScreenWidth} * kScreenHeight);
    const auto pixel = [&](int x, int y) {
        const std::uint32_t p = screen[std::size_t(y) * kScreenWidth + x];
        return std::vector<std::uint8_t>{std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p)};
    };
    for (const auto& [x, y] :
         {std::pair{kWindowX + 3, kWindowY + 3}, std::pair{kWindowX + 160, kWindowY + 120},
          std::pair{kWindowX + kWindowWidth - 4, kWindowY + kWindowHeight - 4}})
        EXPECT_LE(colourDistance(pixel(x, y), 0, kOrange), 24) << "at (" << x << ", " << y << ")";
    EXPECT_GT(colourDistance(pixel(kWindowX + kWindowWidth + 20, kWindowY + 20), 0, kOrange), 100);

    EXPECT_EQ(agent->stop(10s).text(), "exit code 0");
    EXPECT_TRUE(log.failures().empty());
}

}  // namespace
}  // namespace agent::e2e
