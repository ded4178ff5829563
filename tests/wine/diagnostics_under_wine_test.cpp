// Self-test and benchmark of each Windows build under Wine: one line on standard error and the
// exit code of the stage that this platform cannot pass.
//
// Self-test: desktop duplication is refused (DuplicateOutput answers E_NOTIMPL), so there is no
// GPU attempt and the CPU attempt captures monitor 1 with GDI, which works. Opening the encoder
// prefers hardware, but no hardware H.264 encoder is listed, and the software encoder's class is
// not registered: the encoder-open stage fails with the encoder's text, exit code 13.
// Benchmark: it needs desktop duplication and fails at opening it, exit code 31.
// Standard error stays in text mode, so Wine's C runtime ends the line with CR LF; standard
// output gets nothing.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "wine/wine_agent.h"
#include "wine/wine_test.h"

namespace agent::test {
namespace {

struct DiagnosticCase {
    std::string name;
    std::vector<std::string> arguments;
    int exitCode = 0;
    std::string errorLine;
};

void PrintTo(const DiagnosticCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class DiagnosticsUnderWine : public WineTest<std::tuple<WindowsBuild, DiagnosticCase>> {
  protected:
    const DiagnosticCase& testCase() const { return std::get<1>(GetParam()); }
};

TEST_P(DiagnosticsUnderWine, PrintsTheFailedStageAndEndsWithItsCode) {
    WineAgent agent(build(), testCase().arguments);
    agent.closeInput();
    expectExitCode(agent, testCase().exitCode);
    EXPECT_EQ(agent.errorOutput(kTimeout), testCase().errorLine);
    EXPECT_EQ(agent.readBytes(1, kTimeout), Bytes{});
}

const std::string kSelfTestLine = "SELFTEST FAIL encoder-open: Microsoft H264 encoder unavailable\r\n";
const std::string kBenchmarkLine = "BENCH FAIL dxgi-open: DuplicateOutput failed\r\n";

// Options in any letter case; self-test wins over benchmark, benchmark over render.
const DiagnosticCase kCases[] = {
    {"SelfTest", {"--self-test"}, 13, kSelfTestLine},
    {"SelfTestBeforeRender", {"--render", "--Self-Test"}, 13, kSelfTestLine},
    {"Benchmark", {"--benchmark"}, 31, kBenchmarkLine},
    {"BenchmarkBeforeRender", {"--BENCHMARK", "--render"}, 31, kBenchmarkLine},
};

INSTANTIATE_TEST_SUITE_P(Wine, DiagnosticsUnderWine,
                         ::testing::Combine(::testing::ValuesIn(windowsBuilds()),
                                            ::testing::ValuesIn(kCases)),
                         architectureAndCaseName<DiagnosticCase>);

}  // namespace
}  // namespace agent::test
