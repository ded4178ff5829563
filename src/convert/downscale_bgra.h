// Brings a captured BGRA image to the picture size of the output size rule: bilinear
// resampling in double precision when the image is wider than the target, otherwise a copy
// (both dimensions even) or a crop of the odd last column or row.
//
// Runs on the capturing thread and touches only its arguments and a per-thread scratch that
// keeps its capacity, so a caller that reuses `out` allocates nothing after the first frame.
#pragma once

#include <cstdint>
#include <vector>

#include "convert/simd_level.h"
#include "platform/captured_frame.h"

namespace agent {

// Resizes `out` to exactly outWidth x outHeight x 4 bytes (B, G, R, A, rows packed) and fills
// it. The frame's rows are read at a pitch of width x 4 bytes; a frame whose `bytes` hold fewer
// rows than `height` is taken as only the complete rows it holds. Cannot fail. `out` must not
// be `frame.bytes`.
void downscaleBgra(const CapturedFrame& frame, std::uint32_t targetWidth, std::vector<std::uint8_t>& out,
                   std::uint32_t& outWidth, std::uint32_t& outHeight);

// The same on a chosen instruction set; the bytes do not depend on it.
void downscaleBgra(const CapturedFrame& frame, std::uint32_t targetWidth, std::vector<std::uint8_t>& out,
                   std::uint32_t& outWidth, std::uint32_t& outHeight, SimdLevel level);

// The non-resampling case of the downscale: the top-left width x height pixels of a packed
// BGRA image, which drops an odd last column or row (and is a plain copy otherwise). `source`
// holds at least `height` rows of sourceWidth x 4 bytes; width <= sourceWidth. Resizes `out` to
// exactly width x height x 4 bytes.
void cropBgra(const std::uint8_t* source, std::uint32_t sourceWidth, std::uint32_t width,
              std::uint32_t height, std::vector<std::uint8_t>& out);

// The rows of the frame that its `bytes` hold completely at a pitch of width x 4, at most
// `height`; 0 for a frame of width 0.
std::uint32_t completeRows(const CapturedFrame& frame);

}  // namespace agent
