// Self-test and benchmark of each Windows build under Wine: one line and the exit code of the
// road that the Wine at hand opens, which wine_probe.exe finds out.
//
// Self-test: desktop duplication is refused (DuplicateOutput answers E_NOTIMPL), so there is no
// GPU attempt and the CPU attempt captures monitor 1 with GDI, which works. Where the Microsoft
// H.264 encoder opens, the frames go through it and its access unit through the decoder: one
// "SELFTEST OK" line on standard output, exit code 0. Where it does not (its class is not
// registered, and no hardware H.264 encoder is listed), the encoder-open stage fails with the
// encoder's text, exit code 13. Benchmark: it needs desktop duplication and fails at opening it,
// exit code 31. Standard error stays in text mode, so Wine's C runtime ends its line with CR LF;
// standard output is binary, its line ends with LF.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "wine/wine_agent.h"
#include "wine/wine_offers.h"
#include "wine/wine_test.h"

namespace agent::test {
namespace {

enum class Diagnostic { SelfTest, Benchmark };

struct DiagnosticCase {
    std::string name;
    std::vector<std::string> arguments;
    Diagnostic diagnostic = Diagnostic::SelfTest;
};

void PrintTo(const DiagnosticCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

struct Outcome {
    int exitCode = 0;
    std::string outputPattern;  // the whole of standard output, as a regular expression
    std::string errorOutput;    // the whole of standard error
};

// The screen is the X server's 1280 x 720; GDI is the CPU attempt's source.
const Outcome kSelfTestPassed = {0,
                                 "SELFTEST OK pipeline=cpu-fallback encoder=mf-h264-software hardware=no "
                                 "size=1280x720 h264_bytes=[1-9][0-9]*\n",
                                 ""};
const Outcome kSelfTestWithoutEncoder = {
    13, "", "SELFTEST FAIL encoder-open: Microsoft H264 encoder unavailable\r\n"};
const Outcome kBenchmarkWithoutDuplication = {31, "", "BENCH FAIL dxgi-open: DuplicateOutput failed\r\n"};

class DiagnosticsUnderWine : public WineTest<std::tuple<WindowsBuild, DiagnosticCase>> {
  protected:
    const DiagnosticCase& testCase() const { return std::get<1>(GetParam()); }
};

TEST_P(DiagnosticsUnderWine, PrintsTheOutcomeOfTheRoadThisWineOpens) {
    Outcome expected;
    if (testCase().diagnostic == Diagnostic::SelfTest) {
        const Offer& encoder = h264EncoderOffer(build());
        expected = encoder.offered ? kSelfTestPassed : kSelfTestWithoutEncoder;
        RecordProperty("h264_encoder", encoder.answer);
    } else {
        const Offer& duplication = duplicationOffer(build());
        ASSERT_FALSE(duplication.offered) << "a Wine that duplicates the desktop runs the benchmark's GPU "
                                             "pipeline, which these tests have no expectation for yet";
        expected = kBenchmarkWithoutDuplication;
    }

    WineAgent agent(build(), testCase().arguments);
    agent.closeInput();
    expectExitCode(agent, expected.exitCode);
    EXPECT_EQ(agent.errorOutput(kTimeout), expected.errorOutput);
    const std::string output = agent.textOutput(kTimeout);
    EXPECT_TRUE(std::regex_match(output, std::regex(expected.outputPattern)))
        << "standard output: \"" << output << "\", expected /" << expected.outputPattern << "/";
}

// Options in any letter case; self-test wins over benchmark, benchmark over render.
const DiagnosticCase kCases[] = {
    {"SelfTest", {"--self-test"}, Diagnostic::SelfTest},
    {"SelfTestBeforeRender", {"--render", "--Self-Test"}, Diagnostic::SelfTest},
    {"Benchmark", {"--benchmark"}, Diagnostic::Benchmark},
    {"BenchmarkBeforeRender", {"--BENCHMARK", "--render"}, Diagnostic::Benchmark},
};

INSTANTIATE_TEST_SUITE_P(Wine, DiagnosticsUnderWine,
                         ::testing::Combine(::testing::ValuesIn(windowsBuilds()),
                                            ::testing::ValuesIn(kCases)),
                         architectureAndCaseName<DiagnosticCase>);

}  // namespace
}  // namespace agent::test
