#include "ffmpeg_pictures.h"

#include <array>
#include <cmath>
#include <cstring>
#include <random>

#include "codec/h264_encoder.h"

namespace agent::mediatest {

namespace pf = platform;

std::vector<std::uint8_t> movingPattern(std::uint32_t width, std::uint32_t height, int frame) {
    std::vector<std::uint8_t> picture(std::size_t{width} * height * 3 / 2);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const double wave = std::sin((x + 3.0 * frame) / 17.0) * std::cos((y + 2.0 * frame) / 23.0);
            const bool square = (x + 4u * frame) % width / 40 == 2 && y / 40 == 2;
            picture[std::size_t{y} * width + x] = static_cast<std::uint8_t>(square ? 220 : 120 + 70 * wave);
        }
    std::uint8_t* chroma = picture.data() + std::size_t{width} * height;
    for (std::uint32_t y = 0; y < height / 2; ++y)
        for (std::uint32_t x = 0; x < width / 2; ++x) {
            chroma[std::size_t{y} * width + 2 * x] = static_cast<std::uint8_t>(128 + (x + frame) % 64 - 32);
            chroma[std::size_t{y} * width + 2 * x + 1] = static_cast<std::uint8_t>(128 + y % 48 - 24);
        }
    return picture;
}

std::vector<std::uint8_t> horizontalStripes(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> picture(std::size_t{width} * height * 3 / 2, 128);
    for (std::uint32_t y = 0; y < height; ++y)
        std::memset(picture.data() + std::size_t{y} * width, static_cast<int>(110 + 60 * std::sin(y / 9.0)),
                    width);
    return picture;
}

std::vector<std::uint8_t> noise(std::uint32_t width, std::uint32_t height, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> picture(std::size_t{width} * height * 3 / 2);
    for (auto& byte : picture) byte = static_cast<std::uint8_t>(random());
    return picture;
}

double psnr(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double squares = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double difference = double(a[i]) - double(b[i]);
        squares += difference * difference;
    }
    const double mean = squares / double(a.size());
    return mean == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mean);
}

std::vector<int> nalTypes(std::span<const std::uint8_t> stream) {
    std::vector<int> types;
    for (std::size_t at = 0; at + 3 < stream.size(); ++at)
        if (stream[at] == 0 && stream[at + 1] == 0 && stream[at + 2] == 1) {
            types.push_back(stream[at + 3] & 0x1F);
            at += 2;
        }
    return types;
}

EncodedStream encodeThroughComponent(pf::Media& media, std::uint32_t width, std::uint32_t height,
                                     const std::vector<std::vector<std::uint8_t>>& pictures,
                                     const EncodeOptions& options) {
    EncodedStream stream;
    H264Encoder encoder(media);
    if (!encoder.open({width, height, 30, options.kbps, options.keyFrameIntervalMs},
                      EncoderChoice::SoftwareOnly, nullptr, stream.error))
        return stream;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        std::vector<std::uint8_t> accessUnit;
        bool key = false;
        const bool forced = int(i) == options.forcedKeyFrame;
        if (!encoder.encodeNv12(pictures[i], keyFrameIf(forced), std::int64_t(i) * 333333, accessUnit, key,
                                stream.error))
            return stream;
        stream.accessUnits.push_back(std::move(accessUnit));
        stream.keyFrames.push_back(key);
    }
    encoder.close();
    return stream;
}

pf::MediaType videoType(pf::VideoFormat format, std::uint32_t width, std::uint32_t height) {
    pf::MediaType type;
    type.setGuid(pf::Attribute::MajorType, pf::MajorType::Video);
    type.setGuid(pf::Attribute::Subtype, format);
    type.setUint64(pf::Attribute::FrameSize, pf::packPair(width, height));
    type.setUint64(pf::Attribute::FrameRate, pf::packPair(30, 1));
    return type;
}

std::shared_ptr<pf::Sample> sampleWith(pf::Media& media, std::span<const std::uint8_t> bytes,
                                       std::uint32_t capacity) {
    std::shared_ptr<pf::Sample> sample;
    std::shared_ptr<pf::MediaBuffer> buffer;
    const auto size = static_cast<std::uint32_t>(bytes.size());
    if (pf::failed(media.createSample(sample)) ||
        pf::failed(media.createMemoryBuffer(size != 0 ? size : capacity, buffer)))
        return nullptr;
    std::uint8_t* data = nullptr;
    std::uint32_t maxLength = 0;
    std::uint32_t length = 0;
    buffer->lock(data, maxLength, length);
    if (size != 0) std::memcpy(data, bytes.data(), size);
    buffer->unlock();
    buffer->setCurrentLength(size);
    sample->addBuffer(buffer);
    return sample;
}

pf::HResult outputInto(pf::Transform& transform, pf::Media& media, std::uint32_t capacity,
                       std::shared_ptr<pf::Sample>& sample) {
    sample = sampleWith(media, {}, capacity);
    std::array<pf::OutputDataBuffer, 1> record{};
    record[0].sample = sample;
    std::uint32_t status = 0;
    return transform.processOutput(0, record, status);
}

void requestLowLatency(pf::Transform& transform) {
    std::shared_ptr<pf::AttributeStore> attributes;
    if (pf::succeeded(transform.getAttributes(attributes)) && attributes)
        attributes->setUint32(pf::Attribute::LowLatency, 1);
}

std::vector<std::uint8_t> bytesOf(pf::Sample& sample) {
    std::shared_ptr<pf::MediaBuffer> buffer;
    if (pf::failed(sample.convertToContiguousBuffer(buffer))) return {};
    std::uint8_t* data = nullptr;
    std::uint32_t maxLength = 0;
    std::uint32_t length = 0;
    buffer->lock(data, maxLength, length);
    std::vector<std::uint8_t> bytes(data, data + length);
    buffer->unlock();
    return bytes;
}

}  // namespace agent::mediatest
