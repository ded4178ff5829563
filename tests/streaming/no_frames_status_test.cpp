// Why no frames come, as the parent hears it: when no source opens, none is left, or the
// source's captures keep failing, a Status with the reason right after the Start or Configure
// that caused it, its value the frames sent so far; once per reason, so that a parent is not
// flooded, and again after frames flowed in between. Both engines tell the same.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "iteration_fixture.h"
#include "mode_run.h"

namespace agent::test {
namespace {

using namespace std::chrono_literals;
namespace pf = agent::platform;

constexpr std::uint32_t kGdi = StreamFlags::AllowGdiFallback;
constexpr std::uint32_t kGpu = StreamFlags::UseGpuPipeline;

constexpr char kNoFactory[] = "CreateDXGIFactory1 failed";
constexpr char kNoMonitor[] = "requested monitor not found";
constexpr char kNoGdiMonitor[] = "requested GDI monitor not found";
constexpr char kCaptureFails[] = "AcquireNextFrame failed";
constexpr char kRefused[] =
    "screen capture refused: the request to share the screen was declined or its dialog closed";
constexpr char kAwaitingConsent[] = "waiting for the user to allow screen capture";

StreamConfig streamConfig(std::uint32_t monitor, std::uint32_t flags = 0) {
    return {monitor, 30, 1920, 4000, 1000, flags};
}

enum class Engine { InTurn, Threaded };

// What the parent does: control messages, then some iterations of the loop.
struct Step {
    Bytes control;
    int iterations = 1;
};

// A Status as the parent reads it.
struct Told {
    std::string text;
    std::uint64_t framesSent = 0;  // the Status's value
    bool operator==(const Told&) const = default;
};

void PrintTo(const Told& told, std::ostream* os) {
    *os << '"' << told.text << "\" after " << told.framesSent;
}

struct NoFramesCase {
    std::string name;
    std::function<void(StreamingRig&)> setup;  // what the platform does, scripted in order
    std::vector<Step> steps;
    std::vector<Told> told;  // every Status, in order
    std::size_t frames = 0;  // EncodedFrame messages
};

void PrintTo(const NoFramesCase& c, std::ostream* os) {
    *os << c.name;
}

class TellingWhy : public StreamingIterations {
  protected:
    void runOn(Engine engine) {
        if (engine == Engine::Threaded) {
            ASSERT_TRUE(state->stages.runOnOwnThread(rig.runtime));
        }
    }

