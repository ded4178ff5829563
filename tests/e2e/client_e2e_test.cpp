// The client library against the real program and against a scripted stand-in for it: the
// handshake, an orderly stop, and the clear words for an agent that cannot start, dies, or
// sends something malformed.
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "e2e/private_x_test.h"

namespace agent::e2e {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<client::AgentClient> launch(const std::string& path,
                                            const std::vector<std::string>& arguments, AgentLog& log,
                                            std::string& error,
                                            std::chrono::milliseconds helloTimeout = 10s) {
    client::LaunchOptions options;
    options.agentPath = path;
    options.arguments = arguments;
    options.environment = withoutDisplay();
    options.helloTimeout = helloTimeout;
    return client::AgentClient::launch(options, log.callbacks(), error);
}

class ClientHandshake : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(ClientHandshake, TheRealAgentSaysHelloAndEndsWithExitCodeZeroOnStop) {
    AgentLog log;
    std::string error;
    auto agent = launch(agentPath(), GetParam(), log, error);
    ASSERT_NE(agent, nullptr) << error;
    const client::StopReport stop = agent->stop(10s);
    EXPECT_FALSE(stop.forced);
    EXPECT_EQ(stop.text(), "exit code 0");
    EXPECT_TRUE(log.failures().empty());
    EXPECT_FALSE(agent->failure());
    // After a stop nothing more reaches the agent, and a second stop tells the same.
    EXPECT_FALSE(agent->start());
    EXPECT_EQ(agent->stop(1s).text(), "exit code 0");
}

INSTANTIATE_TEST_SUITE_P(StreamingAndRender, ClientHandshake,
                         ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"--render"}));

TEST(ClientWithoutDisplay, StreamingStillAnswersHelloAndStopsAfterStartWithoutFrames) {
    AgentLog log;
    std::string error;
    auto agent = launch(agentPath(), {}, log, error);
    ASSERT_NE(agent, nullptr) << error;
    ASSERT_TRUE(agent->configure(StreamConfig{}));
    ASSERT_TRUE(agent->start());
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(agent->stop(10s).text(), "exit code 0");
    EXPECT_EQ(log.frameCount(), 0u);
    EXPECT_TRUE(log.failures().empty());
}

struct LaunchFailure {
    std::string name;
    std::string program;  // a script of the stand-in, or a path to start as it is
    std::string error;
};

void PrintTo(const LaunchFailure& c, std::ostream* out) {
    *out << c.name;
}

class ClientLaunchFailure : public ::testing::TestWithParam<LaunchFailure> {};

TEST_P(ClientLaunchFailure, IsReportedInWords) {
    const LaunchFailure& c = GetParam();
    const bool script = c.program.find('/') == std::string::npos;
    AgentLog log;
    std::string error;
    const auto started = std::chrono::steady_clock::now();
    auto agent = launch(script ? fakeAgentPath() : c.program,
                        script ? std::vector{c.program} : std::vector<std::string>{}, log, error, 700ms);
    EXPECT_EQ(agent, nullptr);
    EXPECT_EQ(error, c.error);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClientLaunchFailure,
    ::testing::Values(
        LaunchFailure{"NoSuchProgram", "/nonexistent/media-agent",
                      "media-agent could not be started: cannot start /nonexistent/media-agent: No such file "
                      "or directory"},
        LaunchFailure{"NoHello", "silent", "media-agent sent no Hello within 700 ms"},
        LaunchFailure{"StatusThenExit", "status-exit",
                      "media-agent ended before Hello (exit code 2); its Status: \"COM/Media Foundation "
                      "startup failed\""},
        LaunchFailure{
            "GarbageFirst", "garbage-first",
            "media-agent sent a malformed message: wrong magic bytes 47 47 47 47 (expected 4b 56 52 41)"}),
    [](const auto& info) { return info.param.name; });

struct BrokenStream {
    std::string script;
    std::string failure;
    std::string exit;
};

void PrintTo(const BrokenStream& c, std::ostream* out) {
    *out << c.script;
}

class ClientBrokenStream : public ::testing::TestWithParam<BrokenStream> {};

