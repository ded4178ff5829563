// The Linux backend's H.264 decoder transform fed arbitrary access units in the order a
// decoder's owner makes its calls: input, outputs until it needs more, the output type set
// again after each stream change (at the stream's size or another), now and then a drain, a
// flush or an output buffer too small. Every output it gives is one whole NV12 picture of the
// output type's size, and no bytes make it fail other than by dropping them.
//
// Input: three size bytes (input type, output type), then records of an operation byte, a
// 16-bit little-endian length and that many bytes of H.264.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "fuzz_check.h"
#include "platform/ffmpeg/ffmpeg_media.h"
#include "platform/media.h"

namespace {

namespace pf = agent::platform;
using agent::fuzz::require;

constexpr int kOutputPasses = 8;

struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The input type's size: none, small, odd, or the picture of the seed streams.
Size inputSize(std::uint8_t code) {
    static constexpr Size kSizes[] = {{0, 0}, {96, 64}, {2, 2}, {33, 17}, {320, 240}, {1280, 720}};
    return kSizes[code % std::size(kSizes)];
}

// What the owner sets after a stream change; 0 x 0 stands for the size the transform offers.
Size outputSize(std::uint8_t code) {
    static constexpr Size kSizes[] = {{0, 0}, {96, 64}, {2, 2}, {64, 48}, {16, 16}, {320, 240}};
    return kSizes[code % std::size(kSizes)];
}

std::uint64_t nv12Bytes(Size size) {
    return std::uint64_t{size.width} * size.height * 3 / 2;
}

class Owner {
  public:
    Owner(std::shared_ptr<pf::Transform> decoder, Size output)
        : decoder_(std::move(decoder)), wanted_(output) {}

    bool open(Size input) {
        std::shared_ptr<pf::MediaType> type;
        media_.createMediaType(type);
        type->setGuid(pf::Attribute::MajorType, pf::MajorType::Video);
        type->setGuid(pf::Attribute::Subtype, pf::VideoFormat::H264);
        if (input.width != 0)
            type->setUint64(pf::Attribute::FrameSize, pf::packPair(input.width, input.height));
        decoder_->getAttributes(attributes_);
        if (attributes_) attributes_->setUint32(pf::Attribute::LowLatency, 1);
        return pf::succeeded(decoder_->setInputType(0, *type, 0)) && setOutputType();
    }

    void feed(std::span<const std::uint8_t> bytes, bool shortBuffer) {
        const std::shared_ptr<pf::Sample> sample = sampleWith(bytes);
        pf::HResult hr = decoder_->processInput(0, *sample, 0);
        if (hr == pf::kMfNotAccepting) {
            collect(false);
            hr = decoder_->processInput(0, *sample, 0);
        }
        require(hr == pf::kOk || hr == pf::kMfNotAccepting, "stream bytes never fail an input");
        collect(shortBuffer);
    }

    void message(pf::TransformMessage message) {
        require(pf::succeeded(decoder_->processMessage(message, nullptr)), "drain and flush succeed");
        collect(false);
    }

  private:
    // The type offered, at the owner's size when it wants one; false when none can be set.
    bool setOutputType() {
        std::shared_ptr<pf::MediaType> type;
        if (pf::failed(decoder_->getOutputAvailableType(0, 0, type)) || type == nullptr) return false;
        std::uint64_t offered = 0;
        if (wanted_.width != 0) {
            type->setUint64(pf::Attribute::FrameSize, pf::packPair(wanted_.width, wanted_.height));
            current_ = wanted_;
        } else if (pf::succeeded(type->getUint64(pf::Attribute::FrameSize, offered))) {
            current_ = {static_cast<std::uint32_t>(offered >> 32), static_cast<std::uint32_t>(offered)};
        } else {
            current_ = {64, 64};
            type->setUint64(pf::Attribute::FrameSize, pf::packPair(64, 64));
        }
        return pf::succeeded(decoder_->setOutputType(0, *type, 0));
    }

    std::shared_ptr<pf::Sample> sampleWith(std::span<const std::uint8_t> bytes) {
        std::shared_ptr<pf::MediaBuffer> buffer;
        require(pf::succeeded(media_.createMemoryBuffer(static_cast<std::uint32_t>(bytes.size()), buffer)),
                "memory buffer");
        std::uint8_t* data = nullptr;
        std::uint32_t maxLength = 0;
        std::uint32_t length = 0;
        buffer->lock(data, maxLength, length);
        if (!bytes.empty()) std::copy(bytes.begin(), bytes.end(), data);
        buffer->unlock();
        buffer->setCurrentLength(static_cast<std::uint32_t>(bytes.size()));
        std::shared_ptr<pf::Sample> sample;
        media_.createSample(sample);
        sample->addBuffer(buffer);
        sample->setSampleTime(time_);
        time_ += 333333;
        return sample;
    }

    void collect(bool shortBuffer) {
        for (int pass = 0; pass < kOutputPasses; ++pass) {
            const std::uint64_t whole = nv12Bytes(current_);
            const auto capacity = static_cast<std::uint32_t>(shortBuffer && whole > 0 ? whole - 1 : whole);
            std::shared_ptr<pf::MediaBuffer> buffer;
            std::shared_ptr<pf::Sample> sample;
            media_.createMemoryBuffer(capacity, buffer);
            media_.createSample(sample);
            sample->addBuffer(buffer);
            pf::OutputDataBuffer record{0, sample, 0, nullptr};
            std::uint32_t status = 0;
            const pf::HResult hr = decoder_->processOutput(0, std::span(&record, 1), status);
            if (hr == pf::kMfNeedMoreInput) return;
            if (hr == pf::kMfStreamChange) {
                require(setOutputType(), "after a stream change an NV12 type can be set again");
                continue;
            }
            if (shortBuffer && hr == pf::kMfBufferTooSmall) return;
            require(hr == pf::kOk, "a frame comes out, or the decoder needs more input");
            std::uint32_t length = 0;
            buffer->getCurrentLength(length);
            require(length == whole, "each output is one whole NV12 picture of the output type's size");
        }
    }

    agent::platform::ffmpeg::FfmpegMedia media_;
    std::shared_ptr<pf::Transform> decoder_;
    std::shared_ptr<pf::AttributeStore> attributes_;
    Size wanted_;
    Size current_;
    std::int64_t time_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    agent::platform::ffmpeg::FfmpegMedia media;
    std::shared_ptr<pf::Transform> decoder;
    require(pf::succeeded(media.createTransform(pf::TransformClass::H264Decoder, decoder)), "decoder class");
    Owner owner(decoder, outputSize(data[1]));
    if (!owner.open(inputSize(data[0]))) return 0;

    const std::uint8_t flags = data[2];
    std::span<const std::uint8_t> rest(data + 3, size - 3);
    while (rest.size() >= 3) {
        const std::uint8_t operation = rest[0];
        const std::size_t length =
            std::min<std::size_t>(rest[1] | (std::size_t{rest[2]} << 8), rest.size() - 3);
        const auto bytes = rest.subspan(3, length);
        rest = rest.subspan(3 + length);
        switch (operation % 8) {
            case 5:
                owner.message(pf::TransformMessage::CommandDrain);
                break;
            case 6:
                owner.message(pf::TransformMessage::CommandFlush);
                break;
            default:
                owner.feed(bytes, operation % 8 == 7 && (flags & 1) != 0);
                break;
        }
    }
    owner.message(pf::TransformMessage::CommandDrain);
    return 0;
}
