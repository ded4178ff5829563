#include "convert/bilinear_rows_simd.h"
#include "convert/simd_level.h"

#if defined(AGENT_CONVERT_X86)

#include "convert/avx512_intrinsics.h"

namespace agent {

namespace {

// Two pixels (four channels each) per vector: the lanes do per channel exactly what the
// scalar code does, operation for operation.

// The first and second neighbours of the columns x and x + 1 (adjacent ones), as doubles:
// {x first, x + 1 first} and {x second, x + 1 second}.
struct Neighbours {
    __m512d first;
    __m512d second;
};

AGENT_INLINE_AVX512 Neighbours neighbours(const std::uint8_t* row, const BilinearTap* taps) {
    const __m128i pairs = _mm_unpacklo_epi64(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + std::size_t{taps[0].first} * 4)),
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + std::size_t{taps[1].first} * 4)));
    const __m128i firstsThenSeconds =
        _mm_shuffle_epi8(pairs, _mm_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15));
    const __m512i channels = _mm512_cvtepu8_epi32(firstsThenSeconds);
    return {_mm512_cvtepi32_pd(_mm512_castsi512_si256(channels)),
            _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(channels, 1))};
}

// {a x 4, b x 4}
AGENT_INLINE_AVX512 __m512d twoWeights(double a, double b) {
    return _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_set1_pd(a)), _mm256_set1_pd(b), 1);
}

AGENT_INLINE_AVX512 __m512d interpolateTwo(const std::uint8_t* row, const BilinearTap* taps) {
    const Neighbours n = neighbours(row, taps);
    return _mm512_add_pd(_mm512_mul_pd(n.first, twoWeights(taps[0].firstWeight, taps[1].firstWeight)),
                         _mm512_mul_pd(n.second, twoWeights(taps[0].secondWeight, taps[1].secondWeight)));
}

AGENT_INLINE_AVX512 __m256i roundEight(__m512d value) {
    return _mm512_cvttpd_epi32(_mm512_add_pd(value, _mm512_set1_pd(kJustBelowHalf)));
}

AGENT_INLINE_AVX512 __m512d blendEight(const double* upper, __m512d lower, __m512d upperWeight,
                                       __m512d lowerWeight) {
    return _mm512_add_pd(_mm512_mul_pd(_mm512_loadu_pd(upper), upperWeight),
                         _mm512_mul_pd(lower, lowerWeight));
}

// 16 rounded values as bytes; the unsigned saturation limits to 0..255 as the scalar code does.
AGENT_INLINE_AVX512 void storeSixteen(std::uint8_t* out, __m256i first, __m256i next) {
    const __m512i values = _mm512_inserti64x4(_mm512_castsi256_si512(first), next, 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm512_cvtusepi32_epi8(values));
}

AGENT_INLINE_AVX512 __m256i interpolateAndBlendTwo(const std::uint8_t* row, const BilinearTap* taps,
                                                   const double* upper, __m512d upperWeight,
                                                   __m512d lowerWeight, double* lowerOut) {
    const __m512d lower = interpolateTwo(row, taps);
    _mm512_storeu_pd(lowerOut, lower);
    return roundEight(blendEight(upper, lower, upperWeight, lowerWeight));
}

}  // namespace

AGENT_TARGET_AVX512 std::size_t interpolateRowAvx512(const std::uint8_t* row,
                                                     std::span<const BilinearTap> columns, double* out) {
    const std::size_t adjacent = adjacentColumns(columns);
    std::size_t x = 0;
    for (; x + 2 <= adjacent; x += 2) _mm512_storeu_pd(out + 4 * x, interpolateTwo(row, columns.data() + x));
    return x;
}

AGENT_TARGET_AVX512 std::size_t blendRowsAvx512(const double* upper, const double* lower, double upperWeight,
                                                double lowerWeight, std::size_t count, std::uint8_t* out) {
    const __m512d uw = _mm512_set1_pd(upperWeight);
    const __m512d lw = _mm512_set1_pd(lowerWeight);
    std::size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const double* u = upper + i;
        const double* l = lower + i;
        storeSixteen(out + i, roundEight(blendEight(u, _mm512_loadu_pd(l), uw, lw)),
                     roundEight(blendEight(u + 8, _mm512_loadu_pd(l + 8), uw, lw)));
        storeSixteen(out + i + 16, roundEight(blendEight(u + 16, _mm512_loadu_pd(l + 16), uw, lw)),
                     roundEight(blendEight(u + 24, _mm512_loadu_pd(l + 24), uw, lw)));
    }
    return i;
}

AGENT_TARGET_AVX512 std::size_t interpolateAndBlendRowAvx512(const std::uint8_t* row,
                                                             std::span<const BilinearTap> columns,
                                                             const double* upper, double upperWeight,
                                                             double lowerWeight, double* lowerOut,
                                                             std::uint8_t* out) {
    const __m512d uw = _mm512_set1_pd(upperWeight);
    const __m512d lw = _mm512_set1_pd(lowerWeight);
    const std::size_t adjacent = adjacentColumns(columns);
    std::size_t x = 0;
    for (; x + 4 <= adjacent; x += 4) {
        const BilinearTap* taps = columns.data() + x;
        const double* u = upper + 4 * x;
        double* l = lowerOut + 4 * x;
        storeSixteen(out + 4 * x, interpolateAndBlendTwo(row, taps, u, uw, lw, l),
                     interpolateAndBlendTwo(row, taps + 2, u + 8, uw, lw, l + 8));
    }
    return x;
}

}  // namespace agent

#endif
