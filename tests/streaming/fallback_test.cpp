// Pipeline selection, the capture reopen and every move down the fallback chain, one iteration at
// a time, as the parent sees them: in the frames, the Status messages and the next Telemetry.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "iteration_fixture.h"

namespace agent::test {
namespace {

using namespace std::chrono_literals;
using Answer = StreamEncoderTransform::Answer;
namespace pf = agent::platform;

constexpr std::uint32_t kGpu = StreamFlags::UseGpuPipeline;
constexpr std::uint32_t kGdi = StreamFlags::AllowGdiFallback;
constexpr std::uint32_t kPreferHardware = StreamFlags::PreferHardwareEncoder;

StreamConfig withFlags(std::uint32_t flags, std::uint32_t monitor = 1) {
    return {monitor, 30, 1920, 4000, 1000, flags};
}

// Every fixture here runs on both engines.
template <typename Case = void>
class FallbacksOn : public OnEachEngine<Case> {
  protected:
    // The one frame that an iteration sent.
    FramePreamble sentFrame() {
        const auto frames = ofType(this->iterate(), MessageType::EncodedFrame);
        EXPECT_EQ(frames.size(), 1u);
        return frames.empty() ? FramePreamble{} : preambleOf(frames[0]);
    }

    // The messages are a single Status: why no frames come, after `framesSent` frames.
    static void expectOnlyStatus(const std::vector<ReceivedMessage>& messages, const std::string& text,
                                 std::uint64_t framesSent) {
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].type, static_cast<std::uint16_t>(MessageType::Status));
        EXPECT_EQ(messages[0].value, framesSent);
        EXPECT_EQ(messages[0].text(), text);
    }

    // What the parent learns at the next Telemetry, with desktop images for the frames up to it
    // and a few to spare for frames that fail.
    TelemetryRecord report() {
        this->rig.queueDesktop(40, 64, 48);
        return this->iterateUntilTelemetry();
    }
};

using Fallbacks = FallbacksOn<>;
INSTANTIATE_TEST_SUITE_P(Engines, Fallbacks, bothEngines(), engineName);

// ---- capture reopen and pipeline selection ----

struct MonitorCase {
    std::uint32_t flags;
    std::string status;
};

void PrintTo(const MonitorCase& c, std::ostream* os) {
    *os << c.status;
}

using MissingMonitor = FallbacksOn<MonitorCase>;

// The parent is told at once, and the text stays when a later Configure opens a source, until
// the parent's next Telemetry.
TEST_P(MissingMonitor, ReportsTheLastSourceTriedAndSendsNoFrame) {
    rig.queueDesktop(3, 64, 48);
    configure(withFlags(testCase().flags, 5));
    expectOnlyStatus(iterate(3), testCase().status, 0);

    send(configureMessage(withFlags(testCase().flags)));
    const TelemetryRecord record = report();
    EXPECT_EQ(record.status, testCase().status);
    EXPECT_EQ(record.framesCaptured, 30u);  // nothing before
}

INSTANTIATE_TEST_SUITE_P(
    Table, MissingMonitor,
    testing::Combine(bothEngines(), testing::Values(MonitorCase{0, "requested monitor not found"},
                                                    MonitorCase{kGdi, "requested GDI monitor not found"})),
    engineThen<MonitorCase>([](const MonitorCase& c) { return c.flags != 0 ? "Gdi" : "Duplication"; }));

// Duplication's failure to open is not reported when GDI opens instead.
TEST_P(Fallbacks, ReopenThatOpensASourceLeavesTheStatus) {
    configure(withFlags(kGdi, 5));
    iterate();
    rig.graphics.factoryResult = pf::kFail;
    send(configureMessage(withFlags(kGdi)));
    const TelemetryRecord record = report();
    EXPECT_EQ(record.pipeline, "gdi-native");
    EXPECT_EQ(record.status, "requested GDI monitor not found");
}

// A GDI monitor whose rectangle is empty fails without a reason of its own, so the status keeps
// duplication's.
TEST_P(Fallbacks, EmptyGdiMonitorLeavesDuplicationsReason) {
    rig.graphics.factoryResult = pf::kFail;
    rig.desktop.monitors[0] = {10, 10, 10, 48};
    configure(withFlags(kGdi));
    expectOnlyStatus(iterate(2), "CreateDXGIFactory1 failed", 0);
    send(configureMessage(withFlags(kGdi, 2)));
    const TelemetryRecord record = report();
    EXPECT_EQ(record.pipeline, "gdi-native");
    EXPECT_EQ(record.status, "CreateDXGIFactory1 failed");
}

