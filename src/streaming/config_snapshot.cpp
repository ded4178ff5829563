#include "streaming/config_snapshot.h"

#include <algorithm>

#include "platform/frame_format.h"

namespace agent {

namespace {

std::uint32_t clampRange(std::uint32_t value, std::uint32_t lowest, std::uint32_t highest) {
    return std::max(std::min(value, highest), lowest);
}

bool has(std::uint32_t flags, std::uint32_t flag) {
    return (flags & flag) != 0;
}

}  // namespace

ConfigSnapshot deriveSnapshot(const StreamConfig& config) {
    const std::uint32_t flags = config.flags;
    ConfigSnapshot snapshot;
    snapshot.monitor = config.monitor;
    snapshot.fps = platform::clampFrameRate(config.fps);
    snapshot.maxWidth = clampRange(config.maxWidth, 320, 3840);
    snapshot.bitrateKbps = clampRange(config.bitrateKbps, 1000, 80000);
    snapshot.keyFrameIntervalMs = clampRange(config.keyFrameIntervalMs, 250, 4000);
    snapshot.encoderChoice = has(flags, StreamFlags::PreferHardwareEncoder) ? EncoderChoice::PreferHardware
                                                                            : EncoderChoice::SoftwareOnly;
    snapshot.gdiFallback =
        has(flags, StreamFlags::AllowGdiFallback) ? GdiFallback::Allowed : GdiFallback::Forbidden;
    snapshot.gpuPipeline =
        has(flags, StreamFlags::UseGpuPipeline) ? GpuPipeline::Wanted : GpuPipeline::NotWanted;
    snapshot.pointer = has(flags, StreamFlags::DrawCursor) ? PointerDrawing::Draw : PointerDrawing::Omit;
    return snapshot;
}

}  // namespace agent
