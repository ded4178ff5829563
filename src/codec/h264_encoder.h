// H264Encoder wraps one H.264 encoder transform that turns NV12 frames into an Annex B byte
// stream: the software encoder created by class, or the first hardware encoder that activates.
// A hardware encoder given a device is bound to a DXGI device manager and then also takes NV12
// textures of that device without a CPU copy. Any hardware setup failure falls back silently to
// the software encoder; only `name()` and `hardware()` show it.
//
// Key frames. The encoder asks the transform for the key-frame distance and for each forced key
// frame, and remembers what the transform refused. Where it refused the distance, the encoder
// counts the frames itself and forces a key frame when one is due. Where it refused the forced
// key frame too, a key frame is made by starting a new stream: the transform is drained, and a
// new one opened with the same settings, whose first output is an IDR picture with its sequence
// header. Nothing is lost and the order holds: what the drain gave out is handed out first, one
// output per call (two while the new stream gives output too, until it has caught up), so the
// parent sees the same steady flow of pictures as before. A forced request made while the first
// key frame of the current stream is still inside the transform is met by that one.
//
// Thread rule: one thread at a time makes the calls, each of them in COM's multithreaded
// apartment, with Media Foundation started by the process; the owner orders the calls of
// different threads (streaming mode's stages hand the encoder over with their pictures). A device bound to a
// hardware encoder is used by the encoder's own threads too, so binding switches on its multithread
// protection; the owner's other users of that device need no lock of their own.
#pragma once

#include <cstdint>
#include <deque>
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

// Everything an encoder is opened with.
struct EncoderSettings {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t fps = 0;
    std::uint32_t bitrateKbps = 0;
    std::uint32_t keyFrameIntervalMs = 0;
    // The worker threads the encoder is asked for (CODECAPI_AVEncNumWorkerThreads), where it
    // accepts it; 0 leaves it its own choice.
    std::uint32_t workerThreads = 0;

    bool operator==(const EncoderSettings&) const = default;
};

// The settings an encoder applies when asked for `requested`: each side made even (1281 x 721
// encodes as 1280 x 720) and the rate brought into 5..120; the bitrate and the key-frame
// interval as asked.
EncoderSettings appliedSettings(const EncoderSettings& requested);

// What opening for textures came to.
enum class TextureEncoderOpening {
    Hardware,         // a hardware encoder, bound to the device when one was given
    SoftwareInstead,  // only the software encoder opened, which takes no textures
    Nothing,          // no encoder opened; the error text says why
};

class H264Encoder {
  public:
    explicit H264Encoder(platform::Media& media);
    // Releases the device manager, the event generator and the transform without any message.
    ~H264Encoder() = default;
    H264Encoder(const H264Encoder&) = delete;
    H264Encoder& operator=(const H264Encoder&) = delete;

    // Closes, then opens an encoder with appliedSettings(settings). A hardware encoder, when
    // `choice` allows one, is bound to `device` if one is given. On failure `error` holds the
    // reason; on success it is not touched.
    bool open(const EncoderSettings& settings, EncoderChoice choice,
              const std::shared_ptr<platform::Device>& device, std::string& error);
    // open with a hardware encoder preferred and bound to `device`; only a hardware encoder takes
    // the device's textures. A software encoder that took its place (SoftwareInstead) stays open,
    // and `error` is then untouched.
    TextureEncoderOpening openForTextures(const EncoderSettings& settings,
                                          const std::shared_ptr<platform::Device>& device,
                                          std::string& error);
    // Ends streaming and releases the transform; output still inside it, and output of a previous
    // stream not yet handed out, is dropped. Never fails.
    void close();
    // Hands out everything the encoder still holds: output of a previous stream not yet handed
    // out, then all that the transform gives when told to drain (MFT_MESSAGE_COMMAND_DRAIN), as
    // one access unit in order, key frames carrying the sequence header. The transform takes
    // input afterwards as its platform defines. False only on a closed encoder ("encoder closed").
    bool drain(std::vector<std::uint8_t>& accessUnit, bool& keyFrame, std::string& error);
    // Reloads the sequence header from the transform's current output type; keeps the previous
    // one when the type offers none.
    void refreshSequenceHeader();

    // One frame per call. `accessUnit` receives everything the transform gave back during the
    // call (possibly nothing yet) and keeps its capacity from call to call; `keyFrame` tells
    // whether a key frame came out, which then carries the sequence header. A call that must
    // start a new stream for a key frame fails when the new stream cannot be opened; the
    // encoder is then closed and `error` says why.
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
    // What the encoder was last opened with, as applied (appliedSettings).
    const EncoderSettings& settings() const { return settings_; }
    // Derived from the settings: bits per second, saturated at the 32-bit maximum, and the
    // key-frame distance in frames, at least 1.
    std::uint32_t bitrate() const;
    std::uint32_t gopSize() const;
    const std::string& name() const { return name_; }
    const std::vector<std::uint8_t>& sequenceHeader() const { return sequenceHeader_; }

