// The worker threads that the memory encoder is opened with, as the encode stage's time goes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "streaming/encode_side.h"

namespace agent::test {
namespace {

struct Stretch {
    double encodeMs;  // the smoothed encode time of every picture of the stretch
    std::uint32_t pictures;
};

struct ThreadsCase {
    std::string name;
    int usableCores;
    std::vector<Stretch> stretches;  // at 60 fps, 16.7 ms an interval
    std::uint32_t wanted;            // after the last stretch
};

void PrintTo(const ThreadsCase& c, std::ostream* os) {
    *os << c.name;
}

class EncoderThreadsRule : public testing::TestWithParam<ThreadsCase> {};

TEST_P(EncoderThreadsRule, AsksForTwoWhileTheEncodeStageIsBusyAndGivesThemBack) {
    const ThreadsCase& c = GetParam();
    EncoderThreads threads(c.usableCores);
    for (const Stretch& stretch : c.stretches)
        for (std::uint32_t i = 0; i < stretch.pictures; ++i) threads.observe(stretch.encodeMs, 60);
    EXPECT_EQ(threads.wanted(), c.wanted);
}

constexpr auto kBusy = EncoderThreads::kBusyPictures;
constexpr auto kIdle = EncoderThreads::kIdlePictures;

INSTANTIATE_TEST_SUITE_P(
    Table, EncoderThreadsRule,
    testing::Values(
        ThreadsCase{"QuietStaysWithTheEncodersChoice", 8, {{6.5, 1000}}, 0},
        ThreadsCase{"BusyForTheWholeStreak", 2, {{15.0, kBusy}}, 2},
        ThreadsCase{"BusyOnePictureShort", 2, {{15.0, kBusy - 1}}, 0},
        ThreadsCase{"ABreakInTheStreakStartsItAgain", 2, {{15.0, kBusy - 1}, {6.0, 1}, {15.0, kBusy - 1}}, 0},
        ThreadsCase{"OneCoreNeverAsks", 1, {{15.0, 1000}}, 0},
        ThreadsCase{"TwoThreadsKeptWhileNotIdle", 2, {{15.0, kBusy}, {9.0, 1000}}, 2},
        ThreadsCase{"GivenBackAfterTheIdleStreak", 2, {{15.0, kBusy}, {4.0, kIdle}}, 0},
        ThreadsCase{"IdleOnePictureShort", 2, {{15.0, kBusy}, {4.0, kIdle - 1}}, 2},
        ThreadsCase{"BusyAgainAfterGivingBack", 2, {{15.0, kBusy}, {4.0, kIdle}, {15.0, kBusy}}, 2}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace agent::test
