// The program's clock wakes from a sleep to a point no earlier than that point, also for points
// between two milliseconds, and at once for a point already past.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/clock.h"

namespace agent::platform {
namespace {

using std::chrono::microseconds;

class SteadyClockSleepUntil : public ::testing::TestWithParam<int> {};

TEST_P(SteadyClockSleepUntil, NeverWakesBeforeTheDeadline) {
    Clock& clock = steadyClock();
    const Clock::TimePoint deadline = clock.now() + microseconds(GetParam());
    clock.sleepUntil(deadline);
    EXPECT_GE(clock.now(), deadline);
}

INSTANTIATE_TEST_SUITE_P(Microseconds, SteadyClockSleepUntil, ::testing::Values(-5000, 0, 300, 1700, 16666));

}  // namespace
}  // namespace agent::platform
