#include "streaming/encoder_check.h"

namespace agent {

namespace {

// After a successful opening: what it was opened with, and a key frame to start the stream.
void recordOpening(StreamingState& state, const ConfigSnapshot& config, std::uint32_t width,
                   std::uint32_t height, bool gpuPipeline) {
    state.encoderWidth = width;
    state.encoderHeight = height;
    state.encoderFps = config.fps;
    state.encoderBitrateKbps = config.bitrateKbps;
    state.encoderLabel = state.encoder.name();
    state.hardwareEncoding = state.encoder.hardware();
    state.encoderOnGpu = gpuPipeline;
    state.control.keyFrameRequested.exchange(true);
}

}  // namespace

bool encoderFits(const StreamingState& state, const ConfigSnapshot& config, std::uint32_t width,
                 std::uint32_t height, bool gpuPipeline) {
    return !state.encoderLabel.empty() && state.encoderWidth == width && state.encoderHeight == height &&
           state.encoderFps == config.fps && state.encoderBitrateKbps == config.bitrateKbps &&
           state.encoderOnGpu == gpuPipeline;
}

bool openGpuEncoder(StreamingState& state, const ConfigSnapshot& config, std::uint32_t width,
                    std::uint32_t height, std::string& error) {
    error.clear();
    if (!state.encoder.openForTextures(width, height, config.fps, config.bitrateKbps,
                                       config.keyFrameIntervalMs, state.dxgiCapture.device(), error))
        return false;
    recordOpening(state, config, width, height, true);
    return true;
}

bool openMemoryEncoder(StreamingState& state, const ConfigSnapshot& config, std::uint32_t width,
                       std::uint32_t height, std::string& error) {
    error.clear();
    const EncoderChoice choice = (config.flags & StreamFlags::PreferHardwareEncoder) != 0
                                     ? EncoderChoice::PreferHardware
                                     : EncoderChoice::SoftwareOnly;
    if (!state.encoder.open(width, height, config.fps, config.bitrateKbps, config.keyFrameIntervalMs, choice,
                            error, nullptr))
        return false;
    recordOpening(state, config, width, height, false);
    return true;
}

}  // namespace agent
