// Blending a premultiplied pointer image into a bitmap: alpha, clipping at the edges, scaling.
#include <gtest/gtest.h>

#include <vector>

#include "platform/x11/x11_desktop.h"

namespace agent::platform::x11 {
namespace {

std::uint32_t rgba(const MemoryBitmap& b, std::int32_t x, std::int32_t y) {
    const std::uint8_t* p = b.row(y) + x * 4;
    return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

void fill(MemoryBitmap& b, std::uint32_t argb) {
    for (std::int32_t y = 0; y < b.height(); ++y)
        for (std::int32_t x = 0; x < b.width(); ++x) {
            std::uint8_t* p = b.row(y) + x * 4;
            p[0] = argb & 0xff;
            p[1] = (argb >> 8) & 0xff;
            p[2] = (argb >> 16) & 0xff;
            p[3] = argb >> 24;
        }
}

TEST(MemoryBitmapTest, BlendsPremultipliedPixelsByTheirAlpha) {
    auto bitmap = MemoryBitmap::create(3, 1, 32, RowOrder::TopDown);
    ASSERT_NE(bitmap, nullptr);
    fill(*bitmap, 0x00204060);
    const std::uint32_t image[] = {0xff112233, 0x00000000, 0x40102030};
    bitmap->blendPremultiplied(image, 3, 1, Rect{0, 0, 3, 1});
    EXPECT_EQ(rgba(*bitmap, 0, 0), 0xff112233u);
    EXPECT_EQ(rgba(*bitmap, 1, 0), 0x00204060u);
    // c = s + d * (255 - 64) / 255, rounded
    auto mix = [](std::uint32_t s, std::uint32_t d) { return s + (d * 191 + 127) / 255; };
    EXPECT_EQ(rgba(*bitmap, 2, 0),
              mix(0x40, 0) << 24 | mix(0x10, 0x20) << 16 | mix(0x20, 0x40) << 8 | mix(0x30, 0x60));
}

TEST(MemoryBitmapTest, APointerOverTheEdgeIsClipped) {
    auto bitmap = MemoryBitmap::create(4, 4, 32, RowOrder::BottomUp);
    ASSERT_NE(bitmap, nullptr);
    const std::vector<std::uint32_t> image(9, 0xffabcdef);
    bitmap->blendPremultiplied(image.data(), 3, 3, Rect{-2, 2, 1, 5});
    EXPECT_EQ(rgba(*bitmap, 0, 2), 0xffabcdefu);
    EXPECT_EQ(rgba(*bitmap, 0, 3), 0xffabcdefu);
    EXPECT_EQ(rgba(*bitmap, 1, 2), 0u);
    EXPECT_EQ(rgba(*bitmap, 0, 1), 0u);
}

TEST(MemoryBitmapTest, ALargerTargetScalesByTheNearestPixel) {
    auto bitmap = MemoryBitmap::create(4, 2, 32, RowOrder::TopDown);
    ASSERT_NE(bitmap, nullptr);
    const std::uint32_t image[] = {0xff0000ff, 0xff00ff00};
    bitmap->blendPremultiplied(image, 2, 1, Rect{0, 0, 4, 2});
    for (std::int32_t y = 0; y < 2; ++y) {
        EXPECT_EQ(rgba(*bitmap, 0, y), 0xff0000ffu);
        EXPECT_EQ(rgba(*bitmap, 1, y), 0xff0000ffu);
        EXPECT_EQ(rgba(*bitmap, 2, y), 0xff00ff00u);
        EXPECT_EQ(rgba(*bitmap, 3, y), 0xff00ff00u);
    }
}

TEST(MemoryBitmapTest, BottomUpRowsAreStoredLastRowFirst) {
    auto bitmap = MemoryBitmap::create(2, 3, 32, RowOrder::BottomUp);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->row(0), bitmap->bits() + 2 * bitmap->pitch());
    EXPECT_EQ(bitmap->row(2), bitmap->bits());
    EXPECT_EQ(bitmap->pitch(), 8u);
    EXPECT_EQ(MemoryBitmap::create(17, 1, 1, RowOrder::TopDown)->pitch(), 4u)
        << "mask rows are whole 16-bit words";
    EXPECT_EQ(MemoryBitmap::create(2, 2, 24, RowOrder::TopDown), nullptr);
}

}  // namespace
}  // namespace agent::platform::x11
