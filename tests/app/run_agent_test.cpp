#include "app/run_agent.h"

#include <gtest/gtest.h>

#include <sstream>

#include "fakes/fake_platform.h"
#include "support/test_messages.h"

namespace agent {
namespace {

struct AgentRun {
    int exitCode;
    test::ReceivedStream out;
    std::string err;
};

// `outputsPerAdapter`: the DXGI topology, one monitor by default.
AgentRun runWith(const std::vector<std::wstring>& arguments, std::vector<int> outputsPerAdapter = {1}) {
    fakes::FakePlatform doubles(std::move(outputsPerAdapter));
    std::istringstream in;  // the end of input at once
    std::ostringstream out, err;
    const int code = runAgent(arguments, doubles.platform, in, out, err);
    const std::string bytes = out.str();
    return {code, test::splitMessages(test::Bytes(bytes.begin(), bytes.end())), err.str()};
}

TEST(RunAgent, NoArgumentRunsStreaming) {
    const AgentRun run = runWith({});
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.out.messages.size(), 1u);
    EXPECT_EQ(run.out.messages[0].type, 1);  // Hello
    EXPECT_TRUE(run.err.empty());
}

TEST(RunAgent, RenderOptionRunsRenderMode) {
    const AgentRun run = runWith({L"--Render"});
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.out.messages.size(), 1u);
    EXPECT_EQ(run.out.messages[0].type, 1);  // Hello
    EXPECT_TRUE(run.err.empty());
}

// Without any monitor each diagnostic mode fails at once at its capture source, on the error
// stream and with no wire message.
TEST(RunAgent, DiagnosticOptionsRunTheDiagnosticModes) {
    const AgentRun selfTest = runWith({L"--render", L"--self-test"}, {});
    EXPECT_EQ(selfTest.exitCode, 11);
    EXPECT_EQ(selfTest.err, "SELFTEST FAIL capture-open: requested GDI monitor not found\n");
    EXPECT_TRUE(selfTest.out.messages.empty());

    const AgentRun benchmark = runWith({L"--BENCHMARK", L"--render"}, {});
    EXPECT_EQ(benchmark.exitCode, 31);
    EXPECT_EQ(benchmark.err, "BENCH FAIL dxgi-open: requested monitor not found\n");
    EXPECT_TRUE(benchmark.out.messages.empty());
}

}  // namespace
}  // namespace agent
