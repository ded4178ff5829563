// The steps of the fast bilinear downscale: the taps of each axis, then two passes over the
// rows. A source row is interpolated across once and kept as doubles, so the output rows that
// share it reuse it; each output row is then blended from its two interpolated rows. The doubles
// are exactly those of the per-byte formula, computed by the same operations in the same order.
// Where every weight is one half, a single integer pass replaces both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "convert/simd_level.h"

namespace agent {

// The two source neighbours and their weights for every output position of a bilinear
// resampling along one axis, computed once per frame instead of once per byte.
struct BilinearTap {
    std::uint32_t first = 0;   // index of the source sample at or before the position
    std::uint32_t second = 0;  // the next one, or `first` again at the last sample
    double firstWeight = 1;    // 1 - fraction, as the per-byte formula computes it
    double secondWeight = 0;   // the fraction of the unlimited position
};

// Resizes `taps` to outSize (inSize >= 1). Position i samples the source at
// (i + 0.5) x inSize / outSize - 0.5, with the indices limited to the source and the weights
// taken from the unlimited position.
void bilinearTaps(std::uint32_t inSize, std::uint32_t outSize, std::vector<BilinearTap>& taps);

// For column tap x: out[4x + c] = row[4 first + c] x firstWeight + row[4 second + c] x
// secondWeight, for the channels c = B, G, R, A of a packed BGRA row.
void interpolateRow(const std::uint8_t* row, std::span<const BilinearTap> columns, double* out,
                    SimdLevel level);

// out[i] = upper[i] x upperWeight + lower[i] x lowerWeight, rounded half away from zero and
// limited to 0..255, for i < count. The inputs are never negative.
void blendRows(const double* upper, const double* lower, double upperWeight, double lowerWeight,
               std::size_t count, std::uint8_t* out, SimdLevel level);

// The common case where every weight is one half (2x or 4x in both directions, as from
// 3840 x 2160 to 1920 x 1080). Then every double operation of the per-byte formula is exact:
// a x 0.5 + b x 0.5 is (a + b) / 2, and the blend of two such is (a + b + c + d) / 4, all
// representable. Rounding that half away from zero is (a + b + c + d + 2) >> 2, so integers
// give the very bytes of the double formula.
//
// Whether every tap weighs its two neighbours one half each.
bool allHalves(std::span<const BilinearTap> taps);

// One output row from the source rows `upper` and `lower` (packed BGRA), for column taps
// that all weigh one half: out[4x + c] = (sum of the four neighbours' channel c + 2) >> 2.
void averageRows(const std::uint8_t* upper, const std::uint8_t* lower, std::span<const BilinearTap> columns,
                 std::uint8_t* out, SimdLevel level);

}  // namespace agent
