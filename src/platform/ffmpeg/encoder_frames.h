// The pictures an encoder session sends: the caller's NV12 bytes copied into a frame that is
// allocated once, then converted to the encoder's own software format or uploaded into a frame
// of its device when the encoder takes no NV12 from memory. Owned by one EncoderSession.
#pragma once

#include <cstdint>

#include "platform/ffmpeg/frame_scaler.h"
#include "platform/ffmpeg/libav_handles.h"

namespace agent::platform::ffmpeg {

class EncoderFrames {
  public:
    // Picks the picture format for `codec` and writes it (and, for device frames, the frames
    // context) into `context`, whose size is set. 0 or an AVERROR code.
    int configure(const AVCodec& codec, AVCodecContext& context);

    // Copies an NV12 picture of the configured size, rows `pitch` bytes apart (chroma plane
    // right after the luma plane), and returns the frame to send; null with `result` set to
    // an AVERROR code on failure.
    AVFrame* stage(const std::uint8_t* nv12, std::uint32_t pitch, int& result);

  private:
    int configureDeviceFrames(const AVCodecHWConfig& config, AVCodecContext& context);
    static FramePtr allocateFrame(AVPixelFormat format, int width, int height, int& result);
    int copyNv12(const std::uint8_t* nv12, std::uint32_t pitch);

    int width_ = 0;
    int height_ = 0;
    FramePtr nv12_;
    FramePtr converted_;  // the encoder's software format, when it is not NV12
    FramePtr device_;     // a frame of the encoder's device, when it takes only those
    BufferPtr deviceContext_;
    BufferPtr framesContext_;
    FrameScaler scaler_;
};

}  // namespace agent::platform::ffmpeg
