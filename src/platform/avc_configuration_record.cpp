#include "platform/avc_configuration_record.h"

#include <array>
#include <cstddef>

namespace agent::platform {

namespace {

constexpr std::array<std::uint8_t, 4> kStartCode{0, 0, 0, 1};

// Appends `count` length-prefixed entries starting at `at`, each behind a start code.
bool appendEntries(std::span<const std::uint8_t> record, std::size_t& at, unsigned count,
                   std::vector<std::uint8_t>& out) {
    for (unsigned i = 0; i < count; ++i) {
        if (record.size() - at < 2) return false;
        const std::size_t length = (std::size_t{record[at]} << 8) | record[at + 1];
        at += 2;
        if (length == 0 || record.size() - at < length) return false;
        out.insert(out.end(), kStartCode.begin(), kStartCode.end());
        out.insert(out.end(), record.begin() + at, record.begin() + at + length);
        at += length;
    }
    return true;
}

}  // namespace

bool appendAvcRecordAsAnnexB(std::span<const std::uint8_t> record, std::vector<std::uint8_t>& out) {
    if (record.size() < 7 || record[0] != 1) return false;
    std::size_t at = 6;
    if (!appendEntries(record, at, record[5] & 0x1Fu, out)) return false;
    if (at == record.size()) return true;
    const unsigned ppsCount = record[at++];
    return appendEntries(record, at, ppsCount, out);
}

}  // namespace agent::platform
