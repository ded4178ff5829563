// A part of the Wayland desktop stops answering under an agent that streams through the
// desktop portal: the compositor, PipeWire, the portal, its wlroots backend or the session bus is
// stopped (SIGSTOP), not ended (the ends are the Wayland end-to-end tests' cases). None of the
// capture's waits on them is unbounded, so Stop and the end of the input still end the agent with
// 0 while that part says nothing, and what the agent sent before is whole. Nor is a silence a
// loss: once the part goes on, so do the frames, with no Configure and nothing told.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "fault/fault_fixture.h"
#include "support/wayland_session.h"

namespace agent::fault {
namespace {

using namespace std::chrono_literals;

// Far more than the agent needs to see the request, far less than a wait that only the silent
// part's answer would end (a D-Bus call waits 5 s for its reply).
constexpr auto kEndBound = 5s;

enum class Ending { kStop, kEndOfInput };

struct SilenceCase {
    const char* name;
    const char* part;  // the stack's name for the process (WaylandSession::process)
    Ending ending;
};

// A process of the stack held stopped for as long as the object lives.
class StoppedProcess {
  public:
    explicit StoppedProcess(std::int64_t pid)
        : pid_(static_cast<pid_t>(pid)), stopped_(kill(pid_, SIGSTOP) == 0) {}
    ~StoppedProcess() {
        if (stopped_) kill(pid_, SIGCONT);
    }
    StoppedProcess(const StoppedProcess&) = delete;
    StoppedProcess& operator=(const StoppedProcess&) = delete;

    bool stopped() const { return stopped_; }

  private:
    pid_t pid_;
    bool stopped_;
};

// A desktop of the test's own, whose screen changes all the time, so that a cast sends frames for
// as long as every part of the desktop runs.
class WaylandDesktopTest : public FaultTest {
  protected:
    void SetUp() override {
        if (!test::WaylandSession::installed())
            GTEST_SKIP() << "the Wayland stack's programs are not installed";
        std::string error;
        session_ = test::WaylandSession::start(error);
        ASSERT_NE(session_, nullptr) << error;
        painter_ = test::WaylandPainter::start(*session_, test::PainterMotion::Moving, error);
        ASSERT_NE(painter_, nullptr) << error;
    }

    // An agent streaming the desktop, once its first frames have come; null (with the test
    // failed) otherwise.
    std::unique_ptr<RunningAgent> streamingAgent() {
        auto agent = std::make_unique<RunningAgent>(std::vector<std::string>{}, RunningAgent::Observer{},
                                                    session_->environment());
        const StreamConfig config{.monitor = 1, .fps = 30, .maxWidth = 640};
        if (!agent->send(test::concat({configure(config), start()})) || !framesArrive(*agent, 5)) {
            ADD_FAILURE() << "no frames from the desktop";
            return nullptr;
        }
        EXPECT_TRUE(allFrom(framesOf(agent->messages()), FrameFlag::kDuplicationSource));
        return agent;
    }

    std::optional<std::int64_t> pidOf(const char* part) const {
        const std::optional<std::int64_t> pid = session_->process(part);
        EXPECT_TRUE(pid) << "no pid of " << part;
        return pid;
    }

    std::unique_ptr<test::WaylandSession> session_;
    std::unique_ptr<test::WaylandPainter> painter_;
};

class WaylandSilence : public WaylandDesktopTest, public ::testing::WithParamInterface<SilenceCase> {};

TEST_P(WaylandSilence, StopAndTheEndOfInputEndTheAgentWithZeroWhileThePartIsStopped) {
    const SilenceCase& c = GetParam();
    const std::optional<std::int64_t> pid = pidOf(c.part);
    ASSERT_TRUE(pid);
    const std::unique_ptr<RunningAgent> streaming = streamingAgent();
    ASSERT_NE(streaming, nullptr);
    RunningAgent& agent = *streaming;

    const StoppedProcess silent(*pid);
    ASSERT_TRUE(silent.stopped()) << c.part << " was not stopped";
    // Long enough for the capture thread to be inside its wait for a frame that does not come,
    // and for the portal session's bus to have been looked at on the way.
    std::this_thread::sleep_for(1500ms);
    if (c.ending == Ending::kStop)
        ASSERT_TRUE(agent.send(stop()));
    else
        agent.closeInput();
    expectCleanEnd(agent, kEndBound);
    expectWholeStream(agent.messages());
}

INSTANTIATE_TEST_SUITE_P(
    Table, WaylandSilence,
    ::testing::Values(SilenceCase{"StoppedCompositorStop", "sway", Ending::kStop},
                      SilenceCase{"StoppedCompositorEndOfInput", "sway", Ending::kEndOfInput},
                      SilenceCase{"StoppedPipeWireStop", "pipewire", Ending::kStop},
                      SilenceCase{"StoppedPipeWireEndOfInput", "pipewire", Ending::kEndOfInput},
                      SilenceCase{"StoppedPortalStop", "portal", Ending::kStop},
                      SilenceCase{"StoppedPortalEndOfInput", "portal", Ending::kEndOfInput},
                      SilenceCase{"StoppedPortalBackendStop", "portal-wlr", Ending::kStop},
                      SilenceCase{"StoppedPortalBackendEndOfInput", "portal-wlr", Ending::kEndOfInput},
                      // The session bus: the agent's Close of its portal session goes out on it.
                      SilenceCase{"StoppedSessionBusStop", "dbus", Ending::kStop}),
    [](const auto& info) { return std::string(info.param.name); });

// The parts whose silence stops the frames: the compositor, which draws the screen, the portal
// backend, which copies it into the cast, and PipeWire, which carries the cast.
class WaylandPartGoesOn : public WaylandDesktopTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(WaylandPartGoesOn, FramesComeAgainWithNothingTold) {
    const std::optional<std::int64_t> pid = pidOf(GetParam());
    ASSERT_TRUE(pid);
    const std::unique_ptr<RunningAgent> agent = streamingAgent();
    ASSERT_NE(agent, nullptr);
    std::size_t framesInTheSilence = 0;
    {
        const StoppedProcess silent(*pid);
        ASSERT_TRUE(silent.stopped()) << GetParam() << " was not stopped";
        // The frames already on their way are in after the first second; none comes after it.
        std::this_thread::sleep_for(1s);
        framesInTheSilence = agent->frames();
        std::this_thread::sleep_for(2s);
        EXPECT_EQ(agent->frames(), framesInTheSilence) << "frames while " << GetParam() << " was stopped";
    }
    EXPECT_TRUE(framesArrive(*agent, 10, framesInTheSilence))
        << "no frames after " << GetParam() << " went on";
    ASSERT_TRUE(agent->send(stop()));
    expectCleanEnd(*agent);
    const std::vector<test::ReceivedMessage> messages = agent->messages();
    expectWholeStream(messages);
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const test::ReceivedMessage& m) { return m.type == kStatusType; }),
              0);
}

INSTANTIATE_TEST_SUITE_P(Parts, WaylandPartGoesOn, ::testing::Values("sway", "portal-wlr", "pipewire"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
}  // namespace agent::fault
