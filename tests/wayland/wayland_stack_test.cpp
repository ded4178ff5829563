#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/child_io.h"
#include "support/moving_scene.h"
#include "support/wayland_session.h"

namespace agent::test {
namespace {

using namespace std::chrono_literals;

constexpr int kWidth = WaylandSession::kWidth;
constexpr int kHeight = WaylandSession::kHeight;
constexpr std::size_t kFrameBytes = std::size_t{kWidth} * kHeight * 3;

std::string text(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

std::uint32_t rgbAt(const std::vector<std::uint8_t>& frame, int x, int y) {
    const std::size_t at = (std::size_t(y) * kWidth + std::size_t(x)) * 3;
    return std::uint32_t{frame[at]} << 16 | std::uint32_t{frame[at + 1]} << 8 | frame[at + 2];
}

bool rowHas(const std::vector<std::uint8_t>& frame, int y, std::uint32_t colour) {
    for (int x = 0; x < kWidth; ++x)
        if (rgbAt(frame, x, y) == colour) return true;
    return false;
}

class WaylandStackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!WaylandSession::installed()) GTEST_SKIP() << "the Wayland stack's programs are not installed";
        if (access("/usr/bin/python3", X_OK) != 0 || access("/usr/bin/gst-launch-1.0", X_OK) != 0)
            GTEST_SKIP() << "python3 or GStreamer's gst-launch-1.0 is not installed";
        std::string error;
        session_ = WaylandSession::start(error);
        ASSERT_NE(session_, nullptr) << error;
    }

    // `count` RGB frames of the portal's cast through GStreamer's pipewiresrc, as a desktop
    // program gets them; the first line that the portal client printed goes to `stream`.
    std::vector<std::vector<std::uint8_t>> castFrames(int count, std::string& stream) {
        const auto file = std::filesystem::path(*session_->value("MEDIA_AGENT_WAYLAND_DIR")) / "frames.rgb";
        auto client = startChild(
            {"/usr/bin/python3", MEDIA_AGENT_PORTAL_SCREENCAST, "--", "gst-launch-1.0", "-q", "pipewiresrc",
             "fd={fd}", "path={node}", "num-buffers=" + std::to_string(count), "!", "video/x-raw", "!",
             "videoconvert", "!", "video/x-raw,format=RGB", "!", "filesink", "location=" + file.string()},
            {.environment = session_->environment(), .errors = client::ErrorsTo::Parent});
        stream = text(readOutputToEnd(*client, 60s));
        const auto status = client->waitForExit(5s);
        EXPECT_TRUE(status && status->exited && status->code == 0) << "the portal client did not end well";
        std::ifstream in(file, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        std::vector<std::vector<std::uint8_t>> frames;
        for (std::size_t at = 0; at + kFrameBytes <= bytes.size(); at += kFrameBytes)
            frames.emplace_back(bytes.begin() + std::ptrdiff_t(at),
                                bytes.begin() + std::ptrdiff_t(at + kFrameBytes));
        return frames;
    }

    std::unique_ptr<WaylandSession> session_;
};

TEST_F(WaylandStackTest, PortalCastsThePaintedScreenAndTheStackEndsWhole) {
    EXPECT_FALSE(session_->value("DISPLAY").has_value());
    std::string error;
    auto painter = WaylandPainter::start(*session_, PainterMotion::Moving, error);
    ASSERT_NE(painter, nullptr) << error;

    std::string stream;
    const auto frames = castFrames(10, stream);
    EXPECT_NE(stream.find("width=1280 height=720"), std::string::npos) << stream;
    ASSERT_EQ(frames.size(), 10u);
    const testing::SceneLayout scene = testing::sceneAt(0, kWidth, kHeight);
    const int redRow = scene.redBlock.y + scene.redBlock.height / 2;
    const int greenRow = scene.greenBlock.y + scene.greenBlock.height / 2;
    for (const auto& frame : frames) {
        EXPECT_EQ(rgbAt(frame, kWidth / 2, scene.bar.height / 2), testing::kBar);
        EXPECT_EQ(rgbAt(frame, 8, kHeight - 8), testing::kBackground);
        EXPECT_TRUE(rowHas(frame, redRow, testing::kRedBlock));
        EXPECT_TRUE(rowHas(frame, greenRow, testing::kGreenBlock));
    }
    EXPECT_NE(frames.front(), frames.back()) << "the blocks did not move between the frames";

    painter.reset();
    const auto processes = session_->processes();
    ASSERT_TRUE(session_->stop(error)) << error;
    for (const std::int64_t pid : processes) EXPECT_TRUE(processEnded(pid)) << "process " << pid;
}

TEST_F(WaylandStackTest, RefusedConsentEndsTheSessionRequestWithAPortalAnswer) {
    std::string error;
    ASSERT_TRUE(session_->stop(error)) << error;
    session_ = WaylandSession::start(error, CastConsent::Refused);
    ASSERT_NE(session_, nullptr) << error;
    auto client = startChild({"/usr/bin/python3", MEDIA_AGENT_PORTAL_SCREENCAST},
                             {.environment = session_->environment()});
    const std::string errors = text(readErrorsToEnd(*client, 60s));
    const auto status = client->waitForExit(5s);
    ASSERT_TRUE(status && status->exited);
    EXPECT_EQ(status->code, 3) << errors;
    EXPECT_NE(errors.find("response 1"), std::string::npos) << errors;
}

// A test process that ends without stopping its stack (killed, crashed) leaves nothing behind.
TEST_F(WaylandStackTest, StackEndsWithTheProcessThatOwnsIt) {
    session_.reset();
    auto owner = startChild({"sleep", "60"}, {.output = client::OutputPipe::Unread});
    const std::string dir = (std::filesystem::temp_directory_path() / "media-agent-wayland-owned").string();
    std::filesystem::remove_all(dir);
    auto start = startChild({"bash", MEDIA_AGENT_WAYLAND_SESSION_SCRIPT, "start", "--dir", dir, "--owner",
                             std::to_string(owner->id())},
                            {.errors = client::ErrorsTo::Parent});
    readOutputToEnd(*start, 120s);
    const auto started = start->waitForExit(120s);
    ASSERT_TRUE(started && started->exited && started->code == 0);
    std::ifstream pidFile(dir + "/pids");
    std::vector<std::int64_t> processes;
    std::string name;
    for (std::int64_t pid; pidFile >> name >> pid;) processes.push_back(pid);
    ASSERT_GE(processes.size(), 7u);

    owner->kill();
    ASSERT_TRUE(owner->waitForExit(5s));
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    auto allEnded = [&] {
        for (const std::int64_t pid : processes)
            if (!processEnded(pid)) return false;
        return !std::filesystem::exists(dir);
    };
    while (!allEnded() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(allEnded()) << "the stack outlived its owner";
}

}  // namespace
}  // namespace agent::test
