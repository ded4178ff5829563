// One run of the self-test: capture one desktop frame, encode it to H.264 and decode the result,
// preferring the all-GPU pipeline (duplicated texture, GPU conversion, hardware encoder fed with
// textures) and falling back to the CPU pipeline (a frame in memory, CPU conversion, encoder fed
// from memory). Every stage writes its reason into one error text that the run itself never empties,
// so a failure line shows the last reason that any stage gave.
//
// Thread rule: the thread that runs the self-test makes every call and owns every object; it has
// started COM and Media Foundation before constructing the run and shuts them down after it.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "capture/capture_source.h"
#include "capture/dxgi_duplication_capture.h"
#include "capture/gdi_capture.h"
#include "codec/h264_decoder.h"
#include "codec/h264_encoder.h"
#include "diag/diag_exit_codes.h"
#include "platform/captured_frame.h"
#include "platform/clock.h"
#include "platform/platform.h"

namespace agent {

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

}  // namespace agent
