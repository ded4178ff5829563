// Pipeline selection, the capture reopen and every fallback transition, one iteration at a time.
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

int countOf(const std::vector<std::string>& entries, const std::string& entry) {
    return static_cast<int>(std::count(entries.begin(), entries.end(), entry));
}

class Fallbacks : public StreamingIterations {
  protected:
    // The one frame that an iteration sent.
    FramePreamble sentFrame() {
        const auto frames = ofType(iterate(), MessageType::EncodedFrame);
        EXPECT_EQ(frames.size(), 1u);
        return frames.empty() ? FramePreamble{} : preambleOf(frames[0]);
    }
};

// ---- capture reopen and pipeline selection ----

struct MonitorCase {
    std::uint32_t flags;
    std::string status;
};

void PrintTo(const MonitorCase& c, std::ostream* os) {
    *os << c.status;
}

class MissingMonitor : public Fallbacks, public testing::WithParamInterface<MonitorCase> {};

TEST_P(MissingMonitor, ReportsTheLastSourceTriedAndSendsNothing) {
    rig.queueDesktop(3, 64, 48);
    configure(withFlags(GetParam().flags, 5));
    EXPECT_TRUE(iterate(3).empty());
    EXPECT_EQ(state->statusText, GetParam().status);
    EXPECT_FALSE(state->duplicationOpen);
    EXPECT_FALSE(state->gdiOpen);
    EXPECT_EQ(state->framesCaptured, 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, MissingMonitor,
                         testing::Values(MonitorCase{0, "requested monitor not found"},
                                         MonitorCase{kGdi, "requested GDI monitor not found"}));

TEST_F(Fallbacks, ReopenThatOpensASourceLeavesTheStatus) {
    rig.graphics.factoryResult = pf::kFail;
    state->statusText = "earlier";
    configure(withFlags(kGdi));
    iterate();
    EXPECT_TRUE(state->gdiOpen);
    EXPECT_EQ(state->statusText, "earlier");
}

TEST_F(Fallbacks, GdiFramesWhenDuplicationCannotOpen) {
    rig.graphics.factoryResult = pf::kFail;
    configure(withFlags(kGdi | kGpu));
    const FramePreamble frame = sentFrame();
    EXPECT_EQ(frame.flags, FrameFlags::KeyFrame | FrameFlags::GdiSource);
    EXPECT_EQ(frame.pipeline, "gdi-native");
    EXPECT_EQ(frame.encoderName, "mf-h264-software");
    EXPECT_EQ(frame.width, 64u);
}

// Every Configure reopens sources, converter and encoder, even an unchanged one.
TEST_F(Fallbacks, IdenticalConfigureReopensEverythingAndForcesAKeyFrame) {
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

// Without a Configure the sources stay, but each iteration's snapshot reaches the encoder check.
TEST_F(Fallbacks, EncoderIsReopenedOnlyForANewSizeRateOrBitRate) {
    rig.queueDesktop(6, 64, 48);
    rig.queueDesktop(1, 128, 96);
    configure(withFlags(0));
    const auto openings = [this] { return countOf(rig.media.log.entries, "software.beginStreaming"); };
    iterateUntilSent(3);
    EXPECT_EQ(openings(), 1);
    {
        std::lock_guard hold(state->control.configLock);
        state->control.config.fps = 60;
    }
    iterateUntilSent(1);
    EXPECT_EQ(openings(), 2);
    {
        std::lock_guard hold(state->control.configLock);
        state->control.config.bitrateKbps = 8000;
    }
    iterateUntilSent(1);
    EXPECT_EQ(openings(), 3);
    iterateUntilSent(1);
    EXPECT_EQ(openings(), 3);
    iterateUntilSent(1);  // the larger image
    EXPECT_EQ(openings(), 4);
    EXPECT_EQ(state->encoderWidth, 128u);
    EXPECT_EQ(state->encoderFps, 60u);
    EXPECT_EQ(state->encoderBitrateKbps, 8000u);
    EXPECT_EQ(rig.graphics.deviceCalls.size(), 1u);
}

// ---- the GPU pipeline gives up ----

TEST_F(Fallbacks, ConverterThatCannotBeSetUpMovesToMemoryUntilTheNextConfigure) {
    rig.queueDesktop(3, 64, 48);
    rig.addHardwareEncoder(u"Vendor H264");
    rig.videoDevice->enumeratorResults = {pf::kFail};
    configure(withFlags(kGpu));
    EXPECT_TRUE(iterate().empty());
    EXPECT_EQ(state->statusText, "gpu-convert-init: CreateVideoProcessorEnumerator failed");
    EXPECT_TRUE(state->gpuDisabled);

    const FramePreamble memory = sentFrame();
    EXPECT_EQ(memory.pipeline, "dxgi-native-cpu-fallback");
    EXPECT_EQ(memory.flags & FrameFlags::GpuPipeline, 0u);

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

class GpuEncoderInit : public Fallbacks, public testing::WithParamInterface<GpuEncoderCase> {};

// Without a hardware encoder the software one does not count; when none opens at all, its
// reason follows the prefix.
TEST_P(GpuEncoderInit, WithoutAHardwareEncoderMovesToMemoryFromTheNextIteration) {
    rig.queueDesktop(2, 64, 48);
    if (!GetParam().softwareAvailable) rig.media.transforms[pf::TransformClass::H264Encoder] = nullptr;
    state->encoderLabel = "mf-h264-software";  // as an earlier opening left it
    configure(withFlags(kGpu));
    EXPECT_TRUE(iterate().empty());
    EXPECT_EQ(state->statusText, GetParam().status);
    EXPECT_TRUE(state->gpuDisabled);
    EXPECT_TRUE(state->encoderLabel.empty());
    EXPECT_FALSE(state->encoder.isOpen());

    rig.media.transforms[pf::TransformClass::H264Encoder] = rig.software;
    const FramePreamble frame = sentFrame();
    EXPECT_EQ(frame.pipeline, "dxgi-native-cpu-fallback");
    EXPECT_EQ(frame.flags, FrameFlags::KeyFrame | FrameFlags::DuplicationSource);
}

INSTANTIATE_TEST_SUITE_P(Table, GpuEncoderInit,
                         testing::Values(GpuEncoderCase{true, "gpu-encoder-init: "},
                                         GpuEncoderCase{
                                             false, "gpu-encoder-init: Microsoft H264 encoder unavailable"}));

TEST_F(Fallbacks, ThreeGpuFailuresInARowArmTheCpuFallbackAndConfigureRearmsTheGpu) {
    rig.queueDesktop(8, 64, 48);
    const auto hardware = rig.addHardwareEncoder(u"Vendor H264");
    // A success in between starts the count again.
    hardware->script = {Answer::Refuse, Answer::Refuse, Answer::Unit,
                        Answer::Refuse, Answer::Refuse, Answer::Refuse};
    configure(withFlags(kGpu));
    iterate(3);
    EXPECT_EQ(state->framesSent, 1u);
    EXPECT_FALSE(state->gpuDisabled);
    iterate(2);
    EXPECT_EQ(state->statusText, "gpu-pipeline: H264 GPU ProcessInput failed");
    EXPECT_FALSE(state->gpuDisabled);
    iterate();
    EXPECT_EQ(state->statusText, "gpu-pipeline: H264 GPU ProcessInput failed; cpu fallback armed");
    EXPECT_TRUE(state->gpuDisabled);
    EXPECT_FALSE(state->encoderOnGpu);
    EXPECT_EQ(state->framesDropped, 5u);

    const FramePreamble memory = sentFrame();
    EXPECT_EQ(memory.pipeline, "dxgi-native-cpu-fallback");
    EXPECT_EQ(memory.encoderName, "mf-h264-software");
    EXPECT_EQ(memory.flags & (FrameFlags::GpuPipeline | FrameFlags::HardwareEncoder), 0u);

    configure(withFlags(kGpu));
    const FramePreamble rearmed = sentFrame();
    EXPECT_EQ(rearmed.pipeline, "dxgi-gpu-low-copy");
    EXPECT_EQ(rearmed.flags & FrameFlags::GpuPipeline, FrameFlags::GpuPipeline);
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

class DuplicationLost : public Fallbacks, public testing::WithParamInterface<LossCase> {
  protected:
    void SetUp() override {
        rig.queueDesktop(1, 64, 48);
        rig.graphics.duplication().queue(pf::kDxgiAccessLost);
        rig.queueDesktop(1, 64, 48);  // left for the reopen
        if (!GetParam().gdiMonitors) rig.desktop.monitors.clear();
        rig.addHardwareEncoder(u"Vendor H264");
    }

    void expectLoss() {
        rig.clock.takeSleeps();
        EXPECT_TRUE(iterate().empty());
        EXPECT_EQ(state->statusText, GetParam().status);
        EXPECT_FALSE(state->duplicationOpen);
        EXPECT_EQ(state->gdiOpen, GetParam().gdiFrames);
        EXPECT_EQ(rig.clock.takeSleeps(), std::vector<std::chrono::milliseconds>{1ms});
    }

    // GDI frames follow where allowed; otherwise nothing until a Configure reopens duplication.
    void expectWhatFollows() {
        const auto frames = ofType(iterate(3), MessageType::EncodedFrame);
        if (GetParam().gdiFrames) {
            ASSERT_EQ(frames.size(), 3u);
            EXPECT_EQ(preambleOf(frames[0]).flags & (FrameFlags::GdiSource | FrameFlags::DuplicationSource),
                      FrameFlags::GdiSource);
            EXPECT_EQ(preambleOf(frames[0]).pipeline, "gdi-native");
            return;
        }
        EXPECT_TRUE(frames.empty());
        configure(withFlags(GetParam().flags));
        EXPECT_EQ(sentFrame().flags & FrameFlags::DuplicationSource, FrameFlags::DuplicationSource);
    }
};

TEST_P(DuplicationLost, OnTheGpuPipelineEverythingOnTheDeviceGoes) {
    configure(withFlags(GetParam().flags | kGpu));
    EXPECT_EQ(sentFrame().flags & FrameFlags::GpuPipeline, FrameFlags::GpuPipeline);
    expectLoss();
    EXPECT_FALSE(state->converter.ready());
    EXPECT_FALSE(state->encoder.isOpen());
    EXPECT_TRUE(state->encoderLabel.empty());
    EXPECT_FALSE(state->encoderOnGpu);
    expectWhatFollows();
}

TEST_P(DuplicationLost, OnTheMemoryPipelineConverterAndEncoderStay) {
    configure(withFlags(GetParam().flags));
    EXPECT_EQ(sentFrame().pipeline, "dxgi-native-cpu-fallback");
    expectLoss();
    EXPECT_TRUE(state->encoder.isOpen());
    EXPECT_EQ(state->encoderLabel, "mf-h264-software");
    EXPECT_EQ(countOf(rig.media.log.entries, "software.endOfStream"), 0);
    expectWhatFollows();
}

INSTANTIATE_TEST_SUITE_P(Table, DuplicationLost,
                         testing::Values(LossCase{"GdiAllowed", kGdi, true, "DXGI_ACCESS_LOST", true},
                                         LossCase{"GdiNotAllowed", 0, true, "DXGI_ACCESS_LOST", false},
                                         LossCase{"GdiCannotOpen", kGdi, false,
                                                  "requested GDI monitor not found", false}),
                         [](const auto& info) { return info.param.name; });

// ---- the memory encoder cannot be opened ----

TEST_F(Fallbacks, MemoryEncoderThatCannotOpenIsReportedAndTriedAgain) {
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
    EXPECT_EQ(state->statusText, "Microsoft H264 encoder unavailable");
    EXPECT_EQ(rig.clock.takeSleeps(), std::vector<std::chrono::milliseconds>{20ms});
    EXPECT_EQ(state->framesDropped, 0u);

    rig.media.transforms[pf::TransformClass::H264Encoder] = rig.software;
    const FramePreamble frame = sentFrame();
    EXPECT_EQ(frame.frameNumber, 3u);
    EXPECT_EQ(frame.flags & FrameFlags::KeyFrame, FrameFlags::KeyFrame);
}

// ---- a hardware encoder failing on the memory pipeline ----

TEST_F(Fallbacks, HardwareEncoderFailingThreeTimesIsReplacedBySoftware) {
    rig.queueDesktop(6, 64, 48);
    const auto hardware = rig.addHardwareEncoder(u"Vendor H264");
    configure(withFlags(kPreferHardware));
    EXPECT_EQ(sentFrame().flags & FrameFlags::HardwareEncoder, FrameFlags::HardwareEncoder);
    hardware->script = {Answer::Refuse, Answer::Refuse, Answer::Refuse};
    iterate(2);
    EXPECT_EQ(state->statusText, "H264 ProcessInput failed");
    EXPECT_TRUE(state->hardwareEncoding);
    iterate();
    EXPECT_EQ(state->statusText, "hardware encoder failed; software fallback active");
    EXPECT_FALSE(state->hardwareEncoding);
    EXPECT_EQ(state->failureStreak, 0u);
    EXPECT_EQ(state->framesDropped, 3u);

    const FramePreamble frame = sentFrame();
    EXPECT_EQ(frame.encoderName, "mf-h264-software");
    EXPECT_EQ(frame.flags, FrameFlags::KeyFrame | FrameFlags::DuplicationSource);
    EXPECT_EQ(rig.software->received.size(), 1u);
}

TEST_F(Fallbacks, SoftwareEncoderFailuresNeverReplaceIt) {
    rig.queueDesktop(5, 64, 48);
    rig.software->script = {Answer::Refuse, Answer::Refuse, Answer::Refuse, Answer::Refuse};
    configure(withFlags(kPreferHardware));  // no hardware encoder on this machine
    iterate(4);
    EXPECT_EQ(state->statusText, "H264 ProcessInput failed");
    EXPECT_EQ(state->failureStreak, 4u);
    EXPECT_EQ(countOf(rig.media.log.entries, "software.beginStreaming"), 1);
    EXPECT_EQ(sentFrame().frameNumber, 1u);
}

TEST_F(Fallbacks, FailedSoftwareReplacementReportsItsReason) {
    rig.queueDesktop(4, 64, 48);
    const auto hardware = rig.addHardwareEncoder(u"Vendor H264");
    hardware->script = {Answer::Refuse, Answer::Refuse, Answer::Refuse};
    rig.media.transforms[pf::TransformClass::H264Encoder] = nullptr;
    configure(withFlags(kPreferHardware));
    iterate(3);
    EXPECT_EQ(state->statusText, "Microsoft H264 encoder unavailable");
    EXPECT_EQ(state->encoderWidth, 64u);  // what it was opened with is not updated
    EXPECT_EQ(state->framesSent, 0u);

    // The failed opening left no usable encoder, so the next frame opens one instead of
    // feeding the closed one until the next Configure.
    EXPECT_TRUE(state->encoderLabel.empty());
    const FramePreamble frame = sentFrame();
    EXPECT_EQ(frame.encoderName, "mf-hw:Vendor H264");
    EXPECT_EQ(frame.flags,
              FrameFlags::KeyFrame | FrameFlags::HardwareEncoder | FrameFlags::DuplicationSource);
}

}  // namespace
}  // namespace agent::test
