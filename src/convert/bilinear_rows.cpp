#include "convert/bilinear_rows.h"

#include <algorithm>
#include <cmath>

#include "convert/bilinear_rows_simd.h"

namespace agent {

namespace {

void interpolatePixel(const std::uint8_t* row, const BilinearTap& tap, double* out) {
    const std::uint8_t* first = row + std::size_t{tap.first} * 4;
    const std::uint8_t* second = row + std::size_t{tap.second} * 4;
    for (int c = 0; c < 4; ++c) out[c] = first[c] * tap.firstWeight + second[c] * tap.secondWeight;
}

std::uint8_t roundToByte(double value) {
    const auto rounded = static_cast<std::uint32_t>(value + kJustBelowHalf);
    return static_cast<std::uint8_t>(rounded > 255 ? 255 : rounded);
}

}  // namespace

void bilinearTaps(std::uint32_t inSize, std::uint32_t outSize, std::vector<BilinearTap>& taps) {
    taps.resize(outSize);
    const double last = inSize - 1.0;
    for (std::uint32_t i = 0; i < outSize; ++i) {
        const double position = (i + 0.5) * inSize / outSize - 0.5;
        const double whole = std::floor(position);
        const double fraction = position - whole;
        const auto first = static_cast<std::uint32_t>(std::max(std::min(whole, last), 0.0));
        taps[i] = {first, std::min(first + 1, inSize - 1), 1 - fraction, fraction};
    }
}

std::size_t adjacentColumns(std::span<const BilinearTap> columns) {
    std::size_t count = columns.size();
    while (count > 0 && columns[count - 1].second != columns[count - 1].first + 1) --count;
    return count;
}

void interpolateRow(const std::uint8_t* row, std::span<const BilinearTap> columns, double* out,
                    SimdLevel level) {
    std::size_t x = 0;
#if defined(AGENT_CONVERT_X86)
    if (usableSimdLevel(level) != SimdLevel::Scalar) x = interpolateRowAvx2(row, columns, out);
#endif
    (void)level;
    for (; x < columns.size(); ++x) interpolatePixel(row, columns[x], out + 4 * x);
}

void blendRows(const double* upper, const double* lower, double upperWeight, double lowerWeight,
               std::size_t count, std::uint8_t* out, SimdLevel level) {
    std::size_t i = 0;
#if defined(AGENT_CONVERT_X86)
    if (usableSimdLevel(level) != SimdLevel::Scalar)
        i = blendRowsAvx2(upper, lower, upperWeight, lowerWeight, count, out);
#endif
    (void)level;
    for (; i < count; ++i) out[i] = roundToByte(upper[i] * upperWeight + lower[i] * lowerWeight);
}

bool allHalves(std::span<const BilinearTap> taps) {
    return std::all_of(taps.begin(), taps.end(),
                       [](const BilinearTap& t) { return t.firstWeight == 0.5 && t.secondWeight == 0.5; });
}

void averageRows(const std::uint8_t* upper, const std::uint8_t* lower, std::span<const BilinearTap> columns,
                 std::uint8_t* out, SimdLevel level) {
    std::size_t x = 0;
#if defined(AGENT_CONVERT_X86)
    if (usableSimdLevel(level) != SimdLevel::Scalar) x = averageRowsAvx2(upper, lower, columns, out);
#endif
    (void)level;
    for (; x < columns.size(); ++x) {
        const std::size_t first = std::size_t{columns[x].first} * 4,
                          second = std::size_t{columns[x].second} * 4;
        for (std::size_t c = 0; c < 4; ++c) {
            const int sum = upper[first + c] + upper[second + c] + lower[first + c] + lower[second + c];
            out[4 * x + c] = static_cast<std::uint8_t>((sum + 2) >> 2);
        }
    }
}

}  // namespace agent
