#include "platform/ffmpeg/ffmpeg_media.h"

#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include "platform/ffmpeg/ffmpeg_decoder_transform.h"
#include "platform/ffmpeg/ffmpeg_encoder_session.h"
#include "platform/ffmpeg/ffmpeg_encoder_transform.h"
#include "platform/media_text.h"

namespace agent::platform::ffmpeg {

namespace {

// The program's standard streams belong to its parent; libav's messages (a decoder meeting a
// damaged stream, a probed encoder without its device) would otherwise go to standard error.
void silenceLibav() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

bool matches(const RegisterTypeInfo* type, VideoFormat subtype) {
    return type == nullptr || (type->majorType == MajorType::Video && type->subtype == subtype);
}

template <typename T, typename... Args>
HResult makeObject(std::shared_ptr<T>& object, Args&&... args) {
    try {
        object = std::make_shared<T>(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    return kOk;
}

// The activation object of one hardware encoder found by enumeration. Its friendly name is the
// encoder's long name; activating it makes a new encoder transform each time.
class HardwareEncoderActivate final : public Activate {
  public:
    explicit HardwareEncoderActivate(const AVCodec& codec) : codec_(codec) {
        setString(Attribute::FriendlyName, toUtf16(codec.long_name ? codec.long_name : codec.name));
    }

    HResult activateObject(std::shared_ptr<Transform>& transform) override {
        std::shared_ptr<FfmpegEncoderTransform> encoder;
        const HResult hr = makeObject(encoder, codec_);
        transform = encoder;
        return hr;
    }

  private:
    const AVCodec& codec_;
};

// MFCreateMemoryBuffer's buffer: a block of `maxLength` bytes, not cleared, and a current
// length that starts at 0. Used by one thread at a time, like the platform's.
class MemoryBuffer final : public MediaBuffer {
  public:
    // Null when the block cannot be had.
    static std::shared_ptr<MemoryBuffer> make(std::uint32_t maxLength) {
        // Left uninitialised: output buffers are large and only their written part is ever read.
        std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow)
                                                  std::uint8_t[maxLength == 0 ? 1 : maxLength]);
        if (!bytes) return nullptr;
        return std::shared_ptr<MemoryBuffer>(new (std::nothrow) MemoryBuffer(std::move(bytes), maxLength));
    }

    // As a new buffer of `maxLength` (at most capacity()) would be: empty, its bytes not cleared.
    void reuse(std::uint32_t maxLength) {
        maxLength_ = maxLength;
        currentLength_ = 0;
    }
    std::uint32_t capacity() const { return capacity_; }

    HResult lock(std::uint8_t*& data, std::uint32_t& maxLength, std::uint32_t& currentLength) override {
        data = bytes_.get();
        maxLength = maxLength_;
        currentLength = currentLength_;
        return kOk;
    }
    HResult unlock() override { return kOk; }
    HResult getCurrentLength(std::uint32_t& length) override {
        length = currentLength_;
        return kOk;
    }
    // Fails with kInvalidArg past the maximum length, as the platform's does.
    HResult setCurrentLength(std::uint32_t length) override {
        if (length > maxLength_) return kInvalidArg;
        currentLength_ = length;
        return kOk;
    }
    HResult getMaxLength(std::uint32_t& length) override {
        length = maxLength_;
        return kOk;
    }

  private:
    MemoryBuffer(std::unique_ptr<std::uint8_t[]> bytes, std::uint32_t maxLength)
        : bytes_(std::move(bytes)), capacity_(maxLength), maxLength_(maxLength) {}

    std::unique_ptr<std::uint8_t[]> bytes_;
    std::uint32_t capacity_ = 0;
    std::uint32_t maxLength_ = 0;
    std::uint32_t currentLength_ = 0;
};

// MFCreateSample's sample: an attribute store with a list of buffers, a time and a duration.
// The clean-point flag, which every encoded output carries, is kept beside the store's items,
// so that setting it on a reused sample takes no allocation.
class MemorySample final : public Sample {
  public:
    HResult addBuffer(std::shared_ptr<MediaBuffer> buffer) override {
        if (!buffer) return kPointer;
        buffers_.push_back(std::move(buffer));
        return kOk;
    }
    HResult getBufferCount(std::uint32_t& count) override {
        count = static_cast<std::uint32_t>(buffers_.size());
        return kOk;
    }
    HResult getBufferByIndex(std::uint32_t index, std::shared_ptr<MediaBuffer>& buffer) override {
        if (index >= buffers_.size()) return kInvalidArg;
        buffer = buffers_[index];
        return kOk;
    }
    // With several buffers, their current bytes are joined into one new buffer, which then
    // replaces them; kUnexpected for a sample without buffers.
    HResult convertToContiguousBuffer(std::shared_ptr<MediaBuffer>& buffer) override {
        if (buffers_.empty()) return kUnexpected;
        if (buffers_.size() > 1) {
            std::shared_ptr<MediaBuffer> joined;
            const HResult hr = joinBuffers(joined);
            if (failed(hr)) return hr;
            buffers_.assign(1, std::move(joined));
        }
        buffer = buffers_.front();
        return kOk;
    }

