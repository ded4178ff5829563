#include "platform/ffmpeg/ffmpeg_encoder_transform.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace agent::platform::ffmpeg {

// --- the current output type ---

// The encoder transform's current output type as its callers get it: a copy of the output type
// that was set, with the encoder's SPS and PPS as the sequence header. A caller may write to its
// copy as to any type without changing the transform's; the copy remembers whether anybody did,
// so that the transform can hand the same object out again instead of building a new one each
// time a key frame makes its caller read the header again.
class FfmpegEncoderTransform::CurrentOutputType final : public MediaType {
  public:
    // Without a header (no encoder open yet) the type carries no sequence header item.
    CurrentOutputType(const MediaType& outputType, std::span<const std::uint8_t> sequenceHeader);

    // True while nobody has written to this copy and its header is `sequenceHeader`: it is then
    // what a new copy made now would be.
    bool holds(std::span<const std::uint8_t> sequenceHeader) const;

    // Every setter marks the copy as written, whatever it sets and whether or not it succeeds.
    HResult setUint32(Attribute key, std::uint32_t value) override {
        return written(MediaType::setUint32(key, value));
    }
    HResult setUint64(Attribute key, std::uint64_t value) override {
        return written(MediaType::setUint64(key, value));
    }
    HResult setGuid(Attribute key, MajorType value) override {
        return written(MediaType::setGuid(key, value));
    }
    HResult setGuid(Attribute key, VideoFormat value) override {
        return written(MediaType::setGuid(key, value));
    }
    HResult setBlob(Attribute key, std::span<const std::uint8_t> value) override {
        return written(MediaType::setBlob(key, value));
    }
    HResult setString(Attribute key, std::u16string_view value) override {
        return written(MediaType::setString(key, value));
    }

  private:
    HResult written(HResult result) {
        written_ = true;
        return result;
    }

    bool written_ = false;
};

FfmpegEncoderTransform::CurrentOutputType::CurrentOutputType(const MediaType& outputType,
                                                             std::span<const std::uint8_t> sequenceHeader)
    : MediaType(outputType) {
    if (!sequenceHeader.empty()) MediaType::setBlob(Attribute::MpegSequenceHeader, sequenceHeader);
}

bool FfmpegEncoderTransform::CurrentOutputType::holds(std::span<const std::uint8_t> sequenceHeader) const {
    if (written_) return false;
    const auto item = items().find(Attribute::MpegSequenceHeader);
    if (item == items().end()) return sequenceHeader.empty();
    const auto* blob = std::get_if<Blob>(&item->second);
    return blob != nullptr && std::ranges::equal(*blob, sequenceHeader);
}

// --- the transform ---

namespace {

constexpr int kNalSps = 7;
// Wider rows than this are no picture the system makes, and would only size copies by them.
constexpr std::uint32_t kMaxPitch = 4 * kMaxSide;

bool bitsFrom(const PropertyValue& value, std::uint32_t& bits) {
    const auto* held = std::get_if<std::uint32_t>(&value);
    if (held) bits = *held;
    return held != nullptr;
}

bool flagFrom(const PropertyValue& value, bool& flag) {
    if (const auto* held = std::get_if<bool>(&value)) {
        flag = *held;
        return true;
    }
    std::uint32_t bits = 0;
    if (!bitsFrom(value, bits)) return false;
    flag = bits != 0;
    return true;
}

HResult fromAvError(int result) {
    return result == AVERROR(ENOMEM) ? kOutOfMemory : kFail;
}

}  // namespace

FfmpegEncoderTransform::FfmpegEncoderTransform(const AVCodec& codec) : codec_(codec) {}

HResult FfmpegEncoderTransform::getAttributes(std::shared_ptr<AttributeStore>& attributes) {
    attributes = std::shared_ptr<AttributeStore>(shared_from_this(), &attributes_);
    return kOk;
}

std::shared_ptr<CodecApi> FfmpegEncoderTransform::queryCodecApi() {
    return std::shared_ptr<CodecApi>(shared_from_this(), static_cast<CodecApi*>(this));
}

