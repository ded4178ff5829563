// NV12 to BGRA with BT.601 limited-range fixed-point arithmetic, for decoded frames. Luma
// below 16 counts as 16; every channel is clamped to 0..255; alpha is 255. Stateless; runs on
// the caller's thread and allocates nothing once `bgra` has its capacity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "convert/simd_level.h"

namespace agent {

// Bytes of a packed NV12 frame of width x height (luma pitch width, chroma plane at
// width x height): width x height x 3 / 2, computed without overflow.
std::uint64_t nv12FrameBytes(std::uint32_t width, std::uint32_t height);

// Whether nv12ToBgra converts a frame of width x height from `nv12Bytes` bytes: both
// dimensions even, enough input, and an output that fits in memory.
bool nv12ToBgraAccepts(std::size_t nv12Bytes, std::uint32_t width, std::uint32_t height);

// Converts the packed NV12 frame at the front of `nv12` into `bgra`, resized to exactly
// width x height x 4 bytes (B, G, R, 255; rows packed). Returns false and leaves `bgra` as it
// was when nv12ToBgraAccepts(nv12.size(), width, height) does not hold.
bool nv12ToBgra(std::span<const std::uint8_t> nv12, std::uint32_t width, std::uint32_t height,
                std::vector<std::uint8_t>& bgra);

// The same on a chosen instruction set; the bytes do not depend on it.
bool nv12ToBgra(std::span<const std::uint8_t> nv12, std::uint32_t width, std::uint32_t height,
                std::vector<std::uint8_t>& bgra, SimdLevel level);

}  // namespace agent
