#include "codec/h264_encoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "codec/annex_b.h"
#include "codec/transform_events.h"
#include "platform/frame_format.h"
#include "platform/media_text.h"

namespace agent {

namespace pf = platform;

namespace {

constexpr std::uint32_t kStream = 0;
constexpr int kOutputTries = 8;
constexpr std::uint32_t kMinOutputBuffer = 2u * 1024 * 1024;
constexpr std::int32_t kPumpBeforeInputMs = 2;
constexpr std::int32_t kPumpAfterInputMs = 5;
// A drained transform gives out all it holds, far fewer than kDrainOutputs (Wine's encoder holds
// about 60 frames). An asynchronous one says when it is done; it is waited for in rounds of one
// pump each, about a second in all.
constexpr int kDrainOutputs = 512;
constexpr int kAsyncDrainRounds = 200;

constexpr const char* kSoftwareName = "mf-h264-software";
constexpr const char* kHardwareName = "mf-h264-hardware";
constexpr const char* kFriendlyPrefix = "mf-hw:";
constexpr const char* kSurfaceSuffix = "-dxgi-surface";

// The caller keeps its access unit from call to call. The first output gives it the room of one
// output buffer, which holds any access unit of an ordinary stream; a unit that outgrows it gets
// half as much again of room, so that later ones, a little larger or not, fit without a new
// allocation. An exact fit (what inserting into an empty vector gives) would reallocate at every
// new largest unit, which in a steady stream is the next key frame that comes out a little larger.
void appendGrowing(std::vector<std::uint8_t>& accessUnit, std::span<const std::uint8_t> bytes) {
    const std::size_t needed = accessUnit.size() + bytes.size();
    if (needed > accessUnit.capacity()) {
        const std::size_t roomy = std::min(needed + needed / 2, accessUnit.max_size());
        accessUnit.reserve(std::max({needed, roomy, std::size_t{kMinOutputBuffer}}));
    }
    accessUnit.insert(accessUnit.end(), bytes.begin(), bytes.end());
}

}  // namespace

EncoderSettings appliedSettings(const EncoderSettings& requested) {
    return {pf::evenDown(requested.width), pf::evenDown(requested.height), pf::clampFrameRate(requested.fps),
            requested.bitrateKbps,         requested.keyFrameIntervalMs,   requested.workerThreads};
}

H264Encoder::H264Encoder(pf::Media& media) : media_(media) {}

// --- opening and closing ---

bool H264Encoder::open(const EncoderSettings& settings, EncoderChoice choice,
                       const std::shared_ptr<pf::Device>& device, std::string& error) {
    held_.clear();
    refusals_ = {};
    streamRestarts_ = 0;
    opened_ = {choice, device};
    return openTransform(settings, choice, device, error);
}

// Opens one stream; what the encoder makes up for across streams (held output, refusals of
// forced key frames) is left alone.
bool H264Encoder::openTransform(const EncoderSettings& settings, EncoderChoice choice,
                                const std::shared_ptr<pf::Device>& device, std::string& error) {
    closeTransform();
    settings_ = appliedSettings(settings);
    inputsSinceKeyFrame_ = 0;
    keyFramePending_ = true;

    if (choice == EncoderChoice::PreferHardware && openHardware(transform_, name_)) hardware_ = true;
    if (!transform_ && !createSoftwareEncoder(error)) return false;

    // An asynchronous transform (every hardware encoder) answers each call, the device manager
    // message included, with MF_E_TRANSFORM_ASYNC_LOCKED until it is unlocked; binding first
    // would send every hardware encoder given a device to the software fallback.
    setTransformAttributes();
    if (device && hardware_ && !bindDeviceManager(device)) {
        transform_.reset();
        deviceManager_.reset();
        return openSoftwareInstead(error);
    }
    setCodecProperties();

    // The output type goes first: the encoders derive what they accept as input from it.
    if (pf::failed(transform_->setOutputType(kStream, *videoType(pf::VideoFormat::H264), 0))) {
        if (hardware_) {
            transform_.reset();
            return openSoftwareInstead(error);
        }
        error = "SetOutputType(H264) failed";
        return false;
    }
    auto input = videoType(pf::VideoFormat::Nv12);
    input->setUint32(pf::Attribute::DefaultStride, settings_.width);
    if (pf::failed(transform_->setInputType(kStream, *input, 0))) {
        if (hardware_) {
            transform_.reset();
            return openSoftwareInstead(error);
        }
        error = "SetInputType(NV12) failed";
        return false;
    }

    transform_->processMessage(pf::TransformMessage::NotifyBeginStreaming, nullptr);
    transform_->processMessage(pf::TransformMessage::NotifyStartOfStream, nullptr);
    refreshSequenceHeader();
    return true;
}

TextureEncoderOpening H264Encoder::openForTextures(const EncoderSettings& settings,
                                                   const std::shared_ptr<pf::Device>& device,
                                                   std::string& error) {
    if (!open(settings, EncoderChoice::PreferHardware, device, error)) return TextureEncoderOpening::Nothing;
    return hardware_ ? TextureEncoderOpening::Hardware : TextureEncoderOpening::SoftwareInstead;
}

// Saturates instead of wrapping, so an absurd request cannot become a tiny bitrate.
std::uint32_t H264Encoder::bitrate() const {
    const std::uint64_t bits = std::uint64_t{settings_.bitrateKbps} * 1000;
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(bits, std::numeric_limits<std::uint32_t>::max()));
}

