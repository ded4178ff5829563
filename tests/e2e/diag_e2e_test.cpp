// The diagnostic modes through media-agent-tool check: on a changing X screen of a machine
// without a hardware encoder, and on a machine without any display.
#include <gtest/gtest.h>

#include <regex>

#include "client/program_run.h"
#include "e2e/private_x_test.h"

namespace agent::e2e {
namespace {

using namespace std::chrono_literals;

class DiagE2e : public PrivateXTest {};

TEST_F(DiagE2e, CheckShowsTheCpuSelfTestAndTheMissingHardwareEncoder) {
    startPainting();
    const auto run =
        client::runProgram({toolPath(), "check", "--agent", agentPath()}, 300s, onDisplay(display()));
    ASSERT_TRUE(run.exit) << run.startError;
    EXPECT_EQ(client::describe(*run.exit), "exit code 0") << run.output << run.errors;

    std::smatch match;
    ASSERT_TRUE(std::regex_search(run.output, match,
                                  std::regex("\n  SELFTEST OK pipeline=cpu-fallback encoder=mf-h264-software "
                                             "hardware=no size=640x480 h264_bytes=([0-9]+)\n")))
        << run.output;
    // A key frame of a painted 640x480 screen: more than its headers, less than raw pictures.
    const auto bytes = std::stoull(match[1]);
    EXPECT_GT(bytes, 200u);
    EXPECT_LT(bytes, 640u * 480u);
    EXPECT_NE(run.output.find("  exit code 0: the media path works"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\n  BENCH FAIL gpu-encoder: \n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("  exit code 34: no hardware H.264 encoder that takes GPU surfaces"),
              std::string::npos)
        << run.output;
}

TEST(DiagWithoutDisplay, SelfTestFailsAtCaptureOpenWithoutCrashing) {
    const auto agent = client::runProgram({agentPath(), "--self-test"}, 120s, withoutDisplay());
    ASSERT_TRUE(agent.exit) << agent.startError;
    EXPECT_EQ(client::describe(*agent.exit), "exit code 11");
    EXPECT_EQ(agent.output, "");
    EXPECT_TRUE(std::regex_match(agent.errors, std::regex("SELFTEST FAIL capture-open: [^\n]+\r?\n")))
        << agent.errors;

    const auto check =
        client::runProgram({toolPath(), "check", "--agent", agentPath()}, 300s, withoutDisplay());
    ASSERT_TRUE(check.exit);
    EXPECT_EQ(client::describe(*check.exit), "exit code 1");
    EXPECT_NE(check.output.find("  exit code 11: no capture source could be opened"), std::string::npos)
        << check.output;
}

}  // namespace
}  // namespace agent::e2e
