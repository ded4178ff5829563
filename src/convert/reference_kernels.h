// The colour kernels written as plainly as their definitions. Each is the yardstick that its
// fast kernel must equal byte for byte; the program itself calls only the fast ones.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/captured_frame.h"

namespace agent {

// BGRA to NV12, one sample at a time. Same contract as bgraToNv12.
void bgraToNv12Reference(std::span<const std::uint8_t> bgra, std::uint32_t width, std::uint32_t height,
                         std::vector<std::uint8_t>& nv12);

// NV12 to BGRA, one pixel at a time. Same contract as nv12ToBgra.
bool nv12ToBgraReference(std::span<const std::uint8_t> nv12, std::uint32_t width, std::uint32_t height,
                         std::vector<std::uint8_t>& bgra);

// The downscale: every output byte is computed on its own from the four source bytes around
// it, in double precision. Same contract as downscaleBgra.
void downscaleBgraReference(const CapturedFrame& frame, std::uint32_t targetWidth,
                            std::vector<std::uint8_t>& out, std::uint32_t& outWidth,
                            std::uint32_t& outHeight);

}  // namespace agent
