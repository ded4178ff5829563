#include "convert/output_size.h"

#include <cmath>

namespace agent {

bool resamplesTo(std::uint32_t width, std::uint32_t targetWidth) {
    return targetWidth != 0 && targetWidth < width;
}

OutputSize outputSize(std::uint32_t width, std::uint32_t height, std::uint32_t targetWidth) {
    constexpr std::uint32_t kEven = ~std::uint32_t{1};
    if (width == 0 || height == 0) return {};
    if (!resamplesTo(width, targetWidth)) return {width & kEven, height & kEven};
    // The quotient first, then the product: the order fixes the rounding of the height.
    const double scaled = static_cast<double>(targetWidth) / width * height;
    const auto rounded = static_cast<std::uint32_t>(std::round(scaled)) & kEven;
    return {targetWidth & kEven, rounded < 2 ? 2u : rounded};
}

}  // namespace agent
