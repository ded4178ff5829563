// The streamed monitor reaches past the root window (a RandR monitor that a client defined so).
// The server has no pixels for all of it, so desktop duplication does not open for it; with
// AllowGdiFallback the GDI source captures it at its full size, the part off the screen black,
// and without it no frames come. Stop ends the agent with 0 either way.
#include <chrono>
#include <thread>

#include "fault/fault_fixture.h"

namespace agent::fault {
namespace {

using namespace std::chrono_literals;

struct PastRootCase {
    const char* name;
    std::uint32_t flags;
    bool framesFromGdi;
};

// On the 640x480 screen: its right half and bottom half lie off the screen.
constexpr testing::PaintRect kPastTheRoot{320, 240, 640, 480};

class MonitorPastTheRoot : public FaultTest, public ::testing::WithParamInterface<PastRootCase> {};

TEST_P(MonitorPastTheRoot, IsCapturedByGdiWhenAllowedAndNeverByDuplication) {
    startScreen();
    if (IsSkipped() || HasFatalFailure()) return;
    // A monitor that a client defines is listed first: it is monitor 1.
    ASSERT_TRUE(screen_->setMonitor("past", kPastTheRoot));
    RunningAgent agent;
    const StreamConfig config{.monitor = 1, .fps = 30, .maxWidth = 640, .flags = GetParam().flags};
    ASSERT_TRUE(agent.send(test::concat({configure(config), start()})));
    if (GetParam().framesFromGdi) {
        ASSERT_TRUE(framesArrive(agent, 5));
    } else {
        std::this_thread::sleep_for(2s);
    }
    ASSERT_TRUE(agent.send(stop()));
    expectCleanEnd(agent);
    const auto messages = agent.messages();
    expectWholeStream(messages);
    const std::vector<FrameRecord> frames = framesOf(messages);
    if (!GetParam().framesFromGdi) {
        EXPECT_TRUE(frames.empty()) << "frames of a monitor that duplication cannot show";
        return;
    }
    ASSERT_FALSE(frames.empty());
    for (const FrameRecord& frame : frames) {
        EXPECT_NE(frame.flags & FrameFlag::kGdiSource, 0u);
        EXPECT_EQ(frame.flags & FrameFlag::kDuplicationSource, 0u);
        EXPECT_EQ(frame.width, kPastTheRoot.width);
        EXPECT_EQ(frame.height, kPastTheRoot.height);
        EXPECT_EQ(frame.pipeline, "gdi-native");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, MonitorPastTheRoot,
                         ::testing::Values(PastRootCase{"GdiFallbackAllowed", StreamFlags::AllowGdiFallback,
                                                        true},
                                           PastRootCase{"DuplicationOnly", 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace agent::fault
