#include "streaming/config_snapshot.h"

#include <algorithm>

namespace agent {

namespace {

std::uint32_t clampRange(std::uint32_t value, std::uint32_t lowest, std::uint32_t highest) {
    return std::max(std::min(value, highest), lowest);
}

}  // namespace

ConfigSnapshot deriveSnapshot(const StreamConfig& config) {
    ConfigSnapshot snapshot;
    snapshot.monitor = config.monitor;
    snapshot.fps = clampRange(config.fps, 5, 120);
    snapshot.maxWidth = clampRange(config.maxWidth, 320, 3840);
    snapshot.bitrateKbps = clampRange(config.bitrateKbps, 1000, 80000);
    snapshot.keyFrameIntervalMs = clampRange(config.keyFrameIntervalMs, 250, 4000);
    snapshot.flags = config.flags;
    snapshot.gpuWanted = (config.flags & StreamFlags::UseGpuPipeline) != 0;
    return snapshot;
}

GdiFallback gdiFallback(const ConfigSnapshot& config) {
    return (config.flags & StreamFlags::AllowGdiFallback) != 0 ? GdiFallback::Allowed
                                                               : GdiFallback::Forbidden;
}

}  // namespace agent
