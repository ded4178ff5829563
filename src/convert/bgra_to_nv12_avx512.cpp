#include "convert/conversion_bands.h"
#include "convert/simd_level.h"

#if defined(AGENT_CONVERT_X86)

#include "convert/avx512_intrinsics.h"

namespace agent {

namespace {

// The arithmetic of the AVX2 band (see there) on 16 pixels a vector. AVX-512 has no
// horizontal add, so the two luma terms of a pixel are summed into its 32-bit lane by a
// multiply-add with ones (both terms are below 32768), and neighbouring chroma lanes by a
// shift and an add.

AGENT_INLINE_AVX512 __m512i rearrangeRgbg(__m512i bgra) {
    const __m128i toRgbg = _mm_setr_epi8(2, 1, 0, 1, 6, 5, 4, 5, 10, 9, 8, 9, 14, 13, 12, 13);
    return _mm512_shuffle_epi8(bgra, _mm512_broadcast_i32x4(toRgbg));
}

// The 16 luma bytes of 16 pixels given as R, G, B, G.
AGENT_INLINE_AVX512 __m128i luma16(__m512i rgbg) {
    const __m512i terms = _mm512_maddubs_epi16(rgbg, _mm512_set1_epi32(0x43193E42));  // 66, 62, 25, 67
    const __m512i sums = _mm512_madd_epi16(terms, _mm512_set1_epi16(1));
    return _mm512_cvtepi32_epi8(
        _mm512_srli_epi32(_mm512_add_epi32(sums, _mm512_set1_epi32(128 + 16 * 256)), 8));
}

// cb + 128 and cr + 128 of 16 pixels, one pixel per 32-bit lane.
AGENT_INLINE_AVX512 __m512i chroma16(__m512i bgra, __m512i rgbg) {
    const __m512i mixed = _mm512_maddubs_epi16(rgbg, _mm512_set1_epi32(static_cast<int>(0xA2EEB6DA)));
    const __m512i own = _mm512_maddubs_epi16(bgra, _mm512_set1_epi32(0x00700070));
    const __m512i sums = _mm512_add_epi16(mixed, own);
    return _mm512_srli_epi16(_mm512_add_epi16(sums, _mm512_set1_epi16(static_cast<short>(32768 + 128))), 8);
}

// The 8 Cb, Cr pairs of 16 x 2 pixels, from their per-pixel chroma.
AGENT_INLINE_AVX512 __m128i means8(__m512i upper, __m512i lower) {
    const __m512i vertical = _mm512_add_epi16(upper, lower);
    const __m512i block = _mm512_add_epi16(vertical, _mm512_srli_epi64(vertical, 32));
    const __m512i mean = _mm512_srli_epi16(block, 2);
    // Cb in the low byte and Cr in the next one of each 64-bit lane's low word.
    return _mm512_cvtepi64_epi16(_mm512_or_si512(mean, _mm512_srli_epi32(mean, 8)));
}

AGENT_INLINE_AVX512 void store16(std::uint8_t* out, __m128i bytes) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
}

}  // namespace

AGENT_TARGET_AVX512 std::size_t bgraToNv12BandAvx512(const BgraToNv12Band& band, std::size_t width) {
    const BgraToNv12Band b = band;
    std::size_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m512i upper = _mm512_loadu_si512(b.upper + x * 4);
        const __m512i lower = _mm512_loadu_si512(b.lower + x * 4);
        const __m512i upperRgbg = rearrangeRgbg(upper);
        const __m512i lowerRgbg = rearrangeRgbg(lower);
        store16(b.upperLuma + x, luma16(upperRgbg));
        store16(b.lowerLuma + x, luma16(lowerRgbg));
        store16(b.chroma + x, means8(chroma16(upper, upperRgbg), chroma16(lower, lowerRgbg)));
    }
    return x;
}

}  // namespace agent

#endif
