#include "platform/ffmpeg/annex_b_extradata.h"

#include <cstddef>

namespace agent::platform::ffmpeg {

namespace {

constexpr std::uint8_t kStartCode[] = {0, 0, 0, 1};

// Offset just past a leading 00 00 01 or 00 00 00 01, or 0 when there is none.
std::size_t startCodeLength(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= 3 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1) return 3;
    if (bytes.size() >= 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 1) return 4;
    return 0;
}

// Appends `count` length-prefixed parameter sets from `at`; false when the record ends early.
bool appendParameterSets(std::span<const std::uint8_t> record, std::size_t& at, unsigned count,
                         std::vector<std::uint8_t>& out) {
    for (unsigned i = 0; i < count; ++i) {
        if (record.size() - at < 2) return false;
        const std::size_t length = (std::size_t{record[at]} << 8) | record[at + 1];
        at += 2;
        if (length == 0 || record.size() - at < length) return false;
        out.insert(out.end(), std::begin(kStartCode), std::end(kStartCode));
        out.insert(out.end(), record.begin() + at, record.begin() + at + length);
        at += length;
    }
    return true;
}

}  // namespace

std::vector<std::uint8_t> annexBExtradata(std::span<const std::uint8_t> extradata) {
    if (startCodeLength(extradata) != 0) return {extradata.begin(), extradata.end()};
    if (extradata.size() < 7 || extradata[0] != 1) return {};
    std::vector<std::uint8_t> out;
    std::size_t at = 6;
    if (!appendParameterSets(extradata, at, extradata[5] & 0x1F, out)) return {};
    if (at >= extradata.size()) return {};
    const unsigned ppsCount = extradata[at++];
    if (!appendParameterSets(extradata, at, ppsCount, out)) return {};
    return out;
}

int firstNalType(std::span<const std::uint8_t> accessUnit) {
    const std::size_t header = startCodeLength(accessUnit);
    if (header == 0 || header >= accessUnit.size()) return -1;
    return accessUnit[header] & 0x1F;
}

}  // namespace agent::platform::ffmpeg
