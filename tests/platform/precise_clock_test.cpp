// The precise clock's choice of sleeps, over the timing doubles: a high-resolution timer where
// one is made, else the thread's sleeps with the resolution raised, and the raised resolution
// ended once, only when it was raised. Time moves on a manual clock.
#include "platform/precise_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "fakes/fake_timing.h"
#include "fakes/manual_clock.h"

namespace agent::platform {
namespace {

using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

const std::string kCreate = "createWaitableTimerExW(0x2, 0x1f0003)";
// 16,666 us left: 166,660 ticks of 100 ns, and a wait of 17 ms with the grace of 100.
const std::string kSet = "setWaitableTimer(-166660)";
const std::string kWait = "waitForSingleObject(117)";

struct ChoiceCase {
    std::string name;
    std::deque<bool> creations;
    std::deque<bool> setResults;
    std::deque<std::uint32_t> waitResults;
    std::uint32_t beginPeriod;
    Calls atStart;                                        // the calls of the clock's making
    Calls ofSleep;                                        // the calls of one sleep of 16,666 us
    std::vector<std::chrono::milliseconds> threadSleeps;  // that sleep's, on the base clock
    SleepPrecision precision;                             // after the sleep
    Calls atEnd;                                          // the calls of the clock's end
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

class PreciseClockChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(PreciseClockChoice, SleepsOnTheBestTimerAndEndsOnlyWhatItRaised) {
    const ChoiceCase& c = GetParam();
    fakes::ManualClock base;
    fakes::FakeTiming timing;
    timing.clock = &base;
    timing.creations = c.creations;
    timing.setResults = c.setResults;
    timing.waitResults = c.waitResults;
    timing.beginPeriodResult = c.beginPeriod;
    {
        PreciseClock clock(timing, base);
        EXPECT_EQ(timing.takeCalls(), c.atStart);

        const Clock::TimePoint deadline = clock.now() + 16'666us;
        clock.sleepUntil(deadline);
        EXPECT_GE(clock.now(), deadline);
        EXPECT_EQ(timing.takeCalls(), c.ofSleep);
        EXPECT_EQ(base.takeSleeps(), c.threadSleeps);
        EXPECT_EQ(clock.precision(), c.precision);
    }
    EXPECT_EQ(timing.takeCalls(), c.atEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PreciseClockChoice,
    testing::Values(ChoiceCase{"TimerAvailable",
                               {},
                               {},
                               {},
                               kTimerrNoError,
                               {kCreate},
                               {kSet, kWait},
                               {},
                               SleepPrecision::HighResolutionTimer,
                               {"closeHandle"}},
                    ChoiceCase{"CreationRefused",
                               {false},
                               {},
                               {},
                               kTimerrNoError,
                               {kCreate, "timeBeginPeriod(1)"},
                               {},
                               {17ms},
                               SleepPrecision::OneMillisecondResolution,
                               {"timeEndPeriod(1)"}},
                    ChoiceCase{"CreationAndResolutionRefused",
                               {false},
                               {},
                               {},
                               kTimerrNoCanDo,
                               {kCreate, "timeBeginPeriod(1)"},
                               {},
                               {17ms},
                               SleepPrecision::SystemResolution,
                               {}},
                    // A timer that refuses is given up; that sleep and the later ones are the thread's.
                    ChoiceCase{"TimerRefusesToBeSet",
                               {},
                               {false},
                               {},
                               kTimerrNoError,
                               {kCreate},
                               {kSet, "closeHandle", "timeBeginPeriod(1)"},
                               {17ms},
                               SleepPrecision::OneMillisecondResolution,
                               {"timeEndPeriod(1)"}},
                    ChoiceCase{"WaitFails",
                               {},
                               {},
                               {kWaitFailed},
                               kTimerrNoError,
                               {kCreate},
                               {kSet, kWait, "closeHandle", "timeBeginPeriod(1)"},
                               {17ms},
                               SleepPrecision::OneMillisecondResolution,
                               {"timeEndPeriod(1)"}},
                    ChoiceCase{"TimerNeverFiresAndResolutionRefused",
                               {},
                               {},
                               {kWaitTimeout},
                               kTimerrNoCanDo,
                               {kCreate},
                               {kSet, kWait, "closeHandle", "timeBeginPeriod(1)"},
                               {17ms},
                               SleepPrecision::SystemResolution,
                               {}}),
    [](const auto& info) { return info.param.name; });

// A sleep while another thread sleeps on the clock's timer makes a timer of its own, kept for
// later sleeps; where none can be made then, that sleep is the thread's and the timers stay.
struct Meanwhile {
    std::string name;
    std::deque<bool> creations;
    Calls ofSleeps;
    std::vector<std::chrono::milliseconds> threadSleeps;
    Calls atEnd;
};

void PrintTo(const Meanwhile& c, std::ostream* os) {
    *os << c.name;
}

class PreciseClockMeanwhile : public testing::TestWithParam<Meanwhile> {};

TEST_P(PreciseClockMeanwhile, NeverSetsATimerAnotherSleepWaitsOn) {
    const Meanwhile& c = GetParam();
    fakes::ManualClock base;
    fakes::FakeTiming timing;
    timing.clock = &base;
    timing.creations = c.creations;
    {
        PreciseClock clock(timing, base);
        timing.takeCalls();
        timing.duringWait = [&] { clock.sleepFor(1ms); };
        clock.sleepFor(2ms);
        EXPECT_EQ(timing.takeCalls(), c.ofSleeps);
        EXPECT_EQ(base.takeSleeps(), c.threadSleeps);
        EXPECT_EQ(clock.precision(), SleepPrecision::HighResolutionTimer);
    }
    EXPECT_EQ(timing.takeCalls(), c.atEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PreciseClockMeanwhile,
    testing::Values(Meanwhile{"SecondTimer",
                              {true, true},
                              {"setWaitableTimer(-20000)", "waitForSingleObject(102)", kCreate,
                               "setWaitableTimer(-10000)", "waitForSingleObject(101)"},
                              {},
                              {"closeHandle", "closeHandle"}},
                    Meanwhile{"NoSecondTimer",
                              {true, false},
                              {"setWaitableTimer(-20000)", "waitForSingleObject(102)", kCreate},
                              {1ms},
                              {"closeHandle"}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace agent::platform
