#include "convert/nv12_to_bgra_reference.h"

#include <algorithm>
#include <cstddef>

#include "convert/nv12_to_bgra.h"

namespace agent {

bool nv12ToBgraReference(std::span<const std::uint8_t> nv12, std::uint32_t width, std::uint32_t height,
                         std::vector<std::uint8_t>& bgra) {
    if (!nv12ToBgraAccepts(nv12.size(), width, height)) return false;
    const std::size_t w = width, h = height;
    bgra.resize(w * h * 4);
    const std::uint8_t* chroma = nv12.data() + w * h;
    auto toByte = [](std::int32_t v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            const std::int32_t luma = nv12[y * w + x];
            const std::int32_t cb = chroma[(y / 2) * w + (x & ~std::size_t{1})];
            const std::int32_t cr = chroma[(y / 2) * w + (x & ~std::size_t{1}) + 1];
            const std::int32_t c = std::max(luma - 16, 0), d = cb - 128, e = cr - 128;
            std::uint8_t* pixel = bgra.data() + (y * w + x) * 4;
            pixel[0] = toByte((298 * c + 516 * d + 128) >> 8);
            pixel[1] = toByte((298 * c - 100 * d - 208 * e + 128) >> 8);
            pixel[2] = toByte((298 * c + 409 * e + 128) >> 8);
            pixel[3] = 255;
        }
    }
    return true;
}

}  // namespace agent