std::uint32_t H264Encoder::gopSize() const {
    const std::uint64_t frames = std::uint64_t{settings_.fps} * settings_.keyFrameIntervalMs / 1000;
    return frames == 0 ? 1 : static_cast<std::uint32_t>(frames);
}

bool H264Encoder::createSoftwareEncoder(std::string& error) {
    if (pf::failed(media_.createTransform(pf::TransformClass::H264Encoder, transform_)) || !transform_) {
        transform_.reset();
        error = "Microsoft H264 encoder unavailable";
        return false;
    }
    name_ = kSoftwareName;
    hardware_ = false;
    return true;
}

bool H264Encoder::bindDeviceManager(const std::shared_ptr<pf::Device>& device) {
    deviceManager_.reset();
    std::uint32_t resetToken = 0;
    if (pf::failed(media_.createDxgiDeviceManager(resetToken, deviceManager_)) || !deviceManager_)
        return false;
    // A hardware encoder works on the device from its own threads while the owner's thread keeps
    // copying, converting and reading back through the same immediate context, which Direct3D 11
    // leaves to one thread at a time unless protection is on. Protection stays on for the life of
    // the device; a device without the interface is bound without it.
    if (const auto multithread = device->queryMultithread()) multithread->setMultithreadProtected(true);
    if (pf::failed(deviceManager_->resetDevice(device, resetToken))) return false;
    if (pf::failed(transform_->processMessage(pf::TransformMessage::SetD3dManager, deviceManager_.get())))
        return false;
    name_ += kSurfaceSuffix;
    return true;
}

// Results are ignored: a transform that refuses an attribute keeps its default.
void H264Encoder::setTransformAttributes() {
    // A transform that reports nothing is synchronous, whatever the previous transform was.
    async_ = false;
    std::shared_ptr<pf::AttributeStore> attributes;
    if (pf::failed(transform_->getAttributes(attributes)) || !attributes) return;
    std::uint32_t asyncValue = 0;
    if (pf::failed(attributes->getUint32(pf::Attribute::TransformAsync, asyncValue))) asyncValue = 0;
    async_ = asyncValue != 0;
    if (async_) attributes->setUint32(pf::Attribute::TransformAsyncUnlock, 1);
    attributes->setUint32(pf::Attribute::LowLatency, 1);
}

// Only these, and the worker threads when asked for: profile, level, rate control and the rest
// stay at the encoder's defaults.
// A refused key-frame distance is kept by the encoder itself.
void H264Encoder::setCodecProperties() {
    const auto codecApi = transform_->queryCodecApi();
    refusals_.gopSize = true;
    if (!codecApi) return;
    codecApi->setValue(pf::CodecProperty::LowLatencyMode, pf::PropertyValue{true});
    codecApi->setValue(pf::CodecProperty::CommonMeanBitRate, pf::PropertyValue{bitrate()});
    refusals_.gopSize =
        pf::failed(codecApi->setValue(pf::CodecProperty::MpvGopSize, pf::PropertyValue{gopSize()}));
    if (settings_.workerThreads != 0)
        codecApi->setValue(pf::CodecProperty::NumWorkerThreads, pf::PropertyValue{settings_.workerThreads});
}

