// Size rules shared by the encoder and decoder transforms. Every buffer the backend sizes from a
// media type or a stream is bounded by these, so no caller or stream can ask for more.
#pragma once

#include <cstddef>
#include <cstdint>

namespace agent::platform::ffmpeg {

// No side above 16384 pixels and no more pixels than the largest H.264 frame (139264
// macroblocks).
inline constexpr std::uint32_t kMaxSide = 16384;
inline constexpr std::uint64_t kMaxPixels = 139264u * 256u;

// An even picture size within the bounds: the only sizes an NV12 type may carry.
constexpr bool isFrameSizeSupported(std::uint32_t width, std::uint32_t height) {
    return width >= 2 && height >= 2 && width % 2 == 0 && height % 2 == 0 && width <= kMaxSide &&
           height <= kMaxSide && std::uint64_t{width} * height <= kMaxPixels;
}

// Bytes of an NV12 picture whose rows are `pitch` bytes apart; the height is even.
constexpr std::size_t nv12Bytes(std::uint32_t pitch, std::uint32_t height) {
    return std::size_t{pitch} * height + std::size_t{pitch} * (height / 2);
}

// The largest access unit an encoder can give for a picture: four bytes a pixel, where x264's
// own bitstream buffer starts, with 64 KiB for the sequence header, SEI and slice headers. The
// densest frame measured here, noise coded at QP 0, takes about 670 bytes a macroblock.
constexpr std::uint32_t maxAccessUnitBytes(std::uint32_t width, std::uint32_t height) {
    const std::uint64_t macroblocks = std::uint64_t{(width + 15) / 16} * ((height + 15) / 16);
    return static_cast<std::uint32_t>(macroblocks * 1024 + 64 * 1024);
}

}  // namespace agent::platform::ffmpeg
