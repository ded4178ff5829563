// The AVC decoder configuration record (ISO/IEC 14496-15), the form in which an encoder may give
// the H.264 sequence header of its output type instead of an Annex B byte stream.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace agent::platform {

// Appends the record's SPS entries, then its PPS entries, each behind the start code 00 00 00 01,
// to `out`. The SPS count is the low five bits of byte 5, the entries start at byte 6, each a
// 16-bit big-endian length and that many bytes; the byte after the last SPS entry counts the PPS
// entries, and a record that ends there has none. The profile, level and NAL length size are not
// read. False when `record` is no such record (fewer than 7 bytes, or a first byte other than 1)
// or is malformed (a length cut short, a zero length, an entry running past the end); `out` then
// holds whatever was appended before the fault.
bool appendAvcRecordAsAnnexB(std::span<const std::uint8_t> record, std::vector<std::uint8_t>& out);

}  // namespace agent::platform