// The attributes both types share; the H.264 type also carries the bitrate.
std::shared_ptr<pf::MediaType> H264Encoder::videoType(pf::VideoFormat subtype) {
    std::shared_ptr<pf::MediaType> type;
    if (pf::failed(media_.createMediaType(type)) || !type) type = std::make_shared<pf::MediaType>();
    type->setGuid(pf::Attribute::MajorType, pf::MajorType::Video);
    type->setGuid(pf::Attribute::Subtype, subtype);
    type->setUint64(pf::Attribute::FrameSize, pf::packPair(settings_.width, settings_.height));
    type->setUint64(pf::Attribute::FrameRate, pf::packPair(settings_.fps, 1));
    type->setUint32(pf::Attribute::InterlaceMode, pf::kInterlaceProgressive);
    if (subtype == pf::VideoFormat::H264) type->setUint32(pf::Attribute::AvgBitrate, bitrate());
    return type;
}

// The hardware attempt leaves no message of its own; this call cannot pick hardware again, so
// the fallback happens at most once per open. The settings keep the caller's bitrate and
// interval, never values derived back from the bitrate and the GOP size: the integer divisions
// of that round trip lose a frame of the key-frame distance (7 fps and 750 ms give 5 frames,
// 5 * 1000 / 7 = 714 ms gives 4) and the saturated part of the bitrate.
bool H264Encoder::openSoftwareInstead(std::string& error) {
    hardware_ = false;
    const EncoderSettings settings = settings_;
    return openTransform(settings, EncoderChoice::SoftwareOnly, nullptr, error);
}

void H264Encoder::close() {
    closeTransform();
    held_.clear();
    opened_.device.reset();
}

void H264Encoder::closeTransform() {
    if (transform_) {
        transform_->processMessage(pf::TransformMessage::NotifyEndOfStream, nullptr);
        transform_->processMessage(pf::TransformMessage::NotifyEndStreaming, nullptr);
    }
    transform_.reset();
    eventGenerator_.reset();
    deviceManager_.reset();
    sequenceHeader_.clear();
}

void H264Encoder::refreshSequenceHeader() {
    if (!transform_) return;
    std::shared_ptr<pf::MediaType> type;
    if (pf::failed(transform_->getOutputCurrentType(kStream, type)) || !type) return;
    std::uint32_t size = 0;
    if (pf::failed(type->getBlobSize(pf::Attribute::MpegSequenceHeader, size)) || size == 0) return;
    sequenceBlob_.resize(size);
    std::uint32_t copied = 0;
    if (pf::failed(type->getBlob(pf::Attribute::MpegSequenceHeader, sequenceBlob_, copied))) return;
    sequenceBlob_.resize(std::min(copied, size));
    sequenceHeaderToAnnexB(sequenceBlob_, sequenceHeader_);
}

// --- hardware discovery and the event pump ---

bool H264Encoder::openHardware(std::shared_ptr<pf::Transform>& transform, std::string& name) {
    const pf::RegisterTypeInfo input{pf::MajorType::Video, pf::VideoFormat::Nv12};
    const pf::RegisterTypeInfo output{pf::MajorType::Video, pf::VideoFormat::H264};
    std::vector<std::shared_ptr<pf::Activate>> activates;
    const pf::HResult hr = media_.enumTransforms(pf::TransformCategory::VideoEncoder,
                                                 pf::kMftEnumFlagHardware | pf::kMftEnumFlagSortAndFilter,
                                                 &input, &output, activates);
    if (pf::failed(hr) || activates.empty()) return false;

    for (const auto& activate : activates) {
        if (transform) break;
        if (!activate || pf::failed(activate->activateObject(transform)) || !transform) {
            transform.reset();
            continue;
        }
        name = kHardwareName;
        std::u16string friendly;
        if (pf::succeeded(activate->getAllocatedString(pf::Attribute::FriendlyName, friendly))) {
            // The name is the platform's NUL-terminated string: anything after a NUL is not part of it.
            const std::string utf8 = pf::toUtf8(std::u16string_view(friendly.c_str()));
            if (!utf8.empty()) name = kFriendlyPrefix + utf8;
        }
    }
    // Activation objects are released without shutting down: the transform lives on in the slot.
    activates.clear();
    return transform != nullptr;
}

