#include "convert/downscale_bgra.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstring>

#include "convert/reference_kernels.h"
#include "image_fixtures.h"

namespace agent {
namespace {

using test::frameOf;
using test::randomFrame;
using test::uniformFrame;

struct Picture {
    std::vector<std::uint8_t> bytes;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

Picture downscale(const CapturedFrame& frame, std::uint32_t target) {
    Picture p;
    downscaleBgra(frame, target, p.bytes, p.width, p.height);
    return p;
}

Picture downscaleReference(const CapturedFrame& frame, std::uint32_t target) {
    Picture p;
    downscaleBgraReference(frame, target, p.bytes, p.width, p.height);
    return p;
}

TEST(DownscaleBgraTest, EvenFrameAtOrBelowTargetIsCopied) {
    const test::TestFrame frame = randomFrame(1920, 1080, 1);
    for (std::uint32_t target : {1920u, 0u, 4000u}) {
        const Picture p = downscale(frame, target);
        EXPECT_EQ(p.width, 1920u);
        EXPECT_EQ(p.height, 1080u);
        EXPECT_EQ(p.bytes, frame.bytes) << "target " << target;
    }
}

TEST(DownscaleBgraTest, OddFrameLosesItsLastColumnAndRow) {
    const test::TestFrame frame = randomFrame(1921, 1081, 2);
    const Picture p = downscale(frame, 0);
    ASSERT_EQ(p.width, 1920u);
    ASSERT_EQ(p.height, 1080u);
    ASSERT_EQ(p.bytes.size(), 1920u * 1080 * 4);
    for (std::size_t row = 0; row < 1080; ++row)
        ASSERT_EQ(std::memcmp(p.bytes.data() + row * 1920 * 4, frame.bytes.data() + row * 1921 * 4, 1920 * 4),
                  0)
            << "row " << row;
}

TEST(DownscaleBgraTest, UniformColourStaysExactlyThatColour) {
    for (std::uint32_t colour : {0xFFFFFFFFu, 0x00000000u, 0x80FF0001u, 0x01FE7F80u}) {
        const Picture p = downscale(uniformFrame(2560, 1440, colour), 1920);
        ASSERT_EQ(p.width, 1920u);
        ASSERT_EQ(p.height, 1080u);
        EXPECT_EQ(p.bytes, uniformFrame(1920, 1080, colour).bytes) << std::hex << colour;
    }
}

// Columns 2x and 2x + 1 meet at the output centre (weight 0.5 each) and the rows map one to
// one, so each output byte is the mean of two source bytes, with halves rounded upwards.
TEST(DownscaleBgraTest, InterpolatesAndRoundsHalvesAwayFromZero) {
    // clang-format off
    const std::vector<std::uint8_t> source = {
        10, 0, 255, 1,   23, 0, 254, 2,   100, 7, 0, 3,   200, 8, 0, 4,
        0, 0, 0, 0,      1, 1, 1, 1,      255, 255, 0, 0, 255, 254, 1, 255,
    };
    const std::vector<std::uint8_t> expected = {
        17, 0, 255, 2,   150, 8, 0, 4,   // 16.5 -> 17, 254.5 -> 255, 1.5 -> 2, 7.5 -> 8, 3.5 -> 4
        1, 1, 1, 1,      255, 255, 1, 128,
    };
    // clang-format on
    for (auto run : {downscale, downscaleReference}) {
        const Picture p = run(frameOf(4, 2, source), 2);
        EXPECT_EQ(p.width, 2u);
        EXPECT_EQ(p.height, 2u);
        EXPECT_EQ(p.bytes, expected);
    }
}

// The minimum height of 2 asks for more rows than a 3-row (or 1-row) source has; the rows that
// follow the image in memory hold a guard value that would show in the output if read.
TEST(DownscaleBgraTest, NeverReadsOutsideTheImage) {
    struct Case {
        std::uint32_t width, height, target, outWidth, outHeight;
    };
    for (const Case c : {Case{1000, 3, 10, 10, 2}, Case{1000, 1, 10, 10, 2}, Case{3, 1, 2, 2, 2},
                         Case{2, 1, 1, 0, 2}, Case{5, 9, 4, 4, 6}}) {
        const std::size_t imageBytes = std::size_t{c.width} * c.height * 4;
        std::vector<std::uint8_t> bytes(imageBytes + std::size_t{c.width} * 4 * 2, 0xEE);
        std::memset(bytes.data(), 0, imageBytes);
        const test::TestFrame frame = frameOf(c.width, c.height, std::move(bytes));
        for (auto run : {downscale, downscaleReference}) {
            const Picture p = run(frame, c.target);
            EXPECT_EQ(p.width, c.outWidth);
            EXPECT_EQ(p.height, c.outHeight);
            EXPECT_EQ(p.bytes, std::vector<std::uint8_t>(std::size_t{c.outWidth} * c.outHeight * 4, 0))
                << c.width << "x" << c.height << " -> " << c.target;
        }
    }
}

// The capture sources always fill `bytes` for the full height; should a frame hold fewer
// bytes, only its complete rows are an image.
TEST(DownscaleBgraTest, ShortFrameIsTakenAsItsCompleteRows) {
    test::TestFrame frame = randomFrame(64, 40, 3);
    frame.bytes.resize(64 * 4 * 21 + 17);
    const Picture resampled = downscale(frame, 32);
    EXPECT_EQ(resampled.width, 32u);
    EXPECT_EQ(resampled.height, 10u);  // round(0.5 * 21) = 11, cleared to even
    EXPECT_EQ(resampled.bytes, downscaleReference(frame, 32).bytes);
    const Picture cropped = downscale(frame, 0);
    EXPECT_EQ(cropped.height, 20u);
    EXPECT_EQ(cropped.bytes,
              std::vector<std::uint8_t>(frame.bytes.begin(), frame.bytes.begin() + 64 * 4 * 20));
}

TEST(DownscaleBgraTest, FrameWithoutPixelsGivesNoPicture) {
    for (const test::TestFrame& frame : {frameOf(0, 1080, {}), frameOf(1920, 0, {}), test::TestFrame{}}) {
        Picture p{std::vector<std::uint8_t>(12, 1), 7, 7};
        downscaleBgra(frame, 10, p.bytes, p.width, p.height);
        EXPECT_EQ(p.width, 0u);
        EXPECT_EQ(p.height, 0u);
        EXPECT_TRUE(p.bytes.empty());
    }
}

struct ResampleCase {
    std::uint32_t width, height, target;
    friend std::ostream& operator<<(std::ostream& os, const ResampleCase& c) {
        return os << c.width << "x" << c.height << " to " << c.target;
    }
};

class DownscaleMatchesReferenceTest : public testing::TestWithParam<ResampleCase> {};

TEST_P(DownscaleMatchesReferenceTest, ByteForByteOnEveryInstructionSet) {
    const ResampleCase c = GetParam();
    const test::TestFrame frame = randomFrame(c.width, c.height, c.width * 7919 + c.height);
    const Picture expected = downscaleReference(frame, c.target);
    for (SimdLevel level : test::simdLevels()) {
        Picture p;
        downscaleBgra(frame, c.target, p.bytes, p.width, p.height, level);
        ASSERT_EQ(p.width, expected.width);
        ASSERT_EQ(p.height, expected.height);
        ASSERT_EQ(p.bytes, expected.bytes) << test::nameOf(level);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, DownscaleMatchesReferenceTest,
                         testing::Values(ResampleCase{2560, 1440, 1920}, ResampleCase{3840, 2160, 1920},
                                         ResampleCase{1921, 1081, 1920}, ResampleCase{1921, 1081, 1280},
                                         ResampleCase{1366, 768, 1001}, ResampleCase{1000, 3, 10},
                                         ResampleCase{1000, 1, 10}, ResampleCase{7, 5, 6},
                                         ResampleCase{17, 33, 3}, ResampleCase{2, 2, 1},
                                         ResampleCase{1, 9, 0}, ResampleCase{1, 9, 1},
                                         ResampleCase{1919, 2000, 1918}, ResampleCase{640, 4000, 64},
                                         ResampleCase{123, 45, 200}, ResampleCase{5000, 7, 4999},
                                         ResampleCase{1920, 1080, 960}, ResampleCase{1024, 512, 256},
                                         ResampleCase{3840, 1001, 1920}, ResampleCase{6, 4, 3}));

// Bytes of 255 give sums that land a hair above or below 255 and 0.5 steps: the rounding has
// to agree with the reference there too.
TEST(DownscaleBgraTest, MatchesReferenceOnExtremeValues) {
    test::TestFrame frame = randomFrame(1283, 721, 4);
    for (std::size_t i = 0; i < frame.bytes.size(); ++i)
        frame.bytes[i] = frame.bytes[i] < 128 ? 0 : (frame.bytes[i] < 192 ? 255 : 1);
    for (std::uint32_t target : {1282u, 1000u, 641u, 320u, 17u}) {
        const Picture expected = downscaleReference(frame, target);
        for (SimdLevel level : test::simdLevels()) {
            Picture p;
            downscaleBgra(frame, target, p.bytes, p.width, p.height, level);
            ASSERT_EQ(p.bytes, expected.bytes) << target << " " << test::nameOf(level);
        }
    }
}

}  // namespace
}  // namespace agent
