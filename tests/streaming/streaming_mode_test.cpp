// Streaming mode as the parent sees it: the whole mode in-process over pipes, on the platform
// doubles, with the test writing control messages and reading what comes back.
#include "streaming/streaming_mode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "iteration_fixture.h"
#include "mode_run.h"
#include "platform/usable_cores.h"
#include "streaming_rig.h"
#include "support/test_messages.h"

namespace agent::test {
namespace {

using namespace std::chrono_literals;
using Answer = StreamEncoderTransform::Answer;
namespace pf = agent::platform;

// The mode's thread enters COM and starts Media Foundation; the encode stage's thread, where the
// process may use a second core, enters COM for its own life inside that.
std::vector<std::string> startedAndStopped() {
    if (platform::usableCores() == 1)
        return {"coInitializeEx(0x0)", "mfStartup(0x20070, 0x1)", "mfShutdown", "coUninitialize"};
    return {"coInitializeEx(0x0)", "mfStartup(0x20070, 0x1)", "coInitializeEx(0x0)", "coUninitialize",
            "mfShutdown",          "coUninitialize"};
}

bool isKeyFrame(const ReceivedMessage& frame) {
    return (preambleOf(frame).flags & FrameFlags::KeyFrame) != 0;
}

std::size_t keyFrames(const std::vector<ReceivedMessage>& frames) {
    return static_cast<std::size_t>(std::count_if(frames.begin(), frames.end(), isKeyFrame));
}

std::vector<std::size_t> forcedInputs(const StreamEncoderTransform& transform) {
    std::vector<std::size_t> forced;
    for (std::size_t i = 0; i < transform.received.size(); ++i)
        if (transform.received[i].forced) forced.push_back(i);
    return forced;
}

class StreamingRun : public testing::Test {
  protected:
    // Desktop duplication unavailable, GDI allowed: frames keep coming until the parent stops.
    void useGdiOnly() { rig.graphics.factoryResult = pf::kFail; }

