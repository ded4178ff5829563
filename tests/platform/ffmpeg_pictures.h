// Pictures, streams and measures for the FFmpeg media tests: NV12 fixtures, H.264 streams made
// through the real encoder component, NAL unit types and PSNR.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/media.h"

namespace agent::mediatest {

// Packed NV12, rows `width` bytes apart.
std::vector<std::uint8_t> movingPattern(std::uint32_t width, std::uint32_t height, int frame);
// Luma that changes only from row to row, grey chroma: scaling across does not change it.
std::vector<std::uint8_t> horizontalStripes(std::uint32_t width, std::uint32_t height);
std::vector<std::uint8_t> noise(std::uint32_t width, std::uint32_t height, unsigned seed);

double psnr(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// The types of the NAL units of an Annex B byte stream, in order.
std::vector<int> nalTypes(std::span<const std::uint8_t> stream);

struct EncodedStream {
    std::vector<std::vector<std::uint8_t>> accessUnits;
    std::vector<bool> keyFrames;
    std::string error;
};
// Encodes `pictures` through H264Encoder at 30 frames per second, a key frame forced at
// `forcedKeyFrame` (-1 for none).
struct EncodeOptions {
    int forcedKeyFrame = -1;
    std::uint32_t kbps = 4000;
    std::uint32_t keyFrameIntervalMs = 10000;
};
EncodedStream encodeThroughComponent(platform::Media& media, std::uint32_t width, std::uint32_t height,
                                     const std::vector<std::vector<std::uint8_t>>& pictures,
                                     const EncodeOptions& options = {});

// A video type of `format` at width x height and 30 frames per second.
platform::MediaType videoType(platform::VideoFormat format, std::uint32_t width, std::uint32_t height);

// A sample of `media` holding one memory buffer with `bytes` (or, with `bytes` empty, an empty
// buffer of `capacity`).
std::shared_ptr<platform::Sample> sampleWith(platform::Media& media, std::span<const std::uint8_t> bytes,
                                             std::uint32_t capacity = 0);
// One processOutput into a new sample of `capacity` bytes, kept in `sample`.
platform::HResult outputInto(platform::Transform& transform, platform::Media& media, std::uint32_t capacity,
                             std::shared_ptr<platform::Sample>& sample);
// Sets MF_LOW_LATENCY on the transform's own attributes.
void requestLowLatency(platform::Transform& transform);

// The current bytes of a sample's only buffer.
std::vector<std::uint8_t> bytesOf(platform::Sample& sample);

}  // namespace agent::mediatest
