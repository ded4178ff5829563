#include "convert/bilinear_rows.h"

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

}  // namespace agent
