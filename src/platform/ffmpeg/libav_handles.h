// Owning handles for the libav objects the backend keeps, so that every path releases them,
// and the picture scaler that both transforms keep over one of them.
#pragma once

#include <cstdint>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace agent::platform::ffmpeg {

struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct BufferDeleter {
    void operator()(AVBufferRef* buffer) const { av_buffer_unref(&buffer); }
};
struct BufferPoolDeleter {
    void operator()(AVBufferPool* pool) const { av_buffer_pool_uninit(&pool); }
};
struct ScaleContextDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using BufferPtr = std::unique_ptr<AVBufferRef, BufferDeleter>;
using BufferPoolPtr = std::unique_ptr<AVBufferPool, BufferPoolDeleter>;
using ScaleContextPtr = std::unique_ptr<SwsContext, ScaleContextDeleter>;

// One side of a conversion: planes, their row pitches, the size and the format.
struct PictureView {
    const std::uint8_t* const* data = nullptr;
    const int* linesize = nullptr;
    int width = 0;
    int height = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
};

// Converts and scales pictures with libswscale, keeping one context for as long as the sizes
// and formats stay the same, so the steady path allocates nothing.
class FrameScaler {
  public:
    // Bilinear when the sizes differ. False when libswscale cannot convert between the formats.
    bool scale(const PictureView& source, std::uint8_t* const destination[4],
               const int destinationLinesize[4], int width, int height, AVPixelFormat format) {
        // The cached call frees the previous context itself when it has to make a new one.
        context_.reset(sws_getCachedContext(context_.release(), source.width, source.height, source.format,
                                            width, height, format, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!context_) return false;
        return sws_scale(context_.get(), source.data, source.linesize, 0, source.height, destination,
                         destinationLinesize) > 0;
    }

  private:
    ScaleContextPtr context_;
};

}  // namespace agent::platform::ffmpeg
