// How a decoded image is placed in the render window. The parent sends the value as a 32-bit
// number; every value other than Fit and Center stretches, so any number is a valid mode.
#pragma once

#include <cstdint>

namespace agent {

enum class ScaleMode : std::uint32_t {
    Fit = 0,      // largest size with the image's aspect ratio, centred, black bars around it
    Stretch = 1,  // the whole window, aspect ratio not kept
    Center = 2,   // each side limited to the window's side, never enlarged, centred
};

}  // namespace agent
