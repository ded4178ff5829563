#include "platform/ffmpeg/ffmpeg_encoder_session.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string_view>

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "platform/avc_configuration_record.h"
#include "platform/usable_cores.h"

namespace agent::platform::ffmpeg {

// --- the sequence header ---

namespace {

// Offset just past a leading 00 00 01 or 00 00 00 01, or 0 when there is none.
std::size_t startCodeLength(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= 3 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1) return 3;
    if (bytes.size() >= 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 1) return 4;
    return 0;
}

}  // namespace

std::vector<std::uint8_t> annexBExtradata(std::span<const std::uint8_t> extradata) {
    if (startCodeLength(extradata) != 0) return {extradata.begin(), extradata.end()};
    std::vector<std::uint8_t> out;
    if (!appendAvcRecordAsAnnexB(extradata, out)) return {};
    return out;
}

int firstNalType(std::span<const std::uint8_t> accessUnit) {
    const std::size_t header = startCodeLength(accessUnit);
    if (header == 0 || header >= accessUnit.size()) return -1;
    return accessUnit[header] & 0x1F;
}

// --- the pictures a session sends ---

namespace {

// An encoder that lists no formats negotiates with its device and is offered NV12.
bool takesFormat(const AVCodec& codec, AVPixelFormat format) {
    if (codec.pix_fmts == nullptr) return true;
    for (const AVPixelFormat* at = codec.pix_fmts; *at != AV_PIX_FMT_NONE; ++at)
        if (*at == format) return true;
    return false;
}

AVPixelFormat firstSoftwareFormat(const AVCodec& codec) {
    for (const AVPixelFormat* at = codec.pix_fmts; at && *at != AV_PIX_FMT_NONE; ++at) {
        const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(*at);
        if (descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_HWACCEL) == 0) return *at;
    }
    return AV_PIX_FMT_NONE;
}

const AVCodecHWConfig* deviceFramesConfig(const AVCodec& codec) {
    for (int index = 0;; ++index) {
        const AVCodecHWConfig* config = avcodec_get_hw_config(&codec, index);
        if (config == nullptr) return nullptr;
        if ((config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_FRAMES_CTX) != 0 &&
            config->device_type != AV_HWDEVICE_TYPE_NONE)
            return config;
    }
}

}  // namespace

int EncoderFrames::configure(const AVCodec& codec, AVCodecContext& context) {
    width_ = context.width;
    height_ = context.height;
    int result = 0;
    nv12_ = allocateFrame(AV_PIX_FMT_NV12, width_, height_, result);
    if (!nv12_) return result;
    if (takesFormat(codec, AV_PIX_FMT_NV12)) {
        context.pix_fmt = AV_PIX_FMT_NV12;
        return 0;
    }
    const AVPixelFormat software = firstSoftwareFormat(codec);
    if (software != AV_PIX_FMT_NONE) {
        context.pix_fmt = software;
        converted_ = allocateFrame(software, width_, height_, result);
        return result;
    }
    const AVCodecHWConfig* config = deviceFramesConfig(codec);
    return config ? configureDeviceFrames(*config, context) : AVERROR(EINVAL);
}

int EncoderFrames::configureDeviceFrames(const AVCodecHWConfig& config, AVCodecContext& context) {
    AVBufferRef* device = nullptr;
    int result = av_hwdevice_ctx_create(&device, config.device_type, nullptr, nullptr, 0);
    deviceContext_.reset(device);
    if (result < 0) return result;
    framesContext_.reset(av_hwframe_ctx_alloc(deviceContext_.get()));
    if (!framesContext_) return AVERROR(ENOMEM);
    auto* frames = reinterpret_cast<AVHWFramesContext*>(framesContext_->data);
    frames->format = config.pix_fmt;
    frames->sw_format = AV_PIX_FMT_NV12;
    frames->width = width_;
    frames->height = height_;
    // A few surfaces in flight are enough for an encoder that gives one access unit a frame.
    frames->initial_pool_size = 8;
    result = av_hwframe_ctx_init(framesContext_.get());
    if (result < 0) return result;
    context.pix_fmt = config.pix_fmt;
    context.hw_frames_ctx = av_buffer_ref(framesContext_.get());
    device_.reset(av_frame_alloc());
    return context.hw_frames_ctx && device_ ? 0 : AVERROR(ENOMEM);
}

FramePtr EncoderFrames::allocateFrame(AVPixelFormat format, int width, int height, int& result) {
    FramePtr frame(av_frame_alloc());
    if (!frame) {
        result = AVERROR(ENOMEM);
        return nullptr;
    }
    frame->format = format;
    frame->width = width;
    frame->height = height;
    result = av_frame_get_buffer(frame.get(), 0);
    if (result < 0) frame.reset();
    return frame;
}

