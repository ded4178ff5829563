// The X server goes away under a streaming agent. Capture fails from then on, as a lost
// connection does, and nothing more is sent; the agent goes on reading its control channel,
// a Configure whose reopen finds no server included, until Stop ends it with 0.
#include <chrono>
#include <thread>

#include "fault/fault_fixture.h"

namespace agent::fault {
namespace {

using namespace std::chrono_literals;

struct LossCase {
    const char* name;
    std::uint32_t flags;
};

class XServerLoss : public FaultTest, public ::testing::WithParamInterface<LossCase> {};

TEST_P(XServerLoss, AgentKeepsReadingItsControlChannelAndEndsWithZeroOnStop) {
    startScreen();
    RunningAgent agent;
    const StreamConfig config{.fps = 30, .maxWidth = 640, .flags = GetParam().flags};
    ASSERT_TRUE(agent.send(test::concat({configure(config), start()})));
    ASSERT_TRUE(framesArrive(agent, 5)) << "no frames before the server went";

    screen_->kill();
    // A frame captured just before may still come out; after that capture only fails.
    std::this_thread::sleep_for(500ms);
    const std::size_t framesAtLoss = agent.frames();
    ASSERT_TRUE(agent.send(test::concat(
        {test::message(MessageType::Pause), start(), test::message(MessageType::RequestKeyFrame)})));
    EXPECT_FALSE(agent.waitForExit(1s)) << "the agent ended without being asked to";
    EXPECT_EQ(agent.frames(), framesAtLoss) << "frames without an X server";
    // The reopen finds no server. (On a shared machine another one may have come up under the
    // same display number meanwhile, so frames are not judged after it.)
    ASSERT_TRUE(agent.send(test::concat({configure(config), start()})));
    EXPECT_FALSE(agent.waitForExit(500ms)) << "the agent ended without being asked to";

    ASSERT_TRUE(agent.send(stop()));
    expectCleanEnd(agent);
    expectWholeStream(agent.messages());
}

INSTANTIATE_TEST_SUITE_P(Table, XServerLoss,
                         ::testing::Values(LossCase{"DuplicationOnly", 0},
                                           LossCase{"GdiAllowed", StreamFlags::AllowGdiFallback}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace agent::fault
