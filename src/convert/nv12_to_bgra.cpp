#include "convert/nv12_to_bgra.h"

#include <algorithm>
#include <limits>

#include "convert/conversion_bands.h"

namespace agent {

namespace {

inline std::uint8_t toByte(std::int32_t v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

inline void storePixel(std::uint8_t* out, std::uint8_t luma, std::int32_t d, std::int32_t e) {
    const std::int32_t c = luma > 16 ? luma - 16 : 0;
    out[0] = toByte((298 * c + 516 * d + 128) >> 8);
    out[1] = toByte((298 * c - 100 * d - 208 * e + 128) >> 8);
    out[2] = toByte((298 * c + 409 * e + 128) >> 8);
    out[3] = 255;
}

void convertBand(const Nv12ToBgraBand& band, std::size_t width, SimdLevel level) {
    std::size_t done = 0;
#if defined(AGENT_CONVERT_X86)
    if (level == SimdLevel::Avx512) done = nv12ToBgraBandAvx512(band, width);
    if (level == SimdLevel::Avx2) done = nv12ToBgraBandAvx2(band, width);
#endif
    nv12ToBgraBandScalar(band, done, width);
}

}  // namespace

// One chroma pair serves four pixels.
void nv12ToBgraBandScalar(const Nv12ToBgraBand& band, std::size_t from, std::size_t to) {
    for (std::size_t x = from; x < to; x += 2) {
        const std::int32_t d = band.chroma[x] - 128, e = band.chroma[x + 1] - 128;
        storePixel(band.upper + x * 4, band.upperLuma[x], d, e);
        storePixel(band.upper + x * 4 + 4, band.upperLuma[x + 1], d, e);
        storePixel(band.lower + x * 4, band.lowerLuma[x], d, e);
        storePixel(band.lower + x * 4 + 4, band.lowerLuma[x + 1], d, e);
    }
}

std::uint64_t nv12FrameBytes(std::uint32_t width, std::uint32_t height) {
    return std::uint64_t{width} * height * 3 / 2;
}

bool nv12ToBgraAccepts(std::size_t nv12Bytes, std::uint32_t width, std::uint32_t height) {
    const std::uint64_t outBytes = std::uint64_t{width} * height * 4;
    return ((width | height) & 1) == 0 && nv12Bytes >= nv12FrameBytes(width, height) &&
           outBytes <= std::numeric_limits<std::size_t>::max();
}

bool nv12ToBgra(std::span<const std::uint8_t> nv12, std::uint32_t width, std::uint32_t height,
                std::vector<std::uint8_t>& bgra, SimdLevel level) {
    if (!nv12ToBgraAccepts(nv12.size(), width, height)) return false;
    level = usableSimdLevel(level);
    const std::size_t w = width, h = height;
    bgra.resize(w * h * 4);
    const std::uint8_t* chroma = nv12.data() + w * h;
    for (std::size_t m = 0; m < h / 2; ++m) {
        const std::uint8_t* luma = nv12.data() + 2 * m * w;
        std::uint8_t* out = bgra.data() + 2 * m * w * 4;
        convertBand({luma, luma + w, chroma + m * w, out, out + w * 4}, w, level);
    }
    return true;
}

bool nv12ToBgra(std::span<const std::uint8_t> nv12, std::uint32_t width, std::uint32_t height,
                std::vector<std::uint8_t>& bgra) {
    return nv12ToBgra(nv12, width, height, bgra, bestSimdLevel());
}

}  // namespace agent