    // The getters answer kMfNoSampleTimestamp / kMfNoSampleDuration until a value is set.
    HResult setSampleTime(std::int64_t time) override {
        time_ = time;
        return kOk;
    }
    HResult getSampleTime(std::int64_t& time) override {
        if (!time_) return kMfNoSampleTimestamp;
        time = *time_;
        return kOk;
    }
    HResult setSampleDuration(std::int64_t duration) override {
        duration_ = duration;
        return kOk;
    }
    HResult getSampleDuration(std::int64_t& duration) override {
        if (!duration_) return kMfNoSampleDuration;
        duration = *duration_;
        return kOk;
    }

    HResult getUint32(Attribute key, std::uint32_t& value) override {
        if (key != Attribute::CleanPoint) return AttributeStore::getUint32(key, value);
        if (!cleanPoint_) return kMfAttributeNotFound;
        value = *cleanPoint_;
        return kOk;
    }
    HResult setUint32(Attribute key, std::uint32_t value) override {
        if (key != Attribute::CleanPoint) return AttributeStore::setUint32(key, value);
        cleanPoint_ = value;
        return kOk;
    }

    // As a new sample would be: no buffers, attributes, time or duration. For a pool that hands
    // the sample out again; the buffer list keeps its capacity.
    void reuse() {
        buffers_.clear();
        time_.reset();
        duration_.reset();
        cleanPoint_.reset();
        static_cast<AttributeStore&>(*this) = AttributeStore();
    }

  private:
    HResult joinBuffers(std::shared_ptr<MediaBuffer>& joined);

    std::vector<std::shared_ptr<MediaBuffer>> buffers_;
    std::optional<std::int64_t> time_;
    std::optional<std::int64_t> duration_;
    std::optional<std::uint32_t> cleanPoint_;
};

HResult MemorySample::joinBuffers(std::shared_ptr<MediaBuffer>& joined) {
    std::uint64_t total = 0;
    for (const auto& part : buffers_) {
        std::uint32_t length = 0;
        if (failed(part->getCurrentLength(length))) return kFail;
        total += length;
    }
    if (total > std::numeric_limits<std::uint32_t>::max()) return kOutOfMemory;
    joined = MemoryBuffer::make(static_cast<std::uint32_t>(total));
    if (!joined) return kOutOfMemory;
    LockedBuffer target(*joined);
    if (!target.ok()) return kFail;
    std::uint32_t at = 0;
    for (const auto& part : buffers_) {
        LockedBuffer source(*part);
        if (!source.ok()) return kFail;
        const std::uint32_t length = source.usableLength();
        if (length != 0) std::memcpy(target.data() + at, source.data(), length);
        at += length;
    }
    joined->setCurrentLength(at);
    return kOk;
}

}  // namespace

// The samples and memory buffers that FfmpegMedia hands out, kept for reuse: an encoder or a
// decoder asks for a fresh sample and buffer for every frame, and a kept one that nobody else
// holds any more serves instead of an allocation, reset to what a new one would be. So a steady
// stream allocates neither after its first frames. At most kKept of each are kept; beyond that
// objects are made anew and freed by their last holder. Any thread may call it.
class FfmpegMedia::ObjectPool {
  public:
    ObjectPool() {
        samples_.reserve(kKept);
        buffers_.reserve(kKept);
    }

    // Null when memory runs out.
    std::shared_ptr<MemorySample> sample();
    std::shared_ptr<MemoryBuffer> buffer(std::uint32_t maxLength);

  private:
    static constexpr std::size_t kKept = 8;

    void emptyFreeSamples();

