// The libav side of the H.264 encoder transform: one opened libavcodec encoder that takes NV12
// pictures and gives access units, with nothing of the transform contract in it.
// - EncoderSession opens an encoder from EncoderSettings (size, frame rate, mean bit rate, GOP,
//   low latency), opens it again when a drain or a flush has ended its stream, sends pictures,
//   takes out access units, and keeps packet buffers of the largest access unit in a pool;
// - EncoderFrames turns the caller's NV12 bytes into the picture the encoder takes: the bytes
//   themselves, a copy, a copy converted to its software format, or a frame of its device;
// - the encoder's extradata becomes the Annex B sequence header of the output type;
// - the hardware encoders that open here are found by opening each one once.
// Each object belongs to the one thread that uses it: the transform's, or the thread that asks
// for the hardware encoders. Only the FFmpeg backend, its tests and its fuzzers include this
// header.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/ffmpeg/libav_handles.h"

namespace agent::platform::ffmpeg {

// --- the encoder session ---

// The largest access unit an encoder can give for a picture: four bytes a pixel, where x264's
// own bitstream buffer starts, with 64 KiB for the sequence header, SEI and slice headers. The
// densest frame measured here, noise coded at QP 0, takes about 670 bytes a macroblock. The
// session's packet buffers are this size, and the transform gives it as its output sample size.
constexpr std::uint32_t maxAccessUnitBytes(std::uint32_t width, std::uint32_t height) {
    const std::uint64_t macroblocks = std::uint64_t{(width + 15) / 16} * ((height + 15) / 16);
    return static_cast<std::uint32_t>(macroblocks * 1024 + 64 * 1024);
}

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
    std::uint32_t sliceThreads = 0;  // 0: as many as the picture rate needs (sliceThreads)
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

  private:
    std::uint32_t maxAccessUnitBytes() const;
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
