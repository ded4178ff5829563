#include "diag/benchmark.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "diag/diag_machine.h"

namespace agent {
namespace {

namespace pf = platform;
using test::DiagMachine;
using test::DiagRun;
using test::FailureCase;

using namespace std::chrono_literals;

constexpr const char* kLinePrefix =
    "BENCH OK pipeline=dxgi-gpu-low-copy encoder=\"mf-hw:Test Encoder-dxgi-surface\" hardware=yes ";

// A hardware encoder that takes textures; one 64 x 48 desktop image for the size, nothing after it.
class Benchmark : public ::testing::Test {
  protected:
    Benchmark() {
        hardware = machine.addHardwareEncoder();
        machine.queueDesktop(64, 48);
    }

    void expectLine(const DiagRun& run, int exitCode, const std::string& counts) {
        EXPECT_EQ(run.exitCode, exitCode);
        EXPECT_EQ(run.out, kLinePrefix + counts + "\n");
        EXPECT_EQ(run.err, "");
    }

    DiagMachine machine;
    std::shared_ptr<fakes::FakeTransform> hardware;
};

TEST_F(Benchmark, LoopOfTimeOutsStillEndsAfter180Iterations) {
    machine.clock.step = 1ms;
    const DiagRun run = machine.benchmark();
    expectLine(run, 37,
               "size=64x48 encoded=0 dropped=0 sustainable_fps=0 capture_ms=0 gpu_convert_encode_ms=0");

    std::vector<std::uint32_t> timeouts = {20};
    timeouts.insert(timeouts.end(), 180, 17);
    EXPECT_EQ(machine.duplication().timeouts, timeouts);
    EXPECT_TRUE(hardware->inputs.empty());
    EXPECT_TRUE(machine.clock.sleeps.empty());
    // Start, two readings around each acquisition, end.
    EXPECT_EQ(machine.clock.readings, 1 + 2 * 180 + 1);
}

TEST_F(Benchmark, MoreThanThirtyEncodedFramesPass) {
    struct Case {
        int frames;
        int exitCode;
        const char* counts;
    };
    // No time passes on this clock, so the elapsed time counts as 1 ms.
    const std::vector<Case> cases = {
        {31, 0, "encoded=31 dropped=0 sustainable_fps=31000 capture_ms=0 gpu_convert_encode_ms=0"},
        {30, 37, "encoded=30 dropped=0 sustainable_fps=30000 capture_ms=0 gpu_convert_encode_ms=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        DiagMachine m;
        const auto encoder = m.addHardwareEncoder();
        m.queueDesktop(64, 48, 1 + c.frames);
        DiagMachine::yields(*encoder, c.frames);
        expectLine(m.benchmark(), c.exitCode, std::string("size=64x48 ") + c.counts);
    }
}

TEST_F(Benchmark, MeansDivideBySuccessfulEncodesAndTheRateByTheElapsedTime) {
    // 40 frames: the first 5 refused, 35 encoded; then 140 time-outs. Each clock reading moves
    // 1 ms on: 35 x 4 + 5 x 3 + 140 x 2 readings in the loop, so 436 ms pass.
    machine.clock.step = 1ms;
    machine.queueDesktop(64, 48, 40);
    hardware->inputResults = {pf::kFail, pf::kFail, pf::kFail, pf::kFail, pf::kFail};
    DiagMachine::yields(*hardware, 35);
    const DiagRun run = machine.benchmark();
    // 35 / 0.436 s; 40 captures of 1 ms over 35; 35 encodes of 1 ms over 35.
    expectLine(run, 0,
               "size=64x48 encoded=35 dropped=5 sustainable_fps=80.2752 capture_ms=1.14286 "
               "gpu_convert_encode_ms=1");
}

TEST_F(Benchmark, WithNothingEncodedTheMeansAreTheWholeSums) {
    machine.clock.step = 1ms;
    machine.queueDesktop(64, 48, 180);  // every frame goes in, nothing comes out
    const DiagRun run = machine.benchmark();
    expectLine(run, 37,
               "size=64x48 encoded=0 dropped=0 sustainable_fps=0 capture_ms=180 gpu_convert_encode_ms=180");
    EXPECT_EQ(hardware->inputs.size(), 180u);
}

TEST_F(Benchmark, FailedEncodeStepsAreOnlyCounted) {
    machine.queueDesktop(64, 48, 3);
    machine.media.surfaceBufferResult = pf::kFail;
    const DiagRun run = machine.benchmark();
    expectLine(run, 37,
               "size=64x48 encoded=0 dropped=3 sustainable_fps=0 capture_ms=0 gpu_convert_encode_ms=0");
    EXPECT_EQ(machine.media.surfaceRequests.size(), 3u);
}

TEST_F(Benchmark, SampleTimesFollowTheIterationAndOnlyTheFirstAsksForAKeyFrame) {
    machine.queueDesktop(64, 48);
    machine.queueAcquisitions(pf::kDxgiWaitTimeout, 1);
    machine.queueDesktop(64, 48);
    DiagMachine::yields(*hardware, 2);
    const DiagRun run = machine.benchmark();
    EXPECT_EQ(run.exitCode, 37);

    EXPECT_EQ(DiagMachine::inputTimes(*hardware), (std::vector<std::int64_t>{0, 2 * 166666}));
    EXPECT_EQ(hardware->inputs[0].duration, 10'000'000 / 60);
    EXPECT_EQ(DiagMachine::keyFrameRequests(*hardware), 1);
    // Both frames went in as the converter's NV12 texture, the first-frame image never.
    for (const auto& input : hardware->inputs) {
        ASSERT_NE(input.texture, nullptr);
        EXPECT_EQ(input.texture->getDesc().format, pf::kFormatNv12);
    }
    EXPECT_EQ(machine.videoDevice->inputViewCalls.size(), 2u);
}

TEST_F(Benchmark, OutputSizeScalesAnOddWidth) {
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        std::uint32_t outputWidth;
        std::uint32_t outputHeight;
    };
    const std::vector<Case> cases = {
        {2560, 1440, 1920, 1080}, {1920, 1080, 1920, 1080}, {1366, 768, 1366, 768}, {1365, 768, 1364, 766}};
    for (const Case& c : cases) {
        const std::string size = std::to_string(c.outputWidth) + "x" + std::to_string(c.outputHeight);
        SCOPED_TRACE(size);
        DiagMachine m;
        m.addHardwareEncoder();
        m.queueDesktop(c.width, c.height);
        const DiagRun run = m.benchmark();
        EXPECT_EQ(run.exitCode, 37);
        EXPECT_NE(run.out.find(" size=" + size + " "), std::string::npos) << run.out;
        // The converter scales the even part of the desktop to that size.
        ASSERT_EQ(m.videoDevice->enumeratorDescs.size(), 1u);
        const auto& desc = m.videoDevice->enumeratorDescs[0];
        EXPECT_EQ(desc.inputWidth, c.width & ~1u);
        EXPECT_EQ(desc.inputHeight, c.height & ~1u);
        EXPECT_EQ(desc.outputWidth, c.outputWidth);
        EXPECT_EQ(desc.outputHeight, c.outputHeight);
    }
}

TEST_F(Benchmark, EachFailingStepPrintsItsLineAndExitCode) {
    const std::vector<FailureCase> cases = {
        {"COM", [](DiagMachine& m) { m.runtime.coInitializeResult = pf::kFail; }, 30,
         "BENCH FAIL mf-startup\n"},
        {"Media Foundation", [](DiagMachine& m) { m.runtime.mfStartupResult = pf::kFail; }, 30,
         "BENCH FAIL mf-startup\n"},
        {"no duplication",
         [](DiagMachine& m) { m.graphics.output(0).output1->duplicateResult = pf::kNotImpl; }, 31,
         "BENCH FAIL dxgi-open: DuplicateOutput failed\n"},
        {"first frame times out", [](DiagMachine& m) { m.duplication().frames.clear(); }, 32,
         "BENCH FAIL dxgi-frame: \n"},
        {"last first-frame try lost",
         [](DiagMachine& m) {
             m.duplication().frames.clear();
             m.queueAcquisitions(pf::kDxgiWaitTimeout, 89);
             m.queueAcquisitions(pf::kDxgiAccessLost, 1);
         },
         32, "BENCH FAIL dxgi-frame: DXGI_ACCESS_LOST\n"},
        {"no video device", [](DiagMachine& m) { m.graphics.device->videoDevice = nullptr; }, 33,
         "BENCH FAIL gpu-converter: ID3D11VideoDevice unavailable\n"},
        {"software encoder only", [](DiagMachine& m) { m.media.hardwareEncoders.clear(); }, 34,
         "BENCH FAIL gpu-encoder: \n"},
        {"hardware encoder not bound", [](DiagMachine& m) { m.media.resetDeviceResult = pf::kFail; }, 34,
         "BENCH FAIL gpu-encoder: \n"},
        {"no encoder at all",
         [](DiagMachine& m) {
             m.media.hardwareEncoders.clear();
             m.media.transforms.erase(pf::TransformClass::H264Encoder);
         },
         34, "BENCH FAIL gpu-encoder: Microsoft H264 encoder unavailable\n"},
        {"acquisition fails in the loop", [](DiagMachine& m) { m.queueAcquisitions(pf::kFail, 1); }, 35,
         "BENCH FAIL capture-loop: AcquireNextFrame failed\n"},
        {"conversion fails in the loop",
         [](DiagMachine& m) {
             m.queueDesktop(64, 48);
             m.videoContext->bltResults = {pf::kFail};
         },
         36, "BENCH FAIL convert-loop: VideoProcessorBlt BGRA->NV12 failed\n"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        DiagMachine m;
        m.addHardwareEncoder();
        m.queueDesktop(64, 48);
        c.breakIt(m);
        test::expectFailure(m.benchmark(), c);
    }
}

TEST_F(Benchmark, FirstFrameWaitIsNinetyTriesWithPauses) {
    machine.duplication().frames.clear();
    const DiagRun run = machine.benchmark();
    EXPECT_EQ(run.exitCode, 32);
    EXPECT_EQ(machine.duplication().timeouts, std::vector<std::uint32_t>(90, 20));
    EXPECT_EQ(machine.clock.sleeps, std::vector<std::chrono::milliseconds>(90, 5ms));
}

TEST_F(Benchmark, ReleasesInOrderBeforeMediaFoundationShutsDown) {
    machine.queueDesktop(64, 48);
    DiagMachine::yields(*hardware, 1);
    const DiagRun run = machine.benchmark();
    ASSERT_EQ(run.exitCode, 37) << run.err;
    std::vector<std::string> released;
    for (const auto& name : *machine.runtime.log)
        if (name.find("view") == std::string::npos) released.push_back(name);
    // The converter goes before the source; the NV12 texture (1) stays with the encoder's input
    // record in the doubles, the source's copy (0) goes with the source.
    EXPECT_EQ(released, (std::vector<std::string>{"processor", "enumerator", "texture 0", "mfShutdown"}));
}

}  // namespace
}  // namespace agent
