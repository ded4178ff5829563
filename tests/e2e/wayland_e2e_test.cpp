// The real program on a headless Wayland desktop, where it captures through the desktop portal
// and PipeWire with no X display at all: what reaches the parent, what an independent decoder
// (ffmpeg) makes of it, and how the program takes the end of each part of the desktop and a
// refused request. Each test has a stack of its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <thread>

#include "client/agent_client.h"
#include "client/program_run.h"
#include "e2e/agent_log.h"
#include "e2e/e2e_programs.h"
#include "platform/x11_xvfb.h"
#include "protocol/frame_preamble.h"
#include "support/wayland_session.h"

namespace agent::e2e {
namespace {

using namespace std::chrono_literals;
using test::CastConsent;
using test::WaylandSession;

constexpr std::uint32_t kWidth = WaylandSession::kWidth;
constexpr std::uint32_t kHeight = WaylandSession::kHeight;
constexpr std::uint32_t kFirstColour = 0x2060C0;
constexpr std::uint32_t kSecondColour = 0xE08020;
constexpr auto kWait = 20s;
// How long a cast's first frame is awaited before the screen is changed to bring one, and how
// long the frames of such a change take to settle.
constexpr auto kFirstFrameWait = 5s;
constexpr auto kSettle = 1s;

StreamConfig streamConfig(std::uint32_t flags) {
    StreamConfig config;
    config.fps = 30;
    config.maxWidth = kWidth;
    config.bitrateKbps = 4000;
    config.keyFrameIntervalMs = 1000;
    config.flags = flags;
    return config;
}

std::size_t statusCount(const AgentLog::Messages& messages) {
    return static_cast<std::size_t>(
        std::count_if(messages.begin(), messages.end(),
                      [](const LoggedMessage& m) { return m.type == MessageType::Status; }));
}

class WaylandE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!WaylandSession::installed()) GTEST_SKIP() << "the Wayland stack's programs are not installed";
        static const bool haveFfmpeg = ffmpegInstalled();
        if (!haveFfmpeg) GTEST_SKIP() << "the ffmpeg tools are not installed";
        std::string error;
        stack_ = WaylandSession::start(error, consent_);
        ASSERT_NE(stack_, nullptr) << error;
    }

    explicit WaylandE2e(CastConsent consent = CastConsent::Granted) : consent_(consent) {}

    // In the stack's environment unless the test gives another.
    std::unique_ptr<client::AgentClient> launchAgent(
        AgentLog& log, std::optional<std::vector<client::EnvironmentChange>> environment = {}) {
        client::LaunchOptions options;
        options.agentPath = agentPath();
        options.environment = environment ? *environment : stack_->environment();
        std::string error;
        auto agent = client::AgentClient::launch(options, log.callbacks(), error);
        EXPECT_NE(agent, nullptr) << error;
        return agent;
    }

    std::unique_ptr<client::AgentClient> stream(
        AgentLog& log, std::uint32_t flags,
        std::optional<std::vector<client::EnvironmentChange>> environment = {}) {
        auto agent = launchAgent(log, std::move(environment));
        if (agent == nullptr || !agent->configure(streamConfig(flags)) || !agent->start()) {
            ADD_FAILURE() << "streaming did not start";
            return nullptr;
        }
        return agent;
    }

    // Streaming of a screen painted in the first colour, once its first frame has come; null
    // (with the test failed) when any of it does not work.
    std::unique_ptr<client::AgentClient> streamPaintedScreen(AgentLog& log, std::uint32_t flags) {
        if (!stack_->paint(kFirstColour)) {
            ADD_FAILURE() << "the screen was not painted";
            return nullptr;
        }
        auto agent = stream(log, flags);
        if (agent == nullptr) return nullptr;
        if (log.waitForFrames(1, kFirstFrameWait)) return agent;
        // wlroots 0.15's portal may give a new cast no first frame of a screen that was copied
        // before and has not changed since (the check of the paint is such a copy): the screen
        // changes once more and settles on the first colour.
        if (!stack_->paint(kSecondColour) || !stack_->paint(kFirstColour) || !log.waitForFrames(1, kWait)) {
            ADD_FAILURE() << "no first frame";
            return nullptr;
        }
        std::this_thread::sleep_for(kSettle);
        return agent;
    }

    // What the parent hears of a stream with `flags` that can have no source: its one message, a
    // Status, once Stop has ended the agent with 0. Empty, with the test failed, otherwise.
    std::string onlyStatus(std::uint32_t flags, std::vector<client::EnvironmentChange> environment) {
        AgentLog log;
        auto agent = stream(log, flags, std::move(environment));
        if (agent == nullptr) return "";
        if (!log.waitUntil([](const auto& m) { return statusCount(m) > 0; }, kWait)) {
            ADD_FAILURE() << "no Status";
            return "";
        }
        // Long enough for a frame, were there a source.
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(agent->stop(10s).text(), "exit code 0");
        const AgentLog::Messages messages = log.messages();
        if (messages.size() != 1u) {
            ADD_FAILURE() << messages.size() << " messages, not a lone Status";
            return "";
        }
        return messages[0].text;
    }

    const CastConsent consent_;
    std::unique_ptr<WaylandSession> stack_;
    std::string error_;
};

