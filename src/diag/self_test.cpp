#include "diag/self_test.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "capture/capture_sources.h"
#include "capture/dxgi_duplication_capture.h"
#include "capture/gdi_capture.h"
#include "codec/h264_decoder.h"
#include "codec/h264_encoder.h"
#include "convert/frame_converter.h"
#include "convert/gpu_nv12_converter.h"
#include "diag/diag_exit_codes.h"
#include "diag/diag_pipeline.h"
#include "platform/captured_frame.h"
#include "platform/clock.h"
#include "platform/media_runtime_scope.h"
#include "platform/platform.h"
#include "platform/precise_clock.h"

namespace agent {

namespace {

constexpr std::uint32_t kMonitor = 1;
constexpr int kCaptureTries = 90;
constexpr std::uint32_t kCaptureTimeoutMs = 34;
constexpr std::chrono::milliseconds kCapturePause{10};
constexpr std::uint32_t kKeyFrameIntervalMs = 750;

// The GPU attempt encodes at the streaming rate and bitrate, the CPU attempt at lower ones.
constexpr std::uint32_t kGpuFps = 60;
constexpr std::uint32_t kGpuBitrateKbps = 16000;
constexpr int kGpuEncodeTries = 8;
constexpr std::int64_t kGpuSampleStep = platform::kTicksPerSecond / kGpuFps;  // one frame
constexpr std::uint32_t kCpuFps = 30;
constexpr std::uint32_t kCpuBitrateKbps = 12000;
constexpr int kCpuEncodeTries = 6;
constexpr std::int64_t kCpuSampleStep = platform::kTicksPerSecond / kCpuFps;  // one frame

constexpr int kDecodeTries = 3;

// One run of the self-test: capture one desktop frame, encode it to H.264 and decode the result,
// preferring the all-GPU pipeline (duplicated texture, GPU conversion, hardware encoder fed with
// textures) and falling back to the CPU pipeline (a frame in memory, CPU conversion, encoder fed
// from memory). Every stage writes its reason into one error text that the run itself never empties,
// so a failure line shows the last reason that any stage gave.
//
// Thread rule: the thread that runs the self-test makes every call and owns every object; it has
// started COM and Media Foundation before constructing the run and shuts them down after it.
class SelfTestRun {
  public:
    SelfTestRun(platform::Platform& platform, platform::Clock& clock, std::ostream& out, std::ostream& err);
    // Destroys the decoder, then the encoder (without end-of-stream messages), then the capture
    // sources.
    ~SelfTestRun() = default;
    SelfTestRun(const SelfTestRun&) = delete;
    SelfTestRun& operator=(const SelfTestRun&) = delete;

    // Runs the stages once, in order, until one fails. Writes exactly one line, flushed: the
    // success line to `out` or the failing stage's line to `err`. Returns Passed or the stage
    // that failed.
    SelfTestExit run();

  private:
    // Never fails the run: false sends it on to the CPU attempt. `desktopTaken` tells whether
    // it acquired a desktop image from the duplication before it ended.
    bool gpuAttempt(bool& desktopTaken);
    bool acquireDesktop(std::shared_ptr<platform::Texture2D>& texture, std::uint32_t& width,
                        std::uint32_t& height);
    bool encodeTextures(const std::shared_ptr<platform::Texture2D>& nv12);
    // Each returns Passed when the stage worked, else the exit code after writing the failure line.
    SelfTestExit cpuAttempt(CaptureSource source);
    SelfTestExit encodeFrame(const std::vector<std::uint8_t>& nv12);
    SelfTestExit decode();
    SelfTestExit fail(SelfTestExit exitCode, const std::string& line);
    void writeSuccess();