// An asynchronous transform stalls unless its events are taken; a synchronous one has none.
void H264Encoder::pumpEvents(std::int32_t milliseconds) {
    if (async_) dropTransformEvents(transform_, eventGenerator_, milliseconds);
}

// --- encoding ---

bool H264Encoder::encodeNv12(std::span<const std::uint8_t> nv12, KeyFrameRequest request,
                             std::int64_t sampleTime, std::vector<std::uint8_t>& accessUnit, bool& keyFrame,
                             std::string& error) {
    accessUnit.clear();
    keyFrame = false;
    if (!transform_) {
        error = "encoder closed";
        return false;
    }
    search_ = HeaderSearch::WhenAStartCodeLeads;
    if (!startKeyFrameIfDue(request, error)) return false;

    std::shared_ptr<pf::MediaBuffer> buffer;
    const bool fits = nv12.size() <= std::numeric_limits<std::uint32_t>::max();
    const auto length = static_cast<std::uint32_t>(nv12.size());
    if (!fits || pf::failed(media_.createMemoryBuffer(length, buffer)) || !buffer) {
        error = "MFCreateMemoryBuffer failed";
        return false;
    }
    std::uint8_t* data = nullptr;
    std::uint32_t maxLength = 0;
    std::uint32_t currentLength = 0;
    if (pf::succeeded(buffer->lock(data, maxLength, currentLength)) && data) {
        std::memcpy(data, nv12.data(), std::min(length, maxLength));
        buffer->unlock();
        buffer->setCurrentLength(std::min(length, maxLength));
    }

    return encodeBuffer(std::move(buffer), sampleTime, "H264 ProcessInput failed", accessUnit, keyFrame,
                        error);
}

bool H264Encoder::encodeTexture(const std::shared_ptr<pf::Texture2D>& texture, KeyFrameRequest request,
                                std::int64_t sampleTime, std::vector<std::uint8_t>& accessUnit,
                                bool& keyFrame, std::string& error) {
    accessUnit.clear();
    keyFrame = false;
    if (!transform_ || !texture || !hardware_ || !deviceManager_) {
        error = "GPU encoder path unavailable";
        return false;
    }
    search_ = HeaderSearch::Always;
    if (!startKeyFrameIfDue(request, error)) return false;

    std::shared_ptr<pf::MediaBuffer> buffer;
    if (pf::failed(media_.createDxgiSurfaceBuffer(texture, 0, false, buffer)) || !buffer) {
        error = "MFCreateDXGISurfaceBuffer failed";
        return false;
    }
    if (!encodeBuffer(std::move(buffer), sampleTime, "H264 GPU ProcessInput failed", accessUnit, keyFrame,
                      error))
        return false;
    error.clear();
    return true;
}

// The steps both paths share once the frame is in a buffer. Without a sample the frame cannot be
// offered, which counts as refused input.
bool H264Encoder::encodeBuffer(std::shared_ptr<pf::MediaBuffer> buffer, std::int64_t sampleTime,
                               const char* refusal, std::vector<std::uint8_t>& accessUnit, bool& keyFrame,
                               std::string& error) {
    const auto sample = inputSample(std::move(buffer), sampleTime);
    if (!sample || !submit(*sample, accessUnit, keyFrame)) {
        error = refusal;
        return false;
    }
    ++inputsSinceKeyFrame_;
    if (keyFrame) keyFramePending_ = false;
    completeUnit(accessUnit, keyFrame);
    handOutHeld(accessUnit, keyFrame);
    return true;
}

// --- key frames on every encoder ---

// The one rule of the class comment: a key frame is due when the caller forces one, or when the
// encoder keeps the key-frame distance itself and the distance has been reached.
bool H264Encoder::startKeyFrameIfDue(KeyFrameRequest request, std::string& error) {
    const bool forced = request == KeyFrameRequest::Forced;
    if (!forced && !(refusals_.gopSize && inputsSinceKeyFrame_ >= gopSize())) return true;
    if (!refusals_.forcedKeyFrame) {
        if (askForKeyFrame()) {
            inputsSinceKeyFrame_ = 0;
            return true;
        }
        refusals_.forcedKeyFrame = true;
    }
    // The stream's first input makes its first key frame, which no request can bring sooner.
    if (inputsSinceKeyFrame_ == 0 || (forced && keyFramePending_)) return true;
    return restartStream(error);
}

