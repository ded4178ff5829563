#include "app/run_agent.h"

#include <algorithm>
#include <string_view>

#include "diag/benchmark.h"
#include "diag/self_test.h"
#include "render/render_mode.h"
#include "streaming/streaming_mode.h"

namespace agent {

namespace {

wchar_t foldAscii(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// `option` is in lower case.
bool isOption(std::wstring_view argument, std::wstring_view option) {
    return std::equal(argument.begin(), argument.end(), option.begin(), option.end(),
                      [](wchar_t a, wchar_t b) { return foldAscii(a) == b; });
}

}  // namespace

Mode chooseMode(const std::vector<std::wstring>& arguments) {
    bool render = false;
    bool selfTest = false;
    bool benchmark = false;
    for (const std::wstring& argument : arguments) {
        render = render || isOption(argument, L"--render");
        selfTest = selfTest || isOption(argument, L"--self-test");
        benchmark = benchmark || isOption(argument, L"--benchmark");
    }
    if (selfTest) return Mode::SelfTest;
    if (benchmark) return Mode::Benchmark;
    if (render) return Mode::Render;
    return Mode::Streaming;
}

int runAgent(const std::vector<std::wstring>& arguments, platform::Platform& platform, std::istream& in,
             std::ostream& out, std::ostream& err) {
    switch (chooseMode(arguments)) {
        case Mode::SelfTest:
            return runSelfTest(platform, out, err);
        case Mode::Benchmark:
            return runBenchmark(platform, out, err);
        case Mode::Render:
            return runRender(platform, in, out);
        case Mode::Streaming:
            break;
    }
    return runStreaming(platform, in, out);
}

}  // namespace agent
