#include "convert/bilinear_rows_simd.h"
#include "convert/simd_level.h"

#if defined(AGENT_CONVERT_X86)

#include <immintrin.h>

#include <cstring>

namespace agent {

namespace {

// One pixel (its four channels) per vector: the lanes do per channel exactly what the scalar
// code does, operation for operation.

AGENT_INLINE_AVX2 __m256d weighted(__m256d first, __m256d second, const BilinearTap& tap) {
    return _mm256_add_pd(_mm256_mul_pd(first, _mm256_set1_pd(tap.firstWeight)),
                         _mm256_mul_pd(second, _mm256_set1_pd(tap.secondWeight)));
}

AGENT_INLINE_AVX2 __m256d loadPixel(const std::uint8_t* row, std::uint32_t index) {
    std::int32_t bytes;
    std::memcpy(&bytes, row + std::size_t{index} * 4, 4);
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(bytes)));
}

AGENT_INLINE_AVX2 __m256d interpolateAdjacent(const std::uint8_t* row, const BilinearTap& tap) {
    const __m256i both = _mm256_cvtepu8_epi32(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + std::size_t{tap.first} * 4)));
    return weighted(_mm256_cvtepi32_pd(_mm256_castsi256_si128(both)),
                    _mm256_cvtepi32_pd(_mm256_extracti128_si256(both, 1)), tap);
}

AGENT_INLINE_AVX2 __m256d interpolateApart(const std::uint8_t* row, const BilinearTap& tap) {
    return weighted(loadPixel(row, tap.first), loadPixel(row, tap.second), tap);
}

// Three output columns that read four consecutive source pixels (column x + i reads pixels
// first + i and first + i + 1), as every column of a 4/3 downscale does. They share the
// conversion of the pixels they have in common, the dearest step of the row: four
// conversions instead of six.
bool readsFourInARow(const BilinearTap* taps) {
    const std::uint32_t first = taps[0].first;
    return taps[1].first == first + 1 && taps[2].first == first + 2;
}

AGENT_INLINE_AVX2 void interpolateThree(const std::uint8_t* row, const BilinearTap* taps, double* out) {
    const std::uint32_t first = taps[0].first;
    const __m256d p0 = loadPixel(row, first);
    const __m256d p1 = loadPixel(row, first + 1);
    const __m256d p2 = loadPixel(row, first + 2);
    const __m256d p3 = loadPixel(row, first + 3);
    _mm256_storeu_pd(out, weighted(p0, p1, taps[0]));
    _mm256_storeu_pd(out + 4, weighted(p1, p2, taps[1]));
    _mm256_storeu_pd(out + 8, weighted(p2, p3, taps[2]));
}

AGENT_INLINE_AVX2 __m128i roundFour(__m256d value) {
    return _mm256_cvttpd_epi32(_mm256_add_pd(value, _mm256_set1_pd(kJustBelowHalf)));
}

// The saturating packs limit to 0..255 as the scalar code does.
AGENT_INLINE_AVX2 __m128i packSixteen(__m128i a, __m128i b, __m128i c, __m128i d) {
    return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
}

AGENT_INLINE_AVX2 __m256d blendFour(const double* upper, __m256d lower, __m256d upperWeight,
                                    __m256d lowerWeight) {
    return _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(upper), upperWeight),
                         _mm256_mul_pd(lower, lowerWeight));
}

// trunc(u + l + 2 kJustBelowHalf) for four values.
AGENT_INLINE_AVX2 __m128i roundedSum(const double* upper, const double* lower) {
    const __m256d sum = _mm256_add_pd(_mm256_loadu_pd(upper), _mm256_loadu_pd(lower));
    return _mm256_cvttpd_epi32(_mm256_add_pd(sum, _mm256_set1_pd(2 * kJustBelowHalf)));
}

// Rows that weigh one half each. Halving is exact and commutes with rounding, so the blend
// u x 0.5 + l x 0.5 is exactly (u + l) x 0.5, and the rounded byte, trunc((u + l) x 0.5 +
// kJustBelowHalf), is trunc((u + l) + 2 kJustBelowHalf) halved with the fraction dropped:
// two additions a value instead of two products and two additions.
AGENT_TARGET_AVX2 std::size_t blendHalvesAvx2(const double* upper, const double* lower, std::size_t count,
                                              std::uint8_t* out) {
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const double* u = upper + i;
        const double* l = lower + i;
        const __m128i low = _mm_srli_epi16(_mm_packs_epi32(roundedSum(u, l), roundedSum(u + 4, l + 4)), 1);
        const __m128i high =
            _mm_srli_epi16(_mm_packs_epi32(roundedSum(u + 8, l + 8), roundedSum(u + 12, l + 12)), 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, high));
    }
    return i;
}

