#include "convert/downscale_to_nv12_in_bands.h"

#include <gtest/gtest.h>

#include <ostream>

#include "convert/bgra_to_nv12.h"
#include "convert/downscale_bgra.h"
#include "convert/reference_kernels.h"
#include "image_fixtures.h"

namespace agent {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Converted {
    Bytes bgra;
    Bytes nv12;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

Converted oneThread(const CapturedFrame& frame, std::uint32_t target) {
    Converted c;
    downscaleBgra(frame, target, c.bgra, c.width, c.height);
    bgraToNv12(c.bgra, c.width, c.height, c.nv12);
    return c;
}

Converted reference(const CapturedFrame& frame, std::uint32_t target) {
    Converted c;
    downscaleBgraReference(frame, target, c.bgra, c.width, c.height);
    bgraToNv12Reference(c.bgra, c.width, c.height, c.nv12);
    return c;
}

void expectSame(const Converted& actual, const Converted& expected, const std::string& what) {
    EXPECT_EQ(actual.width, expected.width) << what;
    EXPECT_EQ(actual.height, expected.height) << what;
    EXPECT_TRUE(actual.bgra == expected.bgra) << what << ": BGRA differs";
    EXPECT_TRUE(actual.nv12 == expected.nv12) << what << ": NV12 differs";
}

struct BandCase {
    std::uint32_t width, height, target;
    friend std::ostream& operator<<(std::ostream& os, const BandCase& c) {
        return os << c.width << "x" << c.height << " to " << c.target;
    }
};

class BandsMatchOneThreadTest : public testing::TestWithParam<BandCase> {
  protected:
    BandWorker worker;
};

TEST_P(BandsMatchOneThreadTest, ByteForByteOnEveryInstructionSet) {
    const BandCase c = GetParam();
    const test::TestFrame frame = test::randomFrame(c.width, c.height, c.width * 131 + c.height);
    const Converted expected = reference(frame, c.target);
    expectSame(oneThread(frame, c.target), expected, "one thread");
    Converted middle;
    downscaleToNv12InBands(frame, c.target, worker, middle.bgra, middle.nv12, middle.width, middle.height);
    expectSame(middle, expected, "middle split");
    for (SimdLevel level : test::simdLevels()) {
        Converted banded;
        downscaleToNv12InBands(frame, c.target, worker, banded.bgra, banded.nv12, banded.width, banded.height,
                               middleBandRow(expected.height), level);
        expectSame(banded, expected, test::nameOf(level));
    }
}

// Odd sources, the minimum height of 2 (above a 1-row and a 3-row source), every weight one
// half (3840 and 1920 wide sources halved), a picture 0 wide, and frames that are only copied
// or cropped, which take the one-thread path.
INSTANTIATE_TEST_SUITE_P(Sizes, BandsMatchOneThreadTest,
                         testing::Values(BandCase{2560, 1440, 1920}, BandCase{3840, 2160, 1920},
                                         BandCase{1921, 1081, 1280}, BandCase{1366, 768, 1001},
                                         BandCase{1920, 1080, 960}, BandCase{1000, 3, 10},
                                         BandCase{1000, 1, 10}, BandCase{7, 5, 6}, BandCase{17, 33, 3},
                                         BandCase{5000, 7, 4999}, BandCase{640, 4000, 64}, BandCase{2, 2, 1},
                                         BandCase{1920, 1080, 1920}, BandCase{1921, 1081, 0}));

// Splits at every even row, from all rows on the worker to all on the caller, and past the
// picture; an odd split is taken as the even row above it.
TEST(DownscaleToNv12InBandsTest, EverySplitGivesTheSameBytes) {
    BandWorker worker;
    for (const BandCase c : {BandCase{37, 31, 20}, BandCase{24, 16, 12}, BandCase{90, 7, 45}}) {
        const test::TestFrame frame = test::randomFrame(c.width, c.height, c.width + c.height);
        const Converted expected = oneThread(frame, c.target);
        ASSERT_GE(expected.height, 2u);
        for (std::uint32_t split = 0; split <= expected.height + 3; ++split) {
            Converted banded;
            downscaleToNv12InBands(frame, c.target, worker, banded.bgra, banded.nv12, banded.width,
                                   banded.height, split, bestSimdLevel());
            expectSame(banded, expected, testing::PrintToString(c) + " split at " + std::to_string(split));
        }
    }
}

// The caller keeps its vectors from frame to frame; what a larger frame left in them must not
// show through in a smaller one.
TEST(DownscaleToNv12InBandsTest, ReusedVectorsHoldOnlyTheNewPicture) {
    BandWorker worker;
    Converted reused;
    for (const BandCase c : {BandCase{2560, 1440, 1920}, BandCase{1366, 768, 1001},
                             BandCase{2560, 1440, 1920}, BandCase{1000, 3, 10}}) {
        const test::TestFrame frame = test::randomFrame(c.width, c.height, c.height);
        downscaleToNv12InBands(frame, c.target, worker, reused.bgra, reused.nv12, reused.width,
                               reused.height);
        expectSame(reused, oneThread(frame, c.target), testing::PrintToString(c));
    }
}

// A frame whose bytes end early is the image of its complete rows, as downscaleBgra takes it.
TEST(DownscaleToNv12InBandsTest, ShortFrameIsTakenAsItsCompleteRows) {
    BandWorker worker;
    test::TestFrame frame = test::randomFrame(640, 400, 7);
    frame.bytes.resize(640 * 4 * 233 + 5);
    Converted banded;
    downscaleToNv12InBands(frame, 320, worker, banded.bgra, banded.nv12, banded.width, banded.height);
    EXPECT_EQ(banded.height, 116u);
    expectSame(banded, reference(frame, 320), "short frame");
}

TEST(DownscaleToNv12InBandsTest, MiddleRowIsEvenAndHalvesThePicture) {
    struct Case {
        std::uint32_t height, middle;
    };
    for (const Case c : {Case{1080, 540}, Case{720, 360}, Case{766, 382}, Case{2, 0}, Case{4, 2}, Case{0, 0}})
        EXPECT_EQ(middleBandRow(c.height), c.middle) << c.height;
}

}  // namespace
}  // namespace agent
