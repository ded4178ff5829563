#include "convert/bgra_to_nv12.h"

#include <cstddef>
#include <cstring>

#if defined(AGENT_CONVERT_X86)
#include <immintrin.h>
#endif

namespace agent {

namespace {

// One 2-row band of the image: two input rows, their two luma rows and their chroma row.
struct Band {
    const std::uint8_t* upper;
    const std::uint8_t* lower;
    std::uint8_t* upperLuma;
    std::uint8_t* lowerLuma;
    std::uint8_t* chroma;
};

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

// Pixels [from, to) of a band, both even. The chroma mean of four (c + 128) is
// (sum of c + 512) / 4, and that sum is never negative, so the shift is the division.
void convertBandScalar(const Band& band, std::size_t from, std::size_t to) {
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

#if defined(AGENT_CONVERT_X86)

// The AVX2 band works on 16-bit lanes throughout. Per pixel the byte multiply-add gives
// 25 B + G and 66 R for luma (the missing 128 G is G's byte shifted into place), 112 B - 74 G
// and -38 R for Cb, -18 B - 94 G and 112 R for Cr; none of these saturates. The luma sum
// reaches 56100 + 128, so it is carried as unsigned 16 bits (the additions wrap and the shift
// is logical); the chroma sums lie within +-28688 and stay signed.

AGENT_TARGET_AVX2 __m256i lumaTerms(__m256i pixels) {
    const __m256i products = _mm256_maddubs_epi16(pixels, _mm256_set1_epi32(0x00420119));  // 25, 1, 66, 0
    const __m256i green128 = _mm256_srli_epi16(_mm256_and_si256(pixels, _mm256_set1_epi32(0x0000FF00)), 1);
    return _mm256_add_epi16(products, green128);
}

// Luma of 16 pixels, as words in the order 0-3, 8-11 | 4-7, 12-15.
AGENT_TARGET_AVX2 __m256i luma16(__m256i first8, __m256i next8) {
    const __m256i sums = _mm256_hadd_epi16(lumaTerms(first8), lumaTerms(next8));
    const __m256i shifted = _mm256_srli_epi16(_mm256_add_epi16(sums, _mm256_set1_epi16(128)), 8);
    return _mm256_add_epi16(shifted, _mm256_set1_epi16(16));
}

// Per pixel cb and cr of 8 pixels, as words: Cb of 0-3, Cr of 0-3 | Cb of 4-7, Cr of 4-7.
AGENT_TARGET_AVX2 __m256i chroma8(__m256i pixels) {
    const __m256i u = _mm256_maddubs_epi16(pixels, _mm256_set1_epi32(0x00DAB670));  // 112, -74, -38, 0
    const __m256i v = _mm256_maddubs_epi16(pixels, _mm256_set1_epi32(0x0070A2EE));  // -18, -94, 112, 0
    const __m256i sums = _mm256_hadd_epi16(u, v);
    return _mm256_srai_epi16(_mm256_add_epi16(sums, _mm256_set1_epi16(128)), 8);
}

// The packs below leave groups of four bytes in the order 0, 2 | 1, 3 of the 128-bit lanes;
// this brings the first 16 bytes back into order.
AGENT_TARGET_AVX2 __m128i packInOrder(__m256i words) {
    const __m256i bytes = _mm256_packus_epi16(words, words);
    return _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5)));
}

AGENT_TARGET_AVX2 void store16(std::uint8_t* out, __m128i bytes) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
}

AGENT_TARGET_AVX2 __m256i load8Pixels(const std::uint8_t* row) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
}

AGENT_TARGET_AVX2 void convertBandAvx2(const Band& band, std::size_t width) {
    const __m128i interleave = _mm_setr_epi8(0, 2, 1, 3, 4, 6, 5, 7, 8, 10, 9, 11, 12, 14, 13, 15);
    std::size_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m256i a0 = load8Pixels(band.upper + x * 4), b0 = load8Pixels(band.upper + x * 4 + 32);
        const __m256i a1 = load8Pixels(band.lower + x * 4), b1 = load8Pixels(band.lower + x * 4 + 32);
        store16(band.upperLuma + x, packInOrder(luma16(a0, b0)));
        store16(band.lowerLuma + x, packInOrder(luma16(a1, b1)));

        // Vertical pairs first, then horizontal pairs: Cb0 Cb1 Cr0 Cr1 Cb4 .. | Cb2 Cb3 Cr2 Cr3 Cb6 ..
        const __m256i first = _mm256_add_epi16(chroma8(a0), chroma8(a1));
        const __m256i next = _mm256_add_epi16(chroma8(b0), chroma8(b1));
        const __m256i sums = _mm256_hadd_epi16(first, next);
        const __m256i means = _mm256_srai_epi16(_mm256_add_epi16(sums, _mm256_set1_epi16(512)), 2);
        store16(band.chroma + x, _mm_shuffle_epi8(packInOrder(means), interleave));
    }
    convertBandScalar(band, x, width);
}

#endif

void convertBand(const Band& band, std::size_t width, SimdLevel level) {
#if defined(AGENT_CONVERT_X86)
    if (level == SimdLevel::Avx2) return convertBandAvx2(band, width);
#endif
    (void)level;
    convertBandScalar(band, 0, width);
}

}  // namespace

void bgraToNv12(std::span<const std::uint8_t> bgra, std::uint32_t width, std::uint32_t height,
                std::vector<std::uint8_t>& nv12, SimdLevel level) {
    const std::size_t w = width & ~1u;
    const std::size_t h = height & ~1u;
    nv12.resize(w * h * 3 / 2);
    if (w == 0 || h == 0) return;
    level = usableSimdLevel(level);

    const std::size_t pitch = w * 4;
    const std::size_t heldBands = bgra.size() / (pitch * 2);
    const std::size_t bands = heldBands < h / 2 ? heldBands : h / 2;
    std::uint8_t* chroma = nv12.data() + w * h;
    for (std::size_t m = 0; m < bands; ++m) {
        const std::uint8_t* upper = bgra.data() + 2 * m * pitch;
        std::uint8_t* luma = nv12.data() + 2 * m * w;
        convertBand({upper, upper + pitch, luma, luma + w, chroma + m * w}, w, level);
    }
    // Bands that the input does not hold come out black.
    std::memset(nv12.data() + 2 * bands * w, 16, (h - 2 * bands) * w);
    std::memset(chroma + bands * w, 128, (h / 2 - bands) * w);
}

void bgraToNv12(std::span<const std::uint8_t> bgra, std::uint32_t width, std::uint32_t height,
                std::vector<std::uint8_t>& nv12) {
    bgraToNv12(bgra, width, height, nv12, bestSimdLevel());
}

}  // namespace agent
