// The pacing of the capture, on the test clock: the sleeps that cap the frame rate, and the
// intervals between the frames captured when a pacing sleep wakes late.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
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
    for (const milliseconds time : c.encodeTimes) name += "_" + std::to_string(time.count()) + "ms";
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
