#include "diag/benchmark.h"

#include <gtest/gtest.h>

#include <locale>
#include <string>
#include <vector>

namespace agent {
namespace {

// The line's tail after "size=...": counts, then the three doubles.
std::string tail(const BenchmarkTally& tally, double elapsedSeconds) {
    const std::string line = benchmarkLine("x", OutputSize{2, 2}, tally, elapsedSeconds);
    return line.substr(line.find(" encoded="));
}

TEST(BenchmarkLine, PiecesFollowEachOtherWithTheNameQuotedAsItIs) {
    const BenchmarkTally tally{.encoded = 120, .dropped = 3, .captureMs = 240, .convertEncodeMs = 360};
    EXPECT_EQ(benchmarkLine("mf-hw:Vendor \"Fast\" Encoder-dxgi-surface", OutputSize{1920, 1080}, tally, 2.0),
              "BENCH OK pipeline=dxgi-gpu-low-copy encoder=\"mf-hw:Vendor \"Fast\" Encoder-dxgi-surface\" "
              "hardware=yes size=1920x1080 encoded=120 dropped=3 sustainable_fps=60 capture_ms=2 "
              "gpu_convert_encode_ms=3");
}

TEST(BenchmarkLine, DoublesTakeTheStreamDefaultFormat) {
    struct Case {
        BenchmarkTally tally;
        double elapsedSeconds;
        const char* tail;
    };
    const std::vector<Case> cases = {
        // Six significant digits, trailing zeros and point dropped.
        {{.encoded = 7, .captureMs = 17.5, .convertEncodeMs = 7},
         3.0,
         " encoded=7 dropped=0 sustainable_fps=2.33333 capture_ms=2.5 gpu_convert_encode_ms=1"},
        // Scientific below 1e-4 and from 1e6 on, plain decimal at the edges inside.
        {{.encoded = 1, .captureMs = 1.5e-5, .convertEncodeMs = 1234567},
         1.0,
         " encoded=1 dropped=0 sustainable_fps=1 capture_ms=1.5e-05 gpu_convert_encode_ms=1.23457e+06"},
        {{.encoded = 1, .captureMs = 0.0001, .convertEncodeMs = 999999},
         1.0,
         " encoded=1 dropped=0 sustainable_fps=1 capture_ms=0.0001 gpu_convert_encode_ms=999999"},
        // The elapsed time counts as at least 1 ms; nothing encoded divides by 1.
        {{.encoded = 3, .captureMs = 4.5, .convertEncodeMs = 0.3},
         0.0,
         " encoded=3 dropped=0 sustainable_fps=3000 capture_ms=1.5 gpu_convert_encode_ms=0.1"},
        {{.encoded = 0, .dropped = 9, .captureMs = 12.25, .convertEncodeMs = 0},
         0.0,
         " encoded=0 dropped=9 sustainable_fps=0 capture_ms=12.25 gpu_convert_encode_ms=0"},
    };
    for (const Case& c : cases) EXPECT_EQ(tail(c.tally, c.elapsedSeconds), c.tail);
}

// A process locale with a decimal comma and digit grouping does not reach the line.
TEST(BenchmarkLine, IgnoresTheProcessLocale) {
    struct CommaPunct : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    const BenchmarkTally tally{.encoded = 2000, .captureMs = 5000, .convertEncodeMs = 0};
    const std::string result = tail(tally, 1.0);
    std::locale::global(previous);
    EXPECT_EQ(result, " encoded=2000 dropped=0 sustainable_fps=2000 capture_ms=2.5 gpu_convert_encode_ms=0");
}

}  // namespace
}  // namespace agent
