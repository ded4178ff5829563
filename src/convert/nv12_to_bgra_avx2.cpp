#include "convert/conversion_bands.h"
#include "convert/simd_level.h"

#if defined(AGENT_CONVERT_X86)

#include <immintrin.h>

namespace agent {

namespace {

// The SIMD bands compute in 16-bit lanes. Each product 298 C splits into 256 C + 42 C, and
// the multiples of 256 leave the shift whole: (256 a + t) >> 8 = a + (t >> 8) for any t. So
//   R = C + 2E + ((42C - 103E + 128) >> 8)
//   G = C - E  + ((42C - 100D + 48E + 128) >> 8)
//   B = C + 2D + ((42C + 4D + 128) >> 8)
// with C <= 239 and D, E in -128..127, every bracket lies within -18716..29062, so no lane
// overflows, and the saturating pack to bytes is the clamp to 0..255.
//
// The 16 pixels of a step sit in the lanes in the order 0-3, 8-11 | 4-7, 12-15, so that the
// in-lane interleaves at the end leave pixels 0-7 and 8-15 each in one vector.

struct ChromaTerms {
    __m256i red, green, blue;  // the bracket's chroma part: 128 - 103E, 128 - 100D + 48E, 128 + 4D
    __m256i redBase, greenBase, blueBase;  // 2E, -E, 2D
};

// The terms of 8 chroma pairs, each repeated for the two pixels it covers.
AGENT_INLINE_AVX2 ChromaTerms chromaTerms(const std::uint8_t* chroma) {
    const __m256i pairs =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chroma)));
    const char z = -128;  // a zero byte
    const __m256i cb =
        _mm256_shuffle_epi8(pairs, _mm256_setr_epi8(0, z, 0, z, 2, z, 2, z, 8, z, 8, z, 10, z, 10, z, 4, z, 4,
                                                    z, 6, z, 6, z, 12, z, 12, z, 14, z, 14, z));
    const __m256i cr =
        _mm256_shuffle_epi8(pairs, _mm256_setr_epi8(1, z, 1, z, 3, z, 3, z, 9, z, 9, z, 11, z, 11, z, 5, z, 5,
                                                    z, 7, z, 7, z, 13, z, 13, z, 15, z, 15, z));
    const __m256i half = _mm256_set1_epi16(128);
    const __m256i d = _mm256_sub_epi16(cb, half);
    const __m256i e = _mm256_sub_epi16(cr, half);
    ChromaTerms t;
    t.red = _mm256_sub_epi16(half, _mm256_mullo_epi16(e, _mm256_set1_epi16(103)));
    t.green = _mm256_add_epi16(_mm256_sub_epi16(half, _mm256_mullo_epi16(d, _mm256_set1_epi16(100))),
                               _mm256_mullo_epi16(e, _mm256_set1_epi16(48)));
    t.blue = _mm256_add_epi16(half, _mm256_slli_epi16(d, 2));
    t.redBase = _mm256_add_epi16(e, e);
    t.greenBase = _mm256_sub_epi16(_mm256_setzero_si256(), e);
    t.blueBase = _mm256_add_epi16(d, d);
    return t;
}

AGENT_INLINE_AVX2 __m256i channel(__m256i c, __m256i c42, __m256i base, __m256i term) {
    return _mm256_add_epi16(_mm256_add_epi16(c, base), _mm256_srai_epi16(_mm256_add_epi16(c42, term), 8));
}

// 16 pixels of one row from their luma bytes and their chroma terms.
AGENT_INLINE_AVX2 void convert16(const std::uint8_t* luma, const ChromaTerms& t, std::uint8_t* out) {
    const __m128i y =
        _mm_subs_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(luma)), _mm_set1_epi8(16));
    const char z = -128;
    const __m256i c = _mm256_shuffle_epi8(
        _mm256_broadcastsi128_si256(y), _mm256_setr_epi8(0, z, 1, z, 2, z, 3, z, 8, z, 9, z, 10, z, 11, z, 4,
                                                         z, 5, z, 6, z, 7, z, 12, z, 13, z, 14, z, 15, z));
    const __m256i c42 = _mm256_mullo_epi16(c, _mm256_set1_epi16(42));
    const __m256i blue = channel(c, c42, t.blueBase, t.blue);
    const __m256i green = channel(c, c42, t.greenBase, t.green);
    const __m256i red = channel(c, c42, t.redBase, t.red);

    // Per 128-bit lane the packs hold 8 pixels' B then G (and R then A); interleave them.
    const __m256i zip = _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 0, 8, 1, 9, 2,
                                         10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
    const __m256i bg = _mm256_shuffle_epi8(_mm256_packus_epi16(blue, green), zip);
    const __m256i ra = _mm256_shuffle_epi8(_mm256_packus_epi16(red, _mm256_set1_epi16(255)), zip);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_unpacklo_epi16(bg, ra));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_unpackhi_epi16(bg, ra));
}

}  // namespace

AGENT_TARGET_AVX2 std::size_t nv12ToBgraBandAvx2(const Nv12ToBgraBand& band, std::size_t width) {
    const Nv12ToBgraBand b = band;
    std::size_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const ChromaTerms terms = chromaTerms(b.chroma + x);
        convert16(b.upperLuma + x, terms, b.upper + x * 4);
        convert16(b.lowerLuma + x, terms, b.lower + x * 4);
    }
    return x;
}

}  // namespace agent

#endif
