// The screen changes size while an agent streams it. The duplication reports the loss of its
// output; with AllowGdiFallback the mode moves to GDI capture at once and says why in the next
// Telemetry, without it no frames come until the parent configures again. After the next
// Configure the duplication is back, at the new size. Frame numbers run on throughout.
#include <chrono>
#include <thread>

#include "fault/fault_fixture.h"

namespace agent::fault {
namespace {

using namespace std::chrono_literals;

struct ResizeCase {
    const char* name;
    std::uint32_t flags;
    bool framesFromGdi;  // between the resize and the next Configure
};

class ScreenResize : public FaultTest, public ::testing::WithParamInterface<ResizeCase> {
  protected:
    // The index of the first frame after `from` that satisfies `wanted`, once one has arrived.
    static std::optional<std::size_t> firstFrame(const std::vector<test::ReceivedMessage>& messages,
                                                 std::size_t from, bool (*wanted)(const FrameRecord&)) {
        std::size_t seen = 0;
        for (const test::ReceivedMessage& message : messages) {
            if (message.type != kEncodedFrameType) continue;
            if (seen++ >= from && wanted(frameRecord(message))) return seen - 1;
        }
        return std::nullopt;
    }
};

bool fromGdiAtNewSize(const FrameRecord& frame) {
    return (frame.flags & FrameFlag::kGdiSource) != 0 && frame.width == 800 && frame.height == 600;
}

bool fromDuplicationAtNewSize(const FrameRecord& frame) {
    return (frame.flags & FrameFlag::kDuplicationSource) != 0 && frame.width == 800 && frame.height == 600;
}

bool lossReported(const std::vector<test::ReceivedMessage>& messages) {
    for (const test::ReceivedMessage& message : messages)
        if (message.type == kTelemetryType && (telemetryFlags(message) & FrameFlag::kGdiSource) != 0)
            return telemetryStatus(message) == "DXGI_ACCESS_LOST";
    return false;
}

TEST_P(ScreenResize, DuplicationIsLostThenBackAtTheNewSizeAfterTheNextConfigure) {
    const ResizeCase& c = GetParam();
    startScreen("1024x768x24");
    RunningAgent agent;
    const StreamConfig config{.fps = 30, .flags = c.flags};
    ASSERT_TRUE(agent.send(test::concat({configure(config), start()})));
    ASSERT_TRUE(framesArrive(agent, 5));
    const std::size_t beforeResize = agent.frames();
    {
        const auto messages = agent.messages();
        for (const FrameRecord& frame : framesOf(messages)) {
            EXPECT_EQ(frame.width, 1024u);
            EXPECT_EQ(frame.pipeline, "dxgi-native-cpu-fallback");
        }
    }

    ASSERT_TRUE(screen_->resize(800, 600));
    if (c.framesFromGdi) {
        EXPECT_TRUE(agent.waitFor(
            [&](const auto& messages) {
                return firstFrame(messages, beforeResize, fromGdiAtNewSize).has_value();
            },
            kWait))
            << "no GDI frames at 800x600 after the resize";
        EXPECT_TRUE(agent.waitFor(lossReported, kWait)) << "no Telemetry from GDI telling DXGI_ACCESS_LOST";
    } else {
        // Frames already on their way may still come; then nothing until a Configure.
        std::this_thread::sleep_for(1s);
        const std::size_t stalled = agent.frames();
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(agent.frames(), stalled) << "frames without a source";
    }

    const std::size_t beforeConfigure = agent.frames();
    ASSERT_TRUE(agent.send(configure(config)));
    EXPECT_TRUE(agent.waitFor(
        [&](const auto& messages) {
            return firstFrame(messages, beforeConfigure, fromDuplicationAtNewSize).has_value();
        },
        kWait))
        << "no duplication frames at 800x600 after the Configure";

    ASSERT_TRUE(agent.send(stop()));
    expectCleanEnd(agent);
    const auto messages = agent.messages();
    expectWholeStream(messages);
    if (const auto gdi = firstFrame(messages, 0, fromGdiAtNewSize); gdi && c.framesFromGdi) {
        EXPECT_EQ(framesOf(messages)[*gdi].pipeline, "gdi-native");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ScreenResize,
                         ::testing::Values(ResizeCase{"GdiFallbackAllowed", StreamFlags::AllowGdiFallback,
                                                      true},
                                           ResizeCase{"DuplicationOnly", 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace agent::fault