    std::mutex mutex_;
    std::vector<std::shared_ptr<MemorySample>> samples_;
    std::vector<std::shared_ptr<MemoryBuffer>> buffers_;
};

// An object only the pool holds is free; holders that let go of it are done with it, since
// they can reach it again only through the pool. A free sample lets go of its buffers at once,
// so that they are free too.
void FfmpegMedia::ObjectPool::emptyFreeSamples() {
    for (const auto& kept : samples_)
        if (kept.use_count() == 1) kept->reuse();
}

std::shared_ptr<MemorySample> FfmpegMedia::ObjectPool::sample() {
    std::lock_guard lock(mutex_);
    emptyFreeSamples();
    for (const auto& kept : samples_)
        if (kept.use_count() == 1) return kept;
    std::shared_ptr<MemorySample> made(new (std::nothrow) MemorySample);
    if (made && samples_.size() < kKept) samples_.push_back(made);
    return made;
}

// The smallest free buffer that is large enough; failing that, a new one, which takes the
// place of a free one that was too small when the pool is full.
std::shared_ptr<MemoryBuffer> FfmpegMedia::ObjectPool::buffer(std::uint32_t maxLength) {
    std::lock_guard lock(mutex_);
    emptyFreeSamples();
    std::shared_ptr<MemoryBuffer>* best = nullptr;
    std::shared_ptr<MemoryBuffer>* tooSmall = nullptr;
    for (auto& kept : buffers_) {
        if (kept.use_count() != 1) continue;
        if (kept->capacity() < maxLength)
            tooSmall = &kept;
        else if (best == nullptr || kept->capacity() < (*best)->capacity())
            best = &kept;
    }
    if (best != nullptr) {
        (*best)->reuse(maxLength);
        return *best;
    }
    std::shared_ptr<MemoryBuffer> made = MemoryBuffer::make(maxLength);
    if (!made) return nullptr;
    if (buffers_.size() < kKept)
        buffers_.push_back(made);
    else if (tooSmall != nullptr)
        *tooSmall = made;
    return made;
}

FfmpegMedia::FfmpegMedia(std::string softwareEncoder)
    : softwareEncoder_(std::move(softwareEncoder)), pool_(std::make_unique<ObjectPool>()) {
    silenceLibav();
}

FfmpegMedia::~FfmpegMedia() = default;

HResult FfmpegMedia::createTransform(TransformClass transformClass, std::shared_ptr<Transform>& transform) {
    if (transformClass == TransformClass::H264Encoder) {
        const AVCodec* codec = avcodec_find_encoder_by_name(softwareEncoder_.c_str());
        if (codec == nullptr) return kClassNotRegistered;
        std::shared_ptr<FfmpegEncoderTransform> encoder;
        const HResult hr = makeObject(encoder, *codec);
        transform = encoder;
        return hr;
    }
    const AVCodec* codec = avcodec_find_decoder_by_name("h264");
    if (codec == nullptr) return kClassNotRegistered;
    std::shared_ptr<FfmpegDecoderTransform> decoder;
    const HResult hr = makeObject(decoder, *codec);
    transform = decoder;
    return hr;
}

HResult FfmpegMedia::enumTransforms(TransformCategory category, std::uint32_t flags,
                                    const RegisterTypeInfo* inputType, const RegisterTypeInfo* outputType,
                                    std::vector<std::shared_ptr<Activate>>& activates) {
    activates.clear();
    if (category != TransformCategory::VideoEncoder || (flags & kMftEnumFlagHardware) == 0 ||
        !matches(inputType, VideoFormat::Nv12) || !matches(outputType, VideoFormat::H264))
        return kOk;
    for (const AVCodec* codec : openableHardwareEncoders())
        activates.push_back(std::make_shared<HardwareEncoderActivate>(*codec));
    return kOk;
}

HResult FfmpegMedia::createMediaType(std::shared_ptr<MediaType>& type) {
    return makeObject(type);
}

HResult FfmpegMedia::createSample(std::shared_ptr<Sample>& sample) {
    sample = pool_->sample();
    return sample ? kOk : kOutOfMemory;
}

HResult FfmpegMedia::createMemoryBuffer(std::uint32_t maxLength, std::shared_ptr<MediaBuffer>& buffer) {
    buffer = pool_->buffer(maxLength);
    return buffer ? kOk : kOutOfMemory;
}

HResult FfmpegMedia::createDxgiSurfaceBuffer(const std::shared_ptr<Texture2D>&, std::uint32_t, bool,
                                             std::shared_ptr<MediaBuffer>&) {
    return kNotImpl;
}

HResult FfmpegMedia::createDxgiDeviceManager(std::uint32_t&, std::shared_ptr<DxgiDeviceManager>&) {
    return kNotImpl;
}

std::shared_ptr<MediaBuffer> firstBuffer(Sample& sample) {
    std::uint32_t count = 0;
    std::shared_ptr<MediaBuffer> buffer;
    if (failed(sample.getBufferCount(count)) || count == 0 || failed(sample.getBufferByIndex(0, buffer)))
        return nullptr;
    return buffer;
}

VideoTypeInfo readVideoType(MediaType& type) {
    VideoTypeInfo info;
    type.getGuid(Attribute::MajorType, info.majorType);
    type.getGuid(Attribute::Subtype, info.subtype);
    std::uint64_t pair = 0;
    if (succeeded(type.getUint64(Attribute::FrameSize, pair))) {
        info.width = static_cast<std::uint32_t>(pair >> 32);
        info.height = static_cast<std::uint32_t>(pair);
    }
    if (succeeded(type.getUint64(Attribute::FrameRate, pair)))
        info.frameRate = Rate{static_cast<std::uint32_t>(pair >> 32), static_cast<std::uint32_t>(pair)};
    std::uint32_t value = 0;
    if (succeeded(type.getUint32(Attribute::DefaultStride, value))) info.defaultStride = value;
    if (succeeded(type.getUint32(Attribute::AvgBitrate, value))) info.averageBitrate = value;
    return info;
}

}  // namespace agent::platform::ffmpeg
