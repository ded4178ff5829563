// How a decoded image is placed in the render window: where an image of one size lands in a
// render target of another, and how it is sampled there.
#pragma once

#include <cstdint>

#include "platform/drawing.h"

namespace agent {

// The parent sends the value as a 32-bit number; every value other than Fit and Center
// stretches, so any number is a valid mode.
enum class ScaleMode : std::uint32_t {
    Fit = 0,      // largest size with the image's aspect ratio, centred, black bars around it
    Stretch = 1,  // the whole window, aspect ratio not kept
    Center = 2,   // each side limited to the window's side, never enlarged, centred
};

// The destination rectangle of an image of imageWidth x imageHeight pixels (both non-zero) in a
// target of target.width x target.height pixels, in single precision.
platform::RectF placeImage(ScaleMode mode, platform::SizeU target, std::uint32_t imageWidth,
                           std::uint32_t imageHeight);

// Center shows the image at its own size, so it keeps pixels sharp; the others scale smoothly.
platform::InterpolationMode interpolationFor(ScaleMode mode);

}  // namespace agent
