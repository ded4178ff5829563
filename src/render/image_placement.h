// Where an image of one size lands in a render target of another, and how it is sampled there.
#pragma once

#include <cstdint>

#include "platform/drawing.h"
#include "render/scale_mode.h"

namespace agent {

// The destination rectangle of an image of imageWidth x imageHeight pixels (both non-zero) in a
// target of target.width x target.height pixels, in single precision.
platform::RectF placeImage(ScaleMode mode, platform::SizeU target, std::uint32_t imageWidth,
                           std::uint32_t imageHeight);

// Center shows the image at its own size, so it keeps pixels sharp; the others scale smoothly.
platform::InterpolationMode interpolationFor(ScaleMode mode);

}  // namespace agent
