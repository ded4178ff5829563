#include "streaming/streaming_mode.h"

#include <gtest/gtest.h>

namespace agent {
namespace {

struct ClampCase {
    StreamConfig config;
    ConfigSnapshot expected;
};

class DeriveSnapshot : public testing::TestWithParam<ClampCase> {};

TEST_P(DeriveSnapshot, ClampsEachRangeAndKeepsTheRest) {
    EXPECT_EQ(deriveSnapshot(GetParam().config), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeriveSnapshot,
    testing::Values(
        // Defaults pass unchanged.
        ClampCase{{1, 60, 1920, 12000, 750, 0}, {1, 60, 1920, 12000, 750, 0, false}},
        // Below each range.
        ClampCase{{0, 0, 100, 0, 10, 0}, {0, 5, 320, 1000, 250, 0, false}},
        // Above each range, compared as unsigned numbers.
        ClampCase{{7, 1000, 4000, 0xFFFFFFFFu, 5000, 0}, {7, 120, 3840, 80000, 4000, 0, false}},
        ClampCase{{1, 0x80000000u, 0xFFFFFFFFu, 80001, 0xFFFFFFFFu, 0},
                  {1, 120, 3840, 80000, 4000, 0, false}},
        // The bounds themselves.
        ClampCase{{1, 5, 320, 1000, 250, 0}, {1, 5, 320, 1000, 250, 0, false}},
        ClampCase{{1, 120, 3840, 80000, 4000, 0}, {1, 120, 3840, 80000, 4000, 0, false}},
        // Monitor and option bits are kept as stored; GPU wanted follows UseGpuPipeline alone.
        ClampCase{{9999, 30, 1280, 6000, 1000, 0xFFFFFFF7u},
                  {9999, 30, 1280, 6000, 1000, 0xFFFFFFF7u, false}},
        ClampCase{{2, 30, 1280, 6000, 1000, StreamFlags::UseGpuPipeline | StreamFlags::DrawCursor},
                  {2, 30, 1280, 6000, 1000, 9, true}}));

}  // namespace
}  // namespace agent
