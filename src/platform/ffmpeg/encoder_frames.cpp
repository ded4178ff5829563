#include "platform/ffmpeg/encoder_frames.h"

#include <cstring>

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/pixdesc.h>
}

namespace agent::platform::ffmpeg {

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

}  // namespace agent::platform::ffmpeg