bool H264Encoder::askForKeyFrame() {
    const auto codecApi = transform_->queryCodecApi();
    return codecApi &&
           pf::succeeded(codecApi->setValue(pf::CodecProperty::VideoForceKeyFrame, pf::PropertyValue{true}));
}

// The old stream's output waits in held_ for its turn; the new stream's first output is a key
// frame. A new stream that cannot be opened leaves the encoder closed.
bool H264Encoder::restartStream(std::string& error) {
    drainTransform();
    ++streamRestarts_;
    const OpenArguments arguments = opened_;
    const EncoderSettings settings = settings_;
    if (openTransform(settings, arguments.choice, arguments.device, error)) return true;
    closeTransform();
    return false;
}

// Tells the transform to give out everything it holds and takes all of it into held_, one unit
// per output sample. A transform that refuses the message keeps what it holds.
void H264Encoder::drainTransform() {
    if (pf::failed(transform_->processMessage(pf::TransformMessage::CommandDrain, nullptr))) return;
    pf::OutputStreamInfo info;
    if (pf::failed(transform_->getOutputStreamInfo(kStream, info))) return;
    int outputs = 0;
    for (int round = 0; round < (async_ ? kAsyncDrainRounds : 1); ++round) {
        const bool complete =
            !async_ || takeTransformEventsUntil(transform_, eventGenerator_, kPumpAfterInputMs,
                                                pf::kMeTransformDrainComplete);
        for (; outputs < kDrainOutputs; ++outputs) {
            HeldUnit unit;
            const pf::HResult hr = takeOneOutput(info, unit.bytes, unit.keyFrame);
            if (hr == pf::kMfStreamChange) continue;
            if (pf::failed(hr)) break;
            if (unit.bytes.empty()) continue;
            completeUnit(unit.bytes, unit.keyFrame);
            held_.push_back(std::move(unit));
        }
        if (complete) break;
    }
}

bool H264Encoder::drain(std::vector<std::uint8_t>& accessUnit, bool& keyFrame, std::string& error) {
    accessUnit.clear();
    keyFrame = false;
    if (!transform_) {
        error = "encoder closed";
        return false;
    }
    drainTransform();
    while (!held_.empty()) appendHeldFront(accessUnit, keyFrame);
    return true;
}

// A key frame gets the sequence header the transform offers now.
void H264Encoder::completeUnit(std::vector<std::uint8_t>& accessUnit, bool keyFrame) {
    if (!keyFrame) return;
    refreshSequenceHeader();
    putSequenceHeaderInFront(accessUnit);
}

// While a drained stream's output waits, this call's own output goes behind it, and the call
// hands out the oldest unit, and the next one too when the new stream gave output: its delay is
// then covered, and the wait shrinks away instead of lasting for the rest of the stream.
void H264Encoder::handOutHeld(std::vector<std::uint8_t>& accessUnit, bool& keyFrame) {
    if (held_.empty()) return;
    const bool fresh = !accessUnit.empty();
    if (fresh) held_.push_back({accessUnit, keyFrame});
    accessUnit.clear();
    keyFrame = false;
    appendHeldFront(accessUnit, keyFrame);
    if (fresh && !held_.empty()) appendHeldFront(accessUnit, keyFrame);
}

void H264Encoder::appendHeldFront(std::vector<std::uint8_t>& accessUnit, bool& keyFrame) {
    appendGrowing(accessUnit, held_.front().bytes);
    keyFrame = keyFrame || held_.front().keyFrame;
    held_.pop_front();
}

std::shared_ptr<pf::Sample> H264Encoder::inputSample(std::shared_ptr<pf::MediaBuffer> buffer,
                                                     std::int64_t sampleTime) {
    std::shared_ptr<pf::Sample> sample;
    if (pf::failed(media_.createSample(sample)) || !sample) return nullptr;
    sample->addBuffer(std::move(buffer));
    sample->setSampleTime(sampleTime);
    sample->setSampleDuration(pf::kTicksPerSecond / settings_.fps);
    return sample;
}

