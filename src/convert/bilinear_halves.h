// The bilinear downscale for the common case where every weight is one half (2x or 4x in
// both directions, as from 3840 x 2160 to 1920 x 1080). Then every double operation of the
// per-byte formula is exact: a x 0.5 + b x 0.5 is (a + b) / 2, and the blend of two such is
// (a + b + c + d) / 4, all representable. Rounding that half away from zero is
// (a + b + c + d + 2) >> 2, so integers give the very bytes of the double formula.
#pragma once

#include <cstdint>
#include <span>

#include "convert/bilinear_taps.h"
#include "convert/simd_level.h"

namespace agent {

// Whether every tap weighs its two neighbours one half each.
bool allHalves(std::span<const BilinearTap> taps);

// One output row from the source rows `upper` and `lower` (packed BGRA), for column taps
// that all weigh one half: out[4x + c] = (sum of the four neighbours' channel c + 2) >> 2.
void averageRows(const std::uint8_t* upper, const std::uint8_t* lower, std::span<const BilinearTap> columns,
                 std::uint8_t* out, SimdLevel level);

}  // namespace agent
