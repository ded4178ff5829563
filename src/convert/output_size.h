// The picture size that a captured image of width x height becomes for a target width.
// The CPU downscale and the GPU converter's owner size their output by this one rule, so the
// encoder sees the same picture whichever path produced it.
#pragma once

#include <cstdint>

namespace agent {

struct OutputSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// True when the image is resampled to the target: the target is set (not 0) and narrower than
// the image. Otherwise the image keeps its size, minus an odd last column or row.
bool resamplesTo(std::uint32_t width, std::uint32_t targetWidth);

// Both dimensions of the result are even. A resampled image keeps its aspect ratio (the height
// is rounded half away from zero) and is at least 2 rows high; the width never grows. An image
// without pixels (width or height 0) gives 0 x 0.
OutputSize outputSize(std::uint32_t width, std::uint32_t height, std::uint32_t targetWidth);

}  // namespace agent
