// H.264 byte-stream helpers for the encoder's sequence header and key frames.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace agent {

// True when `bytes` holds at least 4 bytes and begins with the start code 00 00 01 or 00 00 00 01.
bool startsWithStartCode(std::span<const std::uint8_t> bytes);

// True when `needle` occurs in `haystack` as one contiguous run; an empty needle is never found.
bool containsRun(std::span<const std::uint8_t> haystack, std::span<const std::uint8_t> needle);

// The sequence header blob of an H.264 output type as an Annex B byte stream. A blob that is
// already a byte stream comes back as it is; an AVC decoder configuration record becomes its
// SPS and PPS entries, each behind the start code 00 00 00 01, as
// platform/avc_configuration_record.h reads it. A malformed record, a record without entries
// and any other blob come back unchanged.
std::vector<std::uint8_t> sequenceHeaderToAnnexB(std::span<const std::uint8_t> blob);
// The same rewrite into `header`, whose content it replaces and whose capacity it reuses, so that
// re-reading a header of the same size allocates nothing. `blob` must not lie inside `header`.
void sequenceHeaderToAnnexB(std::span<const std::uint8_t> blob, std::vector<std::uint8_t>& header);

}  // namespace agent