AVFrame* EncoderFrames::stage(const std::uint8_t* nv12, std::uint32_t pitch,
                              std::shared_ptr<const void> owner, int& result) {
    if (owner && !converted_ && !device_) {
        if (AVFrame* frame = lend(nv12, pitch, owner, result)) return frame;
        if (result < 0) return nullptr;
    }
    result = copyNv12(nv12, pitch);
    if (result < 0) return nullptr;
    if (converted_) {
        result = av_frame_make_writable(converted_.get());
        if (result < 0) return nullptr;
        const PictureView source{nv12_->data, nv12_->linesize, width_, height_, AV_PIX_FMT_NV12};
        if (!scaler_.scale(source, converted_->data, converted_->linesize, width_, height_,
                           static_cast<AVPixelFormat>(converted_->format))) {
            result = AVERROR(EINVAL);
            return nullptr;
        }
        return converted_.get();
    }
    if (device_) {
        av_frame_unref(device_.get());
        result = av_hwframe_get_buffer(framesContext_.get(), device_.get(), 0);
        if (result >= 0) result = av_hwframe_transfer_data(device_.get(), nv12_.get(), 0);
        return result < 0 ? nullptr : device_.get();
    }
    return nv12_.get();
}

// Null with `result` 0 when every slot is still lent: the bytes are then copied instead.
AVFrame* EncoderFrames::lend(const std::uint8_t* nv12, std::uint32_t pitch, Owner& owner, int& result) {
    result = 0;
    Owner* slot = nullptr;
    for (Owner& candidate : lent_)
        if (!candidate) slot = &candidate;
    if (slot == nullptr) return nullptr;
    if (!borrowed_) borrowed_.reset(av_frame_alloc());
    if (!borrowed_) {
        result = AVERROR(ENOMEM);
        return nullptr;
    }
    const std::size_t lumaBytes = std::size_t{pitch} * height_;
    AVBufferRef* buffer = av_buffer_create(const_cast<std::uint8_t*>(nv12), lumaBytes + lumaBytes / 2,
                                           &EncoderFrames::giveBack, slot, AV_BUFFER_FLAG_READONLY);
    if (buffer == nullptr) {
        result = AVERROR(ENOMEM);
        return nullptr;
    }
    *slot = std::move(owner);
    AVFrame& frame = *borrowed_;
    av_frame_unref(&frame);
    frame.format = AV_PIX_FMT_NV12;
    frame.width = width_;
    frame.height = height_;
    frame.buf[0] = buffer;
    frame.data[0] = const_cast<std::uint8_t*>(nv12);
    frame.data[1] = const_cast<std::uint8_t*>(nv12) + lumaBytes;
    frame.linesize[0] = frame.linesize[1] = static_cast<int>(pitch);
    frame.extended_data = frame.data;
    return &frame;
}

void EncoderFrames::sent() {
    if (borrowed_) av_frame_unref(borrowed_.get());
}

void EncoderFrames::giveBack(void* slot, std::uint8_t*) {
    static_cast<Owner*>(slot)->reset();
}

// The encoder may still hold the previous picture; only then does the frame get a new buffer.
int EncoderFrames::copyNv12(const std::uint8_t* nv12, std::uint32_t pitch) {
    const int result = av_frame_make_writable(nv12_.get());
    if (result < 0) return result;
    const std::size_t row = static_cast<std::size_t>(width_);
    const std::uint8_t* luma = nv12;
    const std::uint8_t* chroma = nv12 + std::size_t{pitch} * height_;
    for (int y = 0; y < height_; ++y)
        std::memcpy(nv12_->data[0] + std::size_t(y) * nv12_->linesize[0], luma + std::size_t(y) * pitch, row);
    for (int y = 0; y < height_ / 2; ++y)
        std::memcpy(nv12_->data[1] + std::size_t(y) * nv12_->linesize[1], chroma + std::size_t(y) * pitch,
                    row);
    return 0;
}

// --- the encoder session ---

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
    if (settings.sliceThreads != 0)
        return static_cast<int>(std::min<std::uint32_t>(settings.sliceThreads, kMaxSliceThreads));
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

// --- hardware encoders ---

namespace {

// The OpenMAX IL wrapper drives hardware too but does not carry the capability flag.
bool isHardwareEncoder(const AVCodec& codec) {
    if (codec.id != AV_CODEC_ID_H264 || !av_codec_is_encoder(&codec)) return false;
    return (codec.capabilities & (AV_CODEC_CAP_HARDWARE | AV_CODEC_CAP_HYBRID)) != 0 ||
           std::string_view(codec.name) == "h264_omx";
}

bool opens(const AVCodec& codec) {
    EncoderSettings probe;
    probe.width = 640;
    probe.height = 360;
    probe.bitrate = 1'000'000;
    probe.lowLatency = true;
    EncoderSession session;
    return session.open(codec, probe) >= 0;
}

}  // namespace

std::vector<const AVCodec*> openableHardwareEncoders() {
    std::vector<const AVCodec*> encoders;
    void* iterator = nullptr;
    while (const AVCodec* codec = av_codec_iterate(&iterator))
        if (isHardwareEncoder(*codec) && opens(*codec)) encoders.push_back(codec);
    return encoders;
}

}  // namespace agent::platform::ffmpeg