// Offers the sample, making room once if the transform is full. What the first drain collects
// belongs to this call's access unit only when the input is finally taken.
bool H264Encoder::submit(pf::Sample& sample, std::vector<std::uint8_t>& accessUnit, bool& keyFrame) {
    pumpEvents(kPumpBeforeInputMs);
    pf::HResult hr = transform_->processInput(kStream, sample, 0);
    if (hr == pf::kMfNotAccepting) {
        drainOutput(accessUnit, keyFrame);
        hr = transform_->processInput(kStream, sample, 0);
    }
    if (pf::failed(hr)) return false;
    pumpEvents(kPumpAfterInputMs);
    drainOutput(accessUnit, keyFrame);
    return true;
}

// Collects at most kOutputTries outputs; whatever ends the drain, what was appended stays and
// nothing is reported.
void H264Encoder::drainOutput(std::vector<std::uint8_t>& accessUnit, bool& keyFrame) {
    pf::OutputStreamInfo info;
    if (pf::failed(transform_->getOutputStreamInfo(kStream, info))) return;

    for (int attempt = 0; attempt < kOutputTries; ++attempt) {
        bool key = false;
        const pf::HResult hr = takeOneOutput(info, accessUnit, key);
        if (hr == pf::kMfStreamChange) continue;
        if (pf::failed(hr)) return;
        keyFrame = keyFrame || key;
    }
}

// A stream change refreshes the sequence header; no output type is negotiated again.
pf::HResult H264Encoder::takeOneOutput(const pf::OutputStreamInfo& info,
                                       std::vector<std::uint8_t>& accessUnit, bool& key) {
    const bool transformProvides = (info.flags & pf::kMftOutputStreamProvidesSamples) != 0;
    std::array<pf::OutputDataBuffer, 1> record{};
    record[0].streamId = kStream;
    if (!transformProvides && pf::succeeded(media_.createSample(record[0].sample)) && record[0].sample) {
        std::shared_ptr<pf::MediaBuffer> buffer;
        if (pf::succeeded(media_.createMemoryBuffer(std::max(info.size, kMinOutputBuffer), buffer)) && buffer)
            record[0].sample->addBuffer(std::move(buffer));
    }
    std::uint32_t status = 0;
    const pf::HResult hr = transform_->processOutput(0, record, status);
    if (hr == pf::kMfStreamChange) refreshSequenceHeader();
    if (pf::failed(hr)) return hr;
    if (record[0].sample) key = takeOutput(*record[0].sample, accessUnit);
    return pf::kOk;
}

// Appends one output sample's bytes; true when it is a key frame.
bool H264Encoder::takeOutput(pf::Sample& sample, std::vector<std::uint8_t>& accessUnit) {
    std::uint32_t cleanPoint = 0;
    const bool key =
        pf::succeeded(sample.getUint32(pf::Attribute::CleanPoint, cleanPoint)) && cleanPoint != 0;
    std::shared_ptr<pf::MediaBuffer> contiguous;
    if (pf::failed(sample.convertToContiguousBuffer(contiguous)) || !contiguous) return key;
    std::uint8_t* data = nullptr;
    std::uint32_t maxLength = 0;
    std::uint32_t length = 0;
    if (pf::succeeded(contiguous->lock(data, maxLength, length))) {
        // A current length past the buffer's end is not trusted beyond the buffer.
        if (data) appendGrowing(accessUnit, {data, std::min(length, maxLength)});
        contiguous->unlock();
    }
    return key;
}

// Makes a key frame carry the sequence header: a unit that holds it already is left as it is.
void H264Encoder::putSequenceHeaderInFront(std::vector<std::uint8_t>& accessUnit) const {
    if (sequenceHeader_.empty()) return;
    const bool searchable = search_ == HeaderSearch::Always || startsWithStartCode(accessUnit);
    if (searchable && containsRun(accessUnit, sequenceHeader_)) return;
    accessUnit.insert(accessUnit.begin(), sequenceHeader_.begin(), sequenceHeader_.end());
}

}  // namespace agent
