// Pictures as the Wine tests look at them: what the X screen shows, and what an H.264 stream that
// the agent sent decodes to, both through the ffmpeg program, in 8-bit RGB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "support/test_messages.h"

namespace agent::test {

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};

inline void PrintTo(const Rgb& colour, std::ostream* out) {
    *out << "rgb(" << colour.r << ", " << colour.g << ", " << colour.b << ")";
}

// Each channel within `tolerance` of the other's: a colour that went through 4:2:0 YUV and an
// encoder comes back close, not equal.
bool nearColour(Rgb seen, Rgb wanted, int tolerance);

// Rows top to bottom, three bytes a pixel.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    Rgb at(int x, int y) const;
};

// The area of the X screen that DISPLAY names, captured once. Throws std::runtime_error when
// ffmpeg cannot capture it.
RgbPicture grabScreen(int x, int y, int width, int height);

struct DecodedStream {
    std::size_t pictures = 0;  // how many pictures the stream decoded to
    RgbPicture last;           // the last of them, in display order
};

// An H.264 Annex B stream of width x height pictures, decoded to its end. Throws
// std::runtime_error when ffmpeg rejects the stream.
DecodedStream decodeH264(const Bytes& stream, int width, int height);

}  // namespace agent::test
