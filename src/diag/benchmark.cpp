#include "diag/benchmark.h"

#include "diag/benchmark_run.h"
#include "platform/media_runtime_scope.h"

namespace agent {

int runBenchmark(platform::Platform& platform, std::ostream& out, std::ostream& err) {
    return runBenchmark(platform, out, err, platform::steadyClock());
}

// The run's objects are all released before the runtime scope shuts Media Foundation and COM down.
int runBenchmark(platform::Platform& platform, std::ostream& out, std::ostream& err, platform::Clock& clock) {
    const MediaRuntimeScope runtime(platform.runtime);
    if (!runtime.ok()) {
        err << "BENCH FAIL mf-startup" << std::endl;
        return exitCode(BenchmarkExit::StartupFailed);
    }
    BenchmarkRun run(platform, clock, out, err);
    return exitCode(run.run());
}

}  // namespace agent
