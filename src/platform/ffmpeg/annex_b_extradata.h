// The encoder's extradata as the sequence header of an H.264 output type: SPS and PPS as an
// Annex B byte stream, which is what the platform's encoders put in that blob.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace agent::platform::ffmpeg {

// Annex B extradata comes back unchanged. An AVC decoder configuration record (an encoder that
// ignores the request for Annex B) becomes its SPS and PPS entries, each behind 00 00 00 01, as
// platform/avc_configuration_record.h reads it. Anything else, and a malformed record, gives an
// empty header.
std::vector<std::uint8_t> annexBExtradata(std::span<const std::uint8_t> extradata);

// The type of the first NAL unit of an Annex B access unit, or -1 when it does not start with a
// start code.
int firstNalType(std::span<const std::uint8_t> accessUnit);

}  // namespace agent::platform::ffmpeg
