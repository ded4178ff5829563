#include "convert/bilinear_rows.h"

#include <cstring>

#if defined(AGENT_CONVERT_X86)
#include <immintrin.h>
#endif

namespace agent {

namespace {

// Round half away from zero for a value v in [0, 2^52) is the truncation of v + (0.5 - 2^-54):
// when v's fraction is at least one half the sum lands in [n, n + 1) and the largest double
// below n rounds up to n; when it is below one half, v is at least one of its own ulps below
// n + 0.5, so the sum stays below n + 1. (The plain v + 0.5 fails just below 0.5.)
constexpr double kJustBelowHalf = 0.5 - 0x1p-54;

void interpolatePixel(const std::uint8_t* row, const BilinearTap& tap, double* out) {
    const std::uint8_t* first = row + std::size_t{tap.first} * 4;
    const std::uint8_t* second = row + std::size_t{tap.second} * 4;
    for (int c = 0; c < 4; ++c) out[c] = first[c] * tap.firstWeight + second[c] * tap.secondWeight;
}

std::uint8_t roundToByte(double value) {
    const auto rounded = static_cast<std::uint32_t>(value + kJustBelowHalf);
    return static_cast<std::uint8_t>(rounded > 255 ? 255 : rounded);
}

void interpolateRowScalar(const std::uint8_t* row, std::span<const BilinearTap> columns, double* out) {
    for (std::size_t x = 0; x < columns.size(); ++x) interpolatePixel(row, columns[x], out + 4 * x);
}

void blendRowsScalar(const double* upper, const double* lower, double upperWeight, double lowerWeight,
                     std::size_t count, std::uint8_t* out) {
    for (std::size_t i = 0; i < count; ++i)
        out[i] = roundToByte(upper[i] * upperWeight + lower[i] * lowerWeight);
}

void interpolateAndBlendScalar(const std::uint8_t* row, std::span<const BilinearTap> columns,
                               const double* upper, double upperWeight, double lowerWeight, double* lowerOut,
                               std::uint8_t* out) {
    interpolateRowScalar(row, columns, lowerOut);
    blendRowsScalar(upper, lowerOut, upperWeight, lowerWeight, columns.size() * 4, out);
}

#if defined(AGENT_CONVERT_X86)

// The AVX2 passes hold one pixel (its four channels) per vector: the lanes do per channel
// exactly what the scalar loops do.

// The columns before the right edge, whose second neighbour directly follows the first, so
// that one 8-byte load brings both.
std::size_t adjacentColumns(std::span<const BilinearTap> columns) {
    std::size_t count = columns.size();
    while (count > 0 && columns[count - 1].second != columns[count - 1].first + 1) --count;
    return count;
}

AGENT_INLINE_AVX2 __m256d weighted(__m256d first, __m256d second, const BilinearTap& tap) {
    return _mm256_add_pd(_mm256_mul_pd(first, _mm256_set1_pd(tap.firstWeight)),
                         _mm256_mul_pd(second, _mm256_set1_pd(tap.secondWeight)));
}

AGENT_INLINE_AVX2 __m256d interpolateAdjacent(const std::uint8_t* row, const BilinearTap& tap) {
    const __m256i both = _mm256_cvtepu8_epi32(
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + std::size_t{tap.first} * 4)));
    return weighted(_mm256_cvtepi32_pd(_mm256_castsi256_si128(both)),
                    _mm256_cvtepi32_pd(_mm256_extracti128_si256(both, 1)), tap);
}

AGENT_INLINE_AVX2 __m256d loadPixel(const std::uint8_t* row, std::uint32_t index) {
    std::int32_t bytes;
    std::memcpy(&bytes, row + std::size_t{index} * 4, 4);
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(bytes)));
}

AGENT_INLINE_AVX2 __m256d interpolateApart(const std::uint8_t* row, const BilinearTap& tap) {
    return weighted(loadPixel(row, tap.first), loadPixel(row, tap.second), tap);
}

// The saturating packs limit to 0..255 as the scalar path does.
AGENT_INLINE_AVX2 __m128i roundFour(__m256d value) {
    return _mm256_cvttpd_epi32(_mm256_add_pd(value, _mm256_set1_pd(kJustBelowHalf)));
}

AGENT_INLINE_AVX2 __m128i packSixteen(__m128i a, __m128i b, __m128i c, __m128i d) {
    return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
}

AGENT_INLINE_AVX2 __m256d blendFour(const double* upper, __m256d lower, __m256d upperWeight,
                                    __m256d lowerWeight) {
    return _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(upper), upperWeight),
                         _mm256_mul_pd(lower, lowerWeight));
}

