#include "h264_picture_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <stdexcept>

namespace bench {

void H264PictureDecoder::Free::operator()(AVCodecContext* c) const {
    avcodec_free_context(&c);
}
void H264PictureDecoder::Free::operator()(AVFrame* f) const {
    av_frame_free(&f);
}
void H264PictureDecoder::Free::operator()(AVPacket* p) const {
    av_packet_free(&p);
}

H264PictureDecoder::H264PictureDecoder(int threads) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (codec == nullptr) throw std::runtime_error("libavcodec has no H.264 decoder");
    context_.reset(avcodec_alloc_context3(codec));
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!context_ || !frame_ || !packet_) throw std::runtime_error("out of memory for the H.264 decoder");
    context_->thread_count = threads;
    if (avcodec_open2(context_.get(), codec, nullptr) < 0)
        throw std::runtime_error("cannot open libavcodec's H.264 decoder");
}

H264PictureDecoder::~H264PictureDecoder() = default;

bool H264PictureDecoder::decode(std::span<const std::uint8_t> accessUnit, std::int64_t tag,
                                const PictureSink& sink) {
    if (av_new_packet(packet_.get(), static_cast<int>(accessUnit.size())) < 0) return false;
    std::copy(accessUnit.begin(), accessUnit.end(), packet_->data);
    packet_->pts = tag;
    const int sent = avcodec_send_packet(context_.get(), packet_.get());
    av_packet_unref(packet_.get());
    receive(sink);
    return sent >= 0;
}

void H264PictureDecoder::drain(const PictureSink& sink) {
    avcodec_send_packet(context_.get(), nullptr);
    receive(sink);
}

void H264PictureDecoder::receive(const PictureSink& sink) {
    while (avcodec_receive_frame(context_.get(), frame_.get()) >= 0) {
        const AVFrame& f = *frame_;
        if (f.linesize[0] > 0 && f.width > 0 && f.height > 0)
            sink(f.pts, LumaView{f.data[0], static_cast<std::uint32_t>(f.linesize[0]),
                                 static_cast<std::uint32_t>(f.width), static_cast<std::uint32_t>(f.height)});
        av_frame_unref(frame_.get());
    }
}

}  // namespace bench
