#include "platform/ffmpeg/video_type.h"

namespace agent::platform::ffmpeg {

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
