// The configuration that a Configure message carries. Stored as received; streaming mode
// clamps each field into its accepted range whenever it takes a snapshot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace agent {

// Option bits of StreamConfig::flags; other bits are ignored.
namespace StreamFlags {
enum : std::uint32_t {
    DrawCursor = 1,             // draw the pointer into GDI captures
    PreferHardwareEncoder = 2,  // system-memory path: try a hardware encoder before the software one
    AllowGdiFallback = 4,       // open the GDI source when desktop duplication fails or is lost
    UseGpuPipeline = 8,         // GPU textures from capture to a hardware encoder
};
}  // namespace StreamFlags

inline constexpr std::size_t kStreamConfigSize = 24;

struct StreamConfig {
    std::uint32_t monitor = 1;  // 1 is the first monitor; 0 the first output or the virtual screen
    std::uint32_t fps = 60;
    std::uint32_t maxWidth = 1920;
    std::uint32_t bitrateKbps = 12000;
    std::uint32_t keyFrameIntervalMs = 750;
    std::uint32_t flags = 0;  // StreamFlags

    bool operator==(const StreamConfig&) const = default;
};

// The first 24 bytes of a Configure payload, the rest ignored; nothing from a shorter payload.
std::optional<StreamConfig> parseStreamConfig(std::span<const std::uint8_t> payload);

}  // namespace agent
