#include "convert/output_size.h"

#include <cmath>

#include "platform/frame_format.h"

namespace agent {

bool resamplesTo(std::uint32_t width, std::uint32_t targetWidth) {
    return targetWidth != 0 && targetWidth < width;
}

OutputSize outputSize(std::uint32_t width, std::uint32_t height, std::uint32_t targetWidth) {
    if (width == 0 || height == 0) return {};
    if (!resamplesTo(width, targetWidth)) return {platform::evenDown(width), platform::evenDown(height)};
    // The quotient first, then the product: the order fixes the rounding of the height.
    const double scaled = static_cast<double>(targetWidth) / width * height;
    const auto rounded = platform::evenDown(static_cast<std::uint32_t>(std::round(scaled)));
    return {platform::evenDown(targetWidth), rounded < 2 ? 2u : rounded};
}

}  // namespace agent