    StreamingRig rig;
    ModeRun run{rig.platform, rig.clock};
};

// ---- start and end ----

TEST_F(StreamingRun, SendsHelloBeforeReadingAnyInput) {
    run.start();
    ASSERT_TRUE(run.waitFor([this](const auto&) { return !run.messages().empty(); }));
    EXPECT_EQ(run.messages()[0].type, static_cast<std::uint16_t>(MessageType::Hello));
    EXPECT_EQ(run.stop(), 0);
    EXPECT_EQ(rig.runtime.calls, startedAndStopped());
}

TEST_F(StreamingRun, StopBeforeStartOpensNothingAndSendsOnlyHello) {
    run.start();
    EXPECT_EQ(run.stop(), 0);
    const auto messages = run.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, static_cast<std::uint16_t>(MessageType::Hello));
    EXPECT_TRUE(rig.graphics.deviceCalls.empty());
    EXPECT_EQ(rig.desktop.enumerations, 0);
}

struct EndCase {
    std::string name;
    Bytes input;
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class StreamingEnd : public StreamingRun, public testing::WithParamInterface<EndCase> {};

// The end of input and a malformed header end the mode as Stop does, without a reply.
TEST_P(StreamingEnd, EndsWithZeroAndNothingButHello) {
    run.start();
    ASSERT_TRUE(run.send(GetParam().input));
    run.closeInput();
    EXPECT_EQ(run.wait(), 0);
    const auto messages = run.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, static_cast<std::uint16_t>(MessageType::Hello));
}

INSTANTIATE_TEST_SUITE_P(Table, StreamingEnd,
                         testing::Values(EndCase{"ClosedInput", {}},
                                         EndCase{"WrongMagic", headerBytes({.magic = "RAVK", .type = 9})}),
                         [](const auto& info) { return info.param.name; });

struct StartupCase {
    pf::HResult com;
    pf::HResult mf;
    std::vector<std::string> calls;
};

class StreamingStartup : public testing::TestWithParam<StartupCase> {};

// One Status with value 0 and no Hello; only what started is shut down. kFalse from COM
// counts as started.
TEST_P(StreamingStartup, FailureSendsOneStatusAndReturnsTwo) {
    StreamingRig rig;
    rig.runtime.coInitializeResult = GetParam().com;
    rig.runtime.mfStartupResult = GetParam().mf;
    const Bytes start = message(MessageType::Start);
    std::istringstream in(std::string(start.begin(), start.end()));
    std::ostringstream out;

    EXPECT_EQ(runStreaming(rig.platform, in, out), 2);
    EXPECT_EQ(in.tellg(), 0);  // no reader was started

    const std::string written = out.str();
    const auto received = splitMessages(Bytes(written.begin(), written.end()));
    ASSERT_EQ(received.messages.size(), 1u);
    EXPECT_EQ(received.trailingBytes, 0u);
    EXPECT_EQ(received.messages[0].type, 8);
    EXPECT_EQ(received.messages[0].value, 0u);
    EXPECT_EQ(received.messages[0].text(), "COM/Media Foundation startup failed");
    EXPECT_EQ(rig.runtime.calls, GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StreamingStartup,
    testing::Values(
        StartupCase{
            pf::kRpcChangedMode, pf::kOk, {"coInitializeEx(0x0)", "mfStartup(0x20070, 0x1)", "mfShutdown"}},
        StartupCase{pf::kOk, pf::kFail, {"coInitializeEx(0x0)", "mfStartup(0x20070, 0x1)", "coUninitialize"}},
        StartupCase{pf::kFalse,
                    pf::kClassNotRegistered,
                    {"coInitializeEx(0x0)", "mfStartup(0x20070, 0x1)", "coUninitialize"}},
        StartupCase{pf::kFail, pf::kFail, {"coInitializeEx(0x0)", "mfStartup(0x20070, 0x1)"}}));

// The converter lets go of its objects on the capture device before the duplication source
// does, and Media Foundation is shut down only once every pipeline object is gone.
TEST_F(StreamingRun, StopReleasesTheConverterBeforeTheSourceAndMediaFoundationLast) {
    const auto log = std::make_shared<std::vector<std::string>>();
    rig.runtime.log = log;
    rig.graphics.device->log = log;
    rig.videoDevice->log = log;
    rig.queueDesktop(3, 64, 48);
    rig.addHardwareEncoder(u"Vendor H264");
    run.start();
    run.send(configureAndStart({1, 30, 1920, 4000, 1000, StreamFlags::UseGpuPipeline}));
    ASSERT_TRUE(run.waitForFrames(3));
    EXPECT_EQ(run.stop(), 0);
    const auto frames = run.frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(preambleOf(frames[0]).pipeline, "dxgi-gpu-low-copy");

    // The views of each conversion go with the frame; what is left goes at the stop.
    std::vector<std::string> atStop;
    std::copy_if(log->begin(), log->end(), std::back_inserter(atStop),
                 [](const std::string& name) { return name.find("view") == std::string::npos; });
    EXPECT_EQ(atStop, (std::vector<std::string>{"processor", "enumerator", "texture 0", "mfShutdown"}));
}

// ---- frames ----

TEST_F(StreamingRun, FramesCountFromOneWithTimestampsFromTheCountAndAKeyFrameFirst) {
    rig.queueDesktop(31, 64, 48);
    run.start();
    run.send(configureAndStart({1, 30, 1920, 4000, 1000, 0}));
    ASSERT_TRUE(run.waitForFrames(31));
    EXPECT_EQ(run.stop(), 0);

    const auto messages = run.messages();
    const auto frames = ofType(messages, MessageType::EncodedFrame);
    ASSERT_EQ(frames.size(), 31u);
    const FramePreamble first = preambleOf(frames[0]);
    EXPECT_EQ(frames[0].value, 1u);
    EXPECT_EQ(first.frameNumber, 1u);
    EXPECT_EQ(first.timestamp, 0u);
    EXPECT_EQ(first.flags, FrameFlags::KeyFrame | FrameFlags::DuplicationSource);
    EXPECT_EQ(first.width, 64u);
    EXPECT_EQ(first.height, 48u);
    EXPECT_EQ(first.encoderName, "mf-h264-software");
    EXPECT_EQ(first.pipeline, "dxgi-native-cpu-fallback");
    EXPECT_EQ(accessUnitOf(frames[0]), StreamEncoderTransform::unitFor(0, true));
    EXPECT_EQ(first.dataLength, accessUnitOf(frames[0]).size());
    EXPECT_EQ(preambleOf(frames[30]).timestamp, 10'000'000u);

    for (std::uint64_t n = 1; n <= frames.size(); ++n) {
        const FramePreamble preamble = preambleOf(frames[n - 1]);
        EXPECT_EQ(frames[n - 1].value, n);
        EXPECT_EQ(preamble.frameNumber, n);
        EXPECT_EQ(preamble.timestamp, (n - 1) * 10'000'000 / 30);
        EXPECT_EQ(rig.software->received[n - 1].time, static_cast<std::int64_t>(preamble.timestamp));
    }
    EXPECT_EQ(keyFrames(frames), 1u);
    // The stop releases the encoder without any message to it.
    EXPECT_EQ(countOf(rig.media.log.entries, "software.endOfStream"), 0);
}

// The first two pictures stay inside the encoder: counted as dropped, and the third is frame 1.
TEST_F(StreamingRun, TelemetryFollowsEvery30thFrameWithTheCounters) {
    rig.queueDesktop(92, 64, 48);
    rig.software->script = {Answer::Nothing, Answer::Nothing};
    run.start();
    run.send(configureAndStart({1, 30, 1920, 4000, 1000, 0}));
    ASSERT_TRUE(run.waitForFrames(90));
    EXPECT_EQ(run.stop(), 0);

    const auto messages = run.messages();
    const auto frames = ofType(messages, MessageType::EncodedFrame);
    ASSERT_EQ(frames.size(), 90u);
    EXPECT_EQ(accessUnitOf(frames[0]), StreamEncoderTransform::unitFor(2, false));
    EXPECT_EQ(preambleOf(frames[0]).frameNumber, 1u);

    std::vector<std::uint64_t> after;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (messages[i].type != static_cast<std::uint16_t>(MessageType::Telemetry)) continue;
        ASSERT_GT(i, 0u);
        const ReceivedMessage& frame = messages[i - 1];
        ASSERT_EQ(frame.type, static_cast<std::uint16_t>(MessageType::EncodedFrame));
        after.push_back(frame.value);
        EXPECT_EQ(messages[i].value, frame.value);

        const FramePreamble preamble = preambleOf(frame);
        const TelemetryRecord record = telemetryOf(messages[i]);
        EXPECT_EQ(record.framesCaptured, frame.value + 2);
        EXPECT_EQ(record.framesSent, frame.value);
        EXPECT_EQ(record.framesDropped, 2u);
        EXPECT_EQ(record.width, 64u);
        EXPECT_EQ(record.height, 48u);
        EXPECT_EQ(record.flags, preamble.flags);
        EXPECT_EQ(record.captureFps, preamble.captureFps);
        EXPECT_EQ(record.sendFps, preamble.sendFps);
        EXPECT_EQ(record.captureMs, preamble.captureMs);
        EXPECT_EQ(record.encodeMs, preamble.encodeMs);
        EXPECT_EQ(record.encoderName, "mf-h264-software");
        EXPECT_EQ(record.pipeline, "dxgi-native-cpu-fallback");
        EXPECT_EQ(record.status, "");
    }
    EXPECT_EQ(after, (std::vector<std::uint64_t>{30, 60, 90}));
}

// ---- key frames ----

TEST_F(StreamingRun, RequestKeyFrameForcesExactlyOneEncode) {
    useGdiOnly();
    run.start();
    run.send(configureAndStart({1, 30, 1920, 4000, 1000, StreamFlags::AllowGdiFallback}));
    ASSERT_TRUE(run.waitForFrames(10));
    run.send(message(MessageType::RequestKeyFrame));
    ASSERT_TRUE(run.waitFor([](const auto& frames) { return keyFrames(frames) >= 2; }));
    const std::size_t seen = run.frames().size();
    ASSERT_TRUE(run.waitForFrames(seen + 10));
    EXPECT_EQ(run.stop(), 0);

    const auto forced = forcedInputs(*rig.software);
    ASSERT_EQ(forced.size(), 2u);
    EXPECT_EQ(forced[0], 0u);
    EXPECT_GE(forced[1], 10u);
    EXPECT_EQ(keyFrames(run.frames()), 2u);
}

TEST_F(StreamingRun, PauseStopsTheFramesAndStartAfterPauseForcesNoKeyFrame) {
    useGdiOnly();
    run.start();
    run.send(configureAndStart({1, 30, 1920, 4000, 1000, StreamFlags::AllowGdiFallback}));
    ASSERT_TRUE(run.waitForFrames(10));
    run.send(message(MessageType::Pause));
    std::this_thread::sleep_for(100ms);
    const std::size_t paused = run.frames().size();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(run.frames().size(), paused);
    run.send(message(MessageType::Start));
    ASSERT_TRUE(run.waitForFrames(paused + 10));
    EXPECT_EQ(run.stop(), 0);

    EXPECT_EQ(forcedInputs(*rig.software), std::vector<std::size_t>{0});
    EXPECT_EQ(countOf(rig.media.log.entries, "software.beginStreaming"), 1);
}

// Sources, converter and encoder are all made anew, and the stream starts again with a key frame.
TEST_F(StreamingRun, ConfigureIdenticalToTheCurrentOneReopensEverything) {
    useGdiOnly();
    const StreamConfig config{1, 30, 1920, 4000, 1000, StreamFlags::AllowGdiFallback};
    run.start();
    run.send(configureAndStart(config));
    ASSERT_TRUE(run.waitForFrames(10));
    run.send(configureMessage(config));
    ASSERT_TRUE(run.waitFor([](const auto& frames) { return keyFrames(frames) >= 2; }));
    EXPECT_EQ(run.stop(), 0);

    EXPECT_EQ(rig.desktop.enumerations, 2);
    EXPECT_EQ(countOf(rig.media.log.entries, "software.endOfStream"), 1);
    EXPECT_EQ(countOf(rig.media.log.entries, "software.beginStreaming"), 2);
    EXPECT_EQ(forcedInputs(*rig.software).size(), 2u);
}

// ---- fallbacks ----

TEST_F(StreamingRun, LostDuplicationContinuesFromGdiWhenAllowed) {
    rig.queueDesktop(5, 64, 48);
    rig.graphics.duplication().queue(pf::kDxgiAccessLost);
    run.start();
    run.send(configureAndStart({1, 30, 1920, 4000, 1000, StreamFlags::AllowGdiFallback}));
    ASSERT_TRUE(run.waitForFrames(30));
    EXPECT_EQ(run.stop(), 0);

    const auto messages = run.messages();
    const auto frames = ofType(messages, MessageType::EncodedFrame);
    for (std::size_t i = 0; i < 30; ++i) {
        const FramePreamble preamble = preambleOf(frames[i]);
        const bool fromDuplication = i < 5;
        EXPECT_EQ(preamble.flags & (FrameFlags::DuplicationSource | FrameFlags::GdiSource),
                  fromDuplication ? FrameFlags::DuplicationSource : FrameFlags::GdiSource)
            << i;
        EXPECT_EQ(preamble.pipeline, fromDuplication ? "dxgi-native-cpu-fallback" : "gdi-native") << i;
    }
    const auto telemetry = ofType(messages, MessageType::Telemetry);
    ASSERT_FALSE(telemetry.empty());
    EXPECT_EQ(telemetryOf(telemetry[0]).status, "DXGI_ACCESS_LOST");
    EXPECT_EQ(telemetryOf(telemetry[0]).flags & FrameFlags::GdiSource, FrameFlags::GdiSource);
}

// With a slow encoder the capture stage has the next picture ready while one is encoded, so
// the loss is met with a frame in flight; that frame still goes out as the duplication's.
TEST_F(StreamingRun, LostDuplicationWhileAFrameIsInFlightSendsItAsTheDuplications) {
    rig.software->realDelay = 3ms;
    rig.queueDesktop(5, 64, 48);
    rig.graphics.duplication().queue(pf::kDxgiAccessLost);
    run.start();
    run.send(configureAndStart({1, 30, 1920, 4000, 1000, StreamFlags::AllowGdiFallback}));
    ASSERT_TRUE(run.waitForFrames(12));
    EXPECT_EQ(run.stop(), 0);

    const auto frames = run.frames();
    for (std::size_t i = 0; i < 12; ++i) {
        const FramePreamble preamble = preambleOf(frames[i]);
        EXPECT_EQ(preamble.frameNumber, i + 1);
        EXPECT_EQ(preamble.flags & (FrameFlags::DuplicationSource | FrameFlags::GdiSource),
                  i < 5 ? FrameFlags::DuplicationSource : FrameFlags::GdiSource)
            << i;
    }
}

// The number an access unit of the test's encoder carries: the input it answered.
std::size_t inputOf(const ReceivedMessage& frame) {
    const Bytes unit = accessUnitOf(frame);
    return unit.size() < 7 ? SIZE_MAX : std::size_t{unit[5]} | std::size_t{unit[6]} << 8;
}

// A Configure that changes the picture size while a slow encoder holds a frame: every frame is
// encoded at the size its preamble gives, the old size ends with the first frame of the new one,
// which is a key frame, and every picture that reached the encoder comes out once, in order.
TEST_F(StreamingRun, ConfigureWhileAFrameIsInFlightKeepsEachFrameAtItsOwnSize) {
    rig.software->realDelay = 2ms;
    rig.queueDesktop(400, 640, 360);
    run.start();
    run.send(configureAndStart({1, 30, 1920, 4000, 1000, 0}));
    ASSERT_TRUE(run.waitForFrames(10));
    run.send(configureMessage({1, 30, 320, 4000, 1000, 0}));
    ASSERT_TRUE(run.waitFor([](const auto& frames) {
        return std::count_if(frames.begin(), frames.end(),
                             [](const auto& f) { return preambleOf(f).width == 320; }) >= 10;
    }));
    EXPECT_EQ(run.stop(), 0);

    const auto frames = run.frames();
    const auto& inputs = rig.software->received;
    bool resized = false;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const FramePreamble preamble = preambleOf(frames[i]);
        EXPECT_EQ(preamble.frameNumber, i + 1);
        const std::size_t input = inputOf(frames[i]);
        ASSERT_LT(input, inputs.size()) << i;
        EXPECT_EQ(input, i) << "each picture encoded once, in order";
        EXPECT_EQ(inputs[input].bytes, std::size_t{preamble.width} * preamble.height * 3 / 2) << i;
        if (preamble.width == 320 && !resized) {
            resized = true;
            EXPECT_TRUE(isKeyFrame(frames[i])) << i;
        }
        EXPECT_EQ(preamble.width, resized ? 320u : 640u) << i;
    }
    EXPECT_TRUE(resized);
}

