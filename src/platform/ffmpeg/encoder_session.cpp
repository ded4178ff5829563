#include "platform/ffmpeg/encoder_session.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

extern "C" {
#include <libavutil/opt.h>
}

#include "platform/ffmpeg/annex_b_extradata.h"
#include "platform/ffmpeg/video_limits.h"
#include "platform/usable_cores.h"

namespace agent::platform::ffmpeg {

namespace {

// The picture rate one slice thread is given. libx264 ultrafast encodes a 1080p desktop frame
// in about 7 ms on one core (some 300 Mpx/s), so up to half of that a frame is done well inside
// half its interval and one thread suffices. Slice threads cut the wait (7 to 6 ms for 1080p on
// two cores, to 4 ms on four) but cost about a fifth more CPU per frame (7.5 against 9.1 ms
// measured at 1080p60 on two cores): they pay only where one thread would take most of the
// interval. Frame threads are never used: each one delays the access unit by a frame, and the
// caller expects the access unit of a frame when it hands in the next.
constexpr double kPixelsPerSecondPerThread = 150e6;
constexpr int kMaxSliceThreads = 4;  // more slices gain little and cost compression

int sliceThreads(const EncoderSettings& settings) {
    const double pixelRate = double(settings.width) * settings.height * av_q2d(settings.frameRate);
    const int wanted = static_cast<int>(std::ceil(pixelRate / kPixelsPerSecondPerThread));
    return std::clamp(wanted, 1, std::min(kMaxSliceThreads, platform::usableCores()));
}

struct Dictionary {
    AVDictionary* entries = nullptr;
    ~Dictionary() { av_dict_free(&entries); }
    void set(const char* key, const char* value) { av_dict_set(&entries, key, value, 0); }
};

// Each encoder names its low-latency settings differently. Forced key frames become IDR
// frames everywhere, so a decoder can start at any of them.
void addEncoderOptions(std::string_view name, bool lowLatency, Dictionary& options) {
    if (name == "libx264") {
        options.set("forced-idr", "1");
        if (!lowLatency) return;
        options.set("preset", "ultrafast");
        options.set("tune", "zerolatency");
    } else if (name == "h264_nvenc") {
        options.set("forced-idr", "1");
        if (!lowLatency) return;
        options.set("preset", "p1");
        options.set("tune", "ull");
        options.set("zerolatency", "1");
        options.set("delay", "0");
    } else if (name == "h264_qsv") {
        options.set("forced_idr", "1");
        if (lowLatency) options.set("async_depth", "1");
    } else if (name == "h264_vaapi") {
        if (lowLatency) options.set("async_depth", "1");
    }
}

}  // namespace

int EncoderSession::open(const AVCodec& codec, const EncoderSettings& settings) {
    codec_ = &codec;
    settings_ = settings;
    return reopen();
}

int EncoderSession::reopen() {
    context_.reset();
    sequenceHeader_.clear();
    context_.reset(avcodec_alloc_context3(codec_));
    packet_.reset(av_packet_alloc());
    if (!context_ || !packet_) return AVERROR(ENOMEM);
    applySettings(*context_);
    frames_ = EncoderFrames();
    int result = frames_.configure(*codec_, *context_);
    if (result < 0) return result;

    const int poolSize = static_cast<int>(maxAccessUnitBytes()) + AV_INPUT_BUFFER_PADDING_SIZE;
    packetPool_.reset(av_buffer_pool_init(poolSize, av_buffer_alloc));
    if (!packetPool_) return AVERROR(ENOMEM);
    if ((codec_->capabilities & AV_CODEC_CAP_DR1) != 0) {
        context_->opaque = this;
        context_->get_encode_buffer = &EncoderSession::getEncodeBuffer;
    }

    Dictionary options;
    addEncoderOptions(codec_->name, settings_.lowLatency, options);
    result = avcodec_open2(context_.get(), codec_, &options.entries);
    if (result < 0) return result;
    sequenceHeader_ =
        annexBExtradata({context_->extradata, static_cast<std::size_t>(context_->extradata_size)});
    return 0;
}

void EncoderSession::applySettings(AVCodecContext& context) const {
    context.width = static_cast<int>(settings_.width);
    context.height = static_cast<int>(settings_.height);
    context.time_base = av_inv_q(settings_.frameRate);
    context.framerate = settings_.frameRate;
    const double fps = av_q2d(settings_.frameRate);
    context.gop_size = settings_.gopSize != 0
                           ? static_cast<int>(std::min<std::uint32_t>(settings_.gopSize, 1u << 30))
                           : std::max(1, static_cast<int>(fps * 2));
    // B-frames reorder, which delays every access unit; the platform's encoders use none by
    // default either.
    context.max_b_frames = 0;
    // The sequence header is read from the output type as soon as the types are set, before
    // any frame: the encoder must give it as extradata.
    context.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (settings_.lowLatency) context.flags |= AV_CODEC_FLAG_LOW_DELAY;
    context.thread_type = FF_THREAD_SLICE;
    context.thread_count = sliceThreads(settings_);
    applyRateControl(context);
}

// The platform's encoder keeps a constant bit rate by default; the same here: the mean rate is
// also the peak, over a buffer of one second.
void EncoderSession::applyRateControl(AVCodecContext& context) const {
    if (settings_.bitrate == 0) return;
    context.bit_rate = settings_.bitrate;
    context.rc_max_rate = settings_.bitrate;
    context.rc_buffer_size = static_cast<int>(std::min<std::uint32_t>(settings_.bitrate, INT32_MAX));
}

void EncoderSession::setBitrate(std::uint32_t bitrate) {
    settings_.bitrate = bitrate;
    if (context_) applyRateControl(*context_);
}

std::uint32_t EncoderSession::maxAccessUnitBytes() const {
    return ffmpeg::maxAccessUnitBytes(settings_.width, settings_.height);
}

int EncoderSession::send(const std::uint8_t* nv12, std::uint32_t pitch, std::int64_t frame, bool keyFrame,
                         std::shared_ptr<const void> owner) {
    int result = 0;
    AVFrame* picture = frames_.stage(nv12, pitch, std::move(owner), result);
    if (picture == nullptr) return result;
    picture->pts = frame;
    picture->pict_type = keyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    result = avcodec_send_frame(context_.get(), picture);
    frames_.sent();
    return result;
}

int EncoderSession::sendEnd() {
    return avcodec_send_frame(context_.get(), nullptr);
}

int EncoderSession::receive() {
    return avcodec_receive_packet(context_.get(), packet_.get());
}

// Packet buffers come from the pool: every access unit fits its block, and a block goes back to
// the pool when the packet is released.
int EncoderSession::getEncodeBuffer(AVCodecContext* context, AVPacket* packet, int flags) {
    auto* self = static_cast<EncoderSession*>(context->opaque);
    if (packet->size < 0 || std::uint64_t(packet->size) > self->maxAccessUnitBytes())
        return avcodec_default_get_encode_buffer(context, packet, flags);
    packet->buf = av_buffer_pool_get(self->packetPool_.get());
    if (packet->buf == nullptr) return AVERROR(ENOMEM);
    packet->data = packet->buf->data;
    std::memset(packet->data + packet->size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    return 0;
}

}  // namespace agent::platform::ffmpeg
