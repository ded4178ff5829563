// The downscale written as plainly as its definition: every output byte is computed on its
// own from the four source bytes around it, in double precision. It is the yardstick that the
// fast downscale must equal byte for byte; the program itself calls downscaleBgra.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/captured_frame.h"

namespace agent {

// Same contract as downscaleBgra.
void downscaleBgraReference(const CapturedFrame& frame, std::uint32_t targetWidth,
                            std::vector<std::uint8_t>& out, std::uint32_t& outWidth,
                            std::uint32_t& outHeight);

}  // namespace agent