// The text reaches the callback once and stays readable; the agent is still stopped in order,
// since the client reads (and drops) whatever comes after the fault.
TEST_P(ClientBrokenStream, IsReportedOnceWithAClearMessage) {
    const BrokenStream& c = GetParam();
    AgentLog log;
    std::string error;
    auto agent = launch(fakeAgentPath(), {c.script}, log, error);
    ASSERT_NE(agent, nullptr) << error;
    ASSERT_TRUE(log.waitForFailure(10s));
    const client::StopReport stop = agent->stop(10s);
    EXPECT_EQ(log.failures(), std::vector<std::string>{c.failure});
    EXPECT_EQ(agent->failure(), c.failure);
    EXPECT_FALSE(stop.forced);
    EXPECT_EQ(stop.text(), c.exit);
    EXPECT_EQ(log.frameCount(), 0u);
}

const std::string kMalformed = "media-agent sent a malformed message: ";

INSTANTIATE_TEST_SUITE_P(
    Cases, ClientBrokenStream,
    ::testing::Values(
        BrokenStream{"bad-magic", kMalformed + "wrong magic bytes 58 59 5a 5a (expected 4b 56 52 41)",
                     "exit code 0"},
        BrokenStream{"bad-version", kMalformed + "protocol version 2, expected 1", "exit code 0"},
        BrokenStream{"oversize", kMalformed + "payload length 67108865 above the limit of 67108864",
                     "exit code 0"},
        BrokenStream{"short-preamble",
                     kMalformed + "EncodedFrame of 100 payload bytes, shorter than its 144-byte preamble",
                     "exit code 0"},
        BrokenStream{"wrong-data-length",
                     kMalformed + "EncodedFrame announces 500 access-unit bytes but carries 300",
                     "exit code 0"},
        BrokenStream{"short-telemetry",
                     kMalformed + "Telemetry of 10 payload bytes, shorter than its 308-byte record",
                     "exit code 0"},
        BrokenStream{
            "cut-payload",
            "media-agent ended unexpectedly (exit code 0); its output stopped 10 bytes into a 1000-byte "
            "EncodedFrame payload",
            "exit code 0"},
        BrokenStream{"error-exit",
                     "media-agent ended unexpectedly (exit code 3); its last error output: fatal: the "
                     "display went away",
                     "exit code 3"}),
    [](const auto& info) {
        std::string name;
        for (const char ch : info.param.script) name += ch == '-' ? '_' : ch;
        return name;
    });

TEST(ClientStream, DeliversFramesInOrderAndSkipsTypesItDoesNotKnow) {
    AgentLog log;
    std::string error;
    auto agent = launch(fakeAgentPath(), {"well-formed"}, log, error);
    ASSERT_NE(agent, nullptr) << error;
    ASSERT_TRUE(log.waitForFrames(2, 10s));
    EXPECT_EQ(agent->stop(10s).text(), "exit code 0");
    const auto frames = log.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].accessUnit, std::vector<std::uint8_t>(4, 0x11));
    EXPECT_EQ(frames[1].accessUnit, std::vector<std::uint8_t>(8, 0x11));
    EXPECT_EQ(log.messages().size(), 2u);
    EXPECT_TRUE(log.failures().empty());
}

class ClientOnX : public PrivateXTest {};

TEST_F(ClientOnX, AnAgentKilledWhileStreamingIsReportedAsKilled) {
    AgentLog log;
    StreamConfig config;
    config.fps = 30;
    config.maxWidth = 320;
    auto agent = streamChangingScreen(log, config);
    ASSERT_NE(agent, nullptr);
    ASSERT_TRUE(log.waitForFrames(5, 30s));
    ASSERT_EQ(::kill(static_cast<pid_t>(agent->processId()), SIGKILL), 0);
    ASSERT_TRUE(log.waitForFailure(10s));
    // A kill between two writes of one message leaves it cut, which the text then tells as well.
    ASSERT_EQ(log.failures().size(), 1u);
    EXPECT_EQ(log.failures()[0].rfind("media-agent ended unexpectedly (killed by signal 9 (SIGKILL))", 0), 0u)
        << log.failures()[0];
    const client::StopReport stop = agent->stop(5s);
    EXPECT_FALSE(stop.forced);
    EXPECT_EQ(stop.text(), "killed by signal 9 (SIGKILL)");
    EXPECT_FALSE(agent->requestKeyFrame());
}

}  // namespace
}  // namespace agent::e2e
