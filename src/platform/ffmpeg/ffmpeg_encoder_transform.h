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
// Beneath it, the opened libavcodec encoder (EncoderSession) with the pictures it sends
// (EncoderFrames), the rewrite of the encoder's extradata into the sequence header, and the
// probe that finds the hardware encoders that open here.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/ffmpeg/ffmpeg_media.h"
#include "platform/ffmpeg/libav_handles.h"
#include "platform/media.h"

namespace agent::platform::ffmpeg {

// --- the encoder session ---

// The pictures an encoder session sends. An encoder that takes NV12 from memory is given the
// caller's bytes themselves: the frame's buffer holds the caller's owner of them until the
// encoder lets go, so memory a pool hands out again is never written while the encoder can
// still read it. Otherwise the bytes are copied into a frame that is allocated once, then
// converted to the encoder's own software format or uploaded into a frame of its device.
// Owned by one EncoderSession.
class EncoderFrames {
  public:
    // Picks the picture format for `codec` and writes it (and, for device frames, the frames
    // context) into `context`, whose size is set. 0 or an AVERROR code.
    int configure(const AVCodec& codec, AVCodecContext& context);

    // An NV12 picture of the configured size, rows `pitch` bytes apart (chroma plane right
    // after the luma plane), as the frame to send; null with `result` set to an AVERROR code on
    // failure. `owner` keeps the bytes alive; without one they are copied.
    AVFrame* stage(const std::uint8_t* nv12, std::uint32_t pitch, std::shared_ptr<const void> owner,
                   int& result);

    // After a send: the frame lets go of a lent picture, so that only the encoder holds it, for
    // as long as it needs it.
    void sent();

  private:
    // The owners of the caller's pictures that frames still refer to; a few, as the encoder
    // lets go of each picture before the next arrives.
    using Owner = std::shared_ptr<const void>;
    static constexpr std::size_t kLentPictures = 4;

    AVFrame* lend(const std::uint8_t* nv12, std::uint32_t pitch, Owner& owner, int& result);
    static void giveBack(void* slot, std::uint8_t* data);

    int configureDeviceFrames(const AVCodecHWConfig& config, AVCodecContext& context);
    static FramePtr allocateFrame(AVPixelFormat format, int width, int height, int& result);
    int copyNv12(const std::uint8_t* nv12, std::uint32_t pitch);

    int width_ = 0;
    int height_ = 0;
    std::array<Owner, kLentPictures> lent_;
    FramePtr borrowed_;  // over the caller's bytes
    FramePtr nv12_;
    FramePtr converted_;  // the encoder's software format, when it is not NV12
    FramePtr device_;     // a frame of the encoder's device, when it takes only those
    BufferPtr deviceContext_;
    BufferPtr framesContext_;
    FrameScaler scaler_;
};

struct EncoderSettings {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    AVRational frameRate{30, 1};
    std::uint32_t bitrate = 0;  // mean bits per second; 0 leaves the encoder's default
    std::uint32_t gopSize = 0;  // frames from key frame to key frame; 0 means two seconds
    bool lowLatency = false;
};

// One opened libavcodec H.264 encoder and what it reuses from frame to frame: the input
// frame, the packet, and a pool of packet buffers of the largest access unit, so the steady
// path allocates nothing of its own. Owned by one encoder transform (or a hardware probe) and
// used on its thread only.
class EncoderSession {
  public:
    // 0 or an AVERROR code; the session is usable only after a 0.
    int open(const AVCodec& codec, const EncoderSettings& settings);
    // Opens again with the same codec and settings, after a drain has ended the stream.
    int reopen();

    // Sends one NV12 picture (rows `pitch` bytes apart). With an `owner` of the bytes, the
    // encoder may read them until it lets go of the owner, which it keeps meanwhile; without
    // one they are copied before this returns. `frame` counts pictures from 0, in steps of one
    // frame at the frame rate.
    int send(const std::uint8_t* nv12, std::uint32_t pitch, std::int64_t frame, bool keyFrame,
             std::shared_ptr<const void> owner = nullptr);
    // Ends the stream: the encoder gives out what it holds, then AVERROR_EOF.
    int sendEnd();
    // 0 with an access unit in packet(), AVERROR(EAGAIN) when it needs input, AVERROR_EOF after
    // a drain, or another error.
    int receive();
    const AVPacket& packet() const { return *packet_; }
    void releasePacket() { av_packet_unref(packet_.get()); }

    // A running encoder follows a new mean bit rate from its next frame on.
    void setBitrate(std::uint32_t bitrate);

    // SPS and PPS in Annex B form; empty when the encoder gave none.
    const std::vector<std::uint8_t>& sequenceHeader() const { return sequenceHeader_; }
    std::uint32_t maxAccessUnitBytes() const;

  private:
    static int getEncodeBuffer(AVCodecContext* context, AVPacket* packet, int flags);
    void applySettings(AVCodecContext& context) const;
    void applyRateControl(AVCodecContext& context) const;

    const AVCodec* codec_ = nullptr;
    EncoderSettings settings_;
    std::vector<std::uint8_t> sequenceHeader_;
    BufferPoolPtr packetPool_;
    EncoderFrames frames_;
    PacketPtr packet_;
    CodecContextPtr context_;  // last, so that it goes first: it may still refer to the others
};

// --- the transform ---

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

    // ICodecAPI: low latency and a forced key frame take a bool, bit rate and GOP size a u32;
    // a value of another kind is kInvalidArg.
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

// --- the sequence header ---

// The encoder's extradata as the sequence header of an H.264 output type: SPS and PPS as an
// Annex B byte stream, which is what the platform's encoders put in that blob. Annex B
// extradata comes back unchanged. An AVC decoder configuration record (an encoder that
// ignores the request for Annex B) becomes its SPS and PPS entries, each behind 00 00 00 01, as
// platform/avc_configuration_record.h reads it. Anything else, and a malformed record, gives an
// empty header.
std::vector<std::uint8_t> annexBExtradata(std::span<const std::uint8_t> extradata);

// The type of the first NAL unit of an Annex B access unit, or -1 when it does not start with a
// start code.
int firstNalType(std::span<const std::uint8_t> accessUnit);

// --- hardware encoders ---

// The H.264 hardware encoders of this libavcodec that open on this machine now, in libavcodec's
// order. Each candidate is opened once with a small low-latency NV12 picture and closed again;
// one that fails (no device, no driver, no library) is left out.
std::vector<const AVCodec*> openableHardwareEncoders();

}  // namespace agent::platform::ffmpeg
