#include "convert/bilinear_rows_simd.h"
#include "convert/simd_level.h"

#if defined(AGENT_CONVERT_X86)

#include <immintrin.h>

namespace agent {

namespace {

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
