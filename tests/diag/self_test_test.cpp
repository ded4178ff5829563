#include "diag/self_test.h"

#include <gtest/gtest.h>

#include <algorithm>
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

constexpr const char* kSoftwareLine =
    "SELFTEST OK pipeline=cpu-fallback encoder=mf-h264-software hardware=no size=64x48 h264_bytes=8\n";
constexpr const char* kHardwareFromMemoryLine =
    "SELFTEST OK pipeline=cpu-fallback encoder=mf-hw:Test Encoder hardware=yes size=64x48 h264_bytes=8\n";
constexpr const char* kGpuLine =
    "SELFTEST OK pipeline=dxgi-gpu-low-copy encoder=mf-hw:Test Encoder-dxgi-surface hardware=yes size=64x48 "
    "h264_bytes=8\n";

// A desktop image for each attempt; the software encoder gives a unit for every input, the
// decoder a frame.
void makeWorking(DiagMachine& m, std::uint32_t width = 64, std::uint32_t height = 48) {
    m.queueDesktop(width, height, 2);
    DiagMachine::yields(*m.software(), 10);
    m.decoderYieldsFrame();
}

// A hardware encoder that gives a unit for every input.
std::shared_ptr<fakes::FakeTransform> addHardwareEncoder(DiagMachine& m) {
    auto hardware = m.addHardwareEncoder();
    DiagMachine::yields(*hardware, 10);
    return hardware;
}

class SelfTest : public ::testing::Test {
  protected:
    SelfTest() { makeWorking(machine); }

    void expectSucceeded(const DiagRun& run, const std::string& line) {
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, line);
        EXPECT_EQ(run.err, "");
    }

    DiagMachine machine;
};

TEST_F(SelfTest, WithoutHardwareEncoderTheCpuAttemptUsesTheSoftwareEncoder) {
    const DiagRun run = machine.selfTest();
    expectSucceeded(run, kSoftwareLine);

    // Both attempts opened the software encoder; only the CPU attempt fed it, from memory.
    EXPECT_EQ(machine.media.creations[pf::TransformClass::H264Encoder], 2);
    const auto& inputs = machine.software()->inputs;
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].bytes.size(), 64u * 48 * 3 / 2);
    EXPECT_EQ(inputs[0].time, 0);
    EXPECT_EQ(inputs[0].duration, 10'000'000 / 30);
    // The desktop was read back from the duplication, never taken with GDI.
    EXPECT_EQ(machine.duplication().timeouts, (std::vector<std::uint32_t>{34, 34}));
    EXPECT_TRUE(machine.desktop.blts.empty());
    EXPECT_EQ(machine.runtime.calls,
              (std::vector<std::string>{"coInitializeEx(0x0)", "mfStartup(0x20070, 0x1)", "mfShutdown",
                                        "coUninitialize"}));
}

TEST_F(SelfTest, HardwareEncoderTakingTexturesKeepsTheWholePipelineOnTheGpu) {
    const auto hardware = addHardwareEncoder(machine);
    const DiagRun run = machine.selfTest();
    expectSucceeded(run, kGpuLine);

    EXPECT_EQ(machine.media.creations[pf::TransformClass::H264Encoder], 0);
    EXPECT_EQ(machine.duplication().acquired, 1);
    EXPECT_EQ(machine.duplications(), 1u);
    ASSERT_EQ(hardware->inputs.size(), 1u);
    ASSERT_NE(hardware->inputs[0].texture, nullptr);
    EXPECT_EQ(hardware->inputs[0].texture->getDesc().format, pf::kFormatNv12);
    EXPECT_EQ(hardware->inputs[0].duration, 10'000'000 / 60);
    // The encoder is bound to the capture device.
    ASSERT_NE(machine.media.deviceManager, nullptr);
    EXPECT_EQ(machine.media.deviceManager->device, machine.graphics.device);
}

