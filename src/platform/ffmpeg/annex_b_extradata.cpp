#include "platform/ffmpeg/annex_b_extradata.h"

#include <cstddef>

#include "platform/avc_configuration_record.h"

namespace agent::platform::ffmpeg {

namespace {

// Offset just past a leading 00 00 01 or 00 00 00 01, or 0 when there is none.
std::size_t startCodeLength(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= 3 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1) return 3;
    if (bytes.size() >= 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 1) return 4;
    return 0;
}

}  // namespace

std::vector<std::uint8_t> annexBExtradata(std::span<const std::uint8_t> extradata) {
    if (startCodeLength(extradata) != 0) return {extradata.begin(), extradata.end()};
    std::vector<std::uint8_t> out;
    if (!appendAvcRecordAsAnnexB(extradata, out)) return {};
    return out;
}

int firstNalType(std::span<const std::uint8_t> accessUnit) {
    const std::size_t header = startCodeLength(accessUnit);
    if (header == 0 || header >= accessUnit.size()) return -1;
    return accessUnit[header] & 0x1F;
}

}  // namespace agent::platform::ffmpeg
