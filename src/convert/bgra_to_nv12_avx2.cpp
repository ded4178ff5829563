#include "convert/conversion_bands.h"
#include "convert/simd_level.h"

#if defined(AGENT_CONVERT_X86)

#include <immintrin.h>

namespace agent {

namespace {

// The AVX2 band works on 16-bit lanes. Each pixel's bytes are rearranged as R, G, B, G, so
// that one byte multiply-add gives the luma terms 66 R + 62 G and 25 B + 67 G (every
// coefficient below 128, no pair sum saturating), and another the chroma terms
// -38 R - 74 G and -18 B - 94 G; a third, on the bytes as they are (B, G, R, A), adds 112 B
// and 112 R, which completes Cb and Cr side by side in each pixel's two words. The luma sum
// reaches 56100 + 4224, so it is carried as unsigned 16 bits (the additions wrap and the shift
// is logical). The chroma sums lie within +-28560; 32768 + 128 added before a logical shift
// gives cb + 128 and cr + 128 (16..240), so that four of them add up without a sign.

AGENT_INLINE_AVX2 __m256i rearrangeRgbg(__m256i bgra) {
    return _mm256_shuffle_epi8(bgra, _mm256_setr_epi8(2, 1, 0, 1, 6, 5, 4, 5, 10, 9, 8, 9, 14, 13, 12, 13, 2,
                                                      1, 0, 1, 6, 5, 4, 5, 10, 9, 8, 9, 14, 13, 12, 13));
}

// Luma of 16 pixels (given as R, G, B, G), as words in the order 0-3, 8-11 | 4-7, 12-15.
// Adding 16 x 256 before the shift adds the offset of 16 after it.
AGENT_INLINE_AVX2 __m256i luma16(__m256i first8, __m256i next8) {
    const __m256i coefficients = _mm256_set1_epi32(0x43193E42);  // 66, 62, 25, 67
    const __m256i sums = _mm256_hadd_epi16(_mm256_maddubs_epi16(first8, coefficients),
                                           _mm256_maddubs_epi16(next8, coefficients));
    return _mm256_srli_epi16(_mm256_add_epi16(sums, _mm256_set1_epi16(128 + 16 * 256)), 8);
}

// cb + 128 and cr + 128 of 8 pixels, one pixel per 32-bit lane.
AGENT_INLINE_AVX2 __m256i chroma8(__m256i bgra, __m256i rgbg) {
    const __m256i mixed =
        _mm256_maddubs_epi16(rgbg, _mm256_set1_epi32(static_cast<int>(0xA2EEB6DA)));  // -38, -74, -18, -94
    const __m256i own = _mm256_maddubs_epi16(bgra, _mm256_set1_epi32(0x00700070));    // 112, 0, 112, 0
    const __m256i sums = _mm256_add_epi16(mixed, own);
    return _mm256_srli_epi16(_mm256_add_epi16(sums, _mm256_set1_epi16(static_cast<short>(32768 + 128))), 8);
}

// The 2 x 2 means of 16 x 2 pixels: Cb, Cr of the pairs 0, 1, 4, 5 | 2, 3, 6, 7, one pair per
// 32-bit lane. The sums of four stay below 1024, so 32-bit additions keep the words apart.
AGENT_INLINE_AVX2 __m256i chroma16(__m256i upperFirst, __m256i upperNext, __m256i lowerFirst,
                                   __m256i lowerNext) {
    return _mm256_srli_epi16(
        _mm256_hadd_epi32(_mm256_add_epi16(upperFirst, lowerFirst), _mm256_add_epi16(upperNext, lowerNext)),
        2);
}

// Packs two results of 16 words into 32 bytes; the packs leave groups of four bytes in the
// order 0, 2, 4, 6 | 1, 3, 5, 7, which the permutation undoes.
AGENT_INLINE_AVX2 __m256i packInOrder(__m256i first, __m256i next) {
    return _mm256_permutevar8x32_epi32(_mm256_packus_epi16(first, next),
                                       _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

AGENT_INLINE_AVX2 void store32(std::uint8_t* out, __m256i bytes) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
}

// Eight pixels, rearranged for luma and reduced to their chroma.
struct Octet {
    __m256i rgbg;
    __m256i chroma;
};

AGENT_INLINE_AVX2 Octet octet(const std::uint8_t* pixels) {
    const __m256i bgra = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
    const __m256i rgbg = rearrangeRgbg(bgra);
    return {rgbg, chroma8(bgra, rgbg)};
}

AGENT_INLINE_AVX2 __m256i luma32(const Octet& a, const Octet& b, const Octet& c, const Octet& d) {
    return packInOrder(luma16(a.rgbg, b.rgbg), luma16(c.rgbg, d.rgbg));
}

}  // namespace

// 32 x 2 pixels per step: 32 luma bytes for each row and 16 chroma pairs.
AGENT_TARGET_AVX2 std::size_t bgraToNv12BandAvx2(const BgraToNv12Band& band, std::size_t width) {
    const BgraToNv12Band b = band;
    std::size_t x = 0;
    for (; x + 32 <= width; x += 32) {
        const std::uint8_t* up = b.upper + x * 4;
        const std::uint8_t* low = b.lower + x * 4;
        const Octet u0 = octet(up), u1 = octet(up + 32), u2 = octet(up + 64), u3 = octet(up + 96);
        store32(b.upperLuma + x, luma32(u0, u1, u2, u3));
        const Octet l0 = octet(low), l1 = octet(low + 32), l2 = octet(low + 64), l3 = octet(low + 96);
        store32(b.lowerLuma + x, luma32(l0, l1, l2, l3));
        store32(b.chroma + x, packInOrder(chroma16(u0.chroma, u1.chroma, l0.chroma, l1.chroma),
                                          chroma16(u2.chroma, u3.chroma, l2.chroma, l3.chroma)));
    }
    return x;
}

}  // namespace agent

#endif
