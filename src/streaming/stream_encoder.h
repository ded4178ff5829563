// The encoder of streaming mode with what it was opened with: it decides whether it fits the
// next picture, opens itself for either pipeline and switches a failing hardware encoder to the
// software one. "Usable" means opened successfully and not given up since; only a usable encoder
// fits anything, so there is no value that stands for "reopen".
//
// Thread rule: H264Encoder's; streaming mode's stages hand it over with their pictures
// (streaming_state.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codec/h264_encoder.h"
#include "platform/graphics.h"
#include "platform/media.h"

namespace agent {

// Everything an encoder is opened with.
struct EncoderSettings {
    std::uint32_t width = 0;  // even
    std::uint32_t height = 0;
    std::uint32_t fps = 0;
    std::uint32_t bitrateKbps = 0;
    std::uint32_t keyFrameIntervalMs = 0;
    std::uint32_t workerThreads = 0;  // asked of the encoder where it accepts it; 0 its own choice

    bool operator==(const EncoderSettings&) const = default;
};

// What the encoder is fed with.
enum class EncoderInput {
    Memory,    // NV12 bytes
    Textures,  // NV12 textures of the capture device; a hardware encoder only
};

// What opening for textures came to.
enum class TextureEncoderOpening {
    Hardware,         // a hardware encoder bound to the device: usable
    SoftwareInstead,  // only the software encoder opened, which takes no textures: not usable
    Nothing,          // no encoder opened; the error text says why
};

enum class SoftwareSwitch { Switched, Failed };

class StreamEncoder {
  public:
    explicit StreamEncoder(platform::Media& media) : encoder_(media) {}
    StreamEncoder(const StreamEncoder&) = delete;
    StreamEncoder& operator=(const StreamEncoder&) = delete;

    // The encoder is usable, was opened with `settings` and is fed as `input`.
    bool fits(const EncoderSettings& settings, EncoderInput input) const {
        return opened_ == settings && input_ == input;
    }

    // Software or hardware as `choice` says, fed from memory. False: `error` (emptied first)
    // holds why, and the encoder is not usable.
    bool openForMemory(const EncoderSettings& settings, EncoderChoice choice, std::string& error);
    // A hardware encoder bound to `device`. `error` is emptied first, and stays empty unless
    // Nothing opened. Usable only with Hardware.
    TextureEncoderOpening openForTextures(const EncoderSettings& settings,
                                          const std::shared_ptr<platform::Device>& device,
                                          std::string& error);
    // The software encoder in place of the usable one, with the same settings, fed from memory.
    // Failed: `error` (emptied first) holds why, and nothing usable is left.
    SoftwareSwitch switchToSoftware(std::string& error);
    // Releases the transform; not usable until the next opening.
    void close();

    bool usable() const { return opened_.has_value(); }
    // Facts of the usable encoder.
    bool hardware() const { return encoder_.hardware(); }
    bool onGpu() const { return usable() && input_ == EncoderInput::Textures; }
    const std::string& name() const { return encoder_.name(); }

    // H264Encoder's encode calls, on the usable encoder.
    bool encodeNv12(std::span<const std::uint8_t> nv12, KeyFrameRequest request, std::int64_t sampleTime,
                    std::vector<std::uint8_t>& accessUnit, bool& keyFrame, std::string& error) {
        return encoder_.encodeNv12(nv12, request, sampleTime, accessUnit, keyFrame, error);
    }
    bool encodeTexture(const std::shared_ptr<platform::Texture2D>& texture, KeyFrameRequest request,
                       std::int64_t sampleTime, std::vector<std::uint8_t>& accessUnit, bool& keyFrame,
                       std::string& error) {
        return encoder_.encodeTexture(texture, request, sampleTime, accessUnit, keyFrame, error);
    }

  private:
    H264Encoder encoder_;
    std::optional<EncoderSettings> opened_;  // what the usable encoder was opened with
    EncoderInput input_ = EncoderInput::Memory;
};

}  // namespace agent
