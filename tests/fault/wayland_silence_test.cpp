// A part of the Wayland desktop stops answering under an agent that streams through the
// desktop portal: the compositor, PipeWire, the portal, its wlroots backend or the session bus is
// stopped (SIGSTOP), not ended (the ends are the Wayland end-to-end tests' cases). None of the
// capture's waits on them is unbounded, so Stop and the end of the input still end the agent with
// 0 while that part says nothing, and what the agent sent before is whole.
#include <signal.h>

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

class WaylandSilence : public FaultTest, public ::testing::WithParamInterface<SilenceCase> {
  protected:
    void SetUp() override {
        if (!test::WaylandSession::installed())
            GTEST_SKIP() << "the Wayland stack's programs are not installed";
        std::string error;
        session_ = test::WaylandSession::start(error);
        ASSERT_NE(session_, nullptr) << error;
        // A screen that changes all the time: the cast sends frames until the silence.
        painter_ = test::WaylandPainter::start(*session_, test::PainterMotion::Moving, error);
        ASSERT_NE(painter_, nullptr) << error;
    }

    std::unique_ptr<test::WaylandSession> session_;
    std::unique_ptr<test::WaylandPainter> painter_;
};

TEST_P(WaylandSilence, StopAndTheEndOfInputEndTheAgentWithZeroWhileThePartIsStopped) {
    const SilenceCase& c = GetParam();
    const std::optional<std::int64_t> pid = session_->process(c.part);
    ASSERT_TRUE(pid) << "no pid of " << c.part;
    RunningAgent agent({}, {}, session_->environment());
    const StreamConfig config{.monitor = 1, .fps = 30, .maxWidth = 640};
    ASSERT_TRUE(agent.send(test::concat({configure(config), start()})));
    ASSERT_TRUE(framesArrive(agent, 5)) << "no frames before " << c.part << " was stopped";
    EXPECT_TRUE(allFrom(framesOf(agent.messages()), FrameFlag::kDuplicationSource));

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

}  // namespace
}  // namespace agent::fault
