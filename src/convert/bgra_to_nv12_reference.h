// BGRA to NV12 written as plainly as its definition, one sample at a time. It is the
// yardstick that the fast conversion must equal byte for byte; the program calls bgraToNv12.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace agent {

// Same contract as bgraToNv12.
void bgraToNv12Reference(std::span<const std::uint8_t> bgra, std::uint32_t width, std::uint32_t height,
                         std::vector<std::uint8_t>& nv12);

}  // namespace agent
