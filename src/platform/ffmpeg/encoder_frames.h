// The pictures an encoder session sends. An encoder that takes NV12 from memory is given the
// caller's bytes themselves: the frame's buffer holds the caller's owner of them until the
// encoder lets go, so memory a pool hands out again is never written while the encoder can
// still read it. Otherwise the bytes are copied into a frame that is allocated once, then
// converted to the encoder's own software format or uploaded into a frame of its device.
// Owned by one EncoderSession.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/ffmpeg/frame_scaler.h"
#include "platform/ffmpeg/libav_handles.h"

namespace agent::platform::ffmpeg {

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

}  // namespace agent::platform::ffmpeg
