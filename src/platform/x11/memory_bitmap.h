// A GDI bitmap of the X11 desktop, in memory: a DIB section (32 bits per pixel, rows top down
// or bottom up as its header said) or one of the two bitmaps that describe a cursor (its
// 32-bit colour image and its 1-bit mask). Coordinates count from the top left corner whichever
// way the rows are stored.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/windowing.h"
#include "platform/x11/x11_display.h"

namespace agent::platform::x11 {

// How a bitmap stores its rows in memory.
enum class RowOrder { TopDown, BottomUp };

class MemoryBitmap {
  public:
    // Zero-filled, as a new DIB section is. Null for a bit count other than 1 and 32, an empty
    // or oversized image, or when memory runs out.
    static std::unique_ptr<MemoryBitmap> create(std::int32_t width, std::int32_t height,
                                                std::uint16_t bitCount, RowOrder order);

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    std::uint16_t bitCount() const { return bitCount_; }
    std::uint32_t pitch() const { return pitch_; }
    std::uint8_t* bits() const { return bits_.get(); }
    std::uint8_t* row(std::int32_t y) const;
    Rect bounds() const { return Rect{0, 0, width_, height_}; }

    // Blends an image of premultiplied 0xAARRGGBB words over `target`, scaled to its size by
    // taking the nearest pixel; whatever falls outside the bitmap is left out. 32-bit only.
    void blendPremultiplied(const std::uint32_t* argb, std::uint32_t imageWidth, std::uint32_t imageHeight,
                            const Rect& target);

  private:
    struct Free {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    using Bits = std::unique_ptr<std::uint8_t[], Free>;

    MemoryBitmap(std::int32_t width, std::int32_t height, std::uint16_t bitCount, RowOrder order,
                 std::uint32_t pitch, Bits bits);

    std::int32_t width_;
    std::int32_t height_;
    std::uint16_t bitCount_;
    RowOrder order_;
    std::uint32_t pitch_;
    Bits bits_;
};

}  // namespace agent::platform::x11
