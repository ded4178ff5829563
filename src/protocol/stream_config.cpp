#include "protocol/stream_config.h"

#include "protocol/wire_fields.h"

namespace agent {

std::optional<StreamConfig> parseStreamConfig(std::span<const std::uint8_t> payload) {
    if (payload.size() < kStreamConfigSize) return std::nullopt;
    StreamConfig config;
    config.monitor = getU32(payload, 0);
    config.fps = getU32(payload, 4);
    config.maxWidth = getU32(payload, 8);
    config.bitrateKbps = getU32(payload, 12);
    config.keyFrameIntervalMs = getU32(payload, 16);
    config.flags = getU32(payload, 20);
    return config;
}

}  // namespace agent
