// The parent stops reading the agent's output while the agent is busy, and later closes its
// input too. Every write after the first fails; the agent drops those messages, goes on until
// its input ends and then ends with 0, never by SIGPIPE or a crash.
#include <chrono>
#include <thread>

#include "fault/fault_fixture.h"

namespace agent::fault {
namespace {

using namespace std::chrono_literals;

class ClosedStreams : public FaultTest {};

TEST_F(ClosedStreams, StreamingWithFramesFlowingEndsWithZero) {
    startScreen();
    RunningAgent agent;
    ASSERT_TRUE(agent.send(test::concat({configure({.fps = 60, .maxWidth = 640}), start()})));
    ASSERT_TRUE(framesArrive(agent, 5));

    agent.closeOutput();
    // Frames go on being made and lost; the control channel still works.
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(agent.send(test::concat(
        {test::message(MessageType::RequestKeyFrame), configure({.fps = 30, .maxWidth = 320}), start()})));
    EXPECT_FALSE(agent.waitForExit(1s)) << "the agent ended while its input was open";

    agent.closeInput();
    expectCleanEnd(agent);
}

// Render mode writes only answers: an attach to a window that does not exist is answered with
// a Status, which is lost; a real attach and access units follow.
TEST_F(ClosedStreams, RenderModeEndsWithZero) {
    startScreen();
    const std::uint64_t window = parentWindow();
    RunningAgent agent({"--render"});
    ASSERT_TRUE(agent.waitFor([](const auto& messages) { return !messages.empty(); }, kWait)) << "no Hello";

    agent.closeOutput();
    test::Bytes unit = accessUnitHeader(64, 48, 16);
    unit.resize(unit.size() + 16, 0x41);
    ASSERT_TRUE(agent.send(test::concat({attachWindow(0x7777, 64, 48, 5), attachWindow(window, 64, 48, 6),
                                         test::message(MessageType::AccessUnit, unit, 7)})));
    EXPECT_FALSE(agent.waitForExit(500ms)) << "the agent ended while its input was open";

    agent.closeInput();
    expectCleanEnd(agent);
}

}  // namespace
}  // namespace agent::fault
