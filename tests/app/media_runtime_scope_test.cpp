#include "platform/media_runtime_scope.h"

#include <gtest/gtest.h>

#include "fakes/fake_runtime.h"

namespace agent {
namespace {

struct ScopeCase {
    platform::HResult com;
    platform::HResult mf;
    bool ok;
    std::vector<std::string> shutdown;  // the calls after start-up, in order
};

class MediaRuntimeScopeTest : public testing::TestWithParam<ScopeCase> {};

TEST_P(MediaRuntimeScopeTest, StartsBothAndShutsDownOnlyWhatStarted) {
    const ScopeCase& c = GetParam();
    fakes::FakeRuntime runtime;
    runtime.coInitializeResult = c.com;
    runtime.mfStartupResult = c.mf;
    {
        MediaRuntimeScope scope(runtime);
        EXPECT_EQ(scope.ok(), c.ok);
        EXPECT_EQ(scope.comResult, c.com);
        EXPECT_EQ(scope.mfResult, c.mf);
        EXPECT_EQ(runtime.calls,
                  (std::vector<std::string>{"coInitializeEx(0x0)", "mfStartup(0x20070, 0x1)"}));
        runtime.calls.clear();
    }
    EXPECT_EQ(runtime.calls, c.shutdown);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MediaRuntimeScopeTest,
    testing::Values(ScopeCase{platform::kOk, platform::kOk, true, {"mfShutdown", "coUninitialize"}},
                    // COM already entered on this thread.
                    ScopeCase{platform::kFalse, platform::kOk, true, {"mfShutdown", "coUninitialize"}},
                    // COM entered in another apartment: Media Foundation is still started.
                    ScopeCase{platform::kRpcChangedMode, platform::kOk, false, {"mfShutdown"}},
                    ScopeCase{platform::kOk, platform::kFail, false, {"coUninitialize"}},
                    ScopeCase{platform::kFail, platform::kNotImpl, false, {}}));

}  // namespace
}  // namespace agent
