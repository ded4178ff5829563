#include "streaming/stream_encoder.h"

namespace agent {

bool StreamEncoder::openForMemory(const EncoderSettings& settings, EncoderChoice choice, std::string& error) {
    error.clear();
    usable_ = encoder_.open(settings, choice, nullptr, error);
    input_ = EncoderInput::Memory;
    return usable_;
}

TextureEncoderOpening StreamEncoder::openForTextures(const EncoderSettings& settings,
                                                     const std::shared_ptr<platform::Device>& device,
                                                     std::string& error) {
    error.clear();
    const TextureEncoderOpening opening = encoder_.openForTextures(settings, device, error);
    usable_ = opening == TextureEncoderOpening::Hardware;
    input_ = EncoderInput::Textures;
    return opening;
}

SoftwareSwitch StreamEncoder::switchToSoftware(std::string& error) {
    const EncoderSettings settings = usable_ ? encoder_.settings() : EncoderSettings{};
    return openForMemory(settings, EncoderChoice::SoftwareOnly, error) ? SoftwareSwitch::Switched
                                                                       : SoftwareSwitch::Failed;
}

void StreamEncoder::close() {
    encoder_.close();
    usable_ = false;
}

}  // namespace agent
