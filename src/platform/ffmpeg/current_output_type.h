// The encoder transform's current output type as its callers get it: a copy of the output type
// that was set, with the encoder's SPS and PPS as the sequence header. A caller may write to its
// copy as to any type without changing the transform's; the copy remembers whether anybody did,
// so that the transform can hand the same object out again instead of building a new one each
// time a key frame makes its caller read the header again.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/media.h"

namespace agent::platform::ffmpeg {

class CurrentOutputType final : public MediaType {
  public:
    // Without a header (no encoder open yet) the type carries no sequence header item.
    CurrentOutputType(const MediaType& outputType, std::span<const std::uint8_t> sequenceHeader);

    // True while nobody has written to this copy and its header is `sequenceHeader`: it is then
    // what a new copy made now would be.
    bool holds(std::span<const std::uint8_t> sequenceHeader) const;

    HResult setUint32(Attribute key, std::uint32_t value) override;
    HResult setUint64(Attribute key, std::uint64_t value) override;
    HResult setGuid(Attribute key, MajorType value) override;
    HResult setGuid(Attribute key, VideoFormat value) override;
    HResult setBlob(Attribute key, std::span<const std::uint8_t> value) override;
    HResult setString(Attribute key, std::u16string_view value) override;

  private:
    bool written_ = false;
};

}  // namespace agent::platform::ffmpeg
