// A real H.264 stream for render mode, made by the ffmpeg command-line tool from one of its test
// sources with libx264: constrained baseline profile (which every H.264 decoder takes), no
// B-frames, so that each access unit gives one picture in order, and an access unit delimiter in
// front of every picture, by which the stream is cut into access units.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_messages.h"

namespace agent::test {

// ffmpeg's moving test pattern.
inline constexpr char kMovingPattern[] = "testsrc2";

// `frames` access units of width x height pictures at 30 per second, the first a key frame, of
// the lavfi video source named (a source and its options, "color=c=0x102030" for one).
// Throws std::runtime_error when ffmpeg fails or gives another number of access units.
std::vector<Bytes> ffmpegAccessUnits(std::uint32_t width, std::uint32_t height, std::uint32_t frames,
                                     const std::string& source = kMovingPattern);

}  // namespace agent::test