// --- types ---

HResult FfmpegEncoderTransform::setOutputType(std::uint32_t stream, const MediaType& type,
                                              std::uint32_t flags) {
    if (stream != 0) return kMfInvalidStreamNumber;
    MediaType copy(type);
    const VideoTypeInfo info = readVideoType(copy);
    if (!info.isVideoOf(VideoFormat::H264) || !info.width ||
        !isFrameSizeSupported(*info.width, *info.height) || !info.frameRate || !info.frameRate->valid())
        return kMfInvalidMediaType;
    if ((flags & kSetTypeTestOnly) != 0) return kOk;
    // A new output type starts over: the input type has to be given again to match it.
    session_.reset();
    waiting_ = draining_ = false;
    input_.reset();
    outputType_ = std::move(copy);
    currentType_.reset();
    return kOk;
}

HResult FfmpegEncoderTransform::setInputType(std::uint32_t stream, const MediaType& type,
                                             std::uint32_t flags) {
    if (stream != 0) return kMfInvalidStreamNumber;
    if (!outputType_) return kMfTypeNotSet;
    MediaType copy(type);
    const VideoTypeInfo info = readVideoType(copy);
    const VideoTypeInfo output = readVideoType(*outputType_);
    const std::uint32_t pitch = info.defaultStride.value_or(output.width.value_or(0));
    if (!info.isVideoOf(VideoFormat::Nv12) || info.width != output.width || info.height != output.height ||
        (info.frameRate && !(*info.frameRate == *output.frameRate)) || pitch < *output.width ||
        pitch > kMaxPitch)
        return kMfInvalidMediaType;
    if ((flags & kSetTypeTestOnly) != 0) return kOk;
    input_ = InputFormat{*output.width, *output.height, pitch, *output.frameRate};
    const HResult hr = openSession();
    if (failed(hr)) input_.reset();
    return hr;
}

HResult FfmpegEncoderTransform::openSession() {
    session_ = std::make_unique<EncoderSession>();
    waiting_ = draining_ = false;
    const int result = session_->open(codec_, settings());
    if (result >= 0) return kOk;
    session_.reset();
    return result == AVERROR(ENOMEM) ? kOutOfMemory : kMfInvalidMediaType;
}

EncoderSettings FfmpegEncoderTransform::settings() {
    EncoderSettings settings;
    settings.width = input_->width;
    settings.height = input_->height;
    settings.frameRate =
        AVRational{static_cast<int>(std::min<std::uint32_t>(input_->frameRate.numerator, INT32_MAX)),
                   static_cast<int>(std::min<std::uint32_t>(input_->frameRate.denominator, INT32_MAX))};
    settings.bitrate = bitrateProperty_.value_or(readVideoType(*outputType_).averageBitrate.value_or(0));
    settings.gopSize = gopProperty_.value_or(0);
    settings.sliceThreads = workerThreadsProperty_.value_or(0);
    settings.lowLatency = lowLatency();
    return settings;
}

bool FfmpegEncoderTransform::lowLatency() {
    std::uint32_t attribute = 0;
    return lowLatencyProperty_.value_or(false) ||
           (succeeded(attributes_.getUint32(Attribute::LowLatency, attribute)) && attribute != 0);
}

HResult FfmpegEncoderTransform::getOutputAvailableType(std::uint32_t stream, std::uint32_t index,
                                                       std::shared_ptr<MediaType>& type) {
    if (stream != 0) return kMfInvalidStreamNumber;
    if (index != 0) return kMfNoMoreTypes;
    if (outputType_) {
        type = std::make_shared<MediaType>(*outputType_);
        return kOk;
    }
    type = std::make_shared<MediaType>();
    type->setGuid(Attribute::MajorType, MajorType::Video);
    type->setGuid(Attribute::Subtype, VideoFormat::H264);
    return kOk;
}

