// The time stamp that the painter draws into every frame and that the measuring parent reads
// back from the decoded pictures of both sides: a block code of 8 x 8 black or white square
// cells in the top-left corner of the screen. Its 64 bits are the paint time in microseconds of
// CLOCK_MONOTONIC modulo 2^40 (about 12.7 days, far beyond any latency) and a CRC-24 of it, so a
// misread code is rejected rather than read as a wrong time.
//
// The cells are sized for the narrowest picture that the screen may be scaled to (1920 wide):
// 16 pixels at 1920, 32 at 2560 and 3840, so that each cell still spans 16 or more pixels of
// the picture after a bilinear downscale and H.264 at 12 Mbit/s. The reader maps each cell onto
// the picture by the ratio of the picture's size to the screen's (a scale keeps positions in
// proportion) and averages the luma of the middle half of the cell, away from the edges that
// scaling and compression smear.
//
// Pure functions on their arguments; no state, safe from any thread.
#pragma once

#include <array>
#include <cstdint>

namespace bench {

inline constexpr std::uint32_t kStampColumns = 8;
inline constexpr std::uint32_t kStampRows = 8;
inline constexpr std::uint32_t kStampCells = kStampColumns * kStampRows;
inline constexpr std::uint64_t kStampTimeModulus = std::uint64_t{1} << 40;

// The side of one cell on a screen of this width, in screen pixels.
std::uint32_t stampCellPixels(std::uint32_t screenWidth);

// Cell i (row-major from the top-left, i = row * kStampColumns + column) is white when
// element i is true. `paintMicros` is taken modulo kStampTimeModulus.
std::array<bool, kStampCells> stampCells(std::uint64_t paintMicros);

// One 8-bit luma (Y) plane: `stride` bytes from one row to the next.
struct LumaView {
    const std::uint8_t* data = nullptr;
    std::uint32_t stride = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

enum class StampOutcome {
    Read,         // the checksum matched
    Unclear,      // a cell is neither dark nor light enough to be a bit
    BadChecksum,  // every cell was clear, but the bits do not check
    TooSmall,     // the picture cannot hold the code, or its cells span under 4 pixels
};

struct StampReading {
    StampOutcome outcome = StampOutcome::TooSmall;
    std::uint64_t paintMicros = 0;  // modulo kStampTimeModulus; valid with Read only
};

// Reads the code from a picture made of a screen of screenWidth x screenHeight, in any range
// of luma (limited or full).
StampReading readStamp(const LumaView& picture, std::uint32_t screenWidth, std::uint32_t screenHeight);

// The latest time not after `laterMicros` whose value modulo kStampTimeModulus is
// `paintMicros`: the full paint time of a code read by someone whose clock shows `laterMicros`.
std::int64_t paintTimeBefore(std::uint64_t paintMicros, std::int64_t laterMicros);

}  // namespace bench
