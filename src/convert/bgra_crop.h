// The non-resampling case of the downscale: the top-left width x height pixels of a packed
// BGRA image, which drops an odd last column or row (and is a plain copy otherwise).
#pragma once

#include <cstdint>
#include <vector>

namespace agent {

// `source` holds at least `height` rows of sourceWidth x 4 bytes; width <= sourceWidth.
// Resizes `out` to exactly width x height x 4 bytes.
void cropBgra(const std::uint8_t* source, std::uint32_t sourceWidth, std::uint32_t width,
              std::uint32_t height, std::vector<std::uint8_t>& out);

}  // namespace agent
