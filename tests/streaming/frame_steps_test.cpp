// The frame steps one iteration at a time: what each outcome counts and how long it sleeps,
// picture sizes, timestamps, key-frame requests and smoothed times (pacing: frame_pacing_test).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "iteration_fixture.h"
#include "protocol/frame_preamble.h"

namespace agent::test {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using Answer = StreamEncoderTransform::Answer;
namespace pf = agent::platform;

constexpr StreamConfig kGpuConfig{1, 30, 1920, 4000, 1000, StreamFlags::UseGpuPipeline};

// ---- what one iteration counts, and how long it sleeps ----

struct CountCase {
    std::string name;
    std::function<void(StreamingRig&)> setup;
    StreamConfig config;
    std::uint64_t captured;
    std::uint64_t sent;
    std::uint64_t dropped;
    std::vector<milliseconds> sleeps;
};

void PrintTo(const CountCase& c, std::ostream* os) {
    *os << c.name;
}

using IterationCounts = OnEachEngine<CountCase>;

// The counts reach the parent in the Telemetry after the 30th frame sent; here every frame
// after the one of the case, from a rig without failures, is captured and sent.
TEST_P(IterationCounts, CountsAndSleepsAsTheOutcomeSays) {
    const CountCase& c = testCase();
    c.setup(rig);
    configure(c.config);
    EXPECT_EQ(ofType(iterate(), MessageType::EncodedFrame).size(), c.sent);
    EXPECT_EQ(rig.clock.takeSleeps(), c.sleeps);

    rig.media.transforms[pf::TransformClass::H264Encoder] = rig.software;
    rig.graphics.factoryResult = pf::kOk;
    rig.queueDesktop(30, 64, 48);
    send(configureMessage(kConfig));
    const TelemetryRecord record = iterateUntilTelemetry();
    EXPECT_EQ(record.framesCaptured, c.captured + 30 - c.sent);
    EXPECT_EQ(record.framesSent, 30u);
    EXPECT_EQ(record.framesDropped, c.dropped);
}

void oneImage(StreamingRig& rig) {
    rig.queueDesktop(1, 64, 48);
}

void oneImageAndHardware(StreamingRig& rig) {
    oneImage(rig);
    rig.addHardwareEncoder(u"Vendor H264");
}

INSTANTIATE_TEST_SUITE_P(
    Table, IterationCounts,
    testing::Combine(
        bothEngines(),
        testing::Values(CountCase{"NoNewImageFromMemory", [](StreamingRig&) {}, kConfig, 0, 0, 0, {1ms}},
                        CountCase{"NoNewImageOnGpu",
                                  [](StreamingRig& rig) { rig.addHardwareEncoder(u"Vendor H264"); },
                                  kGpuConfig,
                                  0,
                                  0,
                                  0,
                                  {0ms}},
                        CountCase{"CaptureFailure",
                                  [](StreamingRig& rig) { rig.graphics.duplication().queue(pf::kFail); },
                                  kConfig,
                                  0,
                                  0,
                                  0,
                                  {1ms}},
                        CountCase{"NoSource",
                                  [](StreamingRig& rig) { rig.graphics.factoryResult = pf::kFail; },
                                  kConfig,
                                  0,
                                  0,
                                  0,
                                  {1ms}},
                        CountCase{"GpuConverterCannotBeSetUp",
                                  [](StreamingRig& rig) {
                                      oneImageAndHardware(rig);
                                      rig.videoDevice->enumeratorResults.push_back(pf::kFail);
                                  },
                                  kGpuConfig,
                                  1,
                                  0,
                                  1,
                                  {}},
                        CountCase{"GpuEncoderCannotBeSetUp", oneImage, kGpuConfig, 1, 0, 1, {}},
                        CountCase{"GpuEncodeFailed",
                                  [](StreamingRig& rig) {
                                      rig.queueDesktop(1, 64, 48);
                                      rig.addHardwareEncoder(u"Vendor H264")->script = {Answer::Refuse};
                                  },
                                  kGpuConfig,
                                  1,
                                  0,
                                  1,
                                  {}},
                        // 33,333 us of frame interval, nothing of it used: 34 ms in one sleep.
                        CountCase{"FrameSentFromMemory", oneImage, kConfig, 1, 1, 0, {34ms}},
                        CountCase{"FrameSentOnGpu", oneImageAndHardware, kGpuConfig, 1, 1, 0, {34ms}})),
    engineThenName<CountCase>());

// A picture handed to the memory pipeline's encoder that sends nothing. In turn the capture is
// paced only after a picture sent; the threaded engine paces after every hand-over, as it learns
// only later what became of the picture (and the 20 ms pause after a failed opening is then
// slept on the encode thread beside the pacing sleep, in no set order). So their sleeps differ
// by design, and these cases run in turn only.
INSTANTIATE_TEST_SUITE_P(
    NotSentFromMemory, IterationCounts,
    testing::Combine(testing::Values(Engine::InTurn),
                     testing::Values(CountCase{"MemoryEncodeFailed",
                                               [](StreamingRig& rig) {
                                                   oneImage(rig);
                                                   rig.software->script = {Answer::Refuse};
                                               },
                                               kConfig,
                                               1,
                                               0,
                                               1,
                                               {}},
                                     CountCase{"MemoryEncoderCannotBeOpened",
                                               [](StreamingRig& rig) {
                                                   oneImage(rig);
                                                   rig.media.transforms[pf::TransformClass::H264Encoder] =
                                                       nullptr;
                                               },
                                               kConfig,
                                               1,
                                               0,
                                               0,
                                               {20ms}},
                                     CountCase{"EmptyAccessUnit",
                                               [](StreamingRig& rig) {
                                                   oneImage(rig);
                                                   rig.software->script = {Answer::Nothing};
                                               },
                                               kConfig,
                                               1,
                                               0,
                                               1,
                                               {}})),
    engineThenName<CountCase>());

using Iterations = OnEachEngine<>;
INSTANTIATE_TEST_SUITE_P(Engines, Iterations, bothEngines(), engineName);

// Unlike the GPU steps, the memory steps leave a capture failure out of the status.
TEST_P(Iterations, OnlyTheGpuStepsReportOtherCaptureFailures) {
    rig.addHardwareEncoder(u"Vendor H264");
    rig.graphics.duplication().queue(pf::kFail);
    rig.queueDesktop(30, 64, 48);
    configure(kConfig);
    EXPECT_EQ(iterateUntilTelemetry().status, "");

    rig.graphics.duplication().queue(pf::kFail);
    rig.queueDesktop(30, 64, 48);
    configure(kGpuConfig);
    EXPECT_EQ(iterateUntilTelemetry().status, "AcquireNextFrame failed");
}

// ---- waiting for a new desktop image ----

struct TimeoutCase {
    std::uint32_t fps;  // as configured, before clamping
    std::uint32_t flags;
    std::uint32_t timeoutMs;
};

void PrintTo(const TimeoutCase& c, std::ostream* os) {
    *os << c.fps << " fps" << (c.flags != 0 ? " gpu" : " memory");
}

using CaptureTimeout = OnEachEngine<TimeoutCase>;

// On a desktop where nothing changes, each capture waits one frame interval of the clamped rate
// and no longer, so the loop still wakes once per frame; nothing is counted or sent.
TEST_P(CaptureTimeout, WaitsOneFrameIntervalForANewImage) {
    const TimeoutCase& c = testCase();
    rig.addHardwareEncoder(u"Vendor H264");
    configure({1, c.fps, 1920, 4000, 1000, c.flags});
    EXPECT_TRUE(iterate(3).empty());
    EXPECT_EQ(rig.graphics.duplication().timeouts, std::vector<std::uint32_t>(3, c.timeoutMs));
}

INSTANTIATE_TEST_SUITE_P(Table, CaptureTimeout,
                         testing::Combine(bothEngines(),
                                          testing::Values(TimeoutCase{0, 0, 200}, TimeoutCase{5, 0, 200},
                                                          TimeoutCase{30, 0, 33}, TimeoutCase{60, 0, 16},
                                                          TimeoutCase{1000, 0, 8},
                                                          TimeoutCase{5, StreamFlags::UseGpuPipeline, 200},
                                                          TimeoutCase{30, StreamFlags::UseGpuPipeline, 33},
                                                          TimeoutCase{120, StreamFlags::UseGpuPipeline, 8})),
                         engineThen<TimeoutCase>([](const TimeoutCase& c) {
                             return "Fps" + std::to_string(c.fps) + (c.flags != 0 ? "Gpu" : "Memory");
                         }));

// ---- picture size ----

struct SizeCase {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t flags;
    std::uint32_t pictureWidth;
    std::uint32_t pictureHeight;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.width << "x" << c.height << (c.flags != 0 ? " gpu" : " memory");
}

using PictureSize = OnEachEngine<SizeCase>;

TEST_P(PictureSize, FollowsTheOutputSizeRuleOnBothPipelines) {
    const SizeCase& c = testCase();
    rig.queueDesktop(1, c.width, c.height);
    const auto hardware = rig.addHardwareEncoder(u"Vendor H264");
    configure({1, 30, 1920, 4000, 1000, c.flags});
    const auto frames = ofType(iterate(), MessageType::EncodedFrame);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(preambleOf(frames[0]).width, c.pictureWidth);
    EXPECT_EQ(preambleOf(frames[0]).height, c.pictureHeight);
    const EncoderOpening opening = lastOpening(c.flags != 0 ? *hardware : *rig.software);
    EXPECT_EQ(opening.width, c.pictureWidth);
    EXPECT_EQ(opening.height, c.pictureHeight);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PictureSize,
    testing::Combine(bothEngines(),
                     testing::Values(SizeCase{2560, 1440, 0, 1920, 1080},
                                     SizeCase{2560, 1440, StreamFlags::UseGpuPipeline, 1920, 1080},
                                     SizeCase{1366, 767, 0, 1366, 766},
                                     SizeCase{1366, 767, StreamFlags::UseGpuPipeline, 1366, 766})),
    engineThen<SizeCase>([](const SizeCase& c) {
        return std::to_string(c.width) + "x" + std::to_string(c.height) + (c.flags != 0 ? "Gpu" : "Memory");
    }));

// ---- timestamps and frame numbers ----

TEST_P(Iterations, RateChangeMakesTheTimestampJump) {
    rig.queueDesktop(601, 64, 48);
    configure({1, 60, 1920, 4000, 1000, 0});
    const auto before = ofType(iterateUntilSent(600), MessageType::EncodedFrame);
    ASSERT_EQ(before.size(), 600u);
    EXPECT_EQ(preambleOf(before.back()).timestamp, std::uint64_t{599} * 10'000'000 / 60);

    configure({1, 30, 1920, 4000, 1000, 0});
    const auto after = ofType(iterateUntilSent(1), MessageType::EncodedFrame);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(preambleOf(after[0]).frameNumber, 601u);
    EXPECT_EQ(preambleOf(after[0]).timestamp, 200'000'000u);
    EXPECT_EQ(rig.software->received.back().time, 200'000'000);
}

// ---- key frames ----

std::vector<bool> forcedInputs(const StreamEncoderTransform& transform) {
    std::vector<bool> forced;
    for (const auto& input : transform.received) forced.push_back(input.forced);
    return forced;
}

TEST_P(Iterations, KeyFrameRequestForcesTheNextEncodeOnly) {
    rig.queueDesktop(5, 64, 48);
    configure(kConfig);
    iterateUntilSent(2);
    send(concat({message(MessageType::RequestKeyFrame),
                 message(MessageType::RequestKeyFrame)}));  // two requests before the frame: one key frame
    const auto frames = ofType(iterateUntilSent(3), MessageType::EncodedFrame);
    EXPECT_EQ(forcedInputs(*rig.software), (std::vector<bool>{true, false, true, false, false}));
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(preambleOf(frames[0]).flags & FrameFlags::KeyFrame, FrameFlags::KeyFrame);
    EXPECT_EQ(preambleOf(frames[1]).flags & FrameFlags::KeyFrame, 0u);
}

struct PausedCase {
    std::string name;
    Bytes whilePaused;           // what the parent sends during the pause
    std::uint32_t pictureWidth;  // of the first frame after Start
    bool forced;                 // that frame's encode carries the forced-key flag
};

void PrintTo(const PausedCase& c, std::ostream* os) {
    *os << c.name;
}

using WhilePaused = OnEachEngine<PausedCase>;

// Requests that arrive during a pause are kept, not consumed by the paused iterations, and the
// first frame after Start acts on them; Start alone forces nothing.
TEST_P(WhilePaused, RequestsWaitForTheFirstFrameAfterStart) {
    rig.queueDesktop(2, 640, 360);
    configure(kConfig);
    iterateUntilSent(1);
    rig.clock.takeSleeps();
    send(MessageType::Pause);
    send(testCase().whilePaused);

    EXPECT_TRUE(iterate(3).empty());
    EXPECT_EQ(rig.clock.takeSleeps(), std::vector<milliseconds>(3, 5ms));
    EXPECT_EQ(rig.graphics.duplication().timeouts.size(), 1u);  // nothing captured while paused

    send(MessageType::Start);
    const auto frames = ofType(iterateUntilSent(1), MessageType::EncodedFrame);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(preambleOf(frames[0]).width, testCase().pictureWidth);
    EXPECT_EQ(preambleOf(frames[0]).flags & FrameFlags::KeyFrame,
              testCase().forced ? FrameFlags::KeyFrame : 0u);
    ASSERT_EQ(rig.software->received.size(), 2u);
    EXPECT_EQ(rig.software->received[1].forced, testCase().forced);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WhilePaused,
    testing::Combine(bothEngines(),
                     testing::Values(PausedCase{"NothingArrives", {}, 640, false},
                                     PausedCase{"ConfigureIsActedOnAtStart",
                                                configureMessage({1, 30, 320, 4000, 1000, 0}), 320, true},
                                     PausedCase{"RequestKeyFrameForcesTheFirstFrame",
                                                message(MessageType::RequestKeyFrame), 640, true})),
    engineThenName<PausedCase>());

// A failed conversion leaves the request for the next frame; a failed GPU encode has used it.
TEST_P(Iterations, FailedConversionKeepsTheKeyFrameRequestAndFailedEncodeUsesIt) {
    rig.queueDesktop(3, 64, 48);
    const auto hardware = rig.addHardwareEncoder(u"Vendor H264");
    hardware->script = {Answer::Refuse};
    rig.videoContext->bltResults = {pf::kFail};
    configure(kGpuConfig);

    EXPECT_TRUE(iterate(2).empty());
    const auto frames = ofType(iterate(), MessageType::EncodedFrame);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(preambleOf(frames[0]).flags & FrameFlags::KeyFrame, 0u);
    EXPECT_EQ(forcedInputs(*hardware), (std::vector<bool>{true, false}));
}

// A failed GPU conversion names the converter's step in the status the parent gets; the frame
// is dropped and the pipeline stays.
TEST_P(Iterations, FailedGpuConversionIsReportedWithTheConvertersText) {
    rig.queueDesktop(31, 64, 48);
    rig.addHardwareEncoder(u"Vendor H264");
    rig.videoContext->bltResults = {pf::kFail};
    configure(kGpuConfig);
    const TelemetryRecord record = iterateUntilTelemetry();
    EXPECT_EQ(record.status, "gpu-pipeline: VideoProcessorBlt BGRA->NV12 failed");
    EXPECT_EQ(record.framesDropped, 1u);
    EXPECT_EQ(record.pipeline, "dxgi-gpu-low-copy");
}

// ---- the GPU pipeline end to end ----

TEST_P(Iterations, GpuPipelineEncodesTheConverterTextureAndKeepsConverterAndEncoder) {
    rig.queueDesktop(3, 64, 48);
    rig.queueDesktop(1, 128, 96);
    const auto hardware = rig.addHardwareEncoder(u"Vendor H264");
    configure(kGpuConfig);
    const auto frames = ofType(iterateUntilSent(4), MessageType::EncodedFrame);
    ASSERT_EQ(frames.size(), 4u);

    const FramePreamble first = preambleOf(frames[0]);
    EXPECT_EQ(first.flags, FrameFlags::KeyFrame | FrameFlags::HardwareEncoder |
                               FrameFlags::DuplicationSource | FrameFlags::GpuPipeline);
    EXPECT_EQ(first.encoderName, "mf-hw:Vendor H264-dxgi-surface");
    EXPECT_EQ(first.pipeline, "dxgi-gpu-low-copy");
    EXPECT_EQ(accessUnitOf(frames[0]), StreamEncoderTransform::unitFor(0, true));

    ASSERT_EQ(hardware->received.size(), 4u);
    for (const auto& input : hardware->received) {
        ASSERT_TRUE(input.surface);
        EXPECT_EQ(input.texture->getDesc().format, pf::kFormatNv12);
    }
    // Built once per size: the fourth image is larger.
    EXPECT_EQ(rig.videoDevice->enumeratorDescs.size(), 2u);
    EXPECT_EQ(countOf(rig.media.log.entries, "hardware.beginStreaming"), 2);
    EXPECT_EQ(preambleOf(frames[3]).width, 128u);
}

// ---- smoothed times ----

// In turn only: the encode time is read from the test's clock, which the threaded engine's
// pacing sleep on the capture thread may move on while the picture is encoded.
TEST_F(StreamingIterations, EncodeTimeIsSmoothed) {
    rig.queueDesktop(3, 64, 48);
    rig.software->encodeTimes = {10ms, 20ms, 0ms};
    configure(kConfig);
    const auto frames = ofType(iterateUntilSent(3), MessageType::EncodedFrame);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_FLOAT_EQ(preambleOf(frames[0]).encodeMs, 10.0f);
    EXPECT_FLOAT_EQ(preambleOf(frames[1]).encodeMs, 11.5f);
    EXPECT_FLOAT_EQ(preambleOf(frames[2]).encodeMs, static_cast<float>(0.85 * 11.5));
}

// ---- storage ----

// In turn only: the threaded engine's capture side swaps its picture with the stage's at each
// hand-over, so its storage alternates between two buffers (the stage's own test covers that).
TEST_F(StreamingIterations, FrameBuffersKeepTheirStorageFromFrameToFrame) {
    rig.queueDesktop(3, 640, 360);
    configure({1, 30, 320, 4000, 1000, 0});  // scaled down, so every buffer is used
    iterateUntilSent(2);
    const CaptureBuffers& c = state->capture.buffers;
    const EncodeBuffers& e = state->encode.buffers;
    const std::vector<const void*> storage = {c.picture.nv12.data(), e.accessUnit.data()};
    iterateUntilSent(1);
    EXPECT_EQ(storage, (std::vector<const void*>{c.picture.nv12.data(), e.accessUnit.data()}));
}

}  // namespace
}  // namespace agent::test