    // Every Status among `messages`.
    static std::vector<Told> toldIn(const std::vector<ReceivedMessage>& messages) {
        std::vector<Told> told;
        for (const ReceivedMessage& status : ofType(messages, MessageType::Status))
            told.push_back({status.text(), status.value});
        return told;
    }
};

class NoFrames : public TellingWhy, public testing::WithParamInterface<std::tuple<Engine, NoFramesCase>> {};

TEST_P(NoFrames, TheParentIsToldWhyOncePerReason) {
    const auto& [engine, c] = GetParam();
    runOn(engine);
    c.setup(rig);
    std::vector<ReceivedMessage> all;
    for (const Step& step : c.steps) {
        send(step.control);
        const auto some = iterate(step.iterations);
        all.insert(all.end(), some.begin(), some.end());
    }
    EXPECT_EQ(toldIn(all), c.told);
    EXPECT_EQ(ofType(all, MessageType::EncodedFrame).size(), c.frames);
}

void noScript(StreamingRig&) {}

void noFactory(StreamingRig& rig) {
    rig.graphics.factoryResult = pf::kFail;
}

// As Wine's DXGI does.
void duplicationRefused(StreamingRig& rig) {
    rig.graphics.output(0).output1->duplicateResult = pf::kNotImpl;
}

void failures(StreamingRig& rig, int count) {
    for (int i = 0; i < count; ++i) rig.graphics.duplication().queue(pf::kFail);
}

std::function<void(StreamingRig&)> images(int count) {
    return [count](StreamingRig& rig) { rig.queueDesktop(count, 64, 48); };
}

const Bytes kStart = message(MessageType::Start);
const Bytes kPause = message(MessageType::Pause);

Bytes startWith(std::uint32_t monitor, std::uint32_t flags = 0) {
    return configureAndStart(streamConfig(monitor, flags));
}

Bytes reconfigure(std::uint32_t monitor, std::uint32_t flags = 0) {
    return configureMessage(streamConfig(monitor, flags));
}

const NoFramesCase kCases[] = {
    {"NoSourceOpens", noFactory, {{startWith(1), 4}}, {{kNoFactory, 0}}},
    {"NoSourceOpensAtAStartWithoutConfigure", noFactory, {{kStart, 4}}, {{kNoFactory, 0}}},
    {"MonitorMissing", noScript, {{startWith(5), 4}}, {{kNoMonitor, 0}}},
    {"MonitorMissingForGdiToo", noScript, {{startWith(5, kGdi), 4}}, {{kNoGdiMonitor, 0}}},
    {"DuplicationRefusedWithoutGdiFallback",
     duplicationRefused,
     {{startWith(1), 4}},
     {{"DuplicateOutput failed", 0}}},
    {"DuplicationRefusedWithGdiFallbackStreams", duplicationRefused, {{startWith(1, kGdi), 3}}, {}, 3},
    {"CapturesKeepFailing",
     [](StreamingRig& rig) { failures(rig, 6); },
     {{startWith(1), 6}},
     {{kCaptureFails, 0}}},
    {"CapturesKeepFailingOnTheGpuPipeline",
     [](StreamingRig& rig) {
         rig.addHardwareEncoder(u"Vendor H264");
         failures(rig, 6);
     },
     {{startWith(1, kGpu), 6}},
     {{kCaptureFails, 0}}},
    {"TwoFailuresInARowAreNotTold",
     [](StreamingRig& rig) {
         failures(rig, 2);
         rig.queueDesktop(1, 64, 48);
         failures(rig, 2);
     },
     {{startWith(1), 5}},
     {},
     1},
    // A slow encoder still holds the second picture when the third failure is met.
    {"CapturesFailAfterFrames",
     [](StreamingRig& rig) {
         rig.software->realDelay = 20ms;
         rig.queueDesktop(2, 64, 48);
         failures(rig, 4);
     },
     {{startWith(1), 6}},
     {{kCaptureFails, 2}},
     2},
    {"CapturesFailAgainAfterAFrame",
     [](StreamingRig& rig) {
         failures(rig, 3);
         rig.queueDesktop(1, 64, 48);
         failures(rig, 3);
     },
     {{startWith(1), 7}},
     {{kCaptureFails, 0}, {kCaptureFails, 1}},
     1},
    {"DuplicationLostWithoutGdiFallback",
     [](StreamingRig& rig) {
         rig.queueDesktop(1, 64, 48);
         rig.graphics.duplication().queue(pf::kDxgiAccessLost);
     },
     {{startWith(1), 4}},
     {{"DXGI_ACCESS_LOST", 1}},
     1},
    // The desktop's owner declined: GDI could open, but is not tried behind that answer.
    {"CaptureRefusedByTheOwnerEvenWithGdiFallback",
     [](StreamingRig& rig) { rig.graphics.factory->adapters[0]->enumFailure = pf::kAccessDenied; },
     {{startWith(1, kGdi), 4}},
     {{kRefused, 0}}},
    // Asked again on every iteration (1 ms apart) until the answer comes, GDI not tried
    // meanwhile; told once, when it has been awaited for half a second.
    {"ConsentAwaitedUntilGiven",
     [](StreamingRig& rig) {
         rig.graphics.factory->adapters[0]->pendingEnumerations = 600;
         rig.queueDesktop(2, 64, 48);
     },
     {{startWith(1, kGdi), 603}},
     {{kAwaitingConsent, 0}},
     2},
    // A platform that takes its time to restore a session without asking is not taken for one
    // that waits for the user.
    {"ConsentAnsweredSoonIsNotTold",
     [](StreamingRig& rig) {
         rig.graphics.factory->adapters[0]->pendingEnumerations = 400;
         rig.queueDesktop(2, 64, 48);
     },
     {{startWith(1, kGdi), 403}},
     {},
     2},
    {"SameReasonAfterAnotherConfigureIsNotRepeated",
     noScript,
     {{startWith(5), 2}, {reconfigure(5), 2}},
     {{kNoMonitor, 0}}},
    {"NewReasonIsTold",
     noScript,
     {{startWith(5), 2}, {reconfigure(5, kGdi), 2}},
     {{kNoMonitor, 0}, {kNoGdiMonitor, 0}}},
    {"TheReasonAgainAfterFramesFlowed",
     images(2),
     {{startWith(5), 2}, {reconfigure(1), 2}, {reconfigure(5), 2}},
     {{kNoMonitor, 0}, {kNoMonitor, 2}},
     2},
    {"PauseAndStartDoNotRepeatIt",
     noScript,
     {{startWith(5), 2}, {kPause, 2}, {kStart, 2}},
     {{kNoMonitor, 0}}},
};

INSTANTIATE_TEST_SUITE_P(Table, NoFrames,
                         testing::Combine(testing::Values(Engine::InTurn, Engine::Threaded),
                                          testing::ValuesIn(kCases)),
                         [](const auto& info) {
                             return std::get<1>(info.param).name +
                                    (std::get<0>(info.param) == Engine::InTurn ? "InTurn" : "Threaded");
                         });

class OtherStatusInBetween : public TellingWhy, public testing::WithParamInterface<Engine> {};

// The memory encoder's Status comes with every failed opening; a reason told before it is told
// again after it, since the parent's last word is the encoder's by then.
TEST_P(OtherStatusInBetween, TheReasonIsToldAgain) {
    runOn(GetParam());
    rig.queueDesktop(1, 64, 48);
    configure(streamConfig(5));
    auto messages = iterate(2);
    rig.media.transforms[pf::TransformClass::H264Encoder] = nullptr;
    send(reconfigure(1));
    const auto encoder = iterate();
    send(reconfigure(5));
    const auto again = iterate(2);
    messages.insert(messages.end(), encoder.begin(), encoder.end());
    messages.insert(messages.end(), again.begin(), again.end());
    EXPECT_EQ(
        toldIn(messages),
        (std::vector<Told>{{kNoMonitor, 0}, {"Microsoft H264 encoder unavailable", 0}, {kNoMonitor, 0}}));
}

INSTANTIATE_TEST_SUITE_P(Engines, OtherStatusInBetween, testing::Values(Engine::InTurn, Engine::Threaded));

// The whole mode, with its reader thread and the loop turning as fast as its clock lets it: the
// parent reads the Status after Hello, and that once however long nothing can be captured.
TEST(NoFramesRun, TheParentHearsWhyOnceAfterHello) {
    StreamingRig rig;
    ModeRun run{rig.platform, rig.clock};
    run.start();
    run.send(configureAndStart(streamConfig(5)));
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (run.messages().size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(200ms);  // hundreds of iterations of the loop
    EXPECT_EQ(run.stop(), 0);

    const auto messages = run.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].type, static_cast<std::uint16_t>(MessageType::Hello));
    EXPECT_EQ(messages[1].type, static_cast<std::uint16_t>(MessageType::Status));
    EXPECT_EQ(messages[1].value, 0u);
    EXPECT_EQ(messages[1].text(), kNoMonitor);
}

}  // namespace
}  // namespace agent::test
