// The X server stops answering under a streaming agent: its process is stopped, or another
// client grabs it. The capture thread waits on the server only with a bound, so Stop and the
// end of the input still end the agent with 0 while the server says nothing, whether the
// duplication or the GDI source (a monitor that reaches past the root window) was capturing.
#include <chrono>
#include <thread>

#include "fault/fault_fixture.h"

namespace agent::fault {
namespace {

using namespace std::chrono_literals;
using testing::Silence;

// Far more than the agent needs to see the request, far less than a wait that only the
// server's answer would end.
constexpr auto kEndBound = 5s;

enum class Ending { kStop, kEndOfInput };
enum class Source { kDuplication, kGdi };

struct SilenceCase {
    const char* name;
    Silence silence;
    Ending ending;
    Source source;
};

// A monitor that reaches past the 640x480 root window: duplication refuses it, GDI captures it.
constexpr testing::PaintRect kPastTheRoot{320, 240, 640, 480};

class XServerSilence : public FaultTest, public ::testing::WithParamInterface<SilenceCase> {};

TEST_P(XServerSilence, StopAndTheEndOfInputEndTheAgentWithZeroWhateverTheServerDoes) {
    const SilenceCase& c = GetParam();
    startScreen();
    if (IsSkipped() || HasFatalFailure()) return;
    // A monitor that a client defines is listed first: it is monitor 1.
    if (c.source == Source::kGdi) {
        ASSERT_TRUE(screen_->setMonitor("past", kPastTheRoot));
    }
    RunningAgent agent;
    const StreamConfig config{
        .monitor = 1, .fps = 30, .maxWidth = 640, .flags = StreamFlags::AllowGdiFallback};
    ASSERT_TRUE(agent.send(test::concat({configure(config), start()})));
    ASSERT_TRUE(framesArrive(agent, 5)) << "no frames before the server went silent";
    EXPECT_TRUE(allFrom(framesOf(agent.messages()),
                        c.source == Source::kGdi ? FrameFlag::kGdiSource : FrameFlag::kDuplicationSource));

    screen_->silence(c.silence);
    // Long enough for the capture thread to be inside a wait on the server, and for the
    // once-a-second check of the monitors to come due.
    std::this_thread::sleep_for(1500ms);
    if (c.ending == Ending::kStop)
        ASSERT_TRUE(agent.send(stop()));
    else
        agent.closeInput();
    const std::optional<test::ExitStatus> status = agent.waitForExit(kEndBound);
    screen_->speakAgain();
    ASSERT_TRUE(status.has_value()) << "the agent did not end while the server was silent";
    EXPECT_TRUE(status->exited) << "ended by signal " << status->signal;
    EXPECT_EQ(status->code, 0);
    EXPECT_EQ(agent.errorText(kWait), "");
    expectWholeStream(agent.messages());
}

INSTANTIATE_TEST_SUITE_P(
    Table, XServerSilence,
    ::testing::Values(
        SilenceCase{"StoppedServerStopDuplication", Silence::kStopped, Ending::kStop, Source::kDuplication},
        SilenceCase{"StoppedServerEndOfInputDuplication", Silence::kStopped, Ending::kEndOfInput,
                    Source::kDuplication},
        SilenceCase{"GrabbedServerStopDuplication", Silence::kGrabbed, Ending::kStop, Source::kDuplication},
        SilenceCase{"GrabbedServerEndOfInputDuplication", Silence::kGrabbed, Ending::kEndOfInput,
                    Source::kDuplication},
        SilenceCase{"StoppedServerStopGdi", Silence::kStopped, Ending::kStop, Source::kGdi},
        SilenceCase{"GrabbedServerEndOfInputGdi", Silence::kGrabbed, Ending::kEndOfInput, Source::kGdi}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace agent::fault
