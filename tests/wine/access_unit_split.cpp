#include "wine/access_unit_split.h"

namespace agent::test {

namespace {

constexpr std::uint8_t kNalTypeMask = 0x1F;
constexpr std::uint8_t kAccessUnitDelimiter = 9;

// Where the delimiters start: the offset of each delimiter's start code, its leading zero
// included when the start code has four bytes.
std::vector<std::size_t> delimiterStarts(std::span<const std::uint8_t> stream) {
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at + 3 < stream.size(); ++at) {
        const bool startCode = stream[at] == 0 && stream[at + 1] == 0 && stream[at + 2] == 1;
        if (!startCode || (stream[at + 3] & kNalTypeMask) != kAccessUnitDelimiter) continue;
        starts.push_back(at > 0 && stream[at - 1] == 0 ? at - 1 : at);
    }
    return starts;
}

}  // namespace

std::vector<Bytes> splitAtAccessUnitDelimiters(std::span<const std::uint8_t> stream) {
    // The first unit starts at the stream's first byte, whatever comes before its delimiter.
    std::vector<std::size_t> cuts = delimiterStarts(stream);
    if (cuts.empty())
        cuts.push_back(0);
    else
        cuts.front() = 0;
    std::vector<Bytes> units;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        const std::size_t end = i + 1 < cuts.size() ? cuts[i + 1] : stream.size();
        if (end > cuts[i]) units.emplace_back(stream.begin() + cuts[i], stream.begin() + end);
    }
    return units;
}

}  // namespace agent::test