TEST_P(Fallbacks, GdiFramesWhenDuplicationCannotOpen) {
    rig.graphics.factoryResult = pf::kFail;
    configure(withFlags(kGdi | kGpu));
    const FramePreamble frame = sentFrame();
    EXPECT_EQ(frame.flags, FrameFlags::KeyFrame | FrameFlags::GdiSource);
    EXPECT_EQ(frame.pipeline, "gdi-native");
    EXPECT_EQ(frame.encoderName, "mf-h264-software");
    EXPECT_EQ(frame.width, 64u);
}

// Every Configure reopens sources, converter and encoder, even an unchanged one.
TEST_P(Fallbacks, IdenticalConfigureReopensEverythingAndForcesAKeyFrame) {
    rig.queueDesktop(4, 64, 48);
    rig.addHardwareEncoder(u"Vendor H264");
    configure(withFlags(kGpu));
    iterateUntilSent(2);
    configure(withFlags(kGpu));
    const FramePreamble frame = sentFrame();
    EXPECT_EQ(frame.flags & FrameFlags::KeyFrame, FrameFlags::KeyFrame);
    EXPECT_EQ(rig.graphics.deviceCalls.size(), 2u);
    EXPECT_EQ(rig.videoDevice->enumeratorDescs.size(), 2u);
    const auto& log = rig.media.log.entries;
    EXPECT_EQ(countOf(log, "hardware.endOfStream"), 1);
    EXPECT_EQ(countOf(log, "hardware.beginStreaming"), 2);
}

// ---- the encoder check ----

// Without a reopen the sources stay, but each iteration's snapshot reaches the encoder check: a
// desktop of another size, or a configuration the loop took before the flag of its Configure.
TEST_P(Fallbacks, EncoderIsReopenedOnlyForANewSizeRateOrBitRate) {
    rig.queueDesktop(6, 64, 48);
    rig.queueDesktop(1, 128, 96);
    StreamConfig config = withFlags(0);
    configure(config);
    const auto openings = [this] { return countOf(rig.media.log.entries, "software.beginStreaming"); };
    iterateUntilSent(3);
    EXPECT_EQ(openings(), 1);
    config.fps = 60;
    storeConfigBeforeItsFlag(config);
    iterateUntilSent(1);
    EXPECT_EQ(openings(), 2);
    config.bitrateKbps = 8000;
    storeConfigBeforeItsFlag(config);
    iterateUntilSent(1);
    EXPECT_EQ(openings(), 3);
    iterateUntilSent(1);
    EXPECT_EQ(openings(), 3);
    iterateUntilSent(1);  // the larger image
    EXPECT_EQ(openings(), 4);
    const EncoderOpening last = lastOpening(*rig.software);
    EXPECT_EQ(last.width, 128u);
    EXPECT_EQ(last.fps, 60u);
    EXPECT_EQ(last.bitrate, 8'000'000u);
    EXPECT_EQ(rig.graphics.deviceCalls.size(), 1u);
}

// ---- the GPU pipeline gives up ----

TEST_P(Fallbacks, ConverterThatCannotBeSetUpMovesToMemoryUntilTheNextConfigure) {
    rig.queueDesktop(3, 64, 48);
    rig.addHardwareEncoder(u"Vendor H264");
    rig.videoDevice->enumeratorResults = {pf::kFail};
    configure(withFlags(kGpu));
    EXPECT_TRUE(iterate().empty());

    const FramePreamble memory = sentFrame();
    EXPECT_EQ(memory.pipeline, "dxgi-native-cpu-fallback");
    EXPECT_EQ(memory.flags & FrameFlags::GpuPipeline, 0u);
    const TelemetryRecord record = report();
    EXPECT_EQ(record.status, "gpu-convert-init: CreateVideoProcessorEnumerator failed");
    EXPECT_EQ(record.pipeline, "dxgi-native-cpu-fallback");
    EXPECT_EQ(record.framesDropped, 1u);

    configure(withFlags(kGpu));
    EXPECT_EQ(sentFrame().pipeline, "dxgi-gpu-low-copy");
}

struct GpuEncoderCase {
    bool softwareAvailable;
    std::string status;
};