// One way for the GPU attempt to end without an access unit, and the CPU attempt's line after it.
struct GpuAttemptEnding {
    const char* name;
    bool hardware;  // a hardware encoder is listed
    std::function<void(DiagMachine&, fakes::FakeTransform*)> breakGpu;
    const char* line;
};

// The endings that come after the attempt has taken the desktop image.
std::vector<GpuAttemptEnding> endingsAfterTakingTheDesktop() {
    return {
        {"no video device", true,
         [](DiagMachine& m, fakes::FakeTransform*) { m.graphics.device->videoDevice = nullptr; },
         kHardwareFromMemoryLine},
        {"blit fails", true,
         [](DiagMachine& m, fakes::FakeTransform*) { m.videoContext->bltResults = {pf::kFail}; },
         kHardwareFromMemoryLine},
        {"device binding fails", true,
         [](DiagMachine& m, fakes::FakeTransform*) { m.media.resetDeviceResult = pf::kFail; },
         kHardwareFromMemoryLine},
        {"texture refused", true,
         [](DiagMachine&, fakes::FakeTransform* hardware) { hardware->inputResults = {pf::kFail}; },
         kHardwareFromMemoryLine},
        {"software encoder only", false, [](DiagMachine&, fakes::FakeTransform*) {}, kSoftwareLine},
    };
}

DiagRun runEnding(DiagMachine& m, const GpuAttemptEnding& ending) {
    const auto hardware = ending.hardware ? addHardwareEncoder(m) : nullptr;
    ending.breakGpu(m, hardware.get());
    return m.selfTest();
}

// Whatever ends the GPU attempt, the CPU attempt still gives a success line.
TEST_F(SelfTest, EveryGpuAttemptFailureLeadsToTheCpuAttempt) {
    std::vector<GpuAttemptEnding> endings = endingsAfterTakingTheDesktop();
    endings.push_back({"no texture in 90 tries", true,
                       [](DiagMachine& m, fakes::FakeTransform*) {
                           m.duplication().frames.clear();
                           m.queueAcquisitions(pf::kDxgiWaitTimeout, 90);
                           m.queueDesktop(64, 48);
                       },
                       kHardwareFromMemoryLine});
    for (const GpuAttemptEnding& ending : endings) {
        SCOPED_TRACE(ending.name);
        DiagMachine m;
        makeWorking(m);
        expectSucceeded(runEnding(m, ending), ending.line);
    }
}

TEST_F(SelfTest, GpuAttemptEncodesUpToEightTimesWithAKeyFrameEachTime) {
    const auto hardware = machine.addHardwareEncoder();
    DiagMachine::yields(*hardware, 8, {});  // eight textures in, nothing out
    DiagMachine::yields(*hardware, 1);
    const DiagRun run = machine.selfTest();
    expectSucceeded(run, kHardwareFromMemoryLine);

    const std::vector<std::int64_t> gpuTimes = {0, 166666, 333332, 499998, 666664, 833330, 999996, 1166662};
    std::vector<std::int64_t> expected = gpuTimes;
    expected.push_back(0);  // the CPU attempt's first frame
    EXPECT_EQ(DiagMachine::inputTimes(*hardware), expected);
    for (std::size_t k = 0; k < gpuTimes.size(); ++k) EXPECT_NE(hardware->inputs[k].texture, nullptr) << k;
    EXPECT_EQ(hardware->inputs[8].texture, nullptr);
    EXPECT_EQ(DiagMachine::keyFrameRequests(*hardware), 9);
}