HResult FfmpegEncoderTransform::getOutputCurrentType(std::uint32_t stream, std::shared_ptr<MediaType>& type) {
    if (stream != 0) return kMfInvalidStreamNumber;
    if (!outputType_) return kMfTypeNotSet;
    const std::span<const std::uint8_t> header =
        session_ ? std::span<const std::uint8_t>(session_->sequenceHeader())
                 : std::span<const std::uint8_t>();
    if (!currentType_ || currentType_.use_count() > 1 || !currentType_->holds(header))
        currentType_ = std::make_shared<CurrentOutputType>(*outputType_, header);
    type = currentType_;
    return kOk;
}

HResult FfmpegEncoderTransform::getOutputStreamInfo(std::uint32_t stream, OutputStreamInfo& info) {
    if (stream != 0) return kMfInvalidStreamNumber;
    if (!input_) return kMfTypeNotSet;
    info.flags = kOutputStreamWholeSamples | kOutputStreamSingleSamplePerBuffer;
    info.size = maxAccessUnitBytes(input_->width, input_->height);
    info.alignment = 0;
    return kOk;
}

// --- codec properties and messages ---

HResult FfmpegEncoderTransform::setValue(CodecProperty property, const PropertyValue& value) {
    bool flag = false;
    std::uint32_t bits = 0;
    switch (property) {
        case CodecProperty::LowLatencyMode:
            if (!flagFrom(value, flag)) return kInvalidArg;
            lowLatencyProperty_ = flag;
            return kOk;
        case CodecProperty::CommonMeanBitRate:
            if (!bitsFrom(value, bits)) return kInvalidArg;
            bitrateProperty_ = bits;
            if (session_) session_->setBitrate(bits);
            return kOk;
        case CodecProperty::MpvGopSize:
            if (!bitsFrom(value, bits)) return kInvalidArg;
            gopProperty_ = bits;
            return kOk;
        case CodecProperty::NumWorkerThreads:
            if (!bitsFrom(value, bits)) return kInvalidArg;
            workerThreadsProperty_ = bits;
            return kOk;
        case CodecProperty::VideoForceKeyFrame:
            if (!flagFrom(value, flag)) return kInvalidArg;
            forceKeyFrame_ = forceKeyFrame_ || flag;
            return kOk;
    }
    return kInvalidArg;
}

HResult FfmpegEncoderTransform::processMessage(TransformMessage message, DxgiDeviceManager* manager) {
    switch (message) {
        case TransformMessage::SetD3dManager:
            // No encoder here reads Direct3D textures; unbinding is always possible.
            return manager == nullptr ? kOk : kNotImpl;
        case TransformMessage::CommandFlush:
            return flush();
        case TransformMessage::CommandDrain:
            if (session_ && !draining_) draining_ = session_->sendEnd() >= 0;
            return kOk;
        default:
            return kOk;
    }
}

// The encoders cannot drop what they hold, so a flush starts a new encoder of the same kind.
HResult FfmpegEncoderTransform::flush() {
    if (!session_) return kOk;
    if (waiting_) session_->releasePacket();
    waiting_ = draining_ = false;
    const int result = session_->reopen();
    if (result < 0) session_.reset();
    return result < 0 ? fromAvError(result) : kOk;
}

// --- data ---

HResult FfmpegEncoderTransform::processInput(std::uint32_t stream, Sample& sample, std::uint32_t) {
    if (stream != 0) return kMfInvalidStreamNumber;
    if (!session_) return kMfTypeNotSet;
    if (waiting_ || draining_) return kMfNotAccepting;
    std::shared_ptr<MediaBuffer> buffer;
    if (failed(sample.convertToContiguousBuffer(buffer)) || !buffer) return kInvalidArg;
    LockedBuffer bytes(*buffer);
    if (!bytes.ok() || bytes.usableLength() < nv12Bytes(input_->pitch, input_->height)) return kInvalidArg;

    Timing timing{frames_, nextTime_, frameDuration()};
    if (failed(sample.getSampleTime(timing.time))) timing.time = nextTime_;
    if (failed(sample.getSampleDuration(timing.duration)) || timing.duration <= 0)
        timing.duration = frameDuration();
    // The encoder sees a steady frame count whatever the caller's clock does, so its rate control
    // always works at the type's frame rate.
    // The buffer goes along as the owner of the bytes: a pool does not hand it out again while
    // the encoder still refers to it.
    int result = session_->send(bytes.data(), input_->pitch, timing.frame, forceKeyFrame_, buffer);
    if (result == AVERROR(EAGAIN)) {
        pull();
        return kMfNotAccepting;
    }
    if (result < 0) return fromAvError(result);
    forceKeyFrame_ = false;
    remember(timing);
    ++frames_;
    nextTime_ = timing.time + timing.duration;
    // Taking the access unit at once is what lets the next input be refused while it waits.
    pull();
    return kOk;
}

