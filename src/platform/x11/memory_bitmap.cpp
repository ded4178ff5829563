#include "platform/x11/memory_bitmap.h"

#include <algorithm>

namespace agent::platform::x11 {

namespace {

// One bitmap may take at most 1 GiB, far more than any screen needs.
constexpr std::uint64_t kMaxBytes = std::uint64_t{1} << 30;

std::uint8_t blendChannel(std::uint32_t source, std::uint8_t destination, std::uint32_t alpha) {
    // A source brighter than its alpha is not premultiplied; it saturates instead of wrapping.
    return static_cast<std::uint8_t>(
        std::min<std::uint32_t>(255, source + (destination * (255 - alpha) + 127) / 255));
}

}  // namespace

std::unique_ptr<MemoryBitmap> MemoryBitmap::create(std::int32_t width, std::int32_t height,
                                                   std::uint16_t bitCount, RowOrder order) {
    if (width <= 0 || height <= 0 || (bitCount != 1 && bitCount != 32)) return nullptr;
    // Mask rows are whole 16-bit words, as in a device-dependent bitmap.
    const std::uint64_t pitch =
        bitCount == 32 ? std::uint64_t(width) * 4 : (std::uint64_t(width) + 15) / 16 * 2;
    const std::uint64_t bytes = pitch * std::uint64_t(height);
    if (bytes > kMaxBytes) return nullptr;
    // calloc, because fresh pages from the system are zero already and need no second pass.
    Bits bits(static_cast<std::uint8_t*>(std::calloc(bytes, 1)));
    if (bits == nullptr) return nullptr;
    return std::unique_ptr<MemoryBitmap>(
        new MemoryBitmap(width, height, bitCount, order, static_cast<std::uint32_t>(pitch), std::move(bits)));
}

MemoryBitmap::MemoryBitmap(std::int32_t width, std::int32_t height, std::uint16_t bitCount, RowOrder order,
                           std::uint32_t pitch, Bits bits)
    : width_(width),
      height_(height),
      bitCount_(bitCount),
      order_(order),
      pitch_(pitch),
      bits_(std::move(bits)) {}

std::uint8_t* MemoryBitmap::row(std::int32_t y) const {
    const std::int32_t stored = order_ == RowOrder::TopDown ? y : height_ - 1 - y;
    return bits_.get() + std::size_t(stored) * pitch_;
}

void MemoryBitmap::blendPremultiplied(const std::uint32_t* argb, std::uint32_t imageWidth,
                                      std::uint32_t imageHeight, const Rect& target) {
    if (bitCount_ != 32 || isEmpty(target) || imageWidth == 0 || imageHeight == 0) return;
    const Rect visible = intersect(target, bounds());
    const std::int64_t targetWidth = std::int64_t{target.right} - target.left;
    const std::int64_t targetHeight = std::int64_t{target.bottom} - target.top;
    for (std::int32_t y = visible.top; y < visible.bottom; ++y) {
        const std::int64_t imageRow = (std::int64_t{y} - target.top) * imageHeight / targetHeight;
        const std::uint32_t* source = argb + imageRow * imageWidth;
        std::uint8_t* pixel = row(y) + std::size_t(visible.left) * 4;
        for (std::int32_t x = visible.left; x < visible.right; ++x, pixel += 4) {
            const std::uint32_t p = source[(std::int64_t{x} - target.left) * imageWidth / targetWidth];
            const std::uint32_t alpha = p >> 24;
            pixel[0] = blendChannel(p & 0xff, pixel[0], alpha);
            pixel[1] = blendChannel((p >> 8) & 0xff, pixel[1], alpha);
            pixel[2] = blendChannel((p >> 16) & 0xff, pixel[2], alpha);
            pixel[3] = blendChannel(alpha, pixel[3], alpha);
        }
    }
}

}  // namespace agent::platform::x11
