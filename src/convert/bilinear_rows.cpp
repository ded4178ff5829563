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

void interpolateRowScalar(const std::uint8_t* row, std::span<const BilinearTap> columns, double* out) {
    for (const BilinearTap& tap : columns) {
        const std::uint8_t* first = row + std::size_t{tap.first} * 4;
        const std::uint8_t* second = row + std::size_t{tap.second} * 4;
        for (int c = 0; c < 4; ++c) out[c] = first[c] * tap.firstWeight + second[c] * tap.secondWeight;
        out += 4;
    }
}

std::uint8_t roundToByte(double value) {
    const auto rounded = static_cast<std::uint32_t>(value + kJustBelowHalf);
    return static_cast<std::uint8_t>(rounded > 255 ? 255 : rounded);
}

void blendRowsScalar(const double* upper, const double* lower, double upperWeight, double lowerWeight,
                     std::size_t count, std::uint8_t* out) {
    for (std::size_t i = 0; i < count; ++i)
        out[i] = roundToByte(upper[i] * upperWeight + lower[i] * lowerWeight);
}

#if defined(AGENT_CONVERT_X86)

AGENT_TARGET_AVX2 __m256d loadPixel(const std::uint8_t* row, std::uint32_t index) {
    std::int32_t bytes;
    std::memcpy(&bytes, row + std::size_t{index} * 4, 4);
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(bytes)));
}

// One pixel (its four channels) per vector: the lanes do per channel what the scalar loop does.
AGENT_TARGET_AVX2 void interpolateRowAvx2(const std::uint8_t* row, std::span<const BilinearTap> columns,
                                          double* out) {
    for (const BilinearTap& tap : columns) {
        const __m256d first = _mm256_mul_pd(loadPixel(row, tap.first), _mm256_set1_pd(tap.firstWeight));
        const __m256d second = _mm256_mul_pd(loadPixel(row, tap.second), _mm256_set1_pd(tap.secondWeight));
        _mm256_storeu_pd(out, _mm256_add_pd(first, second));
        out += 4;
    }
}

AGENT_TARGET_AVX2 __m128i blendFour(const double* upper, const double* lower, __m256d upperWeight,
                                    __m256d lowerWeight) {
    const __m256d value = _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(upper), upperWeight),
                                        _mm256_mul_pd(_mm256_loadu_pd(lower), lowerWeight));
    return _mm256_cvttpd_epi32(_mm256_add_pd(value, _mm256_set1_pd(kJustBelowHalf)));
}

AGENT_TARGET_AVX2 void blendRowsAvx2(const double* upper, const double* lower, double upperWeight,
                                     double lowerWeight, std::size_t count, std::uint8_t* out) {
    const __m256d uw = _mm256_set1_pd(upperWeight);
    const __m256d lw = _mm256_set1_pd(lowerWeight);
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        // The saturating packs limit to 0..255 as the scalar path does.
        const __m128i low = _mm_packs_epi32(blendFour(upper + i, lower + i, uw, lw),
                                            blendFour(upper + i + 4, lower + i + 4, uw, lw));
        const __m128i high = _mm_packs_epi32(blendFour(upper + i + 8, lower + i + 8, uw, lw),
                                             blendFour(upper + i + 12, lower + i + 12, uw, lw));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, high));
    }
    blendRowsScalar(upper + i, lower + i, upperWeight, lowerWeight, count - i, out + i);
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

}  // namespace agent
