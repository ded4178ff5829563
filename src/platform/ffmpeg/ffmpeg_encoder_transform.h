// An H.264 encoder transform over one libavcodec encoder (libx264 for the software class, a
// hardware encoder when activated from enumeration), answering as the platform's encoder
// transforms do:
// - the output type (H.264, size, frame rate) goes first, then the NV12 input type of the same
//   size; the encoder opens when both are set, so the output type then carries the SPS and PPS
//   as its sequence header, and settings made after that apply from the next type change (the
//   mean bit rate also to the running encoder);
// - low latency (the transform attribute or the codec property) selects each encoder's fastest
//   zero-delay settings;
// - one input at a time: while an access unit waits, input is answered kMfNotAccepting; output
//   goes into the caller's samples, key frames marked as clean points and carrying SPS and PPS,
//   with the sample time and duration of their input.
// Synchronous: it has no event queue. One thread uses it, the one that created it.
//
// The opened libavcodec encoder is an EncoderSession (platform/ffmpeg/ffmpeg_encoder_session.h);
// the transform adds what the contract asks beyond it: the types, the codec properties, and
// the time and duration of each output.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "platform/ffmpeg/ffmpeg_encoder_session.h"
#include "platform/ffmpeg/ffmpeg_media.h"
#include "platform/ffmpeg/libav_handles.h"
#include "platform/media.h"

namespace agent::platform::ffmpeg {

class FfmpegEncoderTransform final : public Transform,
                                     public CodecApi,
                                     public std::enable_shared_from_this<FfmpegEncoderTransform> {
  public:
    explicit FfmpegEncoderTransform(const AVCodec& codec);

    HResult getAttributes(std::shared_ptr<AttributeStore>& attributes) override;
    std::shared_ptr<CodecApi> queryCodecApi() override;
    std::shared_ptr<MediaEventGenerator> queryMediaEventGenerator() override { return nullptr; }

    HResult setInputType(std::uint32_t stream, const MediaType& type, std::uint32_t flags) override;
    HResult setOutputType(std::uint32_t stream, const MediaType& type, std::uint32_t flags) override;
    HResult getOutputAvailableType(std::uint32_t stream, std::uint32_t index,
                                   std::shared_ptr<MediaType>& type) override;
    HResult getOutputCurrentType(std::uint32_t stream, std::shared_ptr<MediaType>& type) override;
    HResult getOutputStreamInfo(std::uint32_t stream, OutputStreamInfo& info) override;

    HResult processMessage(TransformMessage message, DxgiDeviceManager* manager) override;
    HResult processInput(std::uint32_t stream, Sample& sample, std::uint32_t flags) override;
    HResult processOutput(std::uint32_t flags, std::span<OutputDataBuffer> buffers,
                          std::uint32_t& status) override;

    // ICodecAPI: low latency and a forced key frame take a bool, bit rate, GOP size and the
    // worker threads (libx264's slice threads, from the next opening on) a u32; a value of
    // another kind is kInvalidArg.
    HResult setValue(CodecProperty property, const PropertyValue& value) override;

  private:
    struct InputFormat {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t pitch = 0;
        Rate frameRate;
    };

    HResult openSession();
    EncoderSettings settings();
    bool lowLatency();
    HResult flush();
    // Takes the next access unit from the encoder into the waiting slot.
    int pull();
    HResult writeOutput(Sample& sample);
    std::int64_t frameDuration() const;

    // The encoder counts frames; each input's own time and duration wait here for its output.
    struct Timing {
        std::int64_t frame = -1;
        std::int64_t time = 0;
        std::int64_t duration = 0;
    };
    void remember(const Timing& timing);
    const Timing* timingOf(std::int64_t frame) const;

    const AVCodec& codec_;
    AttributeStore attributes_;
    std::optional<MediaType> outputType_;
    // The current output type last handed out. It goes out again while it still equals a fresh
    // copy and nobody else holds it, so no caller ever shares it with another.
    class CurrentOutputType;
    std::shared_ptr<CurrentOutputType> currentType_;
    std::optional<InputFormat> input_;
    std::optional<bool> lowLatencyProperty_;
    std::optional<std::uint32_t> bitrateProperty_;
    std::optional<std::uint32_t> gopProperty_;
    std::optional<std::uint32_t> workerThreadsProperty_;  // libx264's slice threads, at the next open
    bool forceKeyFrame_ = false;

    std::unique_ptr<EncoderSession> session_;
    bool waiting_ = false;   // an access unit is in the session's packet
    bool draining_ = false;  // the stream was ended; input waits until the encoder is empty
    std::int64_t nextTime_ = 0;
    std::int64_t frames_ = 0;
    // The encoders hold far fewer frames than this.
    std::array<Timing, 64> timings_{};
    std::size_t nextTiming_ = 0;
};

}  // namespace agent::platform::ffmpeg
