// The core count follows the affinity that taskset narrows, not the machine's processors.
#include "platform/usable_cores.h"

#include <gtest/gtest.h>

#include "support/thread_affinity_scope.h"

namespace agent::platform {
namespace {

TEST(UsableCoresTest, AtLeastOne) {
    EXPECT_GE(usableCores(), 1);
}

#if defined(__linux__)
TEST(UsableCoresTest, FollowsTheNarrowedAffinity) {
    for (int count : {1, 2, 3}) {
        test::ThreadAffinityScope narrowed(count);
        if (!narrowed.ok()) GTEST_SKIP() << "this test may run on fewer than " << count << " processors";
        EXPECT_EQ(usableCores(), count);
    }
}
#endif

}  // namespace
}  // namespace agent::platform
