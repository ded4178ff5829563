// The pacing of the capture, on the test clock: the sleeps that cap the frame rate, the
// intervals between the frames captured when a pacing sleep wakes late, and the captures' lock
// on the phase of a desktop's updates over a scripted duplication.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "iteration_fixture.h"
#include "streaming/frame_pacing.h"

namespace agent::test {
namespace {

using namespace std::chrono_literals;
using std::chrono::microseconds;
using std::chrono::milliseconds;

struct PaceCase {
    std::uint32_t fps;
    std::vector<milliseconds> encodeTimes;
    std::vector<milliseconds> sleeps;
};

void PrintTo(const PaceCase& c, std::ostream* os) {
    *os << c.fps << " fps, " << c.encodeTimes.size() << " frames";
}

using Pacing = OnEachEngine<PaceCase>;

TEST_P(Pacing, SleepsOutTheFrameIntervalInWholeMillisecondsWithoutCatchingUp) {
    const PaceCase& c = testCase();
    rig.queueDesktop(static_cast<int>(c.encodeTimes.size()), 64, 48);
    rig.software->encodeTimes = {c.encodeTimes.begin(), c.encodeTimes.end()};
    configure({1, c.fps, 1920, 4000, 1000, 0});
    iterateUntilSent(c.encodeTimes.size());
    EXPECT_EQ(rig.clock.takeSleeps(), c.sleeps);
}

std::string paceName(const PaceCase& c) {
    std::string name = "Fps" + std::to_string(c.fps) + "Encodes";
    // Appended piece by piece: g++ 12 at -O3 takes `"_" + std::to_string(...)` for an overlapping
    // copy (-Wrestrict).
    for (const milliseconds time : c.encodeTimes) {
        name += '_';
        name += std::to_string(time.count());
        name += "ms";
    }
    return name;
}

// Encodes that take no time.
INSTANTIATE_TEST_SUITE_P(Table, Pacing,
                         testing::Combine(bothEngines(),
                                          testing::Values(PaceCase{30, {0ms}, {34ms}},  // 33,333 us
                                                          PaceCase{60, {0ms}, {17ms}},  // 16,666 us
                                                          PaceCase{120, {0ms}, {9ms}},  // 8,333 us
                                                          // The second interval starts where the first
                                                          // sleep was due to end (33.333 ms), not where
                                                          // it woke (34): three frames take 100 ms, not
                                                          // 102.
                                                          PaceCase{30, {0ms, 0ms, 0ms}, {34ms, 33ms, 33ms}})),
                         engineThen<PaceCase>(paceName));

// Encodes that take time, which in turn is spent in the iteration and so counts against its
// interval. The threaded engine encodes while the capture thread paces, both on the one test
// clock, so what is left of an interval depends on which of the two moves it first: by design
// its pacing leaves the encode time out, and these cases run in turn only.
INSTANTIATE_TEST_SUITE_P(EncodeTimeCounts, Pacing,
                         testing::Combine(testing::Values(Engine::InTurn),
                                          testing::Values(PaceCase{30, {10ms}, {24ms}},
                                                          PaceCase{30, {33ms}, {1ms}},
                                                          // An overrun is followed at once by the next
                                                          // frame, which has its own whole interval.
                                                          PaceCase{30, {50ms, 0ms}, {34ms}},
                                                          PaceCase{5, {0ms, 150ms}, {200ms, 50ms}})),
                         engineThen<PaceCase>(paceName));

struct LateWakeCase {
    std::string name;
    std::vector<std::chrono::nanoseconds> lateness;  // of the pacing sleeps, one after the other
    std::vector<microseconds> intervals;             // between the frames captured, at 60 fps
};

void PrintTo(const LateWakeCase& c, std::ostream* os) {
    *os << c.name;
}

class LateWake : public StreamingIterations, public testing::WithParamInterface<LateWakeCase> {
  protected:
    // The intervals between the next `count` frames captured, each taken at the start of the
    // iteration that sent it (encoding takes no time here).
    std::vector<microseconds> captureIntervals(std::size_t count) {
        std::vector<platform::Clock::TimePoint> captures;
        for (std::size_t tries = 0; captures.size() < count && tries < 10 * count; ++tries) {
            const platform::Clock::TimePoint start = rig.clock.now();
            if (!ofType(iterate(), MessageType::EncodedFrame).empty()) captures.push_back(start);
        }
        EXPECT_EQ(captures.size(), count);
        std::vector<microseconds> intervals;
        for (std::size_t i = 1; i < captures.size(); ++i)
            intervals.push_back(std::chrono::duration_cast<microseconds>(captures[i] - captures[i - 1]));
        return intervals;
    }
};

// A wake up to kPacingCarryOver late is carried over whole, so the rate holds; of a later one
// only kPacingCarryOver is: no interval after it is shorter than 16,666 - 2,000 us, where
// counting from the due point would give 7 ms after a wake 10 ms late and two frames at once
// after one 30 ms late. The test clock's sleeps are whole milliseconds, rounded up.
TEST_P(LateWake, CarriesOverAtMostTheBoundSoNoIntervalIsShort) {
    const LateWakeCase& c = GetParam();
    rig.queueDesktop(5, 64, 48);
    configure({1, 60, 1920, 4000, 1000, 0});
    rig.clock.wakeLate(c.lateness);
    const std::vector<microseconds> intervals = captureIntervals(5);
    EXPECT_EQ(intervals, c.intervals);
    for (const microseconds interval : intervals) EXPECT_GE(interval, 16'666us - kPacingCarryOver);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LateWake,
    testing::Values(LateWakeCase{"OnTime", {}, {17ms, 17ms, 16ms, 17ms}},
                    LateWakeCase{"WithinTheBoundThenOnTime", {1500us}, {18500us, 15ms, 17ms, 17ms}},
                    LateWakeCase{"TenMillisecondsLateThenOnTime", {10ms}, {27ms, 15ms, 17ms, 16ms}},
                    LateWakeCase{"PastTheNextDueThenOnTime", {30ms}, {47ms, 15ms, 17ms, 16ms}},
                    LateWakeCase{"LateTwiceThenOnTime", {10ms, 10ms}, {27ms, 25ms, 15ms, 17ms}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace agent::test

namespace agent::test {
namespace {

using namespace std::chrono_literals;
using std::chrono::microseconds;
using std::chrono::nanoseconds;
using TimePoint = platform::Clock::TimePoint;
using platform::PresentTime;
using platform::PresentTiming;

// A clock whose sleeps end exactly where they are due, so that the captures' phase is the
// pacing's alone.
class ExactClock final : public platform::Clock {
  public:
    TimePoint now() override { return now_; }
    void sleepFor(std::chrono::milliseconds duration) override { now_ += duration; }
    void sleepUntil(TimePoint deadline) override { now_ = std::max(now_, deadline); }
    void advance(nanoseconds duration) { now_ += duration; }

  private:
    TimePoint now_{std::chrono::hours(1)};
};

// What a duplication knows of an update that was already waiting when its acquisition started:
// its time (DXGI's LastPresentTime) or nothing (X11 Damage read late).
enum class WaitingUpdate { TimeKnown, TimeUnknown };

// A desktop that is updated at the given points and desktop duplication over it: a capture takes
// the last update since the one before it at once, else waits up to one frame interval for the
// next, on the clock.
class ScriptedDuplication {
  public:
    ScriptedDuplication(ExactClock& clock, std::vector<TimePoint> updates, WaitingUpdate waiting)
        : clock_(clock), updates_(std::move(updates)), waiting_(waiting) {}

    // The update the capture took, or none after a wait of `timeout` without one.
    std::optional<TimePoint> capture(nanoseconds timeout, PresentTime& present) {
        const TimePoint start = clock_.now();
        std::optional<TimePoint> waiting;
        while (next_ < updates_.size() && updates_[next_] <= start) waiting = updates_[next_++];
        if (waiting) {
            present = waiting_ == WaitingUpdate::TimeKnown ? PresentTime{PresentTiming::At, *waiting}
                                                           : PresentTime{PresentTiming::BeforeAcquisition};
            return waiting;
        }
        if (next_ == updates_.size() || updates_[next_] > start + timeout) {
            clock_.advance(timeout);
            return std::nullopt;
        }
        const TimePoint update = updates_[next_++];
        clock_.sleepUntil(update);
        present = PresentTime{PresentTiming::At, update};
        return update;
    }

  private:
    ExactClock& clock_;
    std::vector<TimePoint> updates_;
    WaitingUpdate waiting_;
    std::size_t next_ = 0;
};

// Every `period` from `first` on, for `duration`.
std::vector<TimePoint> periodicUpdates(TimePoint first, nanoseconds period, nanoseconds duration) {
    std::vector<TimePoint> updates;
    for (TimePoint t = first; t < first + duration; t += period) updates.push_back(t);
    return updates;
}

struct Capture {
    TimePoint update;  // the update it took
    TimePoint taken;   // when the capture returned with it
};

// The capture stage as streaming mode runs it: each iteration starts an interval and captures;
// a picture is converted and handed on in `work`, then paced; an iteration without one sleeps
// 1 ms. Until the clock reaches `end`.
std::vector<Capture> runCaptures(ExactClock& clock, ScriptedDuplication& duplication, std::uint32_t fps,
                                 nanoseconds work, TimePoint end) {
    FramePacing pacing(clock);
    std::vector<Capture> captures;
    const nanoseconds timeout = std::chrono::milliseconds(1000 / fps);
    while (clock.now() < end) {
        pacing.startInterval(clock.now());
        PresentTime present;
        const std::optional<TimePoint> update = duplication.capture(timeout, present);
        if (!update) {
            clock.advance(1ms);
            continue;
        }
        captures.push_back({*update, clock.now()});
        clock.advance(work);
        pacing.sleepOutInterval(fps, present);
    }
    return captures;
}

struct PhaseCase {
    std::string name;
    nanoseconds phase;  // of the desktop's updates against the first capture
    WaitingUpdate waiting;
    nanoseconds work;  // capture stage's time after a capture returns
};

void PrintTo(const PhaseCase& c, std::ostream* os) {
    *os << c.name;
}

class PhaseLock : public testing::TestWithParam<PhaseCase> {};

constexpr nanoseconds k60Hz = 16'666'667ns;
constexpr std::size_t kFramesToLock = 4;

// Updates at 60 Hz, at a phase offset to the first capture: within a few frames each capture is
// taken as its update comes, and from then on every update is taken, none twice.
TEST_P(PhaseLock, CapturesConvergeToJustAfterTheUpdates) {
    const PhaseCase& c = GetParam();
    ExactClock clock;
    const TimePoint begin = clock.now();
    ScriptedDuplication duplication(clock, periodicUpdates(begin + c.phase, k60Hz, 2s), c.waiting);
    const std::vector<Capture> captures = runCaptures(clock, duplication, 60, c.work, begin + 2s);
    ASSERT_GT(captures.size(), 100u);
    for (std::size_t i = kFramesToLock; i < captures.size(); ++i) {
        EXPECT_EQ(captures[i].taken, captures[i].update) << "capture " << i;
        EXPECT_EQ(captures[i].update - captures[i - 1].update, k60Hz) << "capture " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PhaseLock,
    testing::Values(PhaseCase{"JustAfterTimeUnknown", 500us, WaitingUpdate::TimeUnknown, 3ms},
                    PhaseCase{"MidIntervalTimeUnknown", 7300us, WaitingUpdate::TimeUnknown, 3ms},
                    PhaseCase{"LateTimeUnknown", 15900us, WaitingUpdate::TimeUnknown, 3ms},
                    PhaseCase{"MidIntervalTimeUnknownSlowWork", 7300us, WaitingUpdate::TimeUnknown, 12ms},
                    PhaseCase{"JustAfterTimeKnown", 500us, WaitingUpdate::TimeKnown, 3ms},
                    PhaseCase{"MidIntervalTimeKnown", 7300us, WaitingUpdate::TimeKnown, 3ms},
                    PhaseCase{"LateTimeKnown", 15900us, WaitingUpdate::TimeKnown, 3ms}),
    [](const auto& info) { return info.param.name; });

// A desktop that changes now and then is taken as each change comes, however soon after the
// picture before it.
TEST(PhaseLockRareUpdates, EachUpdateIsTakenAtOnce) {
    ExactClock clock;
    const TimePoint begin = clock.now();
    const std::vector<TimePoint> updates{begin + 100ms, begin + 350ms, begin + 390ms, begin + 1200ms};
    ScriptedDuplication duplication(clock, updates, WaitingUpdate::TimeUnknown);
    const std::vector<Capture> captures = runCaptures(clock, duplication, 60, 3ms, begin + 2s);
    ASSERT_EQ(captures.size(), updates.size());
    for (std::size_t i = 0; i < updates.size(); ++i) {
        EXPECT_EQ(captures[i].update, updates[i]);
        EXPECT_EQ(captures[i].taken, updates[i]);
    }
}

struct RateCase {
    std::string name;
    nanoseconds period;  // of the desktop's updates
    WaitingUpdate waiting;
};

void PrintTo(const RateCase& c, std::ostream* os) {
    *os << c.name;
}

class RateCap : public testing::TestWithParam<RateCase> {};

// A desktop that changes faster than the frame rate: over 10 s at 60 fps at most one capture
// more than a strict clock's 601, none less than 59 a second, and no 62 intervals shorter than
// 61 frame intervals, less what a late wake carries over.
TEST_P(RateCap, CapturesNeverOutrunTheFrameRate) {
    const RateCase& c = GetParam();
    ExactClock clock;
    const TimePoint begin = clock.now();
    ScriptedDuplication duplication(clock, periodicUpdates(begin + 3ms, c.period, 10s), c.waiting);
    const std::vector<Capture> captures = runCaptures(clock, duplication, 60, 3ms, begin + 10s);
    EXPECT_LE(captures.size(), 602u);
    EXPECT_GE(captures.size(), 590u);
    for (std::size_t i = 62; i < captures.size(); ++i)
        EXPECT_GE(captures[i].taken - captures[i - 62].taken, 61 * 16'666us - kPacingCarryOver)
            << "capture " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RateCap,
    testing::Values(RateCase{"At120HzTimeUnknown", 8'333'333ns, WaitingUpdate::TimeUnknown},
                    RateCase{"At120HzTimeKnown", 8'333'333ns, WaitingUpdate::TimeKnown},
                    RateCase{"At61HzTimeUnknown", 16'393'443ns, WaitingUpdate::TimeUnknown},
                    RateCase{"At61HzTimeKnown", 16'393'443ns, WaitingUpdate::TimeKnown},
                    RateCase{"At1kHzTimeUnknown", 1ms, WaitingUpdate::TimeUnknown}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace agent::test