TEST_F(StreamingRun, LostDuplicationWithoutGdiSendsNothingUntilTheNextConfigure) {
    const StreamConfig config{1, 30, 1920, 4000, 1000, 0};
    rig.queueDesktop(5, 64, 48);
    rig.graphics.duplication().queue(pf::kDxgiAccessLost);
    rig.queueDesktop(5, 64, 48);
    run.start();
    run.send(configureAndStart(config));
    ASSERT_TRUE(run.waitForFrames(5));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(run.frames().size(), 5u);
    run.send(configureMessage(config));
    ASSERT_TRUE(run.waitForFrames(10));
    EXPECT_EQ(run.stop(), 0);

    const auto frames = run.frames();
    ASSERT_EQ(frames.size(), 10u);
    EXPECT_TRUE(isKeyFrame(frames[5]));
    EXPECT_EQ(preambleOf(frames[5]).frameNumber, 6u);
    EXPECT_EQ(rig.graphics.deviceCalls.size(), 2u);
}

TEST_F(StreamingRun, GpuWantedWithoutAHardwareEncoderStreamsFromMemory) {
    rig.queueDesktop(31, 64, 48);
    run.start();
    run.send(configureAndStart({1, 30, 1920, 4000, 1000, StreamFlags::UseGpuPipeline}));
    ASSERT_TRUE(run.waitForFrames(30));
    EXPECT_EQ(run.stop(), 0);

    const auto messages = run.messages();
    const auto frames = ofType(messages, MessageType::EncodedFrame);
    ASSERT_EQ(frames.size(), 30u);
    EXPECT_EQ(preambleOf(frames[0]).pipeline, "dxgi-native-cpu-fallback");
    EXPECT_EQ(preambleOf(frames[0]).flags & FrameFlags::GpuPipeline, 0u);
    const auto telemetry = ofType(messages, MessageType::Telemetry);
    ASSERT_EQ(telemetry.size(), 1u);
    const TelemetryRecord record = telemetryOf(telemetry[0]);
    EXPECT_EQ(record.status, "gpu-encoder-init: ");
    EXPECT_EQ(record.framesCaptured, 31u);
    EXPECT_EQ(record.framesDropped, 1u);
}

