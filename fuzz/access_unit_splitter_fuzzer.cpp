// The player's access-unit splitter over any byte stream, pushed in pieces of every size: its
// units are exactly those that one pass over the whole stream finds (a new unit at each
// delimiter, parameter set, SEI or NAL type 14 to 18 and at each first slice of a picture, once
// the unit holds a slice), so every byte from the first start code on is in one unit, in
// order. A size limit stops it only at a unit that has grown to about that size.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "chunked_input.h"
#include "fuzz_check.h"
#include "tool/access_unit_splitter.h"

namespace {

using agent::fuzz::require;
using Bytes = std::vector<std::uint8_t>;

// How far past the end of a unit the splitter may have to hold bytes before it can tell that
// the unit ended: the zero of a four-byte start code, the start code, the NAL header and, for
// a slice, the byte that says whether it begins a picture.
constexpr std::size_t kLookahead = 6;

bool isSlice(std::uint8_t type) {
    return type == 1 || type == 5;
}

// The units of the whole stream, in one pass over its start codes.
std::vector<Bytes> unitsOf(std::span<const std::uint8_t> s) {
    std::vector<std::size_t> starts;  // where each unit begins
    bool hasSlice = false;
    for (std::size_t i = 0; i + 2 < s.size(); ++i) {
        if (s[i] != 0 || s[i + 1] != 0 || s[i + 2] != 1) continue;
        const std::size_t header = i + 3;
        if (header >= s.size()) break;
        const std::uint8_t type = s[header] & 0x1F;
        if (isSlice(type) && header + 1 >= s.size()) break;  // cannot be judged: the last unit goes on
        const std::size_t unitStart = i > 0 && s[i - 1] == 0 ? i - 1 : i;
        const bool opens = type == 6 || type == 7 || type == 8 || type == 9 || (type >= 14 && type <= 18) ||
                           (isSlice(type) && (s[header + 1] & 0x80) != 0);
        if (starts.empty() || (hasSlice && opens)) {
            starts.push_back(unitStart);
            hasSlice = false;
        }
        hasSlice = hasSlice || isSlice(type);
        i = header - 1;  // the next start code may begin at the NAL header
    }
    std::vector<Bytes> units;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : s.size();
        units.emplace_back(s.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                           s.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return units;
}

}  // namespace

// The first byte chooses the piece sizes, the second the size limit (0: none), the rest is the
// stream.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::span<const std::uint8_t> stream(data + 2, size - 2);
    const std::size_t limit =
        data[1] == 0 ? std::numeric_limits<std::size_t>::max() : std::size_t{data[1]} * 16;
    const std::vector<Bytes> expected = unitsOf(stream);

    agent::fuzz::ChunkedInput input(stream, data[0]);
    agent::tool::AccessUnitSplitter splitter(limit);
    std::vector<Bytes> units;
    const auto take = [&] {
        while (auto unit = splitter.next()) units.push_back(std::move(*unit));
    };
    std::vector<char> piece(stream.size() + 1);
    while (const std::streamsize got =
               input.sgetn(piece.data(), static_cast<std::streamsize>(piece.size()))) {
        splitter.push(
            std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), static_cast<std::size_t>(got)));
        take();
    }
    splitter.finish();
    take();

    if (!splitter.oversized()) {
        require(units.size() == expected.size(), "as many units as the stream holds");
        for (std::size_t k = 0; k < units.size(); ++k)
            require(units[k] == expected[k], "each unit byte for byte");
        return 0;
    }
    require(units.size() < expected.size(), "an oversized unit is not handed out");
    for (std::size_t k = 0; k < units.size(); ++k)
        require(units[k] == expected[k], "the units before it as they are");
    require(expected[units.size()].size() + kLookahead > limit,
            "only a unit about as long as the limit stops it");
    return 0;
}
