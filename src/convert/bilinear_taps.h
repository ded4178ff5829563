// The two source neighbours and their weights for every output position of a bilinear
// resampling along one axis, computed once per frame instead of once per byte.
#pragma once

#include <cstdint>
#include <vector>

namespace agent {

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

}  // namespace agent
