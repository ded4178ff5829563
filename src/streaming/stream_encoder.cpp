#include "streaming/stream_encoder.h"

namespace agent {

bool StreamEncoder::openForMemory(const EncoderSettings& settings, EncoderChoice choice, std::string& error) {
    error.clear();
    opened_.reset();
    encoder_.setWorkerThreads(settings.workerThreads);
    if (!encoder_.open(settings.width, settings.height, settings.fps, settings.bitrateKbps,
                       settings.keyFrameIntervalMs, choice, error, nullptr))
        return false;
    opened_ = settings;
    input_ = EncoderInput::Memory;
    return true;
}

TextureEncoderOpening StreamEncoder::openForTextures(const EncoderSettings& settings,
                                                     const std::shared_ptr<platform::Device>& device,
                                                     std::string& error) {
    error.clear();
    opened_.reset();
    encoder_.setWorkerThreads(settings.workerThreads);
    if (encoder_.openForTextures(settings.width, settings.height, settings.fps, settings.bitrateKbps,
                                 settings.keyFrameIntervalMs, device, error)) {
        opened_ = settings;
        input_ = EncoderInput::Textures;
        return TextureEncoderOpening::Hardware;
    }
    return encoder_.isOpen() ? TextureEncoderOpening::SoftwareInstead : TextureEncoderOpening::Nothing;
}

SoftwareSwitch StreamEncoder::switchToSoftware(std::string& error) {
    const EncoderSettings settings = opened_.value_or(EncoderSettings{});
    return openForMemory(settings, EncoderChoice::SoftwareOnly, error) ? SoftwareSwitch::Switched
                                                                       : SoftwareSwitch::Failed;
}

void StreamEncoder::close() {
    encoder_.close();
    opened_.reset();
}

}  // namespace agent
