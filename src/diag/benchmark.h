// Benchmark mode ("--benchmark"): measures the all-GPU pipeline that streaming mode prefers for
// a fixed number of iterations against the live desktop. Reads no input and writes no wire
// message: the result is one text line and the exit code.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "convert/output_size.h"
#include "platform/clock.h"
#include "platform/platform.h"

namespace agent {

// Prints "BENCH OK ..." to `out`, or a "BENCH FAIL ..." line to `err`, and returns one of the
// BenchmarkExit codes (diag/diag_exit_codes.h). Runs on the calling thread alone, on a
// PreciseClock over the platform's timing.
int runBenchmark(platform::Platform& platform, std::ostream& out, std::ostream& err);
// The same with every time reading and pause made on `clock`.
int runBenchmark(platform::Platform& platform, std::ostream& out, std::ostream& err, platform::Clock& clock);

// What the benchmark's measuring loop counts, and the success line made from it.
struct BenchmarkTally {
    std::uint32_t encoded = 0;   // encode steps that gave output
    std::uint32_t dropped = 0;   // encode steps that failed
    double captureMs = 0;        // summed over the iterations that delivered a frame
    double convertEncodeMs = 0;  // summed over the iterations whose encode step succeeded
};

// "BENCH OK pipeline=dxgi-gpu-low-copy encoder=\"<name>\" hardware=yes size=WxH encoded=N
// dropped=N sustainable_fps=F capture_ms=F gpu_convert_encode_ms=F", without a line feed. The
// frame rate divides the encoded count by the elapsed time, at least 1 ms; both means divide
// their sums by the encoded count, at least 1. Integers are plain decimal; the three doubles are
// in the stream default format (6 significant digits, scientific below 1e-4 or from 1e6 on,
// trailing zeros dropped), whatever the locale.
std::string benchmarkLine(const std::string& encoderName, OutputSize size, const BenchmarkTally& tally,
                          double elapsedSeconds);

}  // namespace agent
