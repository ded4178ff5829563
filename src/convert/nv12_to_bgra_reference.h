// NV12 to BGRA written as plainly as its definition, one pixel at a time. It is the yardstick
// that the fast conversion must equal byte for byte; the decoder calls nv12ToBgra.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace agent {

// Same contract as nv12ToBgra.
bool nv12ToBgraReference(std::span<const std::uint8_t> nv12, std::uint32_t width, std::uint32_t height,
                         std::vector<std::uint8_t>& bgra);

}  // namespace agent
