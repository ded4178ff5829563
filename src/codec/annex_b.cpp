#include "codec/annex_b.h"

#include <algorithm>

#include "platform/avc_configuration_record.h"

namespace agent {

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
    const bool rewritten = !startsWithStartCode(blob) && platform::appendAvcRecordAsAnnexB(blob, header);
    if (!rewritten || header.empty()) header.assign(blob.begin(), blob.end());
}

}  // namespace agent
