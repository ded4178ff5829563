#include "convert/bgra_to_nv12_reference.h"

#include <algorithm>
#include <cstddef>

#include "convert/bgra_to_nv12.h"

namespace agent {

void bgraToNv12Reference(std::span<const std::uint8_t> bgra, std::uint32_t width, std::uint32_t height,
                         std::vector<std::uint8_t>& nv12) {
    if (!bgraImageAddressable(width, height)) return nv12.clear();
    const std::size_t w = width & ~1u;
    const std::size_t h = height & ~1u;
    nv12.resize(w * h * 3 / 2);
    if (w == 0 || h == 0) return;
    // A 2-row band that the input does not hold completely reads as black.
    const std::size_t bands = bgra.size() / (w * 4 * 2);
    auto sample = [&](std::size_t x, std::size_t y, int channel) -> std::int32_t {
        return y / 2 < bands ? bgra[(y * w + x) * 4 + channel] : 0;
    };

    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            const std::int32_t b = sample(x, y, 0), g = sample(x, y, 1), r = sample(x, y, 2);
            const std::int32_t luma = ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
            nv12[y * w + x] = static_cast<std::uint8_t>(std::min(luma, 255));
        }
    }

    std::uint8_t* chroma = nv12.data() + w * h;
    for (std::size_t m = 0; m < h / 2; ++m) {
        for (std::size_t k = 0; k < w / 2; ++k) {
            std::int32_t cbSum = 0, crSum = 0;
            for (std::size_t y = 2 * m; y < 2 * m + 2; ++y) {
                for (std::size_t x = 2 * k; x < 2 * k + 2; ++x) {
                    const std::int32_t b = sample(x, y, 0), g = sample(x, y, 1), r = sample(x, y, 2);
                    cbSum += ((112 * b - 74 * g - 38 * r + 128) >> 8) + 128;
                    crSum += ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
                }
            }
            chroma[m * w + 2 * k] = static_cast<std::uint8_t>(std::clamp(cbSum / 4, 0, 255));
            chroma[m * w + 2 * k + 1] = static_cast<std::uint8_t>(std::clamp(crSum / 4, 0, 255));
        }
    }
}

}  // namespace agent