// The GPU attempt takes the one image a still desktop gives a duplication; the CPU attempt reads
// it back from a new duplication instead of waiting for a change that never comes.
TEST_F(SelfTest, StillDesktopIsReadBackFromANewDuplicationAfterTheGpuAttempt) {
    for (const GpuAttemptEnding& ending : endingsAfterTakingTheDesktop()) {
        SCOPED_TRACE(ending.name);
        DiagMachine m;
        makeWorking(m);
        m.stillDesktop(64, 48);
        expectSucceeded(runEnding(m, ending), ending.line);

        EXPECT_EQ(m.duplications(), 2u);
        EXPECT_EQ(m.duplication().acquired, 2);
        EXPECT_EQ(m.duplication().timeouts, (std::vector<std::uint32_t>{34, 34}));
        EXPECT_TRUE(m.clock.sleeps.empty());
        EXPECT_TRUE(m.desktop.blts.empty());
    }
}

// A duplication that cannot be made again leaves the CPU attempt as without DXGI: GDI, and the
// reopen's reason in the error text.
TEST_F(SelfTest, StillDesktopWhoseDuplicationCannotBeMadeAgainTurnsToGdi) {
    const std::vector<FailureCase> cases = {
        {"no GDI monitor", [](DiagMachine& m) { m.desktop.monitors.clear(); }, 11,
         "SELFTEST FAIL capture-open: requested GDI monitor not found\n"},
        {"no decoded image", [](DiagMachine& m) { m.decoder()->outputs.clear(); }, 17,
         "SELFTEST FAIL decode: D3D11CreateDevice failed\n"},
    };
    const auto stillWithoutSecondDevice = [](DiagMachine& m) {
        makeWorking(m);
        m.stillDesktop(64, 48);
        m.desktop.monitors = {pf::Rect{0, 0, 64, 48}};
        m.graphics.deviceResults = {pf::kOk, pf::kFail};
    };

    DiagMachine working;
    stillWithoutSecondDevice(working);
    expectSucceeded(working.selfTest(), kSoftwareLine);
    EXPECT_EQ(working.duplications(), 1u);
    EXPECT_EQ(working.graphics.deviceCalls.size(), 2u);
    EXPECT_EQ(working.duplication().timeouts, (std::vector<std::uint32_t>{34}));
    EXPECT_EQ(working.desktop.blts.size(), 1u);
    EXPECT_EQ(working.desktop.iconDraws.size(), 1u);

    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        DiagMachine m;
        stillWithoutSecondDevice(m);
        c.breakIt(m);
        test::expectFailure(m.selfTest(), c);
    }
}

TEST_F(SelfTest, WithoutDuplicationTheFrameComesFromGdiWithThePointerDrawn) {
    machine.withoutDuplication(64, 48);
    const DiagRun run = machine.selfTest();
    expectSucceeded(run, kSoftwareLine);

    ASSERT_EQ(machine.desktop.blts.size(), 1u);
    EXPECT_EQ(machine.desktop.iconDraws.size(), 1u);
    EXPECT_TRUE(machine.duplication().timeouts.empty());
    EXPECT_EQ(machine.software()->inputs.size(), 1u);
}