// ---- pacing on the real clock ----

TEST(StreamingPacing, FramesPerSecondStayWithinTheConfiguredRate) {
    StreamingRig rig;
    rig.graphics.factoryResult = pf::kFail;  // GDI: a new image every time it is asked
    ModeRun run(rig.platform, pf::steadyClock());
    run.start();
    const auto started = std::chrono::steady_clock::now();
    run.send(configureAndStart({1, 10, 1920, 4000, 1000, StreamFlags::AllowGdiFallback}));
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(run.stop(), 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    const auto frames = run.frames();
    EXPECT_GE(frames.size(), 3u);
    EXPECT_LE(static_cast<double>(frames.size()), 10.0 * seconds + 1.0);
}

// ---- the loop's configuration step ----

using ConfigurationStep = StreamingIterations;

// A Configure before Start is kept for the first active iteration; nothing is opened meanwhile.
TEST_F(ConfigurationStep, PausedIterationTakesNoSnapshotAndSleeps5Ms) {
    send(configureMessage(kConfig));
    EXPECT_TRUE(iterate().empty());
    EXPECT_EQ(rig.clock.takeSleeps(), std::vector<std::chrono::milliseconds>{5ms});
    EXPECT_TRUE(rig.graphics.deviceCalls.empty());
}

// A reopen makes a new capture device and forces the next frame to be a key frame.
TEST_F(ConfigurationStep, ReopensOnFirstRunOnConfigureAndOnMonitorChange) {
    rig.queueDesktop(4, 64, 48);
    const auto next = [this] {
        const auto frames = ofType(iterateUntilSent(1), MessageType::EncodedFrame);
        return std::pair{rig.graphics.deviceCalls.size(), !frames.empty() && isKeyFrame(frames[0])};
    };
    send(MessageType::Start);  // the sources were never opened
    EXPECT_EQ(next(), std::pair(std::size_t{1}, true));
    EXPECT_EQ(next(), std::pair(std::size_t{1}, false));  // nothing changed

    send(configureMessage(StreamConfig{}));  // equal to the configuration in use
    EXPECT_EQ(next(), std::pair(std::size_t{2}, true));

    StreamConfig otherMonitor;
    otherMonitor.monitor = 0;
    storeConfigBeforeItsFlag(otherMonitor);
    EXPECT_EQ(next(), std::pair(std::size_t{3}, true));
}

// Start alone streams with the defaults: monitor 1, 60 fps, width up to 1920, 12000 kbit/s, a
// key frame every 750 ms and no option bits, so neither the GPU pipeline nor a hardware encoder
// is used although the machine has one.
TEST_F(ConfigurationStep, StartWithoutConfigureStreamsWithTheDefaults) {
    rig.queueDesktop(1, 2560, 1440);
    rig.addHardwareEncoder(u"Vendor H264");
    send(MessageType::Start);
    const auto frames = ofType(iterate(), MessageType::EncodedFrame);
    ASSERT_EQ(frames.size(), 1u);
    const FramePreamble frame = preambleOf(frames[0]);
    EXPECT_EQ(frame.width, 1920u);
    EXPECT_EQ(frame.height, 1080u);
    EXPECT_EQ(frame.flags, FrameFlags::KeyFrame | FrameFlags::DuplicationSource);
    EXPECT_EQ(frame.encoderName, "mf-h264-software");
    EXPECT_EQ(frame.pipeline, "dxgi-native-cpu-fallback");
    EXPECT_EQ(lastOpening(*rig.software), (EncoderOpening{1920, 1080, 60, 12'000'000, 45}));
    EXPECT_EQ(rig.graphics.duplication().timeouts, std::vector<std::uint32_t>{16});
    EXPECT_EQ(rig.clock.takeSleeps(), std::vector<std::chrono::milliseconds>{17ms});
}

TEST_F(ConfigurationStep, ReturnsTheClampedSnapshot) {
    send(configureMessage({3, 1000, 100, 0xFFFFFFFFu, 10, StreamFlags::UseGpuPipeline}));
    std::ostringstream out;
    EXPECT_EQ(runConfigurationStep(*state, out),
              (ConfigSnapshot{3, 120, 320, 80000, 250, EncoderChoice::SoftwareOnly, GdiFallback::Forbidden,
                              GpuPipeline::Wanted, PointerDrawing::Omit}));
}

}  // namespace
}  // namespace agent::test
