// The portal backend inside this process, on the headless desktop: what a duplication of the
// screen hands out of a screen that keeps changing. The process takes the stack's environment
// (the session bus, the state directory) before it opens anything.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "capture/dxgi_duplication_capture.h"
#include "platform/portal/portal_graphics.h"
#include "support/wayland_session.h"

namespace agent::test {
namespace {

using Clock = std::chrono::steady_clock;

class PortalDuplicationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!WaylandSession::installed()) GTEST_SKIP() << "the Wayland stack's programs are not installed";
        std::string error;
        session_ = WaylandSession::start(error);
        ASSERT_NE(session_, nullptr) << error;
        for (const client::EnvironmentChange& change : session_->environment()) {
            if (change.value)
                setenv(change.name.c_str(), change.value->c_str(), 1);
            else
                unsetenv(change.name.c_str());
        }
        painter_ = WaylandPainter::start(*session_, PainterMotion::Moving, error);
        ASSERT_NE(painter_, nullptr) << error;
    }

    std::unique_ptr<WaylandSession> session_;
    std::unique_ptr<WaylandPainter> painter_;
};

// Each image carries the time it reached the process, which the pacing phase-locks to: later
// than the image before it and than the open, and no later than its acquisition's end.
TEST_F(PortalDuplicationTest, ImagesCarryTheTimeTheyArrivedInOrder) {
    platform::portal::PortalGraphics graphics;
    DxgiDuplicationCapture capture(graphics);
    std::string error;
    Clock::time_point before = Clock::now();
    ASSERT_EQ(capture.open(1, error), DuplicationOpenResult::Opened) << error;
    constexpr int kFrames = 10;
    int frames = 0;
    for (int tries = 0; tries < 300 && frames < kFrames; ++tries) {
        CapturedFrame frame;
        const CaptureResult result = capture.captureFrame(frame, 100, error);
        const Clock::time_point returned = Clock::now();
        if (result != CaptureResult::Frame) {
            ASSERT_EQ(result, CaptureResult::NoNewFrame) << error;
            continue;
        }
        const platform::PresentTime present = capture.lastPresentTime();
        capture.releaseFrame();
        ASSERT_EQ(present.timing, platform::PresentTiming::At) << "frame " << frames;
        EXPECT_GT(present.at, before) << "frame " << frames;
        EXPECT_LE(present.at, returned) << "frame " << frames;
        before = present.at;
        ++frames;
    }
    EXPECT_EQ(frames, kFrames);
}

}  // namespace
}  // namespace agent::test
