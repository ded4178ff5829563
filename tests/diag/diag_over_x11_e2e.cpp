// The real program's diagnostic modes on Linux: a private X server, with a still desktop or one
// that this test keeps repainting so that desktop duplication keeps delivering new images, and
// FFmpeg's encoders and decoder. On a machine without a hardware H.264 encoder the self-test runs
// the CPU pipeline and the benchmark stops at its encoder.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "platform/x11_test_client.h"
#include "platform/x11_xvfb.h"
#include "support/child_io.h"

namespace agent {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;

constexpr auto kTimeout = 30s;

struct ProgramRun {
    std::optional<test::ExitStatus> status;
    std::string out;
    std::string err;
};

ProgramRun runProgram(const std::string& option) {
    const auto agent = test::startChild({test::agentBinary(), option});
    agent->closeInput();
    const auto out = test::readOutputToEnd(*agent, kTimeout);
    const auto err = test::readErrorsToEnd(*agent, kTimeout);
    return {agent->waitForExit(kTimeout), std::string(out.begin(), out.end()),
            std::string(err.begin(), err.end())};
}

// The self-test passed, by either pipeline.
void expectSelfTestPassed(const ProgramRun& run) {
    ASSERT_TRUE(run.status.has_value());
    EXPECT_TRUE(run.status->exited);
    EXPECT_EQ(run.status->code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The CPU pipeline keeps the height of an odd-width desktop; the GPU one scales it.
    const std::regex line(
        "SELFTEST OK (pipeline=cpu-fallback encoder=\\S+ hardware=(yes|no) size=1364x768|"
        "pipeline=dxgi-gpu-low-copy encoder=\\S+-dxgi-surface hardware=yes size=1364x766) "
        "h264_bytes=[1-9][0-9]*\n");
    EXPECT_TRUE(std::regex_match(run.out, line)) << run.out;
}

// An odd-width screen, so that the pipelines' two size rules tell apart. Nothing draws on it.
class DiagOverX11 : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testing::XvfbServer::installed()) GTEST_SKIP() << "Xvfb is not installed";
        server_ = testing::XvfbServer::start("1365x768x24");
        ASSERT_NE(server_, nullptr) << "Xvfb did not start";
        display_.emplace(server_->display());
    }

    std::unique_ptr<testing::XvfbServer> server_;
    std::optional<testing::ScopedDisplay> display_;
};

// The same screen, repainted in a new shade every 15 ms.
class DiagOverRepaintedX11 : public DiagOverX11 {
  protected:
    void SetUp() override {
        DiagOverX11::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        auto client = testing::X11TestClient::connect(server_->display());
        ASSERT_NE(client, nullptr);
        painter_ = std::thread([this, client = std::move(client)] {
            for (std::uint32_t shade = 0; !stop_; shade = (shade + 0x010203) & 0xFFFFFF) {
                client->fill({0, 0, 1365, 768}, shade);
                std::this_thread::sleep_for(15ms);
            }
        });
    }

    void TearDown() override {
        stop_ = true;
        if (painter_.joinable()) painter_.join();
    }

    std::atomic<bool> stop_{false};
    std::thread painter_;
};

TEST_F(DiagOverRepaintedX11, SelfTestCapturesEncodesAndDecodesOneFrame) {
    expectSelfTestPassed(runProgram("--self-test"));
}

// The duplication delivers a still desktop only once; the self-test must not need a second image.
TEST_F(DiagOverX11, SelfTestPassesOnAStillDesktop) {
    expectSelfTestPassed(runProgram("--self-test"));
}

TEST_F(DiagOverRepaintedX11, BenchmarkNeedsAHardwareEncoderThatTakesTextures) {
    const ProgramRun run = runProgram("--benchmark");
    ASSERT_TRUE(run.status.has_value());
    EXPECT_TRUE(run.status->exited);
    if (run.status->code == 34) {
        EXPECT_EQ(run.err, "BENCH FAIL gpu-encoder: \n");
        EXPECT_EQ(run.out, "");
        return;
    }
    // A machine with one runs the loop against the repainted desktop.
    EXPECT_EQ(run.status->code, 0) << run.err;
    const std::regex line(
        "BENCH OK pipeline=dxgi-gpu-low-copy encoder=\"[^\"]+-dxgi-surface\" hardware=yes size=1364x766 "
        "encoded=[0-9]+ dropped=[0-9]+ sustainable_fps=\\S+ capture_ms=\\S+ gpu_convert_encode_ms=\\S+\n");
    EXPECT_TRUE(std::regex_match(run.out, line)) << run.out;
}

// Without an X server neither DXGI nor GDI has a monitor.
TEST(DiagWithoutX11, SelfTestFailsAtCaptureOpen) {
    const testing::ScopedDisplay noDisplay(std::nullopt);
    const ProgramRun run = runProgram("--self-test");
    ASSERT_TRUE(run.status.has_value());
    EXPECT_EQ(run.status->code, 11);
    EXPECT_EQ(run.err, "SELFTEST FAIL capture-open: requested GDI monitor not found\n");
    EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace agent