TEST_F(SelfTest, EveryDuplicatedFrameLostFailsWithoutTurningToGdi) {
    machine.duplication().frames.clear();
    machine.queueAcquisitions(pf::kDxgiAccessLost, 180);
    machine.withoutDuplication(64, 48);
    machine.graphics.output(0).output1->duplicateResult = pf::kOk;

    const DiagRun run = machine.selfTest();
    EXPECT_EQ(run.exitCode, 12);
    EXPECT_EQ(run.err, "SELFTEST FAIL capture-frame: DXGI_ACCESS_LOST\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(machine.desktop.enumerations, 0);
    EXPECT_TRUE(machine.desktop.blts.empty());
    // The GPU attempt took no image, so the CPU attempt keeps the duplication it had.
    EXPECT_EQ(machine.duplications(), 1u);
    // 90 tries for each attempt, each of 34 ms and followed by a 10 ms pause.
    EXPECT_EQ(machine.duplication().timeouts, std::vector<std::uint32_t>(180, 34));
    EXPECT_EQ(machine.clock.sleeps, std::vector<std::chrono::milliseconds>(180, 10ms));
}

TEST_F(SelfTest, EachFailingStagePrintsItsLineAndExitCode) {
    const std::vector<FailureCase> cases = {
        {"COM", [](DiagMachine& m) { m.runtime.coInitializeResult = pf::kFail; }, 10,
         "SELFTEST FAIL: MF startup\n"},
        {"Media Foundation", [](DiagMachine& m) { m.runtime.mfStartupResult = pf::kFail; }, 10,
         "SELFTEST FAIL: MF startup\n"},
        {"no GDI monitor",
         [](DiagMachine& m) {
             m.withoutDuplication(64, 48);
             m.desktop.monitors.clear();
         },
         11, "SELFTEST FAIL capture-open: requested GDI monitor not found\n"},
        {"DXGI times out", [](DiagMachine& m) { m.duplication().frames.clear(); }, 12,
         "SELFTEST FAIL capture-frame: \n"},
        {"GDI cannot copy",
         [](DiagMachine& m) {
             m.withoutDuplication(64, 48);
             m.desktop.bitBltFails = true;
         },
         12, "SELFTEST FAIL capture-frame: BitBlt failed\n"},
        {"no encoder", [](DiagMachine& m) { m.media.transforms.erase(pf::TransformClass::H264Encoder); }, 13,
         "SELFTEST FAIL encoder-open: Microsoft H264 encoder unavailable\n"},
        {"frame refused", [](DiagMachine& m) { m.software()->inputResults = {pf::kFail}; }, 14,
         "SELFTEST FAIL encode: H264 ProcessInput failed\n"},
        {"no output", [](DiagMachine& m) { m.software()->producedByInput.clear(); }, 15,
         "SELFTEST FAIL no H264 access unit\n"},
        {"no decoder", [](DiagMachine& m) { m.media.transforms.erase(pf::TransformClass::H264Decoder); }, 16,
         "SELFTEST FAIL decoder-open: Microsoft H264 decoder unavailable\n"},
        {"no decoded image", [](DiagMachine& m) { m.decoder()->outputs.clear(); }, 17,
         "SELFTEST FAIL decode: \n"},
        {"unit refused by the decoder",
         [](DiagMachine& m) {
             m.decoder()->inputResults = {pf::kFail, pf::kFail, pf::kFail};
         },
         17, "SELFTEST FAIL decode: decoder ProcessInput failed\n"},
        // A stage without a message of its own shows the last one an earlier stage wrote.
        {"no decoded image after GDI",
         [](DiagMachine& m) {
             m.withoutDuplication(64, 48);
             m.decoder()->outputs.clear();
         },
         17, "SELFTEST FAIL decode: DuplicateOutput failed\n"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        DiagMachine m;
        makeWorking(m);
        c.breakIt(m);
        test::expectFailure(m.selfTest(), c);
        // Whatever started is shut down, whichever later stage failed.
        if (c.exitCode != 10) {
            EXPECT_EQ(m.runtime.calls.back(), "coUninitialize");
        }
    }
}

TEST_F(SelfTest, EncodeAndDecodeTriesAreBounded) {
    machine.software()->producedByInput.clear();
    DiagMachine::yields(*machine.software(), 5, {});
    DiagMachine::yields(*machine.software(), 1);
    machine.decoder()->outputs.clear();

    const DiagRun run = machine.selfTest();
    EXPECT_EQ(run.exitCode, 17);
    // Six frames, each a key frame request, 333333 apart; then the same unit decoded three times.
    EXPECT_EQ(DiagMachine::inputTimes(*machine.software()),
              (std::vector<std::int64_t>{0, 333333, 666666, 999999, 1333332, 1666665}));
    EXPECT_EQ(DiagMachine::keyFrameRequests(*machine.software()), 6);
    const auto& decoded = machine.decoder()->inputs;
    ASSERT_EQ(decoded.size(), 3u);
    for (const auto& input : decoded) EXPECT_EQ(input.bytes, DiagMachine::kAccessUnit);
}

// An encoder that holds more frames than the tries feed it gives them out when drained, after the
// last try, and the run passes on what the drain gave.
TEST_F(SelfTest, EncoderThatHoldsItsFramesIsDrainedAfterTheLastTry) {
    struct Case {
        const char* name;
        bool hardware;  // a hardware encoder that takes textures is listed
        std::size_t tries;
        const char* line;
    };
    const Case cases[] = {
        {"GPU attempt", true, 8, kGpuLine},
        {"CPU attempt", false, 6, kSoftwareLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiagMachine m;
        makeWorking(m);
        const auto encoder = c.hardware ? m.addHardwareEncoder() : m.software();
        encoder->producedByInput.clear();
        fakes::OutputStep held;
        held.bytes = DiagMachine::kAccessUnit;
        encoder->heldUntilDrain.push_back(held);
        expectSucceeded(m.selfTest(), c.line);

        ASSERT_EQ(encoder->inputs.size(), c.tries);
        const auto log = m.media.log.of(encoder->label);
        const auto lastInput = std::find(log.rbegin(), log.rend(), "processInput");
        const auto drain = std::find(log.rbegin(), log.rend(), "drain");
        ASSERT_NE(drain, log.rend());
        EXPECT_LT(drain, lastInput) << "drained after the last input";
        EXPECT_EQ(m.decoder()->inputs.at(0).bytes, DiagMachine::kAccessUnit);
    }
}

TEST_F(SelfTest, ReportedSizeFollowsEachAttemptsSizeRule) {
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        bool hardware;
        std::uint32_t reportedWidth;
        std::uint32_t reportedHeight;
    };
    // An odd width counts as scaled on the GPU only.
    const std::vector<Case> cases = {
        {3840, 2160, true, 1920, 1080},  {3840, 2160, false, 1920, 1080}, {1920, 1080, true, 1920, 1080},
        {1920, 1080, false, 1920, 1080}, {1279, 720, true, 1278, 718},    {1279, 720, false, 1278, 720},
    };
    for (const Case& c : cases) {
        const std::string size = std::to_string(c.reportedWidth) + "x" + std::to_string(c.reportedHeight);
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) +
                     (c.hardware ? " gpu" : " cpu"));
        DiagMachine m;
        makeWorking(m, c.width, c.height);
        if (c.hardware) addHardwareEncoder(m);
        const DiagRun run = m.selfTest();
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const std::string pipeline = c.hardware ? "dxgi-gpu-low-copy" : "cpu-fallback";
        EXPECT_EQ(run.out.rfind("SELFTEST OK pipeline=" + pipeline + " ", 0), 0u) << run.out;
        EXPECT_NE(run.out.find(" size=" + size + " "), std::string::npos) << run.out;
        // The decoder is opened for the reported size.
        const pf::AttributeValue frameSize = pf::packPair(c.reportedWidth, c.reportedHeight);
        EXPECT_EQ(m.decoder()->inputTypesSet.at(0).at(pf::Attribute::FrameSize), frameSize);
    }
}

TEST_F(SelfTest, GpuAttemptReleasesItsObjectsWhenItEndsAndTheRunBeforeShutDown) {
    const auto log = machine.runtime.log;
    machine.decoder()->outputs.back().before = [log] { log->push_back("decoding"); };
    const DiagRun run = machine.selfTest();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> released;
    for (const auto& name : *log)
        if (name.find("view") == std::string::npos) released.push_back(name);
    // Textures: 0 the source's copy for the GPU attempt, 1 the converter's NV12 output, 2 and 3
    // the copy and the staging copy of the source reopened for the CPU attempt.
    EXPECT_EQ(released, (std::vector<std::string>{"processor", "enumerator", "texture 1", "texture 0",
                                                  "decoding", "texture 3", "texture 2", "mfShutdown"}));
}

}  // namespace
}  // namespace agent
