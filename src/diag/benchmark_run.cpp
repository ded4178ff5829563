#include "diag/benchmark_run.h"

#include <chrono>

#include "diag/gpu_target_size.h"
#include "diag/paced_tries.h"

namespace agent {

namespace {

constexpr std::uint32_t kMonitor = 1;
constexpr int kFirstFrameTries = 90;
constexpr std::uint32_t kFirstFrameTimeoutMs = 20;
constexpr std::chrono::milliseconds kFirstFramePause{5};

constexpr std::uint32_t kFps = 60;
constexpr std::uint32_t kBitrateKbps = 16000;
constexpr std::uint32_t kKeyFrameIntervalMs = 750;

constexpr int kIterations = 180;
constexpr std::uint32_t kLoopTimeoutMs = 17;
constexpr std::int64_t kSampleStep = 166666;  // 100-ns units, one 60 Hz frame
constexpr std::uint32_t kEnoughEncoded = 30;

}  // namespace

BenchmarkRun::BenchmarkRun(platform::Platform& platform, platform::Clock& clock, std::ostream& out,
                           std::ostream& err)
    : clock_(clock), out_(out), err_(err), capture_(platform.graphics), encoder_(platform.media) {}

BenchmarkExit BenchmarkRun::run() {
    OutputSize size;
    if (const BenchmarkExit code = prepare(size); code != BenchmarkExit::Passed) return code;
    BenchmarkTally tally;
    const platform::Clock::TimePoint start = clock_.now();
    if (const BenchmarkExit code = measure(tally); code != BenchmarkExit::Passed) return code;
    const double elapsedSeconds = platform::secondsBetween(start, clock_.now());
    out_ << benchmarkLine(encoder_.name(), size, tally, elapsedSeconds) << std::endl;
    return tally.encoded > kEnoughEncoded ? BenchmarkExit::Passed : BenchmarkExit::TooFewEncoded;
}

// Each step reports its own error text only: an encoder that fell back to software without a
// reason gives a line that ends right after the prefix. The first frame only gives the desktop
// size; it is neither converted nor encoded.
BenchmarkExit BenchmarkRun::prepare(OutputSize& size) {
    std::string openError;
    if (!capture_.open(kMonitor, openError))
        return fail(BenchmarkExit::DxgiOpenFailed, "BENCH FAIL dxgi-open: " + openError);
    std::string frameError;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!tryWithPauses(clock_, kFirstFrameTries, kFirstFramePause, [&] {
            return capture_.acquireTexture(desktop_, width, height, kFirstFrameTimeoutMs, frameError) ==
                   CaptureResult::Frame;
        }))
        return fail(BenchmarkExit::FirstFrameFailed, "BENCH FAIL dxgi-frame: " + frameError);
    size = gpuTargetSize(width, height);
    std::string converterError;
    if (!converter_.init(capture_.device(), capture_.context(), width, height, size.width, size.height,
                         converterError))
        return fail(BenchmarkExit::ConverterFailed, "BENCH FAIL gpu-converter: " + converterError);
    std::string encoderError;
    if (!encoder_.openForTextures(size.width, size.height, kFps, kBitrateKbps, kKeyFrameIntervalMs,
                                  capture_.device(), encoderError) ||
        !encoder_.hasDeviceManager())
        return fail(BenchmarkExit::EncoderFailed, "BENCH FAIL gpu-encoder: " + encoderError);
    return BenchmarkExit::Passed;
}

// Sample times follow the iteration index, so iterations without a frame leave gaps. A frame
// that went in without output yet is neither encoded nor dropped; the encoder is not drained.
BenchmarkExit BenchmarkRun::measure(BenchmarkTally& tally) {
    std::string error;
    for (int i = 0; i < kIterations; ++i) {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        const platform::Clock::TimePoint acquireStart = clock_.now();
        const CaptureResult acquired =
            capture_.acquireTexture(desktop_, width, height, kLoopTimeoutMs, error);
        const platform::Clock::TimePoint acquireEnd = clock_.now();
        if (acquired == CaptureResult::NoNewFrame) continue;
        if (acquired != CaptureResult::Frame)
            return fail(BenchmarkExit::CaptureLoopFailed, "BENCH FAIL capture-loop: " + error);
        tally.captureMs += platform::millisecondsBetween(acquireStart, acquireEnd);

        const platform::Clock::TimePoint convertStart = clock_.now();
        if (!converter_.convert(desktop_, nv12_, error))
            return fail(BenchmarkExit::ConvertLoopFailed, "BENCH FAIL convert-loop: " + error);
        bool keyFrame = false;
        if (!encoder_.encodeTexture(nv12_, i == 0, i * kSampleStep, accessUnit_, keyFrame, error)) {
            ++tally.dropped;
            continue;
        }
        tally.convertEncodeMs += platform::millisecondsBetween(convertStart, clock_.now());
        if (!accessUnit_.empty()) ++tally.encoded;
    }
    return BenchmarkExit::Passed;
}

BenchmarkExit BenchmarkRun::fail(BenchmarkExit exitCode, const std::string& line) {
    err_ << line << std::endl;
    return exitCode;
}

}  // namespace agent
