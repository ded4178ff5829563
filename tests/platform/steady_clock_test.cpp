// The program's clocks wake from a sleep to a point no earlier than that point, also for points
// between two milliseconds, and at once for a point already past: the steady clock, and the
// precise clock over this build's own timing, whichever sleeps it chose.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <tuple>

#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/precise_clock.h"

namespace agent::platform {
namespace {

using std::chrono::microseconds;

enum class ClockKind { Steady, Precise };

Clock& clockOf(ClockKind kind) {
    static PreciseClock precise(native().timing);
    return kind == ClockKind::Precise ? static_cast<Clock&>(precise) : steadyClock();
}

class ClockSleepUntil : public ::testing::TestWithParam<std::tuple<ClockKind, int>> {};

TEST_P(ClockSleepUntil, NeverWakesBeforeTheDeadline) {
    Clock& clock = clockOf(std::get<0>(GetParam()));
    const Clock::TimePoint deadline = clock.now() + microseconds(std::get<1>(GetParam()));
    clock.sleepUntil(deadline);
    EXPECT_GE(clock.now(), deadline);
}

INSTANTIATE_TEST_SUITE_P(Microseconds, ClockSleepUntil,
                         ::testing::Combine(::testing::Values(ClockKind::Steady, ClockKind::Precise),
                                            ::testing::Values(-5000, 0, 300, 1700, 16666)),
                         [](const auto& info) {
                             const int us = std::get<1>(info.param);
                             return std::string(std::get<0>(info.param) == ClockKind::Steady ? "Steady"
                                                                                             : "Precise") +
                                    (us < 0 ? "Minus" : "") + std::to_string(us < 0 ? -us : us);
                         });

}  // namespace
}  // namespace agent::platform
