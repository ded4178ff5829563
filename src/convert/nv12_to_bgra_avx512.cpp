#include "convert/conversion_bands.h"
#include "convert/simd_level.h"

#if defined(AGENT_CONVERT_X86)

#include "convert/avx512_intrinsics.h"

#include <array>

namespace agent {

namespace {

// The arithmetic of the AVX2 band (see there) on 32 pixels a vector. The pixels sit in the
// 128-bit lanes in the order 0-3, 16-19 | 4-7, 20-23 | 8-11, 24-27 | 12-15, 28-31, so that the
// in-lane interleaves at the end leave pixels 0-15 and 16-31 each in one vector.

struct LaneOrder {
    std::array<std::uint16_t, 32> pixel;  // the pixel at each 16-bit lane
    std::array<std::uint16_t, 32> cb;     // the word of its Cb among the 32 chroma words
    std::array<std::uint16_t, 32> cr;
};

constexpr LaneOrder makeLaneOrder() {
    LaneOrder order{};
    for (int lane = 0; lane < 4; ++lane) {
        for (int k = 0; k < 4; ++k) {
            order.pixel[8 * lane + k] = static_cast<std::uint16_t>(4 * lane + k);
            order.pixel[8 * lane + 4 + k] = static_cast<std::uint16_t>(16 + 4 * lane + k);
        }
    }
    for (int i = 0; i < 32; ++i) {
        order.cb[i] = static_cast<std::uint16_t>(order.pixel[i] & ~1);
        order.cr[i] = static_cast<std::uint16_t>((order.pixel[i] & ~1) + 1);
    }
    return order;
}

constexpr LaneOrder kLaneOrder = makeLaneOrder();

AGENT_INLINE_AVX512 __m512i loadOrder(const std::array<std::uint16_t, 32>& order) {
    return _mm512_loadu_si512(order.data());
}

struct ChromaTerms {
    __m512i red, green, blue;              // 128 - 103E, 128 - 100D + 48E, 128 + 4D
    __m512i redBase, greenBase, blueBase;  // 2E, -E, 2D
};

// The terms of 16 chroma pairs, each placed at the lanes of the two pixels it covers.
AGENT_INLINE_AVX512 ChromaTerms chromaTerms(const std::uint8_t* chroma) {
    const __m512i half = _mm512_set1_epi16(128);
    const __m512i pairs = _mm512_sub_epi16(
        _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(chroma))), half);
    const __m512i d = _mm512_permutexvar_epi16(loadOrder(kLaneOrder.cb), pairs);
    const __m512i e = _mm512_permutexvar_epi16(loadOrder(kLaneOrder.cr), pairs);
    ChromaTerms t;
    t.red = _mm512_sub_epi16(half, _mm512_mullo_epi16(e, _mm512_set1_epi16(103)));
    t.green = _mm512_add_epi16(_mm512_sub_epi16(half, _mm512_mullo_epi16(d, _mm512_set1_epi16(100))),
                               _mm512_mullo_epi16(e, _mm512_set1_epi16(48)));
    t.blue = _mm512_add_epi16(half, _mm512_slli_epi16(d, 2));
    t.redBase = _mm512_add_epi16(e, e);
    t.greenBase = _mm512_sub_epi16(_mm512_setzero_si512(), e);
    t.blueBase = _mm512_add_epi16(d, d);
    return t;
}

AGENT_INLINE_AVX512 __m512i channel(__m512i c, __m512i c42, __m512i base, __m512i term) {
    return _mm512_add_epi16(_mm512_add_epi16(c, base), _mm512_srai_epi16(_mm512_add_epi16(c42, term), 8));
}

// 32 pixels of one row from their luma bytes and their chroma terms.
AGENT_INLINE_AVX512 void convert32(const std::uint8_t* luma, const ChromaTerms& t, std::uint8_t* out) {
    const __m256i y =
        _mm256_subs_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma)), _mm256_set1_epi8(16));
    const __m512i c = _mm512_permutexvar_epi16(loadOrder(kLaneOrder.pixel), _mm512_cvtepu8_epi16(y));
    const __m512i c42 = _mm512_mullo_epi16(c, _mm512_set1_epi16(42));
    const __m512i blue = channel(c, c42, t.blueBase, t.blue);
    const __m512i green = channel(c, c42, t.greenBase, t.green);
    const __m512i red = channel(c, c42, t.redBase, t.red);

    const __m512i zip =
        _mm512_broadcast_i32x4(_mm_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15));
    const __m512i bg = _mm512_shuffle_epi8(_mm512_packus_epi16(blue, green), zip);
    const __m512i ra = _mm512_shuffle_epi8(_mm512_packus_epi16(red, _mm512_set1_epi16(255)), zip);
    _mm512_storeu_si512(out, _mm512_unpacklo_epi16(bg, ra));
    _mm512_storeu_si512(out + 64, _mm512_unpackhi_epi16(bg, ra));
}

}  // namespace

AGENT_TARGET_AVX512 std::size_t nv12ToBgraBandAvx512(const Nv12ToBgraBand& band, std::size_t width) {
    const Nv12ToBgraBand b = band;
    std::size_t x = 0;
    for (; x + 32 <= width; x += 32) {
        const ChromaTerms terms = chromaTerms(b.chroma + x);
        convert32(b.upperLuma + x, terms, b.upper + x * 4);
        convert32(b.lowerLuma + x, terms, b.lower + x * 4);
    }
    return x;
}

}  // namespace agent

#endif
