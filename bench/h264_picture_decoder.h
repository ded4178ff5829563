// libavcodec's own H.264 decoder over a stream of Annex B access units, one call per unit,
// handing out the luma plane of each picture with the tag of the unit it came from. The
// measuring parent uses it only after a run, so its threads never compete with the measured
// program. Not thread-safe: one owner.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "frame_stamp.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace bench {

class H264PictureDecoder {
  public:
    // The luma plane is valid only during the call.
    using PictureSink = std::function<void(std::int64_t tag, const LumaView& luma)>;

    // `threads` 0: as many as libavcodec picks. Throws std::runtime_error when the decoder
    // cannot be opened.
    explicit H264PictureDecoder(int threads = 1);
    ~H264PictureDecoder();
    H264PictureDecoder(const H264PictureDecoder&) = delete;
    H264PictureDecoder& operator=(const H264PictureDecoder&) = delete;

    // Decodes one access unit; the pictures that come out (of this or earlier units) go to
    // `sink`. A unit that does not decode is skipped: false.
    bool decode(std::span<const std::uint8_t> accessUnit, std::int64_t tag, const PictureSink& sink);
    // The pictures still held inside the decoder; no decode() after this.
    void drain(const PictureSink& sink);

  private:
    void receive(const PictureSink& sink);

    struct Free {
        void operator()(AVCodecContext* c) const;
        void operator()(AVFrame* f) const;
        void operator()(AVPacket* p) const;
    };
    std::unique_ptr<AVCodecContext, Free> context_;
    std::unique_ptr<AVFrame, Free> frame_;
    std::unique_ptr<AVPacket, Free> packet_;
};

}  // namespace bench
