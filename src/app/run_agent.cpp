#include "app/run_agent.h"

#include "app/mode_choice.h"
#include "diag/benchmark.h"
#include "diag/self_test.h"
#include "render/render_mode.h"
#include "streaming/streaming_mode.h"

namespace agent {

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
