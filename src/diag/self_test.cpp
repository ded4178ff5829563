#include "diag/self_test.h"

#include "diag/self_test_run.h"
#include "platform/media_runtime_scope.h"

namespace agent {

int runSelfTest(platform::Platform& platform, std::ostream& out, std::ostream& err) {
    return runSelfTest(platform, out, err, platform::steadyClock());
}

// The run's objects are all released before the runtime scope shuts Media Foundation and COM down.
int runSelfTest(platform::Platform& platform, std::ostream& out, std::ostream& err, platform::Clock& clock) {
    const MediaRuntimeScope runtime(platform.runtime);
    if (!runtime.ok()) {
        err << "SELFTEST FAIL: MF startup" << std::endl;
        return exitCode(SelfTestExit::StartupFailed);
    }
    SelfTestRun run(platform, clock, out, err);
    return exitCode(run.run());
}

}  // namespace agent