AGENT_INLINE_AVX2 __m128i loadPairs(const std::uint8_t* row, const BilinearTap* taps) {
    return _mm_unpacklo_epi64(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + std::size_t{taps[0].first} * 4)),
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + std::size_t{taps[1].first} * 4)));
}

// The rounded means of two output pixels: pixel x in the low 64 bits of the low lane, x + 1
// in those of the high lane, as words.
AGENT_INLINE_AVX2 __m256i meanTwo(const std::uint8_t* upper, const std::uint8_t* lower,
                                  const BilinearTap* taps) {
    const __m256i rows = _mm256_add_epi16(_mm256_cvtepu8_epi16(loadPairs(upper, taps)),
                                          _mm256_cvtepu8_epi16(loadPairs(lower, taps)));
    const __m256i blocks = _mm256_add_epi16(rows, _mm256_shuffle_epi32(rows, 0x4E));  // + the other neighbour
    return _mm256_srli_epi16(_mm256_add_epi16(blocks, _mm256_set1_epi16(2)), 2);
}

}  // namespace

AGENT_TARGET_AVX2 std::size_t interpolateRowAvx2(const std::uint8_t* row,
                                                 std::span<const BilinearTap> columns, double* out) {
    const std::size_t adjacent = adjacentColumns(columns);
    std::size_t x = 0;
    for (; x + 3 <= adjacent; x += 3) {
        const BilinearTap* taps = columns.data() + x;
        if (readsFourInARow(taps)) {
            interpolateThree(row, taps, out + 4 * x);
            continue;
        }
        for (std::size_t i = 0; i < 3; ++i)
            _mm256_storeu_pd(out + 4 * (x + i), interpolateAdjacent(row, taps[i]));
    }
    for (; x < adjacent; ++x) _mm256_storeu_pd(out + 4 * x, interpolateAdjacent(row, columns[x]));
    for (; x < columns.size(); ++x) _mm256_storeu_pd(out + 4 * x, interpolateApart(row, columns[x]));
    return x;
}

AGENT_TARGET_AVX2 std::size_t blendRowsAvx2(const double* upper, const double* lower, double upperWeight,
                                            double lowerWeight, std::size_t count, std::uint8_t* out) {
    if (upperWeight == 0.5 && lowerWeight == 0.5) return blendHalvesAvx2(upper, lower, count, out);
    const __m256d uw = _mm256_set1_pd(upperWeight);
    const __m256d lw = _mm256_set1_pd(lowerWeight);
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const double* u = upper + i;
        const double* l = lower + i;
        const __m128i q0 = roundFour(blendFour(u, _mm256_loadu_pd(l), uw, lw));
        const __m128i q1 = roundFour(blendFour(u + 4, _mm256_loadu_pd(l + 4), uw, lw));
        const __m128i q2 = roundFour(blendFour(u + 8, _mm256_loadu_pd(l + 8), uw, lw));
        const __m128i q3 = roundFour(blendFour(u + 12, _mm256_loadu_pd(l + 12), uw, lw));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packSixteen(q0, q1, q2, q3));
    }
    return i;
}

// Four output pixels a step, from columns whose neighbours are adjacent.
AGENT_TARGET_AVX2 std::size_t averageRowsAvx2(const std::uint8_t* upper, const std::uint8_t* lower,
                                              std::span<const BilinearTap> columns, std::uint8_t* out) {
    const std::size_t adjacent = adjacentColumns(columns);
    std::size_t x = 0;
    for (; x + 4 <= adjacent; x += 4) {
        const BilinearTap* taps = columns.data() + x;
        // Pixels x, x + 2 | x + 1, x + 3, then in order.
        const __m256i words =
            _mm256_unpacklo_epi64(meanTwo(upper, lower, taps), meanTwo(upper, lower, taps + 2));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words),
                                                          _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm256_castsi256_si128(bytes));
    }
    return x;
}

}  // namespace agent

#endif
