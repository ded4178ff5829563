// The 144 bytes in front of each access unit in an EncodedFrame payload.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace agent {

// Bits of FramePreamble::flags and TelemetryRecord::flags.
namespace FrameFlags {
enum : std::uint32_t {
    KeyFrame = 1,
    HardwareEncoder = 2,
    DuplicationSource = 4,  // exactly one of DuplicationSource and GdiSource is set
    GdiSource = 8,
    GpuPipeline = 16,  // the encoder is fed with GPU surfaces
};
}  // namespace FrameFlags

inline constexpr std::size_t kFramePreambleSize = 144;
inline constexpr std::size_t kEncoderNameFieldSize = 64;
inline constexpr std::size_t kPipelineFieldSize = 32;

struct FramePreamble {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t dataLength = 0;  // access-unit bytes after the preamble
    std::uint32_t flags = 0;       // FrameFlags
    std::uint64_t frameNumber = 0;
    std::uint64_t timestamp = 0;  // 100-ns units
    float captureMs = 0;
    float encodeMs = 0;
    float captureFps = 0;
    float sendFps = 0;
    std::string encoderName;  // at most 63 bytes reach the wire
    std::string pipeline;     // at most 31 bytes reach the wire

    bool operator==(const FramePreamble&) const = default;
};

std::array<std::uint8_t, kFramePreambleSize> serialize(const FramePreamble& preamble);
// Nothing from fewer than 144 bytes.
std::optional<FramePreamble> parseFramePreamble(std::span<const std::uint8_t> payload);

}  // namespace agent
