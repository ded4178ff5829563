#include "platform/ffmpeg/current_output_type.h"

#include <algorithm>

namespace agent::platform::ffmpeg {

CurrentOutputType::CurrentOutputType(const MediaType& outputType,
                                     std::span<const std::uint8_t> sequenceHeader)
    : MediaType(outputType) {
    if (!sequenceHeader.empty()) MediaType::setBlob(Attribute::MpegSequenceHeader, sequenceHeader);
}

bool CurrentOutputType::holds(std::span<const std::uint8_t> sequenceHeader) const {
    if (written_) return false;
    const auto item = items().find(Attribute::MpegSequenceHeader);
    if (item == items().end()) return sequenceHeader.empty();
    const auto* blob = std::get_if<Blob>(&item->second);
    return blob != nullptr && std::ranges::equal(*blob, sequenceHeader);
}

HResult CurrentOutputType::setUint32(Attribute key, std::uint32_t value) {
    written_ = true;
    return MediaType::setUint32(key, value);
}

HResult CurrentOutputType::setUint64(Attribute key, std::uint64_t value) {
    written_ = true;
    return MediaType::setUint64(key, value);
}

HResult CurrentOutputType::setGuid(Attribute key, MajorType value) {
    written_ = true;
    return MediaType::setGuid(key, value);
}

HResult CurrentOutputType::setGuid(Attribute key, VideoFormat value) {
    written_ = true;
    return MediaType::setGuid(key, value);
}

HResult CurrentOutputType::setBlob(Attribute key, std::span<const std::uint8_t> value) {
    written_ = true;
    return MediaType::setBlob(key, value);
}

HResult CurrentOutputType::setString(Attribute key, std::u16string_view value) {
    written_ = true;
    return MediaType::setString(key, value);
}

}  // namespace agent::platform::ffmpeg
