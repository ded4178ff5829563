#include "convert/bgra_to_nv12.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

#include "convert/conversion_bands.h"
#include "platform/frame_format.h"

namespace agent {

namespace {

inline std::uint8_t luma(const std::uint8_t* p) {
    // At most 235 for any input, so the upper limit never bites.
    return static_cast<std::uint8_t>(((66 * p[2] + 129 * p[1] + 25 * p[0] + 128) >> 8) + 16);
}
inline std::int32_t cb(const std::uint8_t* p) {
    return (112 * p[0] - 74 * p[1] - 38 * p[2] + 128) >> 8;
}
inline std::int32_t cr(const std::uint8_t* p) {
    return (112 * p[2] - 94 * p[1] - 18 * p[0] + 128) >> 8;
}

void convertBand(const BgraToNv12Band& band, std::size_t width, SimdLevel level) {
    std::size_t done = 0;
#if defined(AGENT_CONVERT_X86)
    if (level == SimdLevel::Avx512) done = bgraToNv12BandAvx512(band, width);
    if (level == SimdLevel::Avx2) done = bgraToNv12BandAvx2(band, width);
#endif
    bgraToNv12BandScalar(band, done, width);
}

}  // namespace

// The chroma mean of four (c + 128) is (sum of c + 512) / 4, and that sum is never negative,
// so the shift is the division.
void bgraToNv12BandScalar(const BgraToNv12Band& band, std::size_t from, std::size_t to) {
    for (std::size_t x = from; x < to; x += 2) {
        const std::uint8_t* p[4] = {band.upper + x * 4, band.upper + x * 4 + 4, band.lower + x * 4,
                                    band.lower + x * 4 + 4};
        band.upperLuma[x] = luma(p[0]);
        band.upperLuma[x + 1] = luma(p[1]);
        band.lowerLuma[x] = luma(p[2]);
        band.lowerLuma[x + 1] = luma(p[3]);
        band.chroma[x] = static_cast<std::uint8_t>((cb(p[0]) + cb(p[1]) + cb(p[2]) + cb(p[3]) + 512) >> 2);
        band.chroma[x + 1] =
            static_cast<std::uint8_t>((cr(p[0]) + cr(p[1]) + cr(p[2]) + cr(p[3]) + 512) >> 2);
    }
}

bool bgraImageAddressable(std::uint32_t width, std::uint32_t height) {
    const std::uint64_t bytes = std::uint64_t{platform::evenDown(width)} * platform::evenDown(height);
    return bytes <= std::numeric_limits<std::size_t>::max() / 4;
}

void bgraToNv12Rows(std::span<const std::uint8_t> bgra, std::uint32_t width, std::uint32_t height,
                    std::uint32_t firstRow, std::uint32_t endRow, std::span<std::uint8_t> nv12,
                    SimdLevel level) {
    if (!bgraImageAddressable(width, height)) return;
    const std::size_t w = platform::evenDown(width);
    const std::size_t h = platform::evenDown(height);
    if (nv12.size() != w * h * 3 / 2) return;
    const std::size_t firstBand = platform::evenDown(firstRow) / 2;
    const std::size_t endBand = std::min<std::size_t>(platform::evenDown(endRow), h) / 2;
    if (w == 0 || firstBand >= endBand) return;
    level = usableSimdLevel(level);

    const std::size_t pitch = w * 4;
    const std::size_t heldBands = std::clamp(bgra.size() / (pitch * 2), firstBand, endBand);
    std::uint8_t* chroma = nv12.data() + w * h;
    for (std::size_t m = firstBand; m < heldBands; ++m) {
        const std::uint8_t* upper = bgra.data() + 2 * m * pitch;
        std::uint8_t* luma = nv12.data() + 2 * m * w;
        convertBand({upper, upper + pitch, luma, luma + w, chroma + m * w}, w, level);
    }
    // Bands that the input does not hold come out black.
    std::memset(nv12.data() + 2 * heldBands * w, 16, 2 * (endBand - heldBands) * w);
    std::memset(chroma + heldBands * w, 128, (endBand - heldBands) * w);
}

void bgraToNv12(std::span<const std::uint8_t> bgra, std::uint32_t width, std::uint32_t height,
                std::vector<std::uint8_t>& nv12, SimdLevel level) {
    if (!bgraImageAddressable(width, height)) return nv12.clear();
    const std::size_t w = platform::evenDown(width);
    const std::size_t h = platform::evenDown(height);
    nv12.resize(w * h * 3 / 2);
    bgraToNv12Rows(bgra, width, height, 0, static_cast<std::uint32_t>(h), nv12, level);
}

void bgraToNv12(std::span<const std::uint8_t> bgra, std::uint32_t width, std::uint32_t height,
                std::vector<std::uint8_t>& nv12) {
    bgraToNv12(bgra, width, height, nv12, bestSimdLevel());
}

}  // namespace agent
