#include "convert/bgra_to_nv12.h"

#include <gtest/gtest.h>

#include <ostream>

#include "convert/reference_kernels.h"
#include "image_fixtures.h"

namespace agent {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes convert(const Bytes& bgra, std::uint32_t width, std::uint32_t height) {
    Bytes nv12;
    bgraToNv12(bgra, width, height, nv12);
    return nv12;
}

struct ColourCase {
    const char* name;
    std::uint32_t bgra;
    std::uint8_t y, cb, cr;
};

class BgraToNv12ColourTest : public testing::TestWithParam<ColourCase> {};

// A 2 x 2 block of one colour: four luma bytes, then one Cb, Cr pair.
TEST_P(BgraToNv12ColourTest, UniformBlockGivesTheColoursValues) {
    const ColourCase& c = GetParam();
    const Bytes block = test::uniformFrame(2, 2, c.bgra).bytes;
    const Bytes expected = {c.y, c.y, c.y, c.y, c.cb, c.cr};
    EXPECT_EQ(convert(block, 2, 2), expected);
    Bytes reference;
    bgraToNv12Reference(block, 2, 2, reference);
    EXPECT_EQ(reference, expected);
}

INSTANTIATE_TEST_SUITE_P(WorkedValues, BgraToNv12ColourTest,
                         testing::Values(ColourCase{"white", 0xFFFFFFFF, 235, 128, 128},
                                         ColourCase{"black", 0xFF000000, 16, 128, 128},
                                         ColourCase{"red", 0xFFFF0000, 82, 90, 240},
                                         ColourCase{"green", 0xFF00FF00, 144, 54, 34},
                                         ColourCase{"blue", 0xFF0000FF, 41, 240, 110}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BgraToNv12Test, TwoWhiteAndTwoBlackGiveNeutralChroma) {
    const Bytes block = {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255};
    EXPECT_EQ(convert(block, 2, 2), (Bytes{235, 16, 16, 235, 128, 128}));
}

// The planes are placed as NV12 lays them out: luma rows of W bytes, then one chroma row of
// W bytes (Cb, Cr pairs) for every two luma rows.
TEST(BgraToNv12Test, PlacesEveryBlockAtItsNv12Offsets) {
    const std::uint32_t colours[2][2] = {{0xFFFFFFFF, 0xFFFF0000},
                                         {0xFF00FF00, 0xFF0000FF}};  // 4 x 4 of 2 x 2 blocks
    Bytes bgra(4 * 4 * 4);
    for (std::size_t y = 0; y < 4; ++y)
        for (std::size_t x = 0; x < 4; ++x)
            for (int c = 0; c < 4; ++c)
                bgra[(y * 4 + x) * 4 + c] = static_cast<std::uint8_t>(colours[y / 2][x / 2] >> (8 * c));
    const Bytes expected = {235, 235, 82, 82,  235, 235, 82,  82, 144, 144, 41, 41, 144, 144, 41, 41,  //
                            128, 128, 90, 240, 54,  34,  240, 110};
    EXPECT_EQ(convert(bgra, 4, 4), expected);
}

// Odd sizes round down, and rows are read at the pitch of the even width.
TEST(BgraToNv12Test, OutputIsExactlyTheEvenSizedImage) {
    struct Case {
        std::uint32_t width, height;
        std::size_t bytes;
    };
    for (const Case c : {Case{1920, 1080, 1920 * 1080 * 3 / 2}, Case{5, 3, 4 * 2 * 3 / 2}, Case{7, 0, 0},
                         Case{7, 1, 0}, Case{1, 6, 0}, Case{0, 0, 0}}) {
        Bytes nv12(5, 9);
        const Bytes bgra = test::randomBytes(std::size_t{c.width & ~1u} * (c.height & ~1u) * 4, c.width);
        bgraToNv12(bgra, c.width, c.height, nv12);
        EXPECT_EQ(nv12.size(), c.bytes) << c.width << "x" << c.height;
        Bytes reference;
        bgraToNv12Reference(bgra, c.width, c.height, reference);
        EXPECT_EQ(nv12, reference);
    }
}

// The size comes from the caller: one that could not even be addressed must not wrap around
// into a small buffer that the conversion then overruns.
TEST(BgraToNv12Test, UnaddressableSizeGivesEmptyOutput) {
    const Bytes bgra = test::randomBytes(64, 7);
    for (auto run :
         {+[](const Bytes&in, std::uint32_t w, std::uint32_t h, Bytes&out) { bgraToNv12(in, w, h, out); },
          +[](const Bytes&in, std::uint32_t w, std::uint32_t h, Bytes&out) {
              bgraToNv12Reference(in, w, h, out);
          }}) {
        Bytes nv12(10, 1);
        run(bgra, 0xFFFFFFFF, 0xFFFFFFFF, nv12);
        EXPECT_TRUE(nv12.empty());
    }
}

// The downscale always hands over the whole image; should an input hold fewer bytes, the
// 2-row bands it does not hold are black instead of being read from beyond its end.
TEST(BgraToNv12Test, BandsMissingFromTheInputComeOutBlack) {
    const Bytes whole = test::randomBytes(64 * 10 * 4, 5);
    const Bytes shortInput(whole.begin(), whole.begin() + 64 * 4 * 5);  // rows 0-4: bands 0 and 1
    const Bytes nv12 = convert(shortInput, 64, 10);
    const Bytes full = convert(whole, 64, 10);
    ASSERT_EQ(nv12.size(), 64u * 10 * 3 / 2);
    EXPECT_TRUE(std::equal(nv12.begin(), nv12.begin() + 64 * 4, full.begin()));
    EXPECT_TRUE(std::all_of(nv12.begin() + 64 * 4, nv12.begin() + 640, [](auto v) { return v == 16; }));
    EXPECT_TRUE(std::equal(nv12.begin() + 640, nv12.begin() + 640 + 64 * 2, full.begin() + 640));
    EXPECT_TRUE(std::all_of(nv12.begin() + 640 + 128, nv12.end(), [](auto v) { return v == 128; }));
    Bytes reference;
    bgraToNv12Reference(shortInput, 64, 10, reference);
    EXPECT_EQ(nv12, reference);
}

// Ranges of rows converted one by one into the whole image give the image: an odd bound is
// the even row above it and an end past the image is its last row, so ranges cut anywhere still
// own whole chroma rows; a target of the wrong size is not written.
TEST(BgraToNv12Test, RowRangesPieceTogetherTheWholeImage) {
    const Bytes bgra = test::randomBytes(30 * 14 * 4, 6);
    const Bytes whole = convert(bgra, 30, 14);
    const Bytes shortInput(bgra.begin(), bgra.begin() + 30 * 4 * 9);
    const Bytes wholeOfShort = convert(shortInput, 30, 14);
    struct Cuts {
        std::vector<std::uint32_t> bounds;
    };
    for (const Cuts& cuts : {Cuts{{0, 14}}, Cuts{{0, 2, 4, 6, 8, 10, 12, 14}}, Cuts{{0, 5, 9, 100}},
                             Cuts{{1, 7, 13, 15}}, Cuts{{0, 0, 14, 14}}}) {
        for (const Bytes* input : {&bgra, &shortInput}) {
            Bytes nv12(30 * 14 * 3 / 2, 0xAB);
            for (std::size_t i = 0; i + 1 < cuts.bounds.size(); ++i)
                bgraToNv12Rows(*input, 30, 14, cuts.bounds[i], cuts.bounds[i + 1], nv12, bestSimdLevel());
            EXPECT_EQ(nv12, input == &bgra ? whole : wholeOfShort)
                << testing::PrintToString(cuts.bounds) << (input == &bgra ? "" : " short input");
        }
    }
    Bytes wrongSize(30 * 14 * 3 / 2 - 1, 0xAB);
    bgraToNv12Rows(bgra, 30, 14, 0, 14, wrongSize, bestSimdLevel());
    EXPECT_EQ(wrongSize, Bytes(wrongSize.size(), 0xAB));
}

struct SizeCase {
    std::uint32_t width, height;
    friend std::ostream& operator<<(std::ostream& os, const SizeCase& c) {
        return os << c.width << "x" << c.height;
    }
};

class BgraToNv12MatchesReferenceTest : public testing::TestWithParam<SizeCase> {};

TEST_P(BgraToNv12MatchesReferenceTest, ByteForByteOnEveryInstructionSet) {
    const SizeCase c = GetParam();
    const Bytes bgra = test::randomBytes(std::size_t{c.width} * c.height * 4, c.width * 31 + c.height);
    Bytes expected;
    bgraToNv12Reference(bgra, c.width, c.height, expected);
    for (SimdLevel level : test::simdLevels()) {
        Bytes nv12;
        bgraToNv12(bgra, c.width, c.height, nv12, level);
        ASSERT_EQ(nv12, expected) << test::nameOf(level);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, BgraToNv12MatchesReferenceTest,
                         testing::Values(SizeCase{1920, 1080}, SizeCase{2, 2}, SizeCase{16, 2},
                                         SizeCase{18, 4}, SizeCase{30, 6}, SizeCase{34, 2},
                                         SizeCase{1281, 721}, SizeCase{2, 100}, SizeCase{1000, 2},
                                         SizeCase{47, 9}));

// Every colour once: a 256 x 256 image per red value, green down and blue across, so each
// 2 x 2 block mixes four different colours.
TEST(BgraToNv12Test, MatchesReferenceForEveryColour) {
    Bytes bgra(256 * 256 * 4), expected, nv12;
    for (int red = 0; red < 256; ++red) {
        for (std::size_t i = 0; i < 256 * 256; ++i) {
            bgra[i * 4] = static_cast<std::uint8_t>(i % 256);
            bgra[i * 4 + 1] = static_cast<std::uint8_t>(i / 256);
            bgra[i * 4 + 2] = static_cast<std::uint8_t>(red);
            bgra[i * 4 + 3] = static_cast<std::uint8_t>(i * 7);
        }
        bgraToNv12Reference(bgra, 256, 256, expected);
        for (SimdLevel level : test::simdLevels()) {
            bgraToNv12(bgra, 256, 256, nv12, level);
            ASSERT_EQ(nv12, expected) << "red " << red << " " << test::nameOf(level);
        }
    }
}

}  // namespace
}  // namespace agent
