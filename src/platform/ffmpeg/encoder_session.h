// One opened libavcodec H.264 encoder and what it reuses from frame to frame: the input
// frame, the packet, and a pool of packet buffers of the largest access unit, so the steady
// path allocates nothing of its own. Owned by one encoder transform (or a hardware probe) and
// used on its thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/ffmpeg/encoder_frames.h"
#include "platform/ffmpeg/libav_handles.h"

namespace agent::platform::ffmpeg {

struct EncoderSettings {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    AVRational frameRate{30, 1};
    std::uint32_t bitrate = 0;  // mean bits per second; 0 leaves the encoder's default
    std::uint32_t gopSize = 0;  // frames from key frame to key frame; 0 means two seconds
    bool lowLatency = false;
};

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

}  // namespace agent::platform::ffmpeg
