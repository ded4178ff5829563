// The real program as a child process, driven over its standard streams by a scripted parent.
#include <gtest/gtest.h>

#include <chrono>

#include "support/child_io.h"
#include "support/test_messages.h"

namespace agent {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::ChildProcess;
using test::message;

constexpr auto kTimeout = 20s;

void expectCleanExit(ChildProcess& agent) {
    const auto status = agent.waitForExit(kTimeout);
    ASSERT_TRUE(status) << "the agent did not end";
    EXPECT_TRUE(status->exited) << "ended by signal " << status->signal;
    EXPECT_EQ(status->code, 0);
}

TEST(AgentProcess, SaysHelloBeforeAnyInput) {
    const auto agent = test::startChild({test::agentBinary()});
    EXPECT_EQ(test::readOutput(*agent, 20, kTimeout), message(MessageType::Hello));
    agent->closeInput();
    expectCleanExit(*agent);
}

TEST(AgentProcess, StopBeforeStartEndsWithZeroAndNothingElse) {
    const auto agent = test::startChild({test::agentBinary()});
    ASSERT_TRUE(agent->writeInput(message(MessageType::Stop)));
    expectCleanExit(*agent);
    EXPECT_EQ(test::readOutputToEnd(*agent, kTimeout), message(MessageType::Hello));
    EXPECT_EQ(test::readErrorsToEnd(*agent, kTimeout), Bytes{});
}

TEST(AgentProcess, ClosedInputEndsWithZero) {
    const auto agent = test::startChild({test::agentBinary(), "--unknown", "-render"});
    agent->closeInput();
    expectCleanExit(*agent);
    EXPECT_EQ(test::readOutputToEnd(*agent, kTimeout), message(MessageType::Hello));
}

TEST(AgentProcess, WrongMagicEndsWithZeroWithoutReply) {
    const auto agent = test::startChild({test::agentBinary()});
    ASSERT_TRUE(agent->writeInput(test::headerBytes({.magic = "KVR@", .type = 3})));
    expectCleanExit(*agent);  // the input is still open: the malformed header alone ends it
    EXPECT_EQ(test::readOutputToEnd(*agent, kTimeout), message(MessageType::Hello));
}

// Bytes that a text-mode stream would translate (CR LF to LF) pass unchanged: the payload is
// skipped by its exact length, so the Stop after it is found while the input stays open. A
// translated stream would wait for a byte that never comes.
TEST(AgentProcess, LineEndBytesReachTheReaderUnchanged) {
    const auto agent = test::startChild({test::agentBinary()});
    const Bytes payload = {0x0D, 0x0A, 0x0A, 0x0D, 0x0A, 0x00, 0x0A};
    ASSERT_TRUE(agent->writeInput(test::concat({message(100, payload, 0x0A0D), message(MessageType::Stop)})));
    expectCleanExit(*agent);
}

// The parent stops reading before the agent writes anything: Hello fails to reach it, and the
// agent carries on until its input says stop.
TEST(AgentProcess, SurvivesTheParentClosingItsOutput) {
    const auto agent = test::startChild({test::agentBinary()}, {.output = client::OutputPipe::Unread});
    ASSERT_TRUE(agent->writeInput(test::concat(
        {message(MessageType::Start), message(MessageType::RequestKeyFrame), message(MessageType::Pause)})));
    EXPECT_FALSE(agent->waitForExit(200ms)) << "the agent ended before its input said stop";
    ASSERT_TRUE(agent->writeInput(message(MessageType::Stop)));
    expectCleanExit(*agent);
}

// No window of this machine has the handle 0x7777: the attach is answered with a Status that
// carries the message's value, and Stop ends the mode.
TEST(AgentProcess, RenderModeAnswersAnAttachToNoWindow) {
    const auto agent = test::startChild({test::agentBinary(), "--RENDER"});
    Bytes attach(24, 0);
    attach[0] = 0x77;
    attach[1] = 0x77;
    ASSERT_TRUE(agent->writeInput(
        test::concat({message(MessageType::AttachWindow, attach, 31), message(MessageType::Stop)})));
    expectCleanExit(*agent);
    const auto received = test::splitMessages(test::readOutputToEnd(*agent, kTimeout));
    ASSERT_EQ(received.messages.size(), 2u);
    EXPECT_EQ(received.messages[0].type, 1);
    EXPECT_EQ(received.messages[1].type, 8);
    EXPECT_EQ(received.messages[1].value, 31u);
    EXPECT_EQ(received.messages[1].text(), "invalid parent HWND");
}

}  // namespace
}  // namespace agent
