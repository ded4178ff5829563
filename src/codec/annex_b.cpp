#include "codec/annex_b.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace agent {

namespace {

constexpr std::array<std::uint8_t, 4> kStartCode{0, 0, 0, 1};

// Appends `count` length-prefixed entries starting at `at`, each behind a start code.
// False when an entry is malformed: a length cut short, a zero length, or bytes missing.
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

bool startsWithStartCode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4 || bytes[0] != 0 || bytes[1] != 0) return false;
    return bytes[2] == 1 || (bytes[2] == 0 && bytes[3] == 1);
}

bool containsRun(std::span<const std::uint8_t> haystack, std::span<const std::uint8_t> needle) {
    if (needle.empty() || haystack.size() < needle.size()) return false;
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

std::vector<std::uint8_t> sequenceHeaderToAnnexB(std::span<const std::uint8_t> blob) {
    std::vector<std::uint8_t> header;
    sequenceHeaderToAnnexB(blob, header);
    return header;
}

void sequenceHeaderToAnnexB(std::span<const std::uint8_t> blob, std::vector<std::uint8_t>& header) {
    header.clear();
    bool rewritten = false;
    if (!startsWithStartCode(blob) && blob.size() >= 7 && blob[0] == 1) {
        std::size_t at = 6;
        rewritten = appendEntries(blob, at, blob[5] & 0x1Fu, header);
        if (rewritten && at < blob.size()) {
            const unsigned ppsCount = blob[at++];
            rewritten = appendEntries(blob, at, ppsCount, header);
        }
    }
    if (!rewritten || header.empty()) header.assign(blob.begin(), blob.end());
}

}  // namespace agent
