#include "platform/ffmpeg/ffmpeg_decoder_transform.h"

#include <algorithm>
#include <cstring>

#include "platform/usable_cores.h"

namespace agent::platform::ffmpeg {

namespace {

// Input buffers start at this size and grow to the largest access unit seen.
constexpr std::size_t kInitialPacketBytes = 64 * 1024;

std::uint32_t roundUpToEven(int value) {
    return (static_cast<std::uint32_t>(value) + 1) & ~1u;
}

}  // namespace

FfmpegDecoderTransform::FfmpegDecoderTransform(const AVCodec& codec) : codec_(codec) {}

HResult FfmpegDecoderTransform::getAttributes(std::shared_ptr<AttributeStore>& attributes) {
    attributes = std::shared_ptr<AttributeStore>(shared_from_this(), &attributes_);
    return kOk;
}

// --- types ---

HResult FfmpegDecoderTransform::setInputType(std::uint32_t stream, const MediaType& type,
                                             std::uint32_t flags) {
    if (stream != 0) return kMfInvalidStreamNumber;
    MediaType copy(type);
    const VideoTypeInfo info = readVideoType(copy);
    if (!info.isVideoOf(VideoFormat::H264) || (info.width && !isWithinBounds(*info.width, *info.height)))
        return kMfInvalidMediaType;
    if ((flags & kSetTypeTestOnly) != 0) return kOk;
    input_ = info;
    outputType_.reset();
    const HResult hr = openDecoder();
    if (failed(hr)) input_.reset();
    return hr;
}

// A fresh decoder for every input type: nothing of an earlier stream carries over.
HResult FfmpegDecoderTransform::openDecoder() {
    context_.reset(avcodec_alloc_context3(&codec_));
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    waiting_ = draining_ = false;
    announced_.reset();
    if (!context_ || !packet_ || !frame_) return kOutOfMemory;
    std::uint32_t lowLatency = 0;
    if (succeeded(attributes_.getUint32(Attribute::LowLatency, lowLatency)) && lowLatency != 0)
        context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    context_->thread_type = FF_THREAD_SLICE;
    context_->thread_count = std::clamp(platform::usableCores(), 1, 4);  // the cores this process may use
    // The stream decides the picture size; this bounds what it can make the decoder allocate.
    context_->max_pixels = static_cast<std::int64_t>(kMaxPixels);
    if (avcodec_open2(context_.get(), &codec_, nullptr) < 0) {
        context_.reset();
        return kFail;
    }
    return kOk;
}

HResult FfmpegDecoderTransform::setOutputType(std::uint32_t stream, const MediaType& type,
                                              std::uint32_t flags) {
    if (stream != 0) return kMfInvalidStreamNumber;
    if (!input_) return kMfTypeNotSet;
    MediaType copy(type);
    const VideoTypeInfo info = readVideoType(copy);
    if (!info.isVideoOf(VideoFormat::Nv12) || !info.width || !isFrameSizeSupported(*info.width, *info.height))
        return kMfInvalidMediaType;
    if ((flags & kSetTypeTestOnly) != 0) return kOk;
    outputType_ = std::move(copy);
    outputSize_ = Size{*info.width, *info.height};
    return kOk;
}

// The stream's size once a frame has shown it (made even, as NV12 needs), before that the
// input type's.
std::optional<FfmpegDecoderTransform::Size> FfmpegDecoderTransform::offeredSize() const {
    if (announced_) return Size{roundUpToEven(announced_->width), roundUpToEven(announced_->height)};
    if (input_ && input_->width && *input_->width != 0 && *input_->height != 0)
        return Size{roundUpToEven(static_cast<int>(*input_->width)),
                    roundUpToEven(static_cast<int>(*input_->height))};
    return std::nullopt;
}

HResult FfmpegDecoderTransform::getOutputAvailableType(std::uint32_t stream, std::uint32_t index,
                                                       std::shared_ptr<MediaType>& type) {
    if (stream != 0) return kMfInvalidStreamNumber;
    if (!input_) return kMfTypeNotSet;
    if (index != 0) return kMfNoMoreTypes;
    type = std::make_shared<MediaType>();
    type->setGuid(Attribute::MajorType, MajorType::Video);
    type->setGuid(Attribute::Subtype, VideoFormat::Nv12);
    type->setUint32(Attribute::InterlaceMode, kInterlaceProgressive);
    type->setUint32(Attribute::AllSamplesIndependent, 1);
    type->setUint64(Attribute::PixelAspectRatio, packPair(1, 1));
    if (input_->frameRate)
        type->setUint64(Attribute::FrameRate,
                        packPair(input_->frameRate->numerator, input_->frameRate->denominator));
    if (const auto size = offeredSize()) {
        type->setUint64(Attribute::FrameSize, packPair(size->width, size->height));
        type->setUint32(Attribute::DefaultStride, size->width);
        type->setUint32(Attribute::SampleSize,
                        static_cast<std::uint32_t>(nv12Bytes(size->width, size->height)));
    }
    return kOk;
}

HResult FfmpegDecoderTransform::getOutputCurrentType(std::uint32_t stream, std::shared_ptr<MediaType>& type) {
    if (stream != 0) return kMfInvalidStreamNumber;
    if (!outputType_) return kMfTypeNotSet;
    type = std::make_shared<MediaType>(*outputType_);
    return kOk;
}

HResult FfmpegDecoderTransform::getOutputStreamInfo(std::uint32_t stream, OutputStreamInfo& info) {
    if (stream != 0) return kMfInvalidStreamNumber;
    if (!input_) return kMfTypeNotSet;
    info.flags =
        kOutputStreamWholeSamples | kOutputStreamSingleSamplePerBuffer | kOutputStreamFixedSampleSize;
    const auto size = outputType_ ? std::optional<Size>(outputSize_) : offeredSize();
    info.size = size ? static_cast<std::uint32_t>(nv12Bytes(size->width, size->height)) : 0;
    info.alignment = 0;
    return kOk;
}

// --- messages and data ---

HResult FfmpegDecoderTransform::processMessage(TransformMessage message, DxgiDeviceManager* manager) {
    switch (message) {
        case TransformMessage::SetD3dManager:
            // Frames come out in memory only.
            return manager == nullptr ? kOk : kNotImpl;
        case TransformMessage::CommandFlush:
            if (!context_) return kOk;
            dropFrame();
            avcodec_flush_buffers(context_.get());
            draining_ = false;
            return kOk;
        case TransformMessage::CommandDrain:
            if (context_ && !draining_) draining_ = avcodec_send_packet(context_.get(), nullptr) >= 0;
            return kOk;
        default:
            return kOk;
    }
}

HResult FfmpegDecoderTransform::processInput(std::uint32_t stream, Sample& sample, std::uint32_t) {
    if (stream != 0) return kMfInvalidStreamNumber;
    if (!context_) return kMfTypeNotSet;
    if (waiting_ || draining_) return kMfNotAccepting;
    const HResult filled = fillPacket(sample);
    // An empty sample is taken and holds nothing; sent on, it would end the stream.
    if (filled == kFalse || failed(filled)) return filled == kFalse ? kOk : filled;
    const int result = avcodec_send_packet(context_.get(), packet_.get());
    if (result == AVERROR(EAGAIN)) return kMfNotAccepting;
    if (result == AVERROR(ENOMEM)) return kOutOfMemory;
    // Any other error is the stream's: its bytes are dropped and decoding goes on.
    return kOk;
}

// Copies the sample's bytes into the packet's own buffer, which is kept from call to call while
// the decoder holds no reference to it. kFalse for a sample without bytes.
HResult FfmpegDecoderTransform::fillPacket(Sample& sample) {
    std::shared_ptr<MediaBuffer> buffer;
    if (failed(sample.convertToContiguousBuffer(buffer)) || !buffer) return kInvalidArg;
    LockedBuffer bytes(*buffer);
    if (!bytes.ok()) return kInvalidArg;
    const std::size_t size = bytes.usableLength();
    if (size == 0) return kFalse;
    const std::size_t needed = size + AV_INPUT_BUFFER_PADDING_SIZE;
    if (size > static_cast<std::size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return kInvalidArg;
    AVBufferRef*& storage = packet_->buf;
    if (storage == nullptr || !av_buffer_is_writable(storage) || storage->size < needed) {
        av_buffer_unref(&storage);
        storage = av_buffer_alloc(std::max(needed, kInitialPacketBytes));
        if (storage == nullptr) return kOutOfMemory;
    }
    std::memcpy(storage->data, bytes.data(), size);
    std::memset(storage->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    packet_->data = storage->data;
    packet_->size = static_cast<int>(size);
    std::int64_t time = 0;
    std::int64_t duration = 0;
    packet_->pts = succeeded(sample.getSampleTime(time)) ? time : AV_NOPTS_VALUE;
    packet_->dts = AV_NOPTS_VALUE;
    packet_->duration = succeeded(sample.getSampleDuration(duration)) ? duration : 0;
    return kOk;
}

HResult FfmpegDecoderTransform::processOutput(std::uint32_t, std::span<OutputDataBuffer> buffers,
                                              std::uint32_t& status) {
    status = 0;
    if (buffers.empty()) return kInvalidArg;
    if (buffers[0].streamId != 0) return kMfInvalidStreamNumber;
    if (!context_) return kMfTypeNotSet;
    buffers[0].status = 0;
    if (!waiting_) {
        const int result = takeFrame();
        if (result == AVERROR(ENOMEM)) return kOutOfMemory;
        if (result < 0) return kMfNeedMoreInput;
    }
    // A picture that no NV12 type may carry (the decoder bounds its area, not its sides) would
    // be announced in a type that setOutputType refuses, and would then block every later one.
    if (!isWithinBounds(roundUpToEven(frame_->width), roundUpToEven(frame_->height))) {
        dropFrame();
        return kMfNeedMoreInput;
    }
    const StreamFormat format{frame_->width, frame_->height, frame_->format};
    if (announced_ != format) {
        announced_ = format;
        outputType_.reset();
        return kMfStreamChange;
    }
    if (!outputType_) return kMfTypeNotSet;
    if (!buffers[0].sample) return kInvalidArg;
    return writeOutput(*buffers[0].sample);
}

// 0 with a frame waiting, or a negative code. The end of a drain leaves the decoder ready for
// a new stream; a frame that failed to decode is skipped.
int FfmpegDecoderTransform::takeFrame() {
    const int result = avcodec_receive_frame(context_.get(), frame_.get());
    if (result == 0) {
        waiting_ = true;
    } else if (result == AVERROR_EOF) {
        avcodec_flush_buffers(context_.get());
        draining_ = false;
    }
    return result;
}

HResult FfmpegDecoderTransform::writeOutput(Sample& sample) {
    const std::shared_ptr<MediaBuffer> buffer = firstBuffer(sample);
    if (!buffer) return kInvalidArg;
    const auto [width, height] = outputSize_;
    const std::size_t bytes = nv12Bytes(width, height);
    bool scaled = false;
    {
        LockedBuffer target(*buffer);
        if (!target.ok()) return kFail;
        if (target.maxLength() < bytes) return kMfBufferTooSmall;
        std::uint8_t* const planes[4] = {target.data(), target.data() + std::size_t{width} * height, nullptr,
                                         nullptr};
        const int pitches[4] = {static_cast<int>(width), static_cast<int>(width), 0, 0};
        const PictureView source{frame_->data, frame_->linesize, frame_->width, frame_->height,
                                 static_cast<AVPixelFormat>(frame_->format)};
        scaled = scaler_.scale(source, planes, pitches, static_cast<int>(width), static_cast<int>(height),
                               AV_PIX_FMT_NV12);
    }
    const std::int64_t time = frame_->pts;
    const std::int64_t duration = frame_->pkt_duration;
    // A frame that cannot be converted is not kept: it would block every later one.
    dropFrame();
    if (!scaled) return kFail;
    buffer->setCurrentLength(static_cast<std::uint32_t>(bytes));
    sample.setUint32(Attribute::CleanPoint, 1);
    if (time != AV_NOPTS_VALUE) sample.setSampleTime(time);
    if (duration > 0) sample.setSampleDuration(duration);
    return kOk;
}

void FfmpegDecoderTransform::dropFrame() {
    if (waiting_) av_frame_unref(frame_.get());
    waiting_ = false;
}

}  // namespace agent::platform::ffmpeg
