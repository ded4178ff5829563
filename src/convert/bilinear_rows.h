// The two passes of the fast bilinear downscale. A source row is interpolated across once
// and kept as doubles, so the output rows that share it reuse it; each output row is then
// blended from its two interpolated rows. The doubles are exactly those of the per-byte
// formula, computed by the same operations in the same order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "convert/bilinear_taps.h"
#include "convert/simd_level.h"

namespace agent {

// For column tap x: out[4x + c] = row[4 first + c] x firstWeight + row[4 second + c] x
// secondWeight, for the channels c = B, G, R, A of a packed BGRA row.
void interpolateRow(const std::uint8_t* row, std::span<const BilinearTap> columns, double* out,
                    SimdLevel level);

// out[i] = upper[i] x upperWeight + lower[i] x lowerWeight, rounded half away from zero and
// limited to 0..255, for i < count. The inputs are never negative.
void blendRows(const double* upper, const double* lower, double upperWeight, double lowerWeight,
               std::size_t count, std::uint8_t* out, SimdLevel level);

}  // namespace agent