int FfmpegEncoderTransform::pull() {
    const int result = session_->receive();
    if (result >= 0) waiting_ = true;
    return result;
}

HResult FfmpegEncoderTransform::processOutput(std::uint32_t, std::span<OutputDataBuffer> buffers,
                                              std::uint32_t& status) {
    status = 0;
    if (buffers.empty()) return kInvalidArg;
    if (buffers[0].streamId != 0) return kMfInvalidStreamNumber;
    if (!session_) return kMfTypeNotSet;
    buffers[0].status = 0;
    if (!waiting_) {
        const int result = pull();
        if (result == AVERROR_EOF) {
            // The drain is complete; the transform takes input again, as after a flush.
            draining_ = false;
            const int reopened = session_->reopen();
            if (reopened < 0) session_.reset();
            return kMfNeedMoreInput;
        }
        if (result == AVERROR(EAGAIN)) return kMfNeedMoreInput;
        if (result < 0) return fromAvError(result);
    }
    // The caller supplies the samples; without one the access unit keeps waiting.
    if (!buffers[0].sample) return kInvalidArg;
    const HResult hr = writeOutput(*buffers[0].sample);
    if (succeeded(hr)) {
        session_->releasePacket();
        waiting_ = false;
    }
    return hr;
}

HResult FfmpegEncoderTransform::writeOutput(Sample& sample) {
    const std::shared_ptr<MediaBuffer> buffer = firstBuffer(sample);
    if (!buffer) return kInvalidArg;
    const AVPacket& packet = session_->packet();
    const std::span<const std::uint8_t> payload(packet.data, static_cast<std::size_t>(packet.size));
    const bool key = (packet.flags & AV_PKT_FLAG_KEY) != 0;
    // Key frames carry the SPS and PPS in front, as the platform's encoders write them.
    const auto& header = session_->sequenceHeader();
    const std::size_t headerBytes = key && firstNalType(payload) != kNalSps ? header.size() : 0;
    const std::size_t total = headerBytes + payload.size();
    {
        LockedBuffer target(*buffer);
        if (!target.ok()) return kFail;
        if (target.maxLength() < total) return kMfBufferTooSmall;
        if (headerBytes != 0) std::memcpy(target.data(), header.data(), headerBytes);
        if (!payload.empty()) std::memcpy(target.data() + headerBytes, payload.data(), payload.size());
    }
    buffer->setCurrentLength(static_cast<std::uint32_t>(total));
    sample.setUint32(Attribute::CleanPoint, key ? 1 : 0);
    if (const Timing* timing = timingOf(packet.pts)) {
        sample.setSampleTime(timing->time);
        sample.setSampleDuration(timing->duration);
    }
    return kOk;
}

std::int64_t FfmpegEncoderTransform::frameDuration() const {
    return kTicksPerSecond * input_->frameRate.denominator / input_->frameRate.numerator;
}

void FfmpegEncoderTransform::remember(const Timing& timing) {
    timings_[nextTiming_] = timing;
    nextTiming_ = (nextTiming_ + 1) % timings_.size();
}

const FfmpegEncoderTransform::Timing* FfmpegEncoderTransform::timingOf(std::int64_t frame) const {
    for (const Timing& timing : timings_)
        if (timing.frame == frame && frame >= 0) return &timing;
    return nullptr;
}

}  // namespace agent::platform::ffmpeg
