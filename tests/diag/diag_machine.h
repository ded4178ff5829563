// A machine for the diagnostic modes, made of the platform doubles: one monitor that DXGI
// duplicates on a device with a video processor, the software H.264 encoder and the H.264
// decoder, no hardware encoder and no desktop image yet. Tests queue desktop images and take
// parts away or add a hardware encoder. Time moves only by the step the test gives the clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_media.h"
#include "fakes/fake_platform.h"
#include "fakes/fake_video.h"
#include "fakes/stepping_clock.h"
#include "platform/platform.h"

namespace agent::test {

using Bytes = std::vector<std::uint8_t>;

// One diagnostic run's result.
struct DiagRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class DiagMachine : public fakes::FakePlatform {
  public:
    static constexpr const char* kHardwareName = "mf-hw:Test Encoder";
    // What the encoders give for one frame.
    static const Bytes kAccessUnit;

    DiagMachine();

    fakes::FakeOutputDuplication& duplication() { return graphics.duplication(); }
    // `count` acquisitions that each deliver a width x height desktop.
    void queueDesktop(std::uint32_t width, std::uint32_t height, int count = 1);
    void queueAcquisitions(platform::HResult result, int count);
    // A width x height desktop that never changes: each duplication delivers it once, at once,
    // and then only times out.
    void stillDesktop(std::uint32_t width, std::uint32_t height);
    // How often DuplicateOutput was called.
    std::size_t duplications() { return graphics.output(0).output1->devices.size(); }
    // DuplicateOutput fails as it does under Wine; GDI sees one monitor of that size.
    void withoutDuplication(std::uint32_t width, std::uint32_t height);

    std::shared_ptr<fakes::FakeTransform> software() {
        return media.transforms[platform::TransformClass::H264Encoder];
    }
    std::shared_ptr<fakes::FakeTransform> decoder() {
        return media.transforms[platform::TransformClass::H264Decoder];
    }
    // Lists a hardware encoder named kHardwareName and returns its transform.
    std::shared_ptr<fakes::FakeTransform> addHardwareEncoder();
    // The next `inputs` accepted inputs each give kAccessUnit out (empty: nothing).
    static void yields(fakes::FakeTransform& encoder, int inputs, const Bytes& unit = kAccessUnit);
    // The decoder's next output: a frame at least as large as any picture the modes report.
    void decoderYieldsFrame();
    // The inputs' sample times, in order.
    static std::vector<std::int64_t> inputTimes(const fakes::FakeTransform& transform);
    // How often a key frame was asked of the transform.
    static int keyFrameRequests(const fakes::FakeTransform& transform);

    DiagRun selfTest();
    DiagRun benchmark();

    std::shared_ptr<fakes::FakeVideoDevice> videoDevice = std::make_shared<fakes::FakeVideoDevice>();
    std::shared_ptr<fakes::FakeVideoContext> videoContext = std::make_shared<fakes::FakeVideoContext>();
    fakes::SteppingClock clock;
};

// One way to break a machine, and the failure line and exit code it must give.
struct FailureCase {
    const char* name;
    std::function<void(DiagMachine&)> breakIt;
    int exitCode;
    const char* line;
};

// The run printed only `c.line`, on the error stream, and ended with its exit code.
void expectFailure(const DiagRun& run, const FailureCase& c);

}  // namespace agent::test
