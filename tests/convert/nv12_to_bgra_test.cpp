#include "convert/nv12_to_bgra.h"

#include <gtest/gtest.h>

#include <ostream>

#include "convert/reference_kernels.h"
#include "image_fixtures.h"

namespace agent {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct PixelCase {
    std::uint8_t y, cb, cr;
    std::uint8_t b, g, r;
};

class Nv12ToBgraPixelTest : public testing::TestWithParam<PixelCase> {};

// A 2 x 2 frame of one luma value and one chroma pair gives four equal pixels.
TEST_P(Nv12ToBgraPixelTest, ConvertsWithClampingAndOpaqueAlpha) {
    const PixelCase& c = GetParam();
    const Bytes nv12 = {c.y, c.y, c.y, c.y, c.cb, c.cr};
    const Bytes pixel = {c.b, c.g, c.r, 255};
    Bytes expected;
    for (int i = 0; i < 4; ++i) expected.insert(expected.end(), pixel.begin(), pixel.end());
    Bytes bgra, reference;
    ASSERT_TRUE(nv12ToBgra(nv12, 2, 2, bgra));
    ASSERT_TRUE(nv12ToBgraReference(nv12, 2, 2, reference));
    EXPECT_EQ(bgra, expected);
    EXPECT_EQ(reference, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, Nv12ToBgraPixelTest,
    testing::Values(PixelCase{16, 128, 128, 0, 0, 0},         // black
                    PixelCase{235, 128, 128, 255, 255, 255},  // white
                    PixelCase{81, 90, 240, 0, 0, 255},        // pure red
                    PixelCase{0, 128, 128, 0, 0, 0},          // luma below 16 counts as 16
                    PixelCase{16, 90, 240, 0, 0, 179}, PixelCase{0, 90, 240, 0, 0, 179},
                    PixelCase{255, 128, 128, 255, 255, 255},  // 298 x 239 / 256 = 278: clamped
                    // Saturated chroma: unclamped results from -258 to 511, which a plain byte
                    // store would wrap.
                    PixelCase{235, 255, 255, 255, 102, 255}, PixelCase{16, 0, 0, 0, 154, 0},
                    PixelCase{16, 255, 0, 255, 54, 0}, PixelCase{255, 0, 255, 20, 225, 255}));

// Chroma pair k of chroma row m serves the pixels 2k and 2k + 1 of luma rows 2m and 2m + 1.
TEST(Nv12ToBgraTest, EachChromaPairColoursItsTwoByTwoBlock) {
    // clang-format off
    const Bytes nv12 = {
        81, 81, 235, 235,
        81, 81, 235, 235,
        16, 16, 81, 81,
        16, 16, 81, 81,
        90, 240, 128, 128,
        128, 128, 90, 240,
    };
    // clang-format on
    const Bytes red = {0, 0, 255, 255}, white = {255, 255, 255, 255}, black = {0, 0, 0, 255};
    Bytes expected;
    for (const Bytes* row : {&red, &red, &white, &white, &red, &red, &white, &white, &black, &black, &red,
                             &red, &black, &black, &red, &red})
        expected.insert(expected.end(), row->begin(), row->end());
    Bytes bgra;
    ASSERT_TRUE(nv12ToBgra(nv12, 4, 4, bgra));
    EXPECT_EQ(bgra, expected);
}

TEST(Nv12ToBgraTest, RefusesOddSizesAndShortInputLeavingTheImage) {
    struct Case {
        std::uint32_t width, height;
        std::size_t bytes;
    };
    for (const Case c : {Case{3, 2, 9}, Case{4, 3, 18}, Case{4, 4, 23}, Case{1920, 1080, 1920 * 1080},
                         Case{0xFFFFFFFE, 0xFFFFFFFE, 64}}) {
        const Bytes nv12(c.bytes, 100);
        Bytes bgra(7, 3);
        EXPECT_FALSE(nv12ToBgra(nv12, c.width, c.height, bgra)) << c.width << "x" << c.height;
        EXPECT_FALSE(nv12ToBgraReference(nv12, c.width, c.height, bgra));
        EXPECT_EQ(bgra, Bytes(7, 3));
    }
}

TEST(Nv12ToBgraTest, LongerBufferIsReadOnlyForItsFrame) {
    Bytes nv12 = test::randomBytes(16 * 8 * 3 / 2, 6);
    Bytes expected, bgra;
    ASSERT_TRUE(nv12ToBgra(nv12, 16, 8, expected));
    nv12.resize(nv12.size() + 4096, 0);
    ASSERT_TRUE(nv12ToBgra(nv12, 16, 8, bgra));
    EXPECT_EQ(bgra, expected);
    ASSERT_TRUE(nv12ToBgra(Bytes{}, 0, 0, bgra));
    EXPECT_TRUE(bgra.empty());
}

struct SizeCase {
    std::uint32_t width, height;
    friend std::ostream& operator<<(std::ostream& os, const SizeCase& c) {
        return os << c.width << "x" << c.height;
    }
};

class Nv12ToBgraMatchesReferenceTest : public testing::TestWithParam<SizeCase> {};

TEST_P(Nv12ToBgraMatchesReferenceTest, ByteForByteOnEveryInstructionSet) {
    const SizeCase c = GetParam();
    const Bytes nv12 = test::randomBytes(std::size_t{c.width} * c.height * 3 / 2, c.width * 13 + c.height);
    Bytes expected;
    ASSERT_TRUE(nv12ToBgraReference(nv12, c.width, c.height, expected));
    for (SimdLevel level : test::simdLevels()) {
        Bytes bgra;
        ASSERT_TRUE(nv12ToBgra(nv12, c.width, c.height, bgra, level));
        ASSERT_EQ(bgra, expected) << test::nameOf(level);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Nv12ToBgraMatchesReferenceTest,
                         testing::Values(SizeCase{1920, 1080}, SizeCase{2, 2}, SizeCase{16, 2},
                                         SizeCase{18, 4}, SizeCase{30, 6}, SizeCase{34, 2},
                                         SizeCase{1280, 720}, SizeCase{2, 100}, SizeCase{1000, 2},
                                         SizeCase{46, 10}));

// Every (Y, Cb, Cr): one frame per Cr value, in which each chroma pair (Cb = 0..255 across
// the frame) covers 64 blocks holding all 256 luma values.
TEST(Nv12ToBgraTest, MatchesReferenceForEveryInput) {
    constexpr std::uint32_t kWidth = 256, kHeight = 512;
    Bytes nv12(kWidth * kHeight * 3 / 2), expected, bgra;
    for (std::size_t y = 0; y < kHeight; ++y)
        for (std::size_t x = 0; x < kWidth; ++x)
            nv12[y * kWidth + x] = static_cast<std::uint8_t>(((y / 2) % 64) * 4 + (y % 2) * 2 + (x % 2));
    for (int cr = 0; cr < 256; ++cr) {
        for (std::size_t m = 0; m < kHeight / 2; ++m) {
            for (std::size_t k = 0; k < kWidth / 2; ++k) {
                std::uint8_t* pair = nv12.data() + kWidth * kHeight + m * kWidth + 2 * k;
                pair[0] = static_cast<std::uint8_t>((m / 64) % 2 * 128 + k);
                pair[1] = static_cast<std::uint8_t>(cr);
            }
        }
        ASSERT_TRUE(nv12ToBgraReference(nv12, kWidth, kHeight, expected));
        for (SimdLevel level : test::simdLevels()) {
            ASSERT_TRUE(nv12ToBgra(nv12, kWidth, kHeight, bgra, level));
            ASSERT_EQ(bgra, expected) << "cr " << cr << " " << test::nameOf(level);
        }
    }
}

}  // namespace
}  // namespace agent
