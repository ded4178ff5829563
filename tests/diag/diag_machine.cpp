#include "diag/diag_machine.h"

#include <gtest/gtest.h>

#include <sstream>

#include "diag/benchmark.h"
#include "diag/self_test.h"

namespace agent::test {

namespace pf = platform;

namespace {

fakes::OutputStep bytesStep(Bytes bytes) {
    fakes::OutputStep step;
    step.bytes = std::move(bytes);
    return step;
}

// Large enough for the NV12 frame of any picture the modes report (at most 1920 x 1080).
constexpr std::uint32_t kLargestNv12 = 1920 * 1080 * 3 / 2;

template <typename Mode>
DiagRun runMode(Mode mode, pf::Platform& platform, pf::Clock& clock) {
    std::ostringstream out;
    std::ostringstream err;
    DiagRun run;
    run.exitCode = mode(platform, out, err, clock);
    run.out = out.str();
    run.err = err.str();
    return run;
}

}  // namespace

const Bytes DiagMachine::kAccessUnit = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x21};

DiagMachine::DiagMachine() {
    runtime.log = std::make_shared<std::vector<std::string>>();
    graphics.device->videoDevice = videoDevice;
    graphics.context->videoContext = videoContext;
    graphics.device->log = runtime.log;
    videoDevice->log = runtime.log;
    auto nv12 = std::make_shared<pf::MediaType>();
    nv12->setGuid(pf::Attribute::MajorType, pf::MajorType::Video);
    nv12->setGuid(pf::Attribute::Subtype, pf::VideoFormat::Nv12);
    decoder()->availableOutputTypes = {nv12};
    decoder()->streamInfo.size = kLargestNv12;
}

void DiagMachine::queueDesktop(std::uint32_t width, std::uint32_t height, int count) {
    const auto image = fakes::FakeTexture::bgra(width, height);
    for (int i = 0; i < count; ++i) duplication().queue(image);
}

void DiagMachine::queueAcquisitions(pf::HResult result, int count) {
    for (int i = 0; i < count; ++i) duplication().queue(result);
}

void DiagMachine::stillDesktop(std::uint32_t width, std::uint32_t height) {
    duplication().frames.clear();
    graphics.output(0).output1->currentDesktop = fakes::FakeTexture::bgra(width, height);
}

void DiagMachine::withoutDuplication(std::uint32_t width, std::uint32_t height) {
    graphics.output(0).output1->duplicateResult = pf::kNotImpl;
    desktop.monitors = {pf::Rect{0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)}};
}

std::shared_ptr<fakes::FakeTransform> DiagMachine::addHardwareEncoder() {
    return media.addHardwareEncoder("hardware", u"Test Encoder")->transform;
}

void DiagMachine::yields(fakes::FakeTransform& encoder, int inputs, const Bytes& unit) {
    for (int i = 0; i < inputs; ++i) {
        std::vector<fakes::OutputStep> steps;
        if (!unit.empty()) steps.push_back(bytesStep(unit));
        encoder.producedByInput.push_back(std::move(steps));
    }
}

void DiagMachine::decoderYieldsFrame() {
    decoder()->outputs.push_back(bytesStep(Bytes(kLargestNv12, 0x80)));
}

std::vector<std::int64_t> DiagMachine::inputTimes(const fakes::FakeTransform& transform) {
    std::vector<std::int64_t> times;
    for (const auto& input : transform.inputs) times.push_back(input.time);
    return times;
}

int DiagMachine::keyFrameRequests(const fakes::FakeTransform& transform) {
    int requests = 0;
    for (const auto& [property, value] : transform.codecApi->values)
        if (property == pf::CodecProperty::VideoForceKeyFrame) ++requests;
    return requests;
}

void expectFailure(const DiagRun& run, const FailureCase& c) {
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.err, c.line);
    EXPECT_EQ(run.out, "");
}

DiagRun DiagMachine::selfTest() {
    return runMode([](auto&... args) { return runSelfTest(args...); }, platform, clock);
}

DiagRun DiagMachine::benchmark() {
    return runMode([](auto&... args) { return runBenchmark(args...); }, platform, clock);
}

}  // namespace agent::test