    // How many streams the encoder started for key frames since it was opened.
    std::uint32_t streamRestarts() const { return streamRestarts_; }

  private:
    // When a key frame is searched for the sequence header before the header is put in front.
    enum class HeaderSearch {
        Always,
        WhenAStartCodeLeads,  // a unit that does not begin with a start code is not searched
    };

    // Fills the empty `transform` slot with the first hardware encoder that activates, and
    // `name` with its name. Enumerates once per call.
    bool openHardware(std::shared_ptr<platform::Transform>& transform, std::string& name);
    // What the transform refused of the key-frame settings: the GOP size is asked of each new
    // transform, a refused forced key frame is not asked again until the next open.
    struct Refusals {
        bool gopSize = false;         // CODECAPI_AVEncMPVGOPSize
        bool forcedKeyFrame = false;  // CODECAPI_AVEncVideoForceKeyFrame
    };
    // What the last open was asked for besides the settings, for a new stream like it.
    struct OpenArguments {
        EncoderChoice choice = EncoderChoice::SoftwareOnly;
        std::shared_ptr<platform::Device> device;
    };
    // One output sample of a drained stream, complete with its sequence header.
    struct HeldUnit {
        std::vector<std::uint8_t> bytes;
        bool keyFrame = false;
    };

    bool openTransform(const EncoderSettings& settings, EncoderChoice choice,
                       const std::shared_ptr<platform::Device>& device, std::string& error);
    void closeTransform();
    bool createSoftwareEncoder(std::string& error);
    bool bindDeviceManager(const std::shared_ptr<platform::Device>& device);
    void setTransformAttributes();
    void setCodecProperties();
    std::shared_ptr<platform::MediaType> videoType(platform::VideoFormat subtype);
    bool openSoftwareInstead(std::string& error);

    bool startKeyFrameIfDue(KeyFrameRequest request, std::string& error);
    bool askForKeyFrame();
    bool restartStream(std::string& error);
    void drainTransform();
    void completeUnit(std::vector<std::uint8_t>& accessUnit, bool keyFrame);
    void handOutHeld(std::vector<std::uint8_t>& accessUnit, bool& keyFrame);
    void appendHeldFront(std::vector<std::uint8_t>& accessUnit, bool& keyFrame);
    void pumpEvents(std::int32_t milliseconds);
    bool encodeBuffer(std::shared_ptr<platform::MediaBuffer> buffer, std::int64_t sampleTime,
                      const char* refusal, std::vector<std::uint8_t>& accessUnit, bool& keyFrame,
                      std::string& error);
    std::shared_ptr<platform::Sample> inputSample(std::shared_ptr<platform::MediaBuffer> buffer,
                                                  std::int64_t sampleTime);
    bool submit(platform::Sample& sample, std::vector<std::uint8_t>& accessUnit, bool& keyFrame);
    void drainOutput(std::vector<std::uint8_t>& accessUnit, bool& keyFrame);
    // One processOutput try into `accessUnit`; kOk when a sample was taken, else the transform's
    // answer. `key` is set when the sample is a key frame.
    platform::HResult takeOneOutput(const platform::OutputStreamInfo& info,
                                    std::vector<std::uint8_t>& accessUnit, bool& key);
    bool takeOutput(platform::Sample& sample, std::vector<std::uint8_t>& accessUnit);
    void putSequenceHeaderInFront(std::vector<std::uint8_t>& accessUnit) const;

    platform::Media& media_;

    std::shared_ptr<platform::Transform> transform_;
    std::shared_ptr<platform::MediaEventGenerator> eventGenerator_;
    std::shared_ptr<platform::DxgiDeviceManager> deviceManager_;
    bool async_ = false;
    bool hardware_ = false;
    EncoderSettings settings_;  // as applied; every stream of this open is opened with them
    std::string name_;
    std::vector<std::uint8_t> sequenceHeader_;
    // Where the blob is read before it is rewritten into sequenceHeader_. Every key frame reads
    // it again, so both keep their capacity and an unchanged header costs no allocation.
    std::vector<std::uint8_t> sequenceBlob_;

    // How key frames are made sure of (see the class comment).
    OpenArguments opened_;
    Refusals refusals_;
    HeaderSearch search_ = HeaderSearch::WhenAStartCodeLeads;  // as the last frame came in
    std::uint32_t inputsSinceKeyFrame_ = 0;  // inputs taken since the last one that starts a key frame
    bool keyFramePending_ = false;           // the stream's first key frame has not come out yet
    std::uint32_t streamRestarts_ = 0;
    std::deque<HeldUnit> held_;  // output of drained streams not yet handed out, oldest first
};

}  // namespace agent
