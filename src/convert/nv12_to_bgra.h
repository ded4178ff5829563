// NV12 to BGRA with BT.601 limited-range fixed-point arithmetic, for decoded frames. Luma
// below 16 counts as 16; every channel is clamped to 0..255; alpha is 255. Stateless; runs on
// the caller's thread and allocates nothing once `bgra` has its capacity.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace agent {

// Bytes of a packed NV12 frame of width x height (luma pitch width, chroma plane at
// width x height), computed without overflow; 0 when it does not fit in memory.
std::size_t nv12FrameBytes(std::uint32_t width, std::uint32_t height);

// Converts the packed NV12 frame at the front of `nv12` into `bgra`, resized to exactly
// width x height x 4 bytes (B, G, R, 255; rows packed). Returns false and leaves `bgra` as it
// was when width or height is odd or `nv12` is shorter than nv12FrameBytes(width, height).
bool nv12ToBgra(std::span<const std::uint8_t> nv12, std::uint32_t width, std::uint32_t height,
                std::vector<std::uint8_t>& bgra);

}  // namespace agent
