// The 308-byte payload of Telemetry (streaming mode) and RenderTelemetry (render mode).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "protocol/frame_preamble.h"

namespace agent {

inline constexpr std::size_t kTelemetryRecordSize = 308;
inline constexpr std::size_t kStatusFieldSize = 160;

struct TelemetryRecord {
    float captureFps = 0;
    float sendFps = 0;
    float captureMs = 0;
    float encodeMs = 0;
    std::uint64_t framesCaptured = 0;
    std::uint64_t framesSent = 0;
    std::uint64_t framesDropped = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t flags = 0;  // FrameFlags
    std::string encoderName;  // at most 63 bytes reach the wire
    std::string pipeline;     // at most 31 bytes reach the wire
    std::string status;       // at most 159 bytes reach the wire

    bool operator==(const TelemetryRecord&) const = default;
};

std::array<std::uint8_t, kTelemetryRecordSize> serialize(const TelemetryRecord& record);
// Nothing from fewer than 308 bytes.
std::optional<TelemetryRecord> parseTelemetryRecord(std::span<const std::uint8_t> payload);

}  // namespace agent