// One column of an output row whose new lower source row has adjacent neighbours there:
// stores the interpolated lower pixel and returns the four rounded channels.
AGENT_INLINE_AVX2 __m128i interpolateAndBlendOne(const std::uint8_t* row, const BilinearTap& tap,
                                                 const double* upper, __m256d upperWeight,
                                                 __m256d lowerWeight, double* lowerOut) {
    const __m256d lower = interpolateAdjacent(row, tap);
    _mm256_storeu_pd(lowerOut, lower);
    return roundFour(blendFour(upper, lower, upperWeight, lowerWeight));
}

AGENT_TARGET_AVX2 void interpolateRowAvx2(const std::uint8_t* row, std::span<const BilinearTap> columns,
                                          double* out) {
    const std::size_t adjacent = adjacentColumns(columns);
    std::size_t x = 0;
    for (; x < adjacent; ++x) _mm256_storeu_pd(out + 4 * x, interpolateAdjacent(row, columns[x]));
    for (; x < columns.size(); ++x) _mm256_storeu_pd(out + 4 * x, interpolateApart(row, columns[x]));
}

AGENT_TARGET_AVX2 void blendRowsAvx2(const double* upper, const double* lower, double upperWeight,
                                     double lowerWeight, std::size_t count, std::uint8_t* out) {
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
    blendRowsScalar(upper + i, lower + i, upperWeight, lowerWeight, count - i, out + i);
}

AGENT_TARGET_AVX2 void interpolateAndBlendAvx2(const std::uint8_t* row, std::span<const BilinearTap> columns,
                                               const double* upper, double upperWeight, double lowerWeight,
                                               double* lowerOut, std::uint8_t* out) {
    const __m256d uw = _mm256_set1_pd(upperWeight);
    const __m256d lw = _mm256_set1_pd(lowerWeight);
    const std::size_t adjacent = adjacentColumns(columns);
    std::size_t x = 0;
    for (; x + 4 <= adjacent; x += 4) {
        const BilinearTap* taps = columns.data() + x;
        const double* u = upper + 4 * x;
        double* l = lowerOut + 4 * x;
        const __m128i q0 = interpolateAndBlendOne(row, taps[0], u, uw, lw, l);
        const __m128i q1 = interpolateAndBlendOne(row, taps[1], u + 4, uw, lw, l + 4);
        const __m128i q2 = interpolateAndBlendOne(row, taps[2], u + 8, uw, lw, l + 8);
        const __m128i q3 = interpolateAndBlendOne(row, taps[3], u + 12, uw, lw, l + 12);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), packSixteen(q0, q1, q2, q3));
    }
    for (; x < columns.size(); ++x) {
        const __m256d lower =
            x < adjacent ? interpolateAdjacent(row, columns[x]) : interpolateApart(row, columns[x]);
        _mm256_storeu_pd(lowerOut + 4 * x, lower);
        const __m128i q = roundFour(blendFour(upper + 4 * x, lower, uw, lw));
        const __m128i words = _mm_packs_epi32(q, q);
        const std::int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
        std::memcpy(out + 4 * x, &bytes, 4);
    }
}

#endif

}  // namespace

void interpolateRow(const std::uint8_t* row, std::span<const BilinearTap> columns, double* out,
                    SimdLevel level) {
#if defined(AGENT_CONVERT_X86)
    if (usableSimdLevel(level) == SimdLevel::Avx2) return interpolateRowAvx2(row, columns, out);
#endif
    interpolateRowScalar(row, columns, out);
}

void blendRows(const double* upper, const double* lower, double upperWeight, double lowerWeight,
               std::size_t count, std::uint8_t* out, SimdLevel level) {
#if defined(AGENT_CONVERT_X86)
    if (usableSimdLevel(level) == SimdLevel::Avx2)
        return blendRowsAvx2(upper, lower, upperWeight, lowerWeight, count, out);
#endif
    blendRowsScalar(upper, lower, upperWeight, lowerWeight, count, out);
}

void interpolateAndBlendRow(const std::uint8_t* row, std::span<const BilinearTap> columns,
                            const double* upper, double upperWeight, double lowerWeight, double* lowerOut,
                            std::uint8_t* out, SimdLevel level) {
#if defined(AGENT_CONVERT_X86)
    if (usableSimdLevel(level) == SimdLevel::Avx2)
        return interpolateAndBlendAvx2(row, columns, upper, upperWeight, lowerWeight, lowerOut, out);
#endif
    interpolateAndBlendScalar(row, columns, upper, upperWeight, lowerWeight, lowerOut, out);
}

}  // namespace agent
