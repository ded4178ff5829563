// The AVX2 steps of the bilinear row passes (bilinear_rows.h), which the AVX-512 level uses as
// well: wider vectors bring nothing here, as the conversions between integers and doubles set
// the pace. Used by those passes only: each step does a prefix of the
// row and returns its length (in columns, or in bytes for blendRows), and the portable code
// finishes the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "convert/bilinear_rows.h"

namespace agent {

// Round half away from zero for a value v in [0, 2^52) is the truncation of v + (0.5 - 2^-54):
// when v's fraction is at least one half the sum lands in [n, n + 1) and the largest double
// below n rounds up to n; when it is below one half, v is at least one of its own ulps below
// n + 0.5, so the sum stays below n + 1. (The plain v + 0.5 fails just below 0.5.)
inline constexpr double kJustBelowHalf = 0.5 - 0x1p-54;

// The columns before the right edge, whose second neighbour directly follows the first, so
// that one 8-byte load brings both.
std::size_t adjacentColumns(std::span<const BilinearTap> columns);

std::size_t interpolateRowAvx2(const std::uint8_t* row, std::span<const BilinearTap> columns, double* out);
std::size_t blendRowsAvx2(const double* upper, const double* lower, double upperWeight, double lowerWeight,
                          std::size_t count, std::uint8_t* out);
// averageRows on AVX2, for columns that all weigh one half.
std::size_t averageRowsAvx2(const std::uint8_t* upper, const std::uint8_t* lower,
                            std::span<const BilinearTap> columns, std::uint8_t* out);

}  // namespace agent
