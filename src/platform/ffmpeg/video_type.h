// What the transforms read from a video media type, with absent items left empty. Types are
// copied before they are read: the contract hands them in as const, and getters are not.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/media.h"

namespace agent::platform::ffmpeg {

// MFT_SET_TYPE_TEST_ONLY: check the type without setting it.
inline constexpr std::uint32_t kSetTypeTestOnly = 0x1;

// MFT_OUTPUT_STREAM_* flags of OutputStreamInfo.
inline constexpr std::uint32_t kOutputStreamWholeSamples = 0x1;
inline constexpr std::uint32_t kOutputStreamSingleSamplePerBuffer = 0x2;
inline constexpr std::uint32_t kOutputStreamFixedSampleSize = 0x4;

struct Rate {
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 0;
    bool valid() const { return numerator != 0 && denominator != 0; }
    bool operator==(const Rate& other) const {
        return std::uint64_t{numerator} * other.denominator == std::uint64_t{other.numerator} * denominator;
    }
};

struct VideoTypeInfo {
    MajorType majorType = MajorType::Other;
    VideoFormat subtype = VideoFormat::Other;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<Rate> frameRate;
    std::optional<std::uint32_t> defaultStride;
    std::optional<std::uint32_t> averageBitrate;

    bool isVideoOf(VideoFormat format) const { return majorType == MajorType::Video && subtype == format; }
};

VideoTypeInfo readVideoType(MediaType& type);

}  // namespace agent::platform::ffmpeg
