// The sampling passes behind drawing an image into a rectangle: which target pixels a
// rectangle covers, where each of them samples the source, and the two one-dimensional passes
// of bilinear filtering over B, G, R, A rows. Weights are fixed point with kOne as 1.0; each
// pass rounds to the nearest byte, so the two orders of the passes differ by at most one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/drawing.h"

namespace agent::platform::x11 {

inline constexpr std::uint32_t kOne = 256;

// The target pixels [first, last) along one axis whose centres lie in [low, high), within a
// target of `size` pixels; empty for an empty, inverted or not-a-number range.
struct Span {
    std::uint32_t first = 0;
    std::uint32_t last = 0;

    std::uint32_t count() const { return last - first; }
};
Span coveredPixels(double low, double high, std::uint32_t size);

// Where one target pixel samples the source along one axis: two source pixels and the weight
// of the second. Pixel centres map onto pixel centres; beyond the source's edge its edge pixel
// repeats. Nearest sampling has weight 0.
struct Tap {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::uint32_t weight = 0;
};
// One tap per pixel of `span`, for a range [low, high) that shows a source of `sourceSize`.
std::vector<Tap> axisTaps(Span span, double low, double high, std::uint32_t sourceSize,
                          InterpolationMode interpolation);
bool nearestOnly(const std::vector<Tap>& taps);

// Across: each tap's two pixels of `row` mixed into one pixel of `out`; with `opaque` every
// alpha comes out 255.
void sampleColumns(const std::uint8_t* row, const std::vector<Tap>& taps, bool opaque, std::uint8_t* out);
// Down: `count` bytes of two rows mixed into `out`, the lower row weighing `weight`.
void mixRows(const std::uint8_t* upper, const std::uint8_t* lower, std::uint32_t weight, std::size_t count,
             std::uint8_t* out);

}  // namespace agent::platform::x11
