#include "convert/bilinear_taps.h"

#include <algorithm>
#include <cmath>

namespace agent {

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

}  // namespace agent
