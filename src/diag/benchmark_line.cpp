#include "diag/benchmark_line.h"

#include <algorithm>
#include <locale>
#include <sstream>

namespace agent {

namespace {

constexpr double kShortestElapsedSeconds = 0.001;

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

}  // namespace agent