class WaylandStreaming : public WaylandE2e, public ::testing::WithParamInterface<std::uint32_t> {};

// The pointer embedded (DrawCursor) or hidden, the stream shows the screen at the output's size:
// the colour painted before the start (the last frame before the second paint), then the one
// painted during the stream.
TEST_P(WaylandStreaming, SendsThePaintedScreenAtTheOutputsSize) {
    AgentLog log;
    auto agent = streamPaintedScreen(log, GetParam());
    ASSERT_NE(agent, nullptr);
    const std::size_t before = log.frameCount();
    ASSERT_TRUE(stack_->paint(kSecondColour));
    ASSERT_TRUE(log.waitForFrames(before + 1, kWait)) << "no frame of the new colour";
    // The new colour's frame, and what follows it while the painter settles, reach the parent.
    std::this_thread::sleep_for(1s);
    const client::StopReport stop = agent->stop(10s);
    EXPECT_EQ(stop.text(), "exit code 0");
    EXPECT_TRUE(log.failures().empty());
    EXPECT_EQ(statusCount(log.messages()), 0u);

    std::vector<std::uint8_t> bytes;
    const auto frames = log.frames();
    for (const client::EncodedFrame& frame : frames) {
        EXPECT_EQ(frame.preamble.width, kWidth);
        EXPECT_EQ(frame.preamble.height, kHeight);
        EXPECT_EQ(frame.preamble.flags & (FrameFlags::DuplicationSource | FrameFlags::GdiSource),
                  FrameFlags::DuplicationSource);
        bytes.insert(bytes.end(), frame.accessUnit.begin(), frame.accessUnit.end());
    }
    ScratchDirectory scratch;
    const std::string file = scratch.file("stream.h264");
    writeFile(file, bytes);
    const auto info = probe(file);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, kWidth);
    EXPECT_EQ(info->height, kHeight);
    EXPECT_EQ(info->frames, frames.size());
    EXPECT_EQ(decodeErrors(file), "");
    const auto pictures = decodeRgbFrames(file, kWidth, kHeight);
    ASSERT_EQ(pictures.size(), frames.size());
    const auto at = [](std::uint32_t x, std::uint32_t y) { return (std::size_t{y} * kWidth + x) * 3; };
    for (const auto point : {at(kWidth / 2, kHeight / 2), at(8, 8), at(kWidth - 8, kHeight - 8)}) {
        EXPECT_LE(colourDistance(pictures[before - 1], point, kFirstColour), 24);
        EXPECT_LE(colourDistance(pictures.back(), point, kSecondColour), 24);
    }
}

INSTANTIATE_TEST_SUITE_P(Pointer, WaylandStreaming,
                         ::testing::Values(StreamFlags::DrawCursor | StreamFlags::AllowGdiFallback, 0u),
                         [](const auto& info) { return info.param != 0 ? "Embedded" : "Hidden"; });

TEST_F(WaylandE2e, AStaticScreenSendsNothingAfterItsFirstFrame) {
    AgentLog log;
    auto agent = streamPaintedScreen(log, 0);
    ASSERT_NE(agent, nullptr);
    std::this_thread::sleep_for(1s);
    const std::size_t settled = log.frameCount();
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(log.frameCount(), settled) << "a screen that does not change sends no frame";
    EXPECT_EQ(agent->stop(10s).text(), "exit code 0");
    EXPECT_TRUE(log.failures().empty());
}

// A part of the desktop ends while frames flow: the capture has lost the screen, which the
// parent reads in a Status; the program neither crashes nor hangs, and Stop still ends it.
class WaylandPartEnds : public WaylandE2e, public ::testing::WithParamInterface<const char*> {};

TEST_P(WaylandPartEnds, IsAnAccessLossThatTheParentIsTold) {
    AgentLog log;
    auto agent = streamPaintedScreen(log, 0);
    ASSERT_NE(agent, nullptr);
    const std::optional<std::int64_t> pid = stack_->process(GetParam());
    ASSERT_TRUE(pid) << "no pid of " << GetParam();
    ASSERT_EQ(kill(static_cast<pid_t>(*pid), SIGKILL), 0);
    ASSERT_TRUE(log.waitUntil([](const auto& m) { return statusCount(m) > 0; }, kWait)) << "no Status";
    const client::StopReport stop = agent->stop(10s);
    EXPECT_EQ(stop.text(), "exit code 0");
    EXPECT_FALSE(stop.forced);
    EXPECT_TRUE(log.failures().empty());
    const AgentLog::Messages messages = log.messages();
    const auto status = std::find_if(messages.begin(), messages.end(),
                                     [](const LoggedMessage& m) { return m.type == MessageType::Status; });
    EXPECT_EQ(status->text, "DXGI_ACCESS_LOST");
}

