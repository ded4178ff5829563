// media-agent-tool as a user runs it: record to a file that players open, stopped by a
// duration or by Ctrl-C, and play a file into a window.
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>

#include "e2e/private_x_test.h"
#include "e2e/running_program.h"
#include "platform/x11_render_test_client.h"

namespace agent::e2e {
namespace {

using namespace std::chrono_literals;

// The frame count of the summary's first line, or nothing when there is no summary.
std::optional<std::uint64_t> recordedFrames(const std::string& summary) {
    std::smatch match;
    if (!std::regex_search(summary, match, std::regex("^recorded ([0-9]+) frames"))) return std::nullopt;
    return std::stoull(match[1]);
}

// The largest frame count that a live status line has shown so far.
std::uint64_t framesShown(const std::string& status) {
    std::uint64_t most = 0;
    const std::regex count("\\| ([0-9]+) frames \\|");
    for (auto it = std::sregex_iterator(status.begin(), status.end(), count); it != std::sregex_iterator();
         ++it)
        most = std::max<std::uint64_t>(most, std::stoull((*it)[1]));
    return most;
}

class ToolE2e : public PrivateXTest {};

TEST_F(ToolE2e, RecordForADurationWritesAStreamAndAPictureThatFfmpegReads) {
    startPainting();
    ScratchDirectory scratch;
    const std::string stream = scratch.file("desk.h264");
    const std::string picture = scratch.file("desk.png");
    RunningProgram tool({toolPath(), "record", "--agent", agentPath(), "--duration", "2", "--fps", "30",
                         "--max-width", "320", "--output", stream, "--png", picture},
                        onDisplay(display()));
    ASSERT_TRUE(tool.started());
    const auto status = tool.finish(60s);
    ASSERT_TRUE(status);
    EXPECT_EQ(client::describe(*status), "exit code 0") << tool.errors();

    const std::string summary = tool.output();
    const auto frames = recordedFrames(summary);
    ASSERT_TRUE(frames) << summary;
    // Two seconds at up to 30 frames per second; a busy machine makes fewer.
    EXPECT_GE(*frames, 10u);
    EXPECT_LE(*frames, 61u);
    EXPECT_NE(summary.find("  encoder   mf-h264-software\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("  pipeline  dxgi-native-cpu-fallback\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("  agent     exit code 0\n"), std::string::npos) << summary;

    const auto info = probe(stream);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->codec, "h264");
    EXPECT_EQ(info->width, 320u);
    EXPECT_EQ(info->height, 240u);
    EXPECT_EQ(info->frames, *frames);
    EXPECT_EQ(decodeErrors(stream), "");
    const auto image = probe(picture);
    ASSERT_TRUE(image) << tool.errors();
    EXPECT_EQ(image->codec, "png");
    EXPECT_EQ(image->width, 320u);
    EXPECT_EQ(image->height, 240u);
    // Off a terminal the live status is a plain line now and then.
    EXPECT_EQ(tool.errors().find('\r'), std::string::npos);
    EXPECT_NE(tool.errors().find("rec "), std::string::npos) << tool.errors();
}

TEST_F(ToolE2e, CtrlCStopsTheRecordingInOrderWithTheFileComplete) {
    startPainting();
    ScratchDirectory scratch;
    const std::string stream = scratch.file("until-interrupted.h264");
    RunningProgram tool({toolPath(), "record", "--agent", agentPath(), "--fps", "30", "--max-width", "320",
                         "--output", stream},
                        onDisplay(display()));
    ASSERT_TRUE(tool.started());
    ASSERT_TRUE(
        tool.waitFor([](const std::string&, const std::string& err) { return framesShown(err) >= 20; }, 60s))
        << tool.errors();
    ASSERT_EQ(::kill(static_cast<pid_t>(tool.id()), SIGINT), 0);
    const auto status = tool.finish(30s);
    ASSERT_TRUE(status);
    EXPECT_EQ(client::describe(*status), "exit code 0") << tool.errors();

    const auto frames = recordedFrames(tool.output());
    ASSERT_TRUE(frames) << tool.output();
    EXPECT_GE(*frames, 20u);
    EXPECT_NE(tool.output().find("  agent     exit code 0\n"), std::string::npos) << tool.output();
    const auto info = probe(stream);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->frames, *frames);
    EXPECT_EQ(decodeErrors(stream), "");
}

struct PlayCase {
    std::string name;
    bool namedWindow;  // into a window of the test's; otherwise into the tool's own
};

void PrintTo(const PlayCase& c, std::ostream* out) {
    *out << c.name;
}

class ToolPlay : public PrivateXTest, public ::testing::WithParamInterface<PlayCase> {};

TEST_P(ToolPlay, ShowsTheFileAndReportsRenderTelemetry) {
    constexpr std::uint32_t kGreen = 0x20E040;
    ScratchDirectory scratch;
    const std::string file = scratch.file("green.h264");
    ASSERT_TRUE(makeSolidStream(file, kGreen, 160, 120, 60));

    std::unique_ptr<testing::X11RenderTestClient> windows;
    std::vector<std::string> argv{toolPath(), "play", file, "--agent", agentPath(), "--hold", "3"};
    // The tool's own window sits at the screen's corner, as a server without a window manager
    // puts it; the test's is placed elsewhere.
    std::int16_t x = 0, y = 0;
    if (GetParam().namedWindow) {
        windows = testing::X11RenderTestClient::connect(display());
        ASSERT_NE(windows, nullptr);
        x = 200;
        y = 100;
        const xcb_window_t window = windows->createWindow(x, y, 160, 120, 0xFF00FF);
        argv.insert(argv.end(), {"--window", std::to_string(window)});
    }
    RunningProgram tool(argv, onDisplay(display()));
    ASSERT_TRUE(tool.started());
    ASSERT_TRUE(
        tool.waitFor([](const std::string& out,
                        const std::string&) { return out.find("drawn 30 frames") != std::string::npos; },
                     60s))
        << tool.output() << tool.errors();

    const auto shown = screenshot(display(), x, y, 160, 120);
    ASSERT_EQ(shown.size(), 160u * 120u);
    for (const std::size_t at :
         {std::size_t{3 * 160 + 3}, std::size_t{60 * 160 + 80}, std::size_t{116 * 160 + 156}}) {
        const std::vector<std::uint8_t> rgb{std::uint8_t(shown[at] >> 16), std::uint8_t(shown[at] >> 8),
                                            std::uint8_t(shown[at])};
        EXPECT_LE(colourDistance(rgb, 0, kGreen), 24) << "pixel " << at << " shows " << std::hex << shown[at];
    }

    const auto status = tool.finish(60s);
    ASSERT_TRUE(status);
    EXPECT_EQ(client::describe(*status), "exit code 0") << tool.errors();
    EXPECT_NE(tool.output().find("sent 60 access units"), std::string::npos) << tool.output();
    EXPECT_NE(tool.output().find("mf-h264-decoder+d2d, native-render"), std::string::npos) << tool.output();
    EXPECT_NE(tool.output().find("  agent  exit code 0\n"), std::string::npos) << tool.output();
}

INSTANTIATE_TEST_SUITE_P(Windows, ToolPlay,
                         ::testing::Values(PlayCase{"IntoANamedWindow", true},
                                           PlayCase{"IntoItsOwnWindow", false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace agent::e2e