void PrintTo(const GpuEncoderCase& c, std::ostream* os) {
    *os << c.status;
}

using GpuEncoderInit = FallbacksOn<GpuEncoderCase>;

// Without a hardware encoder the software one does not count; when none opens at all, its
// reason follows the prefix.
TEST_P(GpuEncoderInit, WithoutAHardwareEncoderMovesToMemoryFromTheNextIteration) {
    rig.queueDesktop(2, 64, 48);
    if (!testCase().softwareAvailable) rig.media.transforms[pf::TransformClass::H264Encoder] = nullptr;
    configure(withFlags(kGpu));
    EXPECT_TRUE(iterate().empty());

    rig.media.transforms[pf::TransformClass::H264Encoder] = rig.software;
    const FramePreamble frame = sentFrame();
    EXPECT_EQ(frame.pipeline, "dxgi-native-cpu-fallback");
    EXPECT_EQ(frame.encoderName, "mf-h264-software");
    EXPECT_EQ(frame.flags, FrameFlags::KeyFrame | FrameFlags::DuplicationSource);
    const TelemetryRecord record = report();
    EXPECT_EQ(record.status, testCase().status);
    EXPECT_EQ(record.pipeline, "dxgi-native-cpu-fallback");
}

INSTANTIATE_TEST_SUITE_P(
    Table, GpuEncoderInit,
    testing::Combine(bothEngines(),
                     testing::Values(GpuEncoderCase{true, "gpu-encoder-init: "},
                                     GpuEncoderCase{false,
                                                    "gpu-encoder-init: Microsoft H264 encoder unavailable"})),
    engineThen<GpuEncoderCase>([](const GpuEncoderCase& c) {
        return c.softwareAvailable ? "SoftwareAvailable" : "NoEncoder";
    }));

TEST_P(Fallbacks, ThreeGpuFailuresInARowArmTheCpuFallbackAndConfigureRearmsTheGpu) {
    rig.queueDesktop(8, 64, 48);
    const auto hardware = rig.addHardwareEncoder(u"Vendor H264");
    // A success in between starts the count again.
    hardware->script = {Answer::Refuse, Answer::Refuse, Answer::Unit,
                        Answer::Refuse, Answer::Refuse, Answer::Refuse};
    configure(withFlags(kGpu));
    EXPECT_EQ(ofType(iterate(3), MessageType::EncodedFrame).size(), 1u);
    // Had the success not started the count again, the GPU pipeline would have been given up
    // after the fourth failure and the sixth image sent from memory.
    EXPECT_TRUE(ofType(iterate(3), MessageType::EncodedFrame).empty());

    const FramePreamble memory = sentFrame();
    EXPECT_EQ(memory.pipeline, "dxgi-native-cpu-fallback");
    EXPECT_EQ(memory.encoderName, "mf-h264-software");
    EXPECT_EQ(memory.flags & (FrameFlags::GpuPipeline | FrameFlags::HardwareEncoder), 0u);
    const TelemetryRecord record = report();
    EXPECT_EQ(record.status, "gpu-pipeline: H264 GPU ProcessInput failed; cpu fallback armed");
    EXPECT_EQ(record.framesDropped, 5u);

    configure(withFlags(kGpu));
    const FramePreamble rearmed = sentFrame();
    EXPECT_EQ(rearmed.pipeline, "dxgi-gpu-low-copy");
    EXPECT_EQ(rearmed.flags & FrameFlags::GpuPipeline, FrameFlags::GpuPipeline);
}

TEST_P(Fallbacks, GpuFailureBelowTheThirdIsReportedAndTheGpuPipelineStays) {
    const auto hardware = rig.addHardwareEncoder(u"Vendor H264");
    hardware->script = {Answer::Refuse, Answer::Refuse};
    configure(withFlags(kGpu));
    const TelemetryRecord record = report();
    EXPECT_EQ(record.status, "gpu-pipeline: H264 GPU ProcessInput failed");
    EXPECT_EQ(record.pipeline, "dxgi-gpu-low-copy");
    EXPECT_EQ(record.framesDropped, 2u);
}

// ---- desktop duplication lost ----

struct LossCase {
    std::string name;
    std::uint32_t flags;
    bool gdiMonitors;
    std::string status;
    bool gdiFrames;
};

void PrintTo(const LossCase& c, std::ostream* os) {
    *os << c.name;
}

