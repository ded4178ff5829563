// The captured monitor changes while an agent streams it: the screen is resized (RandR tells of
// it at once), or a client gives the monitor another rectangle (the server tells nobody). Either
// way the duplication reports the loss of its output; with AllowGdiFallback the mode moves to
// GDI capture of the monitor as it is now and says why in the next Telemetry, without it no
// frames come until the parent configures again. After the next Configure the duplication is
// back, at the new size. Frame numbers run on throughout.
#include <chrono>
#include <thread>

#include "fault/fault_fixture.h"

namespace agent::fault {
namespace {

using namespace std::chrono_literals;

enum class Change {
    kResizeScreen,     // the screen's output gets a new mode
    kRedefineMonitor,  // the RandR monitor "left" is given a new rectangle
};

struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct ChangeCase {
    const char* name;
    Change change;
    std::uint32_t flags;
    bool framesFromGdi;  // between the change and the next Configure
};

constexpr const char* kMonitorName = "left";

// The streamed monitor before and after the change.
Size sizeBefore(Change change) {
    return change == Change::kResizeScreen ? Size{1024, 768} : Size{512, 768};
}

Size sizeAfter(Change change) {
    return change == Change::kResizeScreen ? Size{800, 600} : Size{640, 480};
}

// The index of the first frame after `from` that satisfies `wanted`, once one has arrived.
template <typename Wanted>
std::optional<std::size_t> firstFrame(const std::vector<test::ReceivedMessage>& messages, std::size_t from,
                                      Wanted wanted) {
    std::size_t seen = 0;
    for (const test::ReceivedMessage& message : messages) {
        if (message.type != kEncodedFrameType) continue;
        if (seen++ >= from && wanted(frameRecord(message))) return seen - 1;
    }
    return std::nullopt;
}

auto fromSourceAt(std::uint32_t source, Size size) {
    return [=](const FrameRecord& frame) {
        return (frame.flags & source) != 0 && frame.width == size.width && frame.height == size.height;
    };
}

// True once a whole second has passed without a new frame, within the wait.
bool framesStop(RunningAgent& agent) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::size_t frames = agent.frames();
        std::this_thread::sleep_for(1s);
        if (agent.frames() == frames) return true;
    }
    return false;
}

bool lossReported(const std::vector<test::ReceivedMessage>& messages) {
    for (const test::ReceivedMessage& message : messages)
        if (message.type == kTelemetryType && (telemetryFlags(message) & FrameFlag::kGdiSource) != 0)
            return telemetryStatus(message) == "DXGI_ACCESS_LOST";
    return false;
}

class MonitorChange : public FaultTest, public ::testing::WithParamInterface<ChangeCase> {
  protected:
    // Starts the screen with the monitor that the agent streams as its first one.
    void startMonitor(Change change) {
        startScreen("1024x768x24");
        if (IsSkipped() || HasFatalFailure()) return;
        if (change == Change::kRedefineMonitor) {
            // A monitor that a client defines is listed before the outputs' own.
            const Size size = sizeBefore(change);
            ASSERT_TRUE(screen_->setMonitor(kMonitorName, {0, 0, static_cast<std::uint16_t>(size.width),
                                                           static_cast<std::uint16_t>(size.height)}));
        }
    }

    bool changeMonitor(Change change) {
        const Size size = sizeAfter(change);
        const auto width = static_cast<std::uint16_t>(size.width);
        const auto height = static_cast<std::uint16_t>(size.height);
        if (change == Change::kResizeScreen) return screen_->resize(width, height);
        return screen_->setMonitor(kMonitorName, {0, 0, width, height});
    }
};

TEST_P(MonitorChange, DuplicationIsLostThenBackAtTheNewSizeAfterTheNextConfigure) {
    const ChangeCase& c = GetParam();
    startMonitor(c.change);
    if (HasFatalFailure() || IsSkipped()) return;
    const Size before = sizeBefore(c.change);
    const Size after = sizeAfter(c.change);
    RunningAgent agent;
    const StreamConfig config{.fps = 30, .flags = c.flags};
    ASSERT_TRUE(agent.send(test::concat({configure(config), start()})));
    ASSERT_TRUE(framesArrive(agent, 5));
    const std::size_t beforeChange = agent.frames();
    {
        const auto messages = agent.messages();
        for (const FrameRecord& frame : framesOf(messages)) {
            EXPECT_EQ(frame.width, before.width);
            EXPECT_EQ(frame.height, before.height);
            EXPECT_EQ(frame.pipeline, "dxgi-native-cpu-fallback");
        }
    }

    ASSERT_TRUE(changeMonitor(c.change));
    if (c.framesFromGdi) {
        EXPECT_TRUE(agent.waitFor(
            [&](const auto& messages) {
                return firstFrame(messages, beforeChange, fromSourceAt(FrameFlag::kGdiSource, after))
                    .has_value();
            },
            kWait))
            << "no GDI frames at " << after.width << "x" << after.height << " after the change";
        EXPECT_TRUE(agent.waitFor(lossReported, kWait)) << "no Telemetry from GDI telling DXGI_ACCESS_LOST";
    } else {
        // The loss may take a second to be seen, and frames already on their way still come;
        // then nothing until a Configure.
        EXPECT_TRUE(framesStop(agent)) << "frames without a source";
    }

    const std::size_t beforeConfigure = agent.frames();
    ASSERT_TRUE(agent.send(configure(config)));
    EXPECT_TRUE(agent.waitFor(
        [&](const auto& messages) {
            return firstFrame(messages, beforeConfigure, fromSourceAt(FrameFlag::kDuplicationSource, after))
                .has_value();
        },
        kWait))
        << "no duplication frames at " << after.width << "x" << after.height << " after the Configure";

    ASSERT_TRUE(agent.send(stop()));
    expectCleanEnd(agent);
    const auto messages = agent.messages();
    expectWholeStream(messages);
    if (const auto gdi = firstFrame(messages, 0, fromSourceAt(FrameFlag::kGdiSource, after));
        gdi && c.framesFromGdi) {
        EXPECT_EQ(framesOf(messages)[*gdi].pipeline, "gdi-native");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MonitorChange,
    ::testing::Values(ChangeCase{"ResizedScreenGdiFallbackAllowed", Change::kResizeScreen,
                                 StreamFlags::AllowGdiFallback, true},
                      ChangeCase{"ResizedScreenDuplicationOnly", Change::kResizeScreen, 0, false},
                      ChangeCase{"RedefinedMonitorGdiFallbackAllowed", Change::kRedefineMonitor,
                                 StreamFlags::AllowGdiFallback, true},
                      ChangeCase{"RedefinedMonitorDuplicationOnly", Change::kRedefineMonitor, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace agent::fault
