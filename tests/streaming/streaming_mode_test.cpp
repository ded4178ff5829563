#include "streaming/streaming_mode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <sstream>

#include "fakes/fake_desktop.h"
#include "fakes/fake_drawing.h"
#include "fakes/fake_graphics.h"
#include "fakes/fake_media.h"
#include "fakes/fake_runtime.h"
#include "fakes/fake_windowing.h"
#include "platform/platform.h"
#include "support/pipe.h"
#include "support/test_messages.h"

namespace agent {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::message;

const std::vector<std::string> kStartedAndStopped = {"coInitializeEx(0x0)", "mfStartup(0x20070, 0x1)",
                                                     "mfShutdown", "coUninitialize"};

// Streaming mode on its own threads, over two pipes: the test plays the parent.
class StreamingRun : public testing::Test {
  protected:
    // A test that failed half-way still ends the mode before its pipes go.
    ~StreamingRun() override {
        if (!exit_.valid()) return;
        input_.closeWriteEnd();
        exit_.wait();
    }

    void start() {
        exit_ = std::async(std::launch::async,
                           [this] { return runStreaming(platform_, input_.in(), output_.out()); });
    }

    void send(const Bytes& bytes) { ASSERT_TRUE(input_.write(bytes)); }

    // The exit code, or -1 when the mode did not end in time; then its input is closed so that
    // it ends after all.
    int exitCode() {
        if (exit_.wait_for(20s) != std::future_status::ready) {
            input_.closeWriteEnd();
            exit_.wait();
            return -1;
        }
        return exit_.get();
    }

    // Everything the mode wrote, once it has ended.
    test::ReceivedStream output() {
        output_.closeWriteEnd();
        return test::splitMessages(output_.readToEnd(5s));
    }

    void expectOnlyHello() {
        const auto received = output();
        ASSERT_EQ(received.messages.size(), 1u);
        EXPECT_EQ(received.trailingBytes, 0u);
        EXPECT_EQ(received.messages[0].type, 1);
    }