class DuplicationLost : public FallbacksOn<LossCase> {
  protected:
    void SetUp() override {
        FallbacksOn::SetUp();
        rig.queueDesktop(1, 64, 48);
        rig.graphics.duplication().queue(pf::kDxgiAccessLost);
        rig.queueDesktop(1, 64, 48);  // left for the reopen
        if (!testCase().gdiMonitors) rig.desktop.monitors.clear();
        rig.addHardwareEncoder(u"Vendor H264");
    }

    // Where GDI does not take over, the parent is told why no frames come, after the one sent.
    void expectLoss() {
        rig.clock.takeSleeps();
        const auto messages = iterate();
        if (testCase().gdiFrames) {
            EXPECT_TRUE(messages.empty());
        } else {
            expectOnlyStatus(messages, testCase().status, 1);
        }
        EXPECT_EQ(rig.clock.takeSleeps(), std::vector<std::chrono::milliseconds>{1ms});
    }

    // GDI frames follow where allowed; otherwise nothing until a Configure reopens duplication.
    // Either way the next Telemetry tells the loss, or why GDI did not open.
    void expectWhatFollows() {
        const auto frames = ofType(iterate(3), MessageType::EncodedFrame);
        if (testCase().gdiFrames) {
            ASSERT_EQ(frames.size(), 3u);
            EXPECT_EQ(preambleOf(frames[0]).flags & (FrameFlags::GdiSource | FrameFlags::DuplicationSource),
                      FrameFlags::GdiSource);
            EXPECT_EQ(preambleOf(frames[0]).pipeline, "gdi-native");
        } else {
            EXPECT_TRUE(frames.empty());
            configure(withFlags(testCase().flags));
            EXPECT_EQ(sentFrame().flags & FrameFlags::DuplicationSource, FrameFlags::DuplicationSource);
        }
        EXPECT_EQ(report().status, testCase().status);
    }
};

TEST_P(DuplicationLost, OnTheGpuPipelineEverythingOnTheDeviceGoes) {
    configure(withFlags(testCase().flags | kGpu));
    EXPECT_EQ(sentFrame().flags & FrameFlags::GpuPipeline, FrameFlags::GpuPipeline);
    expectLoss();
    EXPECT_EQ(countOf(rig.media.log.entries, "hardware.endOfStream"), 1);
    expectWhatFollows();
}

TEST_P(DuplicationLost, OnTheMemoryPipelineConverterAndEncoderStay) {
    configure(withFlags(testCase().flags));
    EXPECT_EQ(sentFrame().pipeline, "dxgi-native-cpu-fallback");
    expectLoss();
    EXPECT_EQ(countOf(rig.media.log.entries, "software.endOfStream"), 0);
    expectWhatFollows();
}

INSTANTIATE_TEST_SUITE_P(
    Table, DuplicationLost,
    testing::Combine(bothEngines(),
                     testing::Values(LossCase{"GdiAllowed", kGdi, true, "DXGI_ACCESS_LOST", true},
                                     LossCase{"GdiNotAllowed", 0, true, "DXGI_ACCESS_LOST", false},
                                     LossCase{"GdiCannotOpen", kGdi, false, "requested GDI monitor not found",
                                              false})),
    engineThenName<LossCase>());

// ---- the memory encoder cannot be opened ----

TEST_P(Fallbacks, MemoryEncoderThatCannotOpenIsReportedAndTriedAgain) {
    rig.queueDesktop(4, 64, 48);
    configure(withFlags(0));
    iterateUntilSent(2);
    rig.media.transforms[pf::TransformClass::H264Encoder] = nullptr;
    configure(withFlags(0));  // the reopen closes the encoder
    rig.clock.takeSleeps();

    const auto messages = iterate();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, static_cast<std::uint16_t>(MessageType::Status));
    EXPECT_EQ(messages[0].value, 2u);
    EXPECT_EQ(messages[0].text(), "Microsoft H264 encoder unavailable");
    // The 20 ms before the next try. The threaded engine also paces the capture after the
    // hand-over, on its own thread and in no set order with that pause: a whole interval, or
    // what is left of it after the pause.
    if (engine() == Engine::InTurn) {
        EXPECT_EQ(rig.clock.takeSleeps(), std::vector<std::chrono::milliseconds>{20ms});
    } else {
        EXPECT_THAT(rig.clock.takeSleeps(), testing::UnorderedElementsAre(20ms, testing::AnyOf(34ms, 14ms)));
    }

    rig.media.transforms[pf::TransformClass::H264Encoder] = rig.software;
    const FramePreamble frame = sentFrame();
    EXPECT_EQ(frame.frameNumber, 3u);
    EXPECT_EQ(frame.flags & FrameFlags::KeyFrame, FrameFlags::KeyFrame);
    const TelemetryRecord record = report();
    EXPECT_EQ(record.status, "Microsoft H264 encoder unavailable");
    EXPECT_EQ(record.framesDropped, 0u);  // the image it could not encode is not dropped
}

