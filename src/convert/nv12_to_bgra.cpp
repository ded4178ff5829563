#include "convert/nv12_to_bgra.h"

#include <algorithm>
#include <limits>

#if defined(AGENT_CONVERT_X86)
#include <immintrin.h>
#endif

namespace agent {

namespace {

// Two luma rows that share one chroma row, and the two output rows they become.
struct Band {
    const std::uint8_t* upperLuma;
    const std::uint8_t* lowerLuma;
    const std::uint8_t* chroma;
    std::uint8_t* upper;
    std::uint8_t* lower;
};

inline std::uint8_t toByte(std::int32_t v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

inline void storePixel(std::uint8_t* out, std::uint8_t luma, std::int32_t d, std::int32_t e) {
    const std::int32_t c = luma > 16 ? luma - 16 : 0;
    out[0] = toByte((298 * c + 516 * d + 128) >> 8);
    out[1] = toByte((298 * c - 100 * d - 208 * e + 128) >> 8);
    out[2] = toByte((298 * c + 409 * e + 128) >> 8);
    out[3] = 255;
}

// Pixels [from, to) of a band, both even: one chroma pair serves four pixels.
void convertBandScalar(const Band& band, std::size_t from, std::size_t to) {
    for (std::size_t x = from; x < to; x += 2) {
        const std::int32_t d = band.chroma[x] - 128, e = band.chroma[x + 1] - 128;
        storePixel(band.upper + x * 4, band.upperLuma[x], d, e);
        storePixel(band.upper + x * 4 + 4, band.upperLuma[x + 1], d, e);
        storePixel(band.lower + x * 4, band.lowerLuma[x], d, e);
        storePixel(band.lower + x * 4 + 4, band.lowerLuma[x + 1], d, e);
    }
}

#if defined(AGENT_CONVERT_X86)

// The AVX2 band computes in 16-bit lanes. Each product 298 C splits into 256 C + 42 C, and
// the multiples of 256 leave the shift whole: (256 a + t) >> 8 = a + (t >> 8) for any t. So
//   R = C + 2E + ((42C - 103E + 128) >> 8)
//   G = C - E  + ((42C - 100D + 48E + 128) >> 8)
//   B = C + 2D + ((42C + 4D + 128) >> 8)
// with C <= 239 and D, E in -128..127, every bracket lies within -18716..29062, so no lane
// overflows, and the saturating pack to bytes is the clamp to 0..255.

struct ChromaTerms {
    __m256i red, green, blue;  // the bracket's chroma part: 128 - 103E, 128 - 100D + 48E, 128 + 4D
    __m256i redBase, greenBase, blueBase;  // 2E, -E, 2D
};

// The terms of 8 chroma pairs, each repeated for the two pixels it covers.
AGENT_INLINE_AVX2 ChromaTerms chromaTerms(const std::uint8_t* chroma) {
    const __m256i pairs =
        _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chroma))),
                         _mm256_set1_epi16(128));
    const __m256i d =
        _mm256_shuffle_epi8(pairs, _mm256_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13, 0, 1,
                                                    0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13));
    const __m256i e =
        _mm256_shuffle_epi8(pairs, _mm256_setr_epi8(2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15, 2,
                                                    3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15));
    const __m256i half = _mm256_set1_epi16(128);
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
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma));
    const __m256i c = _mm256_cvtepu8_epi16(_mm_subs_epu8(y, _mm_set1_epi8(16)));
    const __m256i c42 = _mm256_mullo_epi16(c, _mm256_set1_epi16(42));
    const __m256i blue = channel(c, c42, t.blueBase, t.blue);
    const __m256i green = channel(c, c42, t.greenBase, t.green);
    const __m256i red = channel(c, c42, t.redBase, t.red);

    // Per 128-bit lane the packs hold 8 pixels' B then G (and R then A); interleave them.
    const __m256i zip = _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 0, 8, 1, 9, 2,
                                         10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
    const __m256i bg = _mm256_shuffle_epi8(_mm256_packus_epi16(blue, green), zip);
    const __m256i ra = _mm256_shuffle_epi8(_mm256_packus_epi16(red, _mm256_set1_epi16(255)), zip);
    const __m256i low = _mm256_unpacklo_epi16(bg, ra);   // pixels 0-3 | 8-11
    const __m256i high = _mm256_unpackhi_epi16(bg, ra);  // pixels 4-7 | 12-15
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(low, high, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_permute2x128_si256(low, high, 0x31));
}

AGENT_TARGET_AVX2 void convertBandAvx2(const Band& band, std::size_t width) {
    std::size_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const ChromaTerms terms = chromaTerms(band.chroma + x);
        convert16(band.upperLuma + x, terms, band.upper + x * 4);
        convert16(band.lowerLuma + x, terms, band.lower + x * 4);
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

std::uint64_t nv12FrameBytes(std::uint32_t width, std::uint32_t height) {
    return std::uint64_t{width} * height * 3 / 2;
}

bool nv12ToBgraAccepts(std::size_t nv12Bytes, std::uint32_t width, std::uint32_t height) {
    const std::uint64_t outBytes = std::uint64_t{width} * height * 4;
    return ((width | height) & 1) == 0 && nv12Bytes >= nv12FrameBytes(width, height) &&
           outBytes <= std::numeric_limits<std::size_t>::max();
}

bool nv12ToBgra(std::span<const std::uint8_t> nv12, std::uint32_t width, std::uint32_t height,
                std::vector<std::uint8_t>& bgra, SimdLevel level) {
    if (!nv12ToBgraAccepts(nv12.size(), width, height)) return false;
    level = usableSimdLevel(level);
    const std::size_t w = width, h = height;
    bgra.resize(w * h * 4);
    const std::uint8_t* chroma = nv12.data() + w * h;
    for (std::size_t m = 0; m < h / 2; ++m) {
        const std::uint8_t* luma = nv12.data() + 2 * m * w;
        std::uint8_t* out = bgra.data() + 2 * m * w * 4;
        convertBand({luma, luma + w, chroma + m * w, out, out + w * 4}, w, level);
    }
    return true;
}

bool nv12ToBgra(std::span<const std::uint8_t> nv12, std::uint32_t width, std::uint32_t height,
                std::vector<std::uint8_t>& bgra) {
    return nv12ToBgra(nv12, width, height, bgra, bestSimdLevel());
}

}  // namespace agent