    platform::Clock& clock_;
    std::ostream& out_;
    std::ostream& err_;
    std::string error_;
    // Declared in the order opposite to their release.
    DxgiDuplicationCapture dxgi_;
    GdiCapture gdi_;
    CapturedFrame frame_;
    H264Encoder encoder_;
    std::vector<std::uint8_t> accessUnit_;
    bool keyFrame_ = false;
    std::uint32_t width_ = 0;  // the reported picture size
    std::uint32_t height_ = 0;
    bool gpuPipeline_ = false;  // the GPU attempt produced the access unit
    H264Decoder decoder_;
    std::vector<std::uint8_t> image_;
};

SelfTestRun::SelfTestRun(platform::Platform& platform, platform::Clock& clock, std::ostream& out,
                         std::ostream& err)
    : clock_(clock),
      out_(out),
      err_(err),
      dxgi_(platform.graphics),
      gdi_(platform.desktop),
      encoder_(platform.media),
      decoder_(platform.media) {}

SelfTestExit SelfTestRun::run() {
    // No source that opens is no failure yet: the CPU attempt reports it.
    const auto openSource = [&] {
        return openAllowingConsent(clock_, CaptureSource::AwaitingConsent, [&] {
            return openCaptureSource(dxgi_, gdi_, kMonitor, GdiFallback::Allowed, error_);
        });
    };
    CaptureSource source = openSource();
    bool desktopTaken = false;
    if (!(source == CaptureSource::Duplication && gpuAttempt(desktopTaken))) {
        // A duplication hands out the current desktop once and then only changes, so on a still
        // desktop the image the GPU attempt took was the last one it would give. A new
        // duplication hands it out again; when none can be made, GDI takes the picture.
        if (desktopTaken) source = openSource();
        if (const SelfTestExit code = cpuAttempt(source); code != SelfTestExit::Passed) return code;
    }
    if (const SelfTestExit code = decode(); code != SelfTestExit::Passed) return code;
    writeSuccess();
    return SelfTestExit::Passed;
}

// The converter and both textures are released when the attempt ends; the encoder stays open.
bool SelfTestRun::gpuAttempt(bool& desktopTaken) {
    std::shared_ptr<platform::Texture2D> desktop;
    std::shared_ptr<platform::Texture2D> nv12;
    GpuNv12Converter converter;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!acquireDesktop(desktop, width, height)) return false;
    desktopTaken = true;
    const OutputSize target = gpuTargetSize(width, height);
    if (!converter.init(dxgi_.device(), dxgi_.context(), width, height, target.width, target.height, error_))
        return false;
    if (!converter.convert(desktop, nv12, error_)) return false;
    const EncoderSettings settings{target.width, target.height, kGpuFps, kGpuBitrateKbps,
                                   kKeyFrameIntervalMs};
    if (encoder_.openForTextures(settings, dxgi_.device(), error_) != TextureEncoderOpening::Hardware)
        return false;
    if (!encodeTextures(nv12)) return false;
    width_ = target.width;
    height_ = target.height;
    gpuPipeline_ = true;
    return true;
}

bool SelfTestRun::acquireDesktop(std::shared_ptr<platform::Texture2D>& texture, std::uint32_t& width,
                                 std::uint32_t& height) {
    return tryWithPauses(clock_, kCaptureTries, kCapturePause, [&] {
        return dxgi_.acquireTexture(texture, width, height, kCaptureTimeoutMs, error_) ==
               CaptureResult::Frame;
    });
}

// Every try asks for a key frame, so the first unit out carries the parameter sets. An encoder
// that holds more frames than the tries gives its output on the drain.
bool SelfTestRun::encodeTextures(const std::shared_ptr<platform::Texture2D>& nv12) {
    for (int k = 0; k < kGpuEncodeTries && accessUnit_.empty(); ++k) {
        if (!encoder_.encodeTexture(nv12, KeyFrameRequest::Forced, k * kGpuSampleStep, accessUnit_, keyFrame_,
                                    error_))
            return false;
    }
    if (accessUnit_.empty()) encoder_.drain(accessUnit_, keyFrame_, error_);
    return !accessUnit_.empty();
}

// With DXGI open the frame is read back from the duplication, never taken with GDI.
SelfTestExit SelfTestRun::cpuAttempt(CaptureSource source) {
    if (source == CaptureSource::None || source == CaptureSource::AwaitingConsent)
        return fail(SelfTestExit::CaptureOpenFailed, "SELFTEST FAIL capture-open: " + error_);
    const bool captured = tryWithPauses(clock_, kCaptureTries, kCapturePause, [&] {
        const CaptureResult result = source == CaptureSource::Duplication
                                         ? dxgi_.captureFrame(frame_, kCaptureTimeoutMs, error_)
                                         : gdi_.captureFrame(frame_, PointerDrawing::Draw, error_);
        return result == CaptureResult::Frame;
    });
    if (!captured) return fail(SelfTestExit::CaptureFrameFailed, "SELFTEST FAIL capture-frame: " + error_);

    std::vector<std::uint8_t> nv12;
    const OutputSize picture = FrameConverter().convert(frame_, kDiagMaxWidth, nv12);
    dxgi_.releaseFrame();
    width_ = picture.width;
    height_ = picture.height;
    const EncoderSettings settings{width_, height_, kCpuFps, kCpuBitrateKbps, kKeyFrameIntervalMs};
    if (!encoder_.open(settings, EncoderChoice::PreferHardware, nullptr, error_))
        return fail(SelfTestExit::EncoderOpenFailed, "SELFTEST FAIL encoder-open: " + error_);
    return encodeFrame(nv12);
}

SelfTestExit SelfTestRun::encodeFrame(const std::vector<std::uint8_t>& nv12) {
    for (int k = 0; k < kCpuEncodeTries && accessUnit_.empty(); ++k) {
        if (!encoder_.encodeNv12(nv12, KeyFrameRequest::Forced, k * kCpuSampleStep, accessUnit_, keyFrame_,
                                 error_))
            return fail(SelfTestExit::EncodeFailed, "SELFTEST FAIL encode: " + error_);
    }
    if (accessUnit_.empty()) encoder_.drain(accessUnit_, keyFrame_, error_);
    if (accessUnit_.empty()) return fail(SelfTestExit::NoAccessUnit, "SELFTEST FAIL no H264 access unit");
    return SelfTestExit::Passed;
}

// The whole access unit goes in again on every try; a try that yields no image leaves the error
// text as the decoder left it.
SelfTestExit SelfTestRun::decode() {
    if (!decoder_.open(width_, height_, error_))
        return fail(SelfTestExit::DecoderOpenFailed, "SELFTEST FAIL decoder-open: " + error_);
    for (int k = 0; k < kDecodeTries; ++k) {
        if (decoder_.decode(accessUnit_, image_, error_) == DecodeResult::Picture)
            return SelfTestExit::Passed;
    }
    return fail(SelfTestExit::DecodeFailed, "SELFTEST FAIL decode: " + error_);
}

SelfTestExit SelfTestRun::fail(SelfTestExit exitCode, const std::string& line) {
    err_ << line << std::endl;
    return exitCode;
}

// Numbers as plain decimal digits, whatever the stream's flags and locale.
void SelfTestRun::writeSuccess() {
    out_ << "SELFTEST OK pipeline=" << (gpuPipeline_ ? "dxgi-gpu-low-copy" : "cpu-fallback")
         << " encoder=" << encoder_.name() << " hardware=" << (encoder_.hardware() ? "yes" : "no")
         << " size=" << std::to_string(width_) << "x" << std::to_string(height_)
         << " h264_bytes=" << std::to_string(accessUnit_.size()) << std::endl;
}

}  // namespace

int runSelfTest(platform::Platform& platform, std::ostream& out, std::ostream& err) {
    platform::PreciseClock clock(platform.timing);
    return runSelfTest(platform, out, err, clock);
}

// The run's objects are all released before the runtime scope shuts Media Foundation and COM down.
int runSelfTest(platform::Platform& platform, std::ostream& out, std::ostream& err, platform::Clock& clock) {
    const MediaRuntimeScope runtime(platform.runtime);
    if (!runtime.ok()) {
        err << "SELFTEST FAIL: MF startup" << std::endl;
        return exitCode(SelfTestExit::StartupFailed);
    }
    SelfTestRun run(platform, clock, out, err);
    return exitCode(run.run());
}

}  // namespace agent
