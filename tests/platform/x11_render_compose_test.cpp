#include "platform/x11/x11_compose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace agent::platform::x11 {
namespace {

// A B, G, R, A image of whole pixels, 0xAARRGGBB each.
struct Pixels {
    std::uint32_t width;
    std::uint32_t height;
    std::vector<std::uint32_t> words;

    Pixels(std::uint32_t w, std::uint32_t h, std::uint32_t fill = 0)
        : width(w), height(h), words(w * h, fill) {}
    BgraImage view() {
        return BgraImage{reinterpret_cast<std::uint8_t*>(words.data()), width, height, width * 4u};
    }
    ConstBgraImage constView() const {
        return ConstBgraImage{reinterpret_cast<const std::uint8_t*>(words.data()), width, height, width * 4u};
    }
    std::uint32_t at(std::uint32_t x, std::uint32_t y) const { return words[y * width + x]; }
};

std::uint32_t channel(std::uint32_t word, int shift) {
    return (word >> shift) & 0xFF;
}

// Black and white, white top right and bottom left.
Pixels checkerboard() {
    Pixels board(2, 2, 0xFF000000u);
    board.words[1] = board.words[2] = 0xFFFFFFFFu;
    return board;
}

TEST(X11RenderCompose, FillWritesTheColourAndAnOpaqueOrPremultipliedAlpha) {
    const struct {
        AlphaMode mode;
        std::uint32_t expected;
    } cases[] = {{AlphaMode::Ignore, 0xFFFF8000u}, {AlphaMode::Premultiplied, 0x80804000u}};
    for (const auto& c : cases) {
        Pixels target(3, 2);
        fillBgra(target.view(), ColorF{1.0f, 0.5f, 0.0f, 0.5f}, c.mode);
        for (std::uint32_t word : target.words) EXPECT_EQ(word, c.expected) << static_cast<int>(c.mode);
    }
}

TEST(X11RenderCompose, SameSizeAtWholePixelsCopiesExactlyInEitherSampling) {
    Pixels source(3, 2);
    for (std::uint32_t i = 0; i < source.words.size(); ++i) source.words[i] = 0x00102030u * (i + 1);
    for (InterpolationMode mode : {InterpolationMode::NearestNeighbor, InterpolationMode::Linear}) {
        Pixels target(6, 5, 0xFF000000u);
        drawBgraScaled(target.view(), source.constView(), AlphaMode::Ignore, RectF{2, 1, 5, 3}, 1.0f, mode);
        for (std::uint32_t y = 0; y < 5; ++y)
            for (std::uint32_t x = 0; x < 6; ++x) {
                const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
                // An ignored alpha is drawn opaque, whatever the source holds.
                const std::uint32_t expected = inside ? source.at(x - 2, y - 1) | 0xFF000000u : 0xFF000000u;
                EXPECT_EQ(target.at(x, y), expected) << x << "," << y << " mode " << static_cast<int>(mode);
            }
    }
}

TEST(X11RenderCompose, CheckerboardScaledUpKeepsBlocksWhenNearestAndBlendsWhenLinear) {
    const Pixels board = checkerboard();
    Pixels nearest(4, 4);
    drawBgraScaled(nearest.view(), board.constView(), AlphaMode::Ignore, RectF{0, 0, 4, 4}, 1.0f,
                   InterpolationMode::NearestNeighbor);
    Pixels linear(4, 4);
    drawBgraScaled(linear.view(), board.constView(), AlphaMode::Ignore, RectF{0, 0, 4, 4}, 1.0f,
                   InterpolationMode::Linear);

    // Pixel centres fall at a quarter and three quarters of each source pixel; edges repeat.
    const double expectedLinear[4][4] = {{0, 63.75, 191.25, 255},
                                         {63.75, 95.625, 159.375, 191.25},
                                         {191.25, 159.375, 95.625, 63.75},
                                         {255, 191.25, 63.75, 0}};
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 4; ++x) {
            const bool white = (x >= 2) != (y >= 2);
            EXPECT_EQ(nearest.at(x, y), white ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
            for (int shift : {0, 8, 16})
                EXPECT_NEAR(channel(linear.at(x, y), shift), expectedLinear[y][x], 1.0) << x << "," << y;
            EXPECT_EQ(channel(linear.at(x, y), 24), 255u);
        }
}

TEST(X11RenderCompose, DrawsThePixelsWhoseCentresLieInsideAndCutsAtTheTarget) {
    const struct {
        const char* what;
        RectF destination;
        std::uint32_t firstColumn, lastColumn, firstRow, lastRow;  // the drawn pixels, half open
    } cases[] = {
        {"fractional edges", RectF{0.75f, 1.5f, 3.25f, 3.5f}, 1, 3, 1, 3},
        {"partly outside", RectF{-2, -3, 2, 1}, 0, 2, 0, 1},
        {"wholly outside", RectF{5, 0, 9, 4}, 0, 0, 0, 0},
        {"empty", RectF{1, 1, 1, 3}, 0, 0, 0, 0},
        {"inverted", RectF{3, 3, 1, 1}, 0, 0, 0, 0},
        {"not a number", RectF{std::numeric_limits<float>::quiet_NaN(), 0, 4, 4}, 0, 0, 0, 0},
    };
    const Pixels red(1, 1, 0xFFFF0000u);
    for (const auto& c : cases) {
        Pixels target(4, 4, 0xFF000000u);
        drawBgraScaled(target.view(), red.constView(), AlphaMode::Ignore, c.destination, 1.0f,
                       InterpolationMode::Linear);
        for (std::uint32_t y = 0; y < 4; ++y)
            for (std::uint32_t x = 0; x < 4; ++x) {
                const bool inside =
                    x >= c.firstColumn && x < c.lastColumn && y >= c.firstRow && y < c.lastRow;
                EXPECT_EQ(target.at(x, y), inside ? 0xFFFF0000u : 0xFF000000u)
                    << c.what << " " << x << "," << y;
            }
    }
}

TEST(X11RenderCompose, BlendsByOpacityAndPremultipliedAlpha) {
    const struct {
        const char* what;
        std::uint32_t source;
        AlphaMode alpha;
        float opacity;
        std::uint32_t expected;  // over opaque 0x000080 blue
    } cases[] = {
        {"opaque at half opacity", 0xFFFF0000u, AlphaMode::Ignore, 0.5f, 0xFF800040u},
        {"half transparent red", 0x80800000u, AlphaMode::Premultiplied, 1.0f, 0xFF800040u},
        {"transparent", 0x00000000u, AlphaMode::Premultiplied, 1.0f, 0xFF000080u},
        {"no opacity", 0xFFFF0000u, AlphaMode::Ignore, 0.0f, 0xFF000080u},
        {"alpha ignored", 0x00FF0000u, AlphaMode::Ignore, 1.0f, 0xFFFF0000u},
    };
    for (const auto& c : cases) {
        Pixels target(2, 2, 0xFF000080u);
        const Pixels source(1, 1, c.source);
        drawBgraScaled(target.view(), source.constView(), c.alpha, RectF{0, 0, 2, 2}, c.opacity,
                       InterpolationMode::Linear);
        for (std::uint32_t word : target.words)
            for (int shift : {0, 8, 16, 24})
                EXPECT_NEAR(channel(word, shift), channel(c.expected, shift), 1.0)
                    << c.what << " shift " << shift;
    }
}

TEST(X11RenderCompose, ScalingDownSamplesAtEachTargetPixelsCentreAlongEitherAxis) {
    // A ramp of 256 pixels drawn into 4: each pixel samples near its centre's place in the ramp.
    const double expected[] = {31.5, 95.5, 159.5, 223.5};
    for (bool across : {true, false}) {
        Pixels ramp(across ? 256 : 1, across ? 1 : 256);
        for (std::uint32_t i = 0; i < 256; ++i) ramp.words[i] = 0xFF000000u | i;
        Pixels target(across ? 4 : 1, across ? 1 : 4);
        drawBgraScaled(target.view(), ramp.constView(), AlphaMode::Ignore,
                       RectF{0, 0, float(target.width), float(target.height)}, 1.0f,
                       InterpolationMode::Linear);
        for (std::uint32_t i = 0; i < 4; ++i)
            EXPECT_NEAR(channel(target.words[i], 0), expected[i], 1.0) << (across ? "across " : "down ") << i;
    }
}

}  // namespace
}  // namespace agent::platform::x11
