#include "diag/benchmark.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <locale>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "capture/dxgi_duplication_capture.h"
#include "codec/h264_encoder.h"
#include "convert/gpu_nv12_converter.h"
#include "convert/output_size.h"
#include "diag/diag_exit_codes.h"
#include "diag/diag_pipeline.h"
#include "platform/clock.h"
#include "platform/media_runtime_scope.h"
#include "platform/platform.h"
#include "platform/precise_clock.h"

namespace agent {

namespace {

constexpr double kShortestElapsedSeconds = 0.001;

constexpr std::uint32_t kMonitor = 1;
constexpr int kFirstFrameTries = 90;
constexpr std::uint32_t kFirstFrameTimeoutMs = 20;
constexpr std::chrono::milliseconds kFirstFramePause{5};

constexpr std::uint32_t kFps = 60;
constexpr std::uint32_t kBitrateKbps = 16000;
constexpr std::uint32_t kKeyFrameIntervalMs = 750;

constexpr int kIterations = 180;
constexpr std::uint32_t kLoopTimeoutMs = 17;
constexpr std::int64_t kSampleStep = platform::kTicksPerSecond / kFps;  // one frame
constexpr std::uint32_t kEnoughEncoded = 30;

// One run of the benchmark: the all-GPU pipeline (desktop duplication of monitor 1, the GPU NV12
// converter, the hardware encoder fed with DXGI surfaces) driven for a fixed 180 iterations
// against the live desktop, then one result line.
//
// Thread rule: the thread that runs the benchmark makes every call and owns every object; it has
// started COM and Media Foundation before constructing the run and shuts them down after it.
class BenchmarkRun {
  public:
    BenchmarkRun(platform::Platform& platform, platform::Clock& clock, std::ostream& out, std::ostream& err);
    // Releases the encoder, the converter, the last NV12 and desktop textures, then the source.
    ~BenchmarkRun() = default;
    BenchmarkRun(const BenchmarkRun&) = delete;
    BenchmarkRun& operator=(const BenchmarkRun&) = delete;

    // Writes exactly one line, flushed: the success line to `out` or a failure line to `err`.
    // Returns Passed when more than 30 frames were encoded, TooFewEncoded when fewer, or the
    // step that failed.
    BenchmarkExit run();

  private:
    // Each returns Passed when the step worked, else the exit code after writing the failure line.
    BenchmarkExit prepare(OutputSize& size);
    BenchmarkExit measure(BenchmarkTally& tally);
    BenchmarkExit fail(BenchmarkExit exitCode, const std::string& line);

    platform::Clock& clock_;
    std::ostream& out_;
    std::ostream& err_;
    // Declared in the order opposite to their release.
    DxgiDuplicationCapture capture_;
    std::shared_ptr<platform::Texture2D> desktop_;
    std::shared_ptr<platform::Texture2D> nv12_;
    GpuNv12Converter converter_;
    H264Encoder encoder_;
    std::vector<std::uint8_t> accessUnit_;
};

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
    if (openAllowingConsent(clock_, DuplicationOpenResult::AwaitingConsent, [&] {
            return capture_.open(kMonitor, openError);
        }) != DuplicationOpenResult::Opened)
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
    const EncoderSettings settings{size.width, size.height, kFps, kBitrateKbps, kKeyFrameIntervalMs};
    if (encoder_.openForTextures(settings, capture_.device(), encoderError) !=
            TextureEncoderOpening::Hardware ||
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
        if (!encoder_.encodeTexture(nv12_, keyFrameIf(i == 0), i * kSampleStep, accessUnit_, keyFrame,
                                    error)) {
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

}  // namespace

std::string benchmarkLine(const std::string& encoderName, OutputSize size, const BenchmarkTally& tally,
                          double elapsedSeconds) {
    const double fps = tally.encoded / std::max(elapsedSeconds, kShortestElapsedSeconds);
    const double divisor = std::max<std::uint32_t>(tally.encoded, 1);
    // A fresh stream has the default float format; the classic locale keeps '.' and no grouping.
    std::ostringstream line;
    line.imbue(std::locale::classic());
    // The name is quoted as it is, without escaping.
    line << "BENCH OK pipeline=dxgi-gpu-low-copy encoder=\"" << encoderName
         << "\" hardware=yes size=" << size.width << "x" << size.height << " encoded=" << tally.encoded
         << " dropped=" << tally.dropped << " sustainable_fps=" << fps
         << " capture_ms=" << tally.captureMs / divisor
         << " gpu_convert_encode_ms=" << tally.convertEncodeMs / divisor;
    return line.str();
}

int runBenchmark(platform::Platform& platform, std::ostream& out, std::ostream& err) {
    platform::PreciseClock clock(platform.timing);
    return runBenchmark(platform, out, err, clock);
}

// The run's objects are all released before the runtime scope shuts Media Foundation and COM down.
int runBenchmark(platform::Platform& platform, std::ostream& out, std::ostream& err, platform::Clock& clock) {
    const MediaRuntimeScope runtime(platform.runtime);
    if (!runtime.ok()) {
        err << "BENCH FAIL mf-startup" << std::endl;
        return exitCode(BenchmarkExit::StartupFailed);
    }
    BenchmarkRun run(platform, clock, out, err);
    return exitCode(run.run());
}

}  // namespace agent
