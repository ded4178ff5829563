// One run of the benchmark: the all-GPU pipeline (desktop duplication of monitor 1, the GPU NV12
// converter, the hardware encoder fed with DXGI surfaces) driven for a fixed 180 iterations
// against the live desktop, then one result line.
//
// Thread rule: the thread that runs the benchmark makes every call and owns every object; it has
// started COM and Media Foundation before constructing the run and shuts them down after it.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "capture/dxgi_duplication_capture.h"
#include "codec/h264_encoder.h"
#include "convert/gpu_nv12_converter.h"
#include "convert/output_size.h"
#include "diag/benchmark_line.h"
#include "diag/diag_exit_codes.h"
#include "platform/clock.h"
#include "platform/platform.h"

namespace agent {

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

}  // namespace agent