INSTANTIATE_TEST_SUITE_P(Parts, WaylandPartEnds,
                         ::testing::Values("sway", "portal", "portal-wlr", "pipewire"), [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// A stack whose portal refuses every cast, as when the user declines or closes the dialog.
class WaylandRefusedE2e : public WaylandE2e {
  protected:
    WaylandRefusedE2e() : WaylandE2e(CastConsent::Refused) {}
};

// The stream has no source, and the parent reads why: GDI is not tried behind the user's
// refusal, whether or not it is allowed and an X display is there beside the session.
struct RefusedCase {
    const char* name;
    std::uint32_t flags;
    bool xDisplay;
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name;
}

class WaylandRefusedStreaming : public WaylandRefusedE2e,
                                public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(WaylandRefusedStreaming, IsAFailedOpenWithItsReason) {
    std::unique_ptr<testing::XvfbServer> x;
    std::vector<client::EnvironmentChange> environment = stack_->environment();
    if (GetParam().xDisplay) {
        if (!testing::XvfbServer::installed()) GTEST_SKIP() << "Xvfb is not installed";
        x = testing::XvfbServer::start();
        ASSERT_NE(x, nullptr);
        environment.push_back({"DISPLAY", x->display()});
    }
    EXPECT_EQ(onlyStatus(GetParam().flags, environment),
              "screen capture refused: the request to share the screen was declined or its dialog closed");
}

INSTANTIATE_TEST_SUITE_P(GdiFallback, WaylandRefusedStreaming,
                         ::testing::Values(RefusedCase{"Forbidden", 0, false},
                                           RefusedCase{"Allowed", StreamFlags::AllowGdiFallback, false},
                                           RefusedCase{"AllowedBesideAnXDisplay",
                                                       StreamFlags::AllowGdiFallback, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// With no portal to ask, GDI, allowed, is tried, but offers no screen on a Wayland session even
// with an X display beside it (as XWayland's, which would show only the X clients' windows on a
// black root): no frame of that, and the parent told why.
TEST_F(WaylandE2e, GdiFallbackStreamsNoXDisplayBesideTheSession) {
    if (!testing::XvfbServer::installed()) GTEST_SKIP() << "Xvfb is not installed";
    const std::unique_ptr<testing::XvfbServer> x = testing::XvfbServer::start();
    ASSERT_NE(x, nullptr);
    std::vector<client::EnvironmentChange> environment = stack_->environment();
    environment.push_back({"DISPLAY", x->display()});
    const std::optional<std::int64_t> portal = stack_->process("portal");
    ASSERT_TRUE(portal);
    ASSERT_EQ(kill(static_cast<pid_t>(*portal), SIGKILL), 0);
    for (int i = 0; i < 100 && !test::processEnded(*portal); ++i) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(test::processEnded(*portal));

    EXPECT_EQ(onlyStatus(StreamFlags::AllowGdiFallback, environment), "requested GDI monitor not found");
}

// The self-test's capture goes through the portal, and the start keeps the portal's restore
// token in the session's state directory for the next one. (Once a screen has been cast, this
// compositor sends a new cast nothing until the screen changes, and a change that comes while
// the last cast is ending may go to that cast: so one self-test per stack.)
TEST_F(WaylandE2e, SelfTestCapturesThroughThePortalAndKeepsTheRestoreToken) {
    ASSERT_TRUE(stack_->paint(kFirstColour));
    const client::ProgramResult run =
        client::runProgram({agentPath(), "--self-test"}, 120s, stack_->environment());
    ASSERT_TRUE(run.exit) << run.startError;
    EXPECT_EQ(client::describe(*run.exit), "exit code 0") << run.errors;
    EXPECT_EQ(run.output.rfind("SELFTEST OK pipeline=cpu-fallback encoder=mf-h264-software hardware=no "
                               "size=1280x720 h264_bytes=",
                               0),
              0u)
        << run.output;
    const std::vector<std::uint8_t> token =
        readFile(stack_->value("XDG_STATE_HOME").value_or("") + "/media-agent/portal-restore-token");
    EXPECT_GT(token.size(), 1u) << "no restore token kept";
}

// A portal that has not answered yet, as while its dialog waits for the user: its backend is
// stopped from before the agent asks until the test lets it go on.
class WaylandUnansweredE2e : public WaylandE2e {
  protected:
    static constexpr char kWaiting[] = "waiting for the user to allow screen capture";

    void SetUp() override {
        WaylandE2e::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        backend_ = stack_->process("portal-wlr");
        ASSERT_TRUE(backend_) << "no pid of the portal's backend";
        ASSERT_EQ(kill(static_cast<pid_t>(*backend_), SIGSTOP), 0);
    }
    void TearDown() override { answer(); }

    void answer() {
        if (backend_) kill(static_cast<pid_t>(*backend_), SIGCONT);
        backend_.reset();
    }

    static bool toldWaiting(const AgentLog::Messages& messages) {
        return std::any_of(messages.begin(), messages.end(), [](const LoggedMessage& m) {
            return m.type == MessageType::Status && m.text == kWaiting;
        });
    }

    // Streaming, once the parent has heard that the agent waits; null (with the test failed)
    // otherwise.
    std::unique_ptr<client::AgentClient> streamUntilToldWaiting(AgentLog& log) {
        auto agent = stream(log, 0);
        if (agent != nullptr && !log.waitUntil(toldWaiting, kWait)) {
            ADD_FAILURE() << "not told that the agent waits";
            return nullptr;
        }
        return agent;
    }

    std::optional<std::int64_t> backend_;
};

// The parent hears why nothing comes, and a Stop ends the agent at once, the portal still silent.
TEST_F(WaylandUnansweredE2e, StopEndsTheAgentWhileThePortalHasNotAnswered) {
    AgentLog log;
    auto agent = streamUntilToldWaiting(log);
    ASSERT_NE(agent, nullptr);
    std::this_thread::sleep_for(500ms);
    const client::StopReport stop = agent->stop(2s);
    EXPECT_EQ(stop.text(), "exit code 0");
    EXPECT_FALSE(stop.forced);
    EXPECT_TRUE(log.failures().empty());
    const AgentLog::Messages messages = log.messages();
    ASSERT_EQ(messages.size(), 1u) << "told once";
    EXPECT_EQ(messages[0].text, kWaiting);
}

// An answer that comes late starts the frames without another Configure.
TEST_F(WaylandUnansweredE2e, ALateAnswerStartsTheFrames) {
    AgentLog log;
    auto agent = streamUntilToldWaiting(log);
    ASSERT_NE(agent, nullptr);
    std::this_thread::sleep_for(1s);
    answer();
    auto painter = test::WaylandPainter::start(*stack_, test::PainterMotion::Moving, error_);
    ASSERT_NE(painter, nullptr) << error_;
    ASSERT_TRUE(log.waitForFrames(10, kWait)) << "no frames after the answer";
    EXPECT_EQ(agent->stop(10s).text(), "exit code 0");
    EXPECT_TRUE(log.failures().empty());
    EXPECT_EQ(statusCount(log.messages()), 1u);
}

// The benchmark opens its duplication through the portal and takes its first frame there, as on
// X11; it then needs a hardware encoder that takes textures, which a machine without one lacks.
TEST_F(WaylandE2e, BenchmarkCapturesThroughThePortal) {
    auto painter = test::WaylandPainter::start(*stack_, test::PainterMotion::Moving, error_);
    ASSERT_NE(painter, nullptr) << error_;
    const client::ProgramResult run =
        client::runProgram({agentPath(), "--benchmark"}, 120s, stack_->environment());
    ASSERT_TRUE(run.exit) << run.startError;
    if (client::describe(*run.exit) == "exit code 34") {
        EXPECT_EQ(run.errors, "BENCH FAIL gpu-encoder: \n");
        return;
    }
    EXPECT_EQ(client::describe(*run.exit), "exit code 0") << run.errors;
    EXPECT_EQ(run.output.rfind("BENCH OK pipeline=dxgi-gpu-low-copy ", 0), 0u) << run.output;
    EXPECT_NE(run.output.find(" size=1280x720 "), std::string::npos) << run.output;
}

TEST_F(WaylandE2e, AMonitorThePortalDidNotGiveIsNotFound) {
    AgentLog log;
    auto agent = launchAgent(log);
    ASSERT_NE(agent, nullptr);
    StreamConfig config = streamConfig(0);
    config.monitor = 2;
    ASSERT_TRUE(agent->configure(config));
    ASSERT_TRUE(agent->start());
    ASSERT_TRUE(log.waitUntil([](const auto& m) { return statusCount(m) > 0; }, kWait)) << "no Status";
    EXPECT_EQ(agent->stop(10s).text(), "exit code 0");
    const AgentLog::Messages messages = log.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "requested monitor not found");
}

}  // namespace
}  // namespace agent::e2e
