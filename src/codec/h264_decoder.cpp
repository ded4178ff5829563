#include "codec/h264_decoder.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "convert/nv12_to_bgra.h"
#include "platform/frame_format.h"

namespace agent {

using platform::Attribute;
using platform::HResult;
using platform::TransformMessage;

namespace {

constexpr std::uint32_t kStream = 0;
constexpr std::uint32_t kOutputTypeTries = 32;
constexpr int kDrainPasses = 8;

bool withinBounds(std::uint32_t width, std::uint32_t height) {
    return width <= H264Decoder::kMaxSide && height <= H264Decoder::kMaxSide &&
           std::uint64_t{width} * height <= H264Decoder::kMaxPixels;
}

}  // namespace

H264Decoder::H264Decoder(platform::Media& media) : media_(media) {}

// Within the size bound a frame always fits 32 bits.
std::uint32_t H264Decoder::nv12Bytes() const {
    return static_cast<std::uint32_t>(nv12FrameBytes(width_, height_));
}

bool H264Decoder::open(std::uint32_t width, std::uint32_t height, std::string& error) {
    endStream();
    width_ = platform::evenDown(width);
    height_ = platform::evenDown(height);
    if (!withinBounds(width_, height_)) {
        error = "decoder frame size unsupported";
        return false;
    }
    if (platform::failed(media_.createTransform(platform::TransformClass::H264Decoder, transform_)) ||
        transform_ == nullptr) {
        transform_.reset();
        error = "Microsoft H264 decoder unavailable";
        return false;
    }
    // Without low-latency mode the decoder still works, only holding more frames back.
    std::shared_ptr<platform::AttributeStore> attributes;
    if (platform::succeeded(transform_->getAttributes(attributes)) && attributes != nullptr)
        attributes->setUint32(Attribute::LowLatency, 1);
    if (!setInputType(error) || !selectOutputType(error)) return false;
    transform_->processMessage(TransformMessage::NotifyBeginStreaming, nullptr);
    transform_->processMessage(TransformMessage::NotifyStartOfStream, nullptr);
    return true;
}

bool H264Decoder::setInputType(std::string& error) {
    std::shared_ptr<platform::MediaType> type;
    if (platform::failed(media_.createMediaType(type)) || type == nullptr) {
        error = "decoder input type unavailable";
        return false;
    }
    type->setGuid(Attribute::MajorType, platform::MajorType::Video);
    type->setGuid(Attribute::Subtype, platform::VideoFormat::H264);
    type->setUint64(Attribute::FrameSize, frameSize());
    if (platform::failed(transform_->setInputType(kStream, *type, 0))) {
        error = "decoder SetInputType failed";
        return false;
    }
    return true;
}

bool H264Decoder::selectOutputType(std::string& error) {
    for (std::uint32_t index = 0; index < kOutputTypeTries; ++index) {
        std::shared_ptr<platform::MediaType> type;
        const HResult hr = transform_->getOutputAvailableType(kStream, index, type);
        if (hr == platform::kMfNoMoreTypes) break;
        if (platform::failed(hr) || type == nullptr) continue;
        platform::VideoFormat subtype = platform::VideoFormat::Other;
        if (platform::failed(type->getGuid(Attribute::Subtype, subtype)) ||
            subtype != platform::VideoFormat::Nv12)
            continue;
        // The stream's own size is never read: the picture is the one open() was given.
        type->setUint64(Attribute::FrameSize, frameSize());
        if (platform::succeeded(transform_->setOutputType(kStream, *type, 0))) return true;
    }
    error = "decoder NV12 output unavailable";
    return false;
}

DecodeResult H264Decoder::decode(std::span<const std::uint8_t> accessUnit, std::vector<std::uint8_t>& image,
                                 std::string& error) {
    if (transform_ == nullptr) {
        error = "decoder not open";
        return DecodeResult::Failed;
    }
    const std::shared_ptr<platform::Sample> sample = makeInputSample(accessUnit);
    if (sample == nullptr) {
        error = "decoder input sample unavailable";
        return DecodeResult::Failed;
    }
    HResult hr = transform_->processInput(kStream, *sample, 0);
    if (hr == platform::kMfNotAccepting) {
        // The transform is full: what it holds is taken out and dropped so that this input,
        // the newer one, gets in.
        std::vector<std::uint8_t> discarded;
        drain(discarded);
        hr = transform_->processInput(kStream, *sample, 0);
    }
    if (platform::failed(hr)) {
        error = "decoder ProcessInput failed";
        return DecodeResult::Failed;
    }
    return drain(image) ? DecodeResult::Picture : DecodeResult::NoPictureYet;
}

std::shared_ptr<platform::Sample> H264Decoder::makeInputSample(std::span<const std::uint8_t> accessUnit) {
    if (accessUnit.size() > std::numeric_limits<std::uint32_t>::max()) return nullptr;
    const auto size = static_cast<std::uint32_t>(accessUnit.size());
    std::shared_ptr<platform::MediaBuffer> buffer;
    if (platform::failed(media_.createMemoryBuffer(size, buffer)) || buffer == nullptr) return nullptr;
    std::uint8_t* data = nullptr;
    std::uint32_t maxLength = 0;
    std::uint32_t currentLength = 0;
    if (platform::failed(buffer->lock(data, maxLength, currentLength)) || data == nullptr) return nullptr;
    if (maxLength < size) {
        buffer->unlock();
        return nullptr;
    }
    if (size != 0) std::memcpy(data, accessUnit.data(), size);
    buffer->unlock();
    buffer->setCurrentLength(size);

    std::shared_ptr<platform::Sample> sample;
    if (platform::failed(media_.createSample(sample)) || sample == nullptr) return nullptr;
    sample->addBuffer(buffer);
    return sample;
}

bool H264Decoder::drain(std::vector<std::uint8_t>& image) {
    platform::OutputStreamInfo info;
    if (platform::failed(transform_->getOutputStreamInfo(kStream, info))) return false;
    // The decoder may ask for more than one frame's bytes, never for less.
    const std::uint32_t bufferSize = std::max(info.size, nv12Bytes());
    bool produced = false;
    for (int pass = 0; pass < kDrainPasses; ++pass) {
        std::shared_ptr<platform::Sample> sample;
        std::shared_ptr<platform::MediaBuffer> buffer;
        if (platform::failed(media_.createSample(sample)) || sample == nullptr ||
            platform::failed(media_.createMemoryBuffer(bufferSize, buffer)) || buffer == nullptr)
            break;
        sample->addBuffer(buffer);
        platform::OutputDataBuffer record{kStream, sample, 0, nullptr};
        std::uint32_t status = 0;
        const HResult hr = transform_->processOutput(0, std::span(&record, 1), status);
        if (hr == platform::kMfNeedMoreInput) break;
        if (hr == platform::kMfStreamChange) {
            std::string ignored;
            selectOutputType(ignored);
            continue;
        }
        if (platform::failed(hr)) break;
        if (record.sample != nullptr && convertOutput(*record.sample, image)) produced = true;
    }
    return produced;
}

bool H264Decoder::convertOutput(platform::Sample& sample, std::vector<std::uint8_t>& image) {
    std::shared_ptr<platform::MediaBuffer> contiguous;
    if (platform::failed(sample.convertToContiguousBuffer(contiguous)) || contiguous == nullptr) return false;
    std::uint8_t* data = nullptr;
    std::uint32_t maxLength = 0;
    std::uint32_t currentLength = 0;
    if (platform::failed(contiguous->lock(data, maxLength, currentLength))) return false;
    // A buffer shorter than one frame is skipped: converting it would read past its end.
    const bool converted =
        data != nullptr && currentLength >= nv12Bytes() &&
        nv12ToBgra(std::span<const std::uint8_t>(data, nv12Bytes()), width_, height_, image);
    contiguous->unlock();
    return converted;
}

void H264Decoder::endStream() {
    if (transform_ == nullptr) return;
    transform_->processMessage(TransformMessage::NotifyEndOfStream, nullptr);
    transform_->processMessage(TransformMessage::NotifyEndStreaming, nullptr);
    transform_.reset();
}

void H264Decoder::close() {
    endStream();
}

}  // namespace agent
