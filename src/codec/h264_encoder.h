// H264Encoder wraps one H.264 encoder transform that turns NV12 frames into an Annex B byte
// stream: the software encoder created by class, or the first hardware encoder that activates.
// A hardware encoder given a device is bound to a DXGI device manager and then also takes NV12
// textures of that device without a CPU copy. Any hardware setup failure falls back silently to
// the software encoder; only `name()` and `hardware()` show it.
//
// Thread rule: one thread at a time makes the calls, each of them in COM's multithreaded
// apartment, with Media Foundation started by the process; the owner orders the calls of
// different threads (streaming mode's stages hand the encoder over with their pictures). A device bound to a
// hardware encoder is used by the encoder's own threads too, so binding switches on its multithread
// protection; the owner's other users of that device need no lock of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/graphics.h"
#include "platform/media.h"

namespace agent {

// Which encoders open() may take.
enum class EncoderChoice {
    PreferHardware,  // the first hardware encoder that activates, else the software one
    SoftwareOnly,
};

// Whether an encode call must give a key frame, or leaves the choice to the encoder.
enum class KeyFrameRequest {
    Forced,
    None,
};

inline KeyFrameRequest keyFrameIf(bool forced) {
    return forced ? KeyFrameRequest::Forced : KeyFrameRequest::None;
}

class H264Encoder {
  public:
    explicit H264Encoder(platform::Media& media);
    // Releases the device manager, the event generator and the transform without any message.
    ~H264Encoder() = default;
    H264Encoder(const H264Encoder&) = delete;
    H264Encoder& operator=(const H264Encoder&) = delete;

    // Closes, then opens an encoder for an even frame size, 5..120 frames per second, the bitrate
    // and the key-frame interval. A hardware encoder, when `choice` allows one, is bound to
    // `device` if one is given. On failure `error` holds the reason; on success it is not touched.
    bool open(std::uint32_t width, std::uint32_t height, std::uint32_t fps, std::uint32_t bitrateKbps,
              std::uint32_t keyFrameIntervalMs, EncoderChoice choice, std::string& error,
              const std::shared_ptr<platform::Device>& device);
    // open with a hardware encoder preferred and bound to `device`, counted as opened only when
    // a hardware encoder came out of it, since only that kind takes the device's textures. A
    // software encoder that took its place stays open, and `error` may then be untouched.
    bool openForTextures(std::uint32_t width, std::uint32_t height, std::uint32_t fps,
                         std::uint32_t bitrateKbps, std::uint32_t keyFrameIntervalMs,
                         const std::shared_ptr<platform::Device>& device, std::string& error);
    // Ends streaming and releases the transform; output still inside it is dropped. Never fails.
    void close();
    // Reloads the sequence header from the transform's current output type; keeps the previous
    // one when the type offers none.
    void refreshSequenceHeader();

    // One frame per call. `accessUnit` receives everything the transform gave back during the
    // call (possibly nothing yet) and keeps its capacity from call to call; `keyFrame` tells
    // whether a key frame came out, which then carries the sequence header.
    bool encodeNv12(std::span<const std::uint8_t> nv12, KeyFrameRequest request, std::int64_t sampleTime,
                    std::vector<std::uint8_t>& accessUnit, bool& keyFrame, std::string& error);
    // Only for a hardware encoder bound to a device manager: the texture goes to the transform
    // without a copy, and must not be written again before this call returns.
    bool encodeTexture(const std::shared_ptr<platform::Texture2D>& texture, KeyFrameRequest request,
                       std::int64_t sampleTime, std::vector<std::uint8_t>& accessUnit, bool& keyFrame,
                       std::string& error);

    bool isOpen() const { return transform_ != nullptr; }
    bool hasDeviceManager() const { return deviceManager_ != nullptr; }
    bool hardware() const { return hardware_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    std::uint32_t fps() const { return fps_; }
    std::uint32_t bitrate() const { return bitrate_; }
    std::uint32_t gopSize() const { return gopSize_; }
    const std::string& name() const { return name_; }
    const std::vector<std::uint8_t>& sequenceHeader() const { return sequenceHeader_; }

  private:
    // When a key frame is searched for the sequence header before the header is put in front.
    enum class HeaderSearch {
        Always,
        WhenAStartCodeLeads,  // a unit that does not begin with a start code is not searched
    };

    // Fills the empty `transform` slot with the first hardware encoder that activates, and
    // `name` with its name. Enumerates once per call.
    bool openHardware(std::shared_ptr<platform::Transform>& transform, std::string& name);
    void applySettings(std::uint32_t width, std::uint32_t height, std::uint32_t fps,
                       std::uint32_t bitrateKbps, std::uint32_t keyFrameIntervalMs);
    bool createSoftwareEncoder(std::string& error);
    bool bindDeviceManager(const std::shared_ptr<platform::Device>& device);
    void setTransformAttributes();
    void setCodecProperties();
    std::shared_ptr<platform::MediaType> videoType(platform::VideoFormat subtype);
    bool openSoftwareInstead(std::uint32_t bitrateKbps, std::uint32_t keyFrameIntervalMs, std::string& error);

    void forceKeyFrame();
    void pumpEvents(std::int32_t milliseconds);
    bool encodeBuffer(std::shared_ptr<platform::MediaBuffer> buffer, std::int64_t sampleTime,
                      HeaderSearch search, const char* refusal, std::vector<std::uint8_t>& accessUnit,
                      bool& keyFrame, std::string& error);
    std::shared_ptr<platform::Sample> inputSample(std::shared_ptr<platform::MediaBuffer> buffer,
                                                  std::int64_t sampleTime);
    bool submit(platform::Sample& sample, std::vector<std::uint8_t>& accessUnit, bool& keyFrame);
    void drainOutput(std::vector<std::uint8_t>& accessUnit, bool& keyFrame);
    bool takeOutput(platform::Sample& sample, std::vector<std::uint8_t>& accessUnit);
    void putSequenceHeaderInFront(std::vector<std::uint8_t>& accessUnit, HeaderSearch search) const;

    platform::Media& media_;

    std::shared_ptr<platform::Transform> transform_;
    std::shared_ptr<platform::MediaEventGenerator> eventGenerator_;
    std::shared_ptr<platform::DxgiDeviceManager> deviceManager_;
    bool async_ = false;
    bool hardware_ = false;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint32_t fps_ = 0;
    std::uint32_t bitrate_ = 0;
    std::uint32_t gopSize_ = 0;
    std::string name_;
    std::vector<std::uint8_t> sequenceHeader_;
    // Where the blob is read before it is rewritten into sequenceHeader_. Every key frame reads
    // it again, so both keep their capacity and an unchanged header costs no allocation.
    std::vector<std::uint8_t> sequenceBlob_;
};

}  // namespace agent
