// The pixel work of the X11 render target, done in memory: clearing an image to one colour and
// drawing a whole image into a rectangle of another, as Direct2D clears a target and draws a
// bitmap. Pixels are 32-bit B, G, R, A in memory with premultiplied alpha; a pixel of the target
// is drawn when its centre lies inside the destination rectangle (left and top inclusive).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/drawing.h"

namespace agent::platform::x11 {

struct BgraImage {
    std::uint8_t* pixels = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t pitch = 0;
};

struct ConstBgraImage {
    const std::uint8_t* pixels = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t pitch = 0;
};

// How the alpha byte of an image is read: AlphaMode::Ignore takes every pixel as opaque,
// AlphaMode::Premultiplied as colour already multiplied by alpha.
// Fills the whole image; a target that ignores alpha gets opaque pixels of the unmultiplied colour.
void fillBgra(const BgraImage& target, const ColorF& color, AlphaMode targetAlpha);

// Draws all of `source` scaled into `destination` (in target pixels), sampling with the nearest
// source pixel or bilinearly between the four nearest (edges repeat), and blends it over the
// target with `opacity` (0 to 1). Parts of the rectangle outside the target are cut off; an
// empty, inverted or not-a-number rectangle draws nothing.
void drawBgraScaled(const BgraImage& target, const ConstBgraImage& source, AlphaMode sourceAlpha,
                    const RectF& destination, float opacity, InterpolationMode interpolation);

}  // namespace agent::platform::x11