// ---- a hardware encoder failing on the memory pipeline ----

TEST_P(Fallbacks, HardwareEncoderFailingThreeTimesIsReplacedBySoftware) {
    rig.queueDesktop(6, 64, 48);
    const auto hardware = rig.addHardwareEncoder(u"Vendor H264");
    configure(withFlags(kPreferHardware));
    EXPECT_EQ(sentFrame().flags & FrameFlags::HardwareEncoder, FrameFlags::HardwareEncoder);
    hardware->script = {Answer::Refuse, Answer::Refuse, Answer::Refuse};
    EXPECT_TRUE(iterate(3).empty());
    EXPECT_EQ(hardware->received.size(), 4u);  // the three failures all on the hardware encoder

    const FramePreamble frame = sentFrame();
    EXPECT_EQ(frame.encoderName, "mf-h264-software");
    EXPECT_EQ(frame.flags, FrameFlags::KeyFrame | FrameFlags::DuplicationSource);
    EXPECT_EQ(rig.software->received.size(), 1u);
    const TelemetryRecord record = report();
    EXPECT_EQ(record.status, "hardware encoder failed; software fallback active");
    EXPECT_EQ(record.encoderName, "mf-h264-software");
    EXPECT_EQ(record.framesDropped, 3u);
}

// The replacement starts the count of failures again: a GPU pipeline armed by the next Configure
// on the same hardware encoder is given up only after failures of its own.
TEST_P(Fallbacks, FailuresAreCountedAnewAfterTheReplacement) {
    rig.queueDesktop(6, 64, 48);
    const auto hardware = rig.addHardwareEncoder(u"Vendor H264");
    hardware->script = {Answer::Refuse, Answer::Refuse, Answer::Refuse, Answer::Refuse};
    configure(withFlags(kPreferHardware));
    EXPECT_TRUE(iterate(3).empty());
    configure(withFlags(kGpu));
    EXPECT_TRUE(iterate().empty());
    EXPECT_EQ(sentFrame().pipeline, "dxgi-gpu-low-copy");
}

TEST_P(Fallbacks, SoftwareEncoderFailuresNeverReplaceIt) {
    rig.queueDesktop(5, 64, 48);
    rig.software->script = {Answer::Refuse, Answer::Refuse, Answer::Refuse, Answer::Refuse};
    configure(withFlags(kPreferHardware));  // no hardware encoder on this machine
    EXPECT_TRUE(iterate(4).empty());
    EXPECT_EQ(sentFrame().frameNumber, 1u);
    const TelemetryRecord record = report();
    EXPECT_EQ(record.status, "H264 ProcessInput failed");
    EXPECT_EQ(record.framesDropped, 4u);
    EXPECT_EQ(countOf(rig.media.log.entries, "software.beginStreaming"), 1);
}

TEST_P(Fallbacks, FailedSoftwareReplacementReportsItsReason) {
    rig.queueDesktop(4, 64, 48);
    const auto hardware = rig.addHardwareEncoder(u"Vendor H264");
    hardware->script = {Answer::Refuse, Answer::Refuse, Answer::Refuse};
    rig.media.transforms[pf::TransformClass::H264Encoder] = nullptr;
    configure(withFlags(kPreferHardware));
    EXPECT_TRUE(iterate(3).empty());

    // The failed opening left no usable encoder, so the next frame, of the same size, opens one
    // instead of feeding the closed one until the next Configure.
    const FramePreamble frame = sentFrame();
    EXPECT_EQ(frame.encoderName, "mf-hw:Vendor H264");
    EXPECT_EQ(frame.flags,
              FrameFlags::KeyFrame | FrameFlags::HardwareEncoder | FrameFlags::DuplicationSource);
    EXPECT_EQ(report().status, "Microsoft H264 encoder unavailable");
}

}  // namespace
}  // namespace agent::test
