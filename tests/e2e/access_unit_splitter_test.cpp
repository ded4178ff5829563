// The Annex B splitter on small hand-made streams whose NAL units are one header byte and a
// marker or slice byte: where units begin, that bytes are kept as they were, and that chunking
// does not change the result.
#include <gtest/gtest.h>

#include "tool/access_unit_splitter.h"

namespace agent::tool {
namespace {

using Bytes = std::vector<std::uint8_t>;

// NAL units behind four-byte start codes, each the header byte and one more byte.
constexpr std::uint8_t kAud = 0x09, kSps = 0x67, kPps = 0x68, kSei = 0x06, kIdr = 0x65, kSlice = 0x41;
constexpr std::uint8_t kFirstSlice = 0x80, kLaterSlice = 0x40;  // first_mb_in_slice 0, and 1

Bytes nal(std::uint8_t header, std::uint8_t next, bool shortCode = false) {
    Bytes bytes = shortCode ? Bytes{0, 0, 1} : Bytes{0, 0, 0, 1};
    bytes.push_back(header);
    bytes.push_back(next);
    return bytes;
}

Bytes join(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::vector<Bytes> split(const Bytes& stream, std::size_t chunk) {
    AccessUnitSplitter splitter(1 << 20);
    for (std::size_t at = 0; at < stream.size(); at += chunk)
        splitter.push(std::span(stream).subspan(at, std::min(chunk, stream.size() - at)));
    splitter.finish();
    std::vector<Bytes> units;
    while (auto unit = splitter.next()) units.push_back(*unit);
    return units;
}

struct SplitCase {
    std::string name;
    std::vector<Bytes> units;  // the stream is these joined; each is one expected unit
    Bytes before;              // bytes before the first start code, which belong to no unit
};

void PrintTo(const SplitCase& c, std::ostream* out) {
    *out << c.name;
}

class SplitterCases : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitterCases, GivesBackEachUnitWhateverTheChunkSize) {
    const SplitCase& c = GetParam();
    const Bytes stream = join({c.before, join(c.units)});
    for (const std::size_t chunk : {stream.size(), std::size_t{1}, std::size_t{2}, std::size_t{7}})
        EXPECT_EQ(split(stream, chunk), c.units) << "chunks of " << chunk;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, SplitterCases,
    ::testing::Values(
        SplitCase{"Delimited",
                  {join({nal(kAud, 0xF0), nal(kSps, 1), nal(kPps, 2), nal(kIdr, kFirstSlice)}),
                   join({nal(kAud, 0xF0), nal(kSlice, kFirstSlice)}),
                   join({nal(kAud, 0xF0), nal(kSlice, kFirstSlice)})},
                  {}},
        // The encoder's own form: parameter sets and SEI in front of key frames, bare slices after.
        SplitCase{"ParameterSetsOpenUnits",
                  {join({nal(kSps, 1), nal(kPps, 2), nal(kSei, 5), nal(kIdr, kFirstSlice)}),
                   nal(kSlice, kFirstSlice), nal(kSlice, kFirstSlice),
                   join({nal(kSps, 1), nal(kPps, 2), nal(kIdr, kFirstSlice)})},
                  {}},
        SplitCase{"SlicesOfOnePictureStayTogether",
                  {join({nal(kIdr, kFirstSlice), nal(kIdr, kLaterSlice), nal(kIdr, kLaterSlice)}),
                   join({nal(kSlice, kFirstSlice), nal(kSlice, kLaterSlice)})},
                  {}},
        SplitCase{"ThreeByteStartCodes",
                  {join({nal(kSps, 1, true), nal(kIdr, kFirstSlice, true)}), nal(kSlice, kFirstSlice, true),
                   nal(kSlice, kFirstSlice)},
                  {}},
        // Zero bytes inside a NAL unit that are no start code.
        SplitCase{"ZerosInsidePayloads",
                  {join({nal(kIdr, kFirstSlice), Bytes{0, 0, 3, 0, 0, 2, 0}}),
                   join({nal(kSlice, kFirstSlice), Bytes{0, 0}})},
                  {}},
        SplitCase{"LeadingBytesAreDropped",
                  {nal(kIdr, kFirstSlice), nal(kSlice, kFirstSlice)},
                  {0x12, 0x34, 0, 0, 0x56}},
        SplitCase{"OneUnit", {join({nal(kSps, 1), nal(kIdr, kFirstSlice)})}, {}},
        SplitCase{"Nothing", {}, {0x12, 0x34}}),
    [](const auto& info) { return info.param.name; });

TEST(AccessUnitSplitter, AUnitThatOutgrowsTheLimitStopsIt) {
    AccessUnitSplitter splitter(64);
    splitter.push(nal(kIdr, kFirstSlice));
    splitter.push(Bytes(100, 0x55));
    splitter.push(nal(kSlice, kFirstSlice));
    splitter.finish();
    EXPECT_TRUE(splitter.oversized());
    EXPECT_FALSE(splitter.next());
}

// Bytes before the first start code never count towards a unit, also while that start code
// waits for its NAL header in the next chunk.
TEST(AccessUnitSplitter, BytesBeforeTheFirstStartCodeDoNotCountTowardsTheLimit) {
    AccessUnitSplitter splitter(64);
    Bytes junkThenCode(100, 0x55);
    for (const std::uint8_t b : {0, 0, 0, 1}) junkThenCode.push_back(b);
    splitter.push(junkThenCode);
    splitter.push(Bytes{kIdr, kFirstSlice});
    splitter.finish();
    EXPECT_FALSE(splitter.oversized());
    EXPECT_EQ(splitter.next(), nal(kIdr, kFirstSlice));
}

}  // namespace
}  // namespace agent::tool