    fakes::FakeRuntime runtime_;
    fakes::FakeWindowing windowing_;
    fakes::FakeDrawing drawing_;
    fakes::FakeGraphics graphics_;
    fakes::FakeDesktop desktop_;
    fakes::FakeMedia media_;
    platform::Platform platform_{.runtime = runtime_,
                                 .windowing = windowing_,
                                 .drawing = drawing_,
                                 .graphics = graphics_,
                                 .desktop = desktop_,
                                 .media = media_};
    test::Pipe input_;
    test::Pipe output_;
    std::future<int> exit_;
};

TEST_F(StreamingRun, SendsHelloBeforeReadingAnyInput) {
    start();
    EXPECT_EQ(output_.read(20, 10s), message(MessageType::Hello));
    send(message(MessageType::Stop));
    EXPECT_EQ(exitCode(), 0);
    EXPECT_EQ(runtime_.calls, kStartedAndStopped);
}

TEST_F(StreamingRun, StopBeforeStartEndsWithZeroAndNothingButHello) {
    start();
    send(message(MessageType::Stop));
    EXPECT_EQ(exitCode(), 0);
    expectOnlyHello();
}

TEST_F(StreamingRun, ClosedInputEndsWithZero) {
    start();
    input_.closeWriteEnd();
    EXPECT_EQ(exitCode(), 0);
    expectOnlyHello();
}

TEST_F(StreamingRun, WrongMagicEndsWithZeroWithoutReply) {
    start();
    send(test::headerBytes({.magic = "RAVK", .type = 9}));
    EXPECT_EQ(exitCode(), 0);
    expectOnlyHello();
}

// No capture source exists in this build: running sends nothing, and Pause, Configure and Stop
// are still followed.
TEST_F(StreamingRun, RunningWithoutASourceSendsNoFrames) {
    start();
    send(test::concat({message(MessageType::Configure, test::configPayload({1, 30, 1280, 4000, 1000, 4})),
                       message(MessageType::Start)}));
    std::this_thread::sleep_for(50ms);
    send(test::concat({message(MessageType::Pause), message(MessageType::RequestKeyFrame),
                       message(MessageType::Start), message(MessageType::Stop)}));
    EXPECT_EQ(exitCode(), 0);
    expectOnlyHello();
}

struct StartupCase {
    platform::HResult com;
    platform::HResult mf;
    std::vector<std::string> calls;
};

class StreamingStartup : public testing::TestWithParam<StartupCase> {};

// One Status with value 0 and no Hello; only what started is shut down. kFalse from COM
// counts as started.
TEST_P(StreamingStartup, FailureSendsOneStatusAndReturnsTwo) {
    fakes::FakeRuntime runtime;
    runtime.coInitializeResult = GetParam().com;
    runtime.mfStartupResult = GetParam().mf;
    fakes::FakeWindowing windowing;
    fakes::FakeDrawing drawing;
    fakes::FakeGraphics graphics;
    fakes::FakeDesktop desktop;
    fakes::FakeMedia media;
    platform::Platform platform{.runtime = runtime,
                                .windowing = windowing,
                                .drawing = drawing,
                                .graphics = graphics,
                                .desktop = desktop,
                                .media = media};
    const Bytes start = message(MessageType::Start);
    std::istringstream in(std::string(start.begin(), start.end()));
    std::ostringstream out;

    EXPECT_EQ(runStreaming(platform, in, out), 2);
    EXPECT_EQ(in.tellg(), 0);  // no reader was started

    const std::string written = out.str();
    const auto received = test::splitMessages(Bytes(written.begin(), written.end()));
    ASSERT_EQ(received.messages.size(), 1u);
    EXPECT_EQ(received.trailingBytes, 0u);
    EXPECT_EQ(received.messages[0].type, 8);
    EXPECT_EQ(received.messages[0].value, 0u);
    EXPECT_EQ(received.messages[0].text(), "COM/Media Foundation startup failed");
    EXPECT_EQ(runtime.calls, GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StreamingStartup,
    testing::Values(
        StartupCase{platform::kRpcChangedMode,
                    platform::kOk,
                    {"coInitializeEx(0x0)", "mfStartup(0x20070, 0x1)", "mfShutdown"}},
        StartupCase{platform::kOk,
                    platform::kFail,
                    {"coInitializeEx(0x0)", "mfStartup(0x20070, 0x1)", "coUninitialize"}},
        StartupCase{platform::kFalse,
                    platform::kClassNotRegistered,
                    {"coInitializeEx(0x0)", "mfStartup(0x20070, 0x1)", "coUninitialize"}},
        StartupCase{platform::kFail, platform::kFail, {"coInitializeEx(0x0)", "mfStartup(0x20070, 0x1)"}}));

// The loop's configuration step, one iteration at a time. A capture reopen always forces the
// next frame to be a key frame, which makes it visible here.
class StreamingIteration : public testing::Test {
  protected:
    bool reopened() { return state_.control.keyFrameRequested.exchange(false); }

    void iterate() {
        std::ostringstream out;
        runStreamingIteration(state_, out);
        EXPECT_TRUE(out.str().empty());
    }

    StreamingState state_;
};

TEST_F(StreamingIteration, PausedIterationTakesNoSnapshot) {
    state_.control.configChanged = true;
    iterate();
    EXPECT_TRUE(state_.control.configChanged.load());
    EXPECT_EQ(state_.currentMonitor, kNeverOpenedMonitor);
}

TEST_F(StreamingIteration, ReopensOnFirstRunOnConfigureAndOnMonitorChange) {
    state_.control.active = true;
    ASSERT_TRUE(reopened());  // the initial request

    iterate();  // sources never opened
    EXPECT_EQ(state_.currentMonitor, 1u);
    EXPECT_TRUE(reopened());

    iterate();  // nothing changed
    EXPECT_FALSE(reopened());

    state_.control.configChanged = true;  // a Configure equal to the current configuration
    iterate();
    EXPECT_TRUE(reopened());
    EXPECT_FALSE(state_.control.configChanged.load());

    {
        std::lock_guard lock(state_.control.configLock);
        state_.control.config.monitor = 0;
    }
    iterate();
    EXPECT_EQ(state_.currentMonitor, 0u);
    EXPECT_TRUE(reopened());
}

TEST_F(StreamingIteration, ConfigurationStepReturnsTheClampedSnapshot) {
    {
        std::lock_guard lock(state_.control.configLock);
        state_.control.config = {3, 1000, 100, 0xFFFFFFFFu, 10, StreamFlags::UseGpuPipeline};
    }
    EXPECT_EQ(runConfigurationStep(state_), (ConfigSnapshot{3, 120, 320, 80000, 250, 8, true}));
    EXPECT_EQ(state_.currentMonitor, 3u);
}

}  // namespace
}  // namespace agent
