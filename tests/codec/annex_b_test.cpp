#include "codec/annex_b.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace agent {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes repeat(std::uint8_t value, std::size_t count) {
    return Bytes(count, value);
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// An AVC decoder configuration record: version 1, profile, compatibility, level, length size,
// then the SPS count (with its reserved bits) and entries, the PPS count and entries.
Bytes record(const std::vector<Bytes>& sps, const std::vector<Bytes>& pps) {
    Bytes out{1, 0x64, 0x00, 0x28, 0xFF, static_cast<std::uint8_t>(0xE0 | sps.size())};
    const auto entry = [&out](const Bytes& nal) {
        out.push_back(static_cast<std::uint8_t>(nal.size() >> 8));
        out.push_back(static_cast<std::uint8_t>(nal.size()));
        out.insert(out.end(), nal.begin(), nal.end());
    };
    for (const auto& nal : sps) entry(nal);
    out.push_back(static_cast<std::uint8_t>(pps.size()));
    for (const auto& nal : pps) entry(nal);
    return out;
}

const Bytes kStart{0, 0, 0, 1};
const Bytes kSps = join({{0x67}, repeat(0x11, 9)});  // 10 bytes
const Bytes kPps{0x68, 0x22, 0x33, 0x44};            // 4 bytes

struct RewriteCase {
    std::string name;
    Bytes blob;
    Bytes expected;
};

class SequenceHeaderRewrite : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(SequenceHeaderRewrite, GivesAnnexBOrTheBlobItself) {
    EXPECT_EQ(sequenceHeaderToAnnexB(GetParam().blob), GetParam().expected);
}

// A header read again on a later key frame lands in the vector of the one before, which may be
// longer and in another form: nothing of the old one may stay, and its storage is reused.
TEST_P(SequenceHeaderRewrite, InPlaceReplacesAnEarlierHeaderInItsStorage) {
    Bytes header = join({kStart, repeat(0x99, 60)});
    const auto* storage = header.data();
    sequenceHeaderToAnnexB(GetParam().blob, header);
    EXPECT_EQ(header, GetParam().expected);
    EXPECT_EQ(header.data(), storage);
}

Bytes ppsRunningPastTheEnd() {
    Bytes blob = record({kSps}, {kPps});
    blob.pop_back();
    return blob;
}

Bytes withoutPpsCount() {
    Bytes blob = record({kSps}, {});
    blob.pop_back();
    return blob;
}

INSTANTIATE_TEST_SUITE_P(
    Blobs, SequenceHeaderRewrite,
    ::testing::Values(RewriteCase{"OneSpsOnePps", record({kSps}, {kPps}), join({kStart, kSps, kStart, kPps})},
                      RewriteCase{"TwoSpsTwoPps", record({kSps, {0x67, 1}}, {kPps, {0x68, 2}}),
                                  join({kStart, kSps, kStart, {0x67, 1}, kStart, kPps, kStart, {0x68, 2}})},
                      RewriteCase{"NoPpsCountByte", withoutPpsCount(), join({kStart, kSps})},
                      RewriteCase{"PpsRunsPastTheEnd", ppsRunningPastTheEnd(), ppsRunningPastTheEnd()},
                      RewriteCase{"ZeroLengthEntry", record({Bytes{}}, {kPps}), record({Bytes{}}, {kPps})},
                      RewriteCase{"LengthCutShort", Bytes{1, 0x64, 0, 0x28, 0xFF, 0xE1, 0x00},
                                  Bytes{1, 0x64, 0, 0x28, 0xFF, 0xE1, 0x00}},
                      RewriteCase{"NoEntriesAtAll", record({}, {}), record({}, {})},
                      RewriteCase{"FourByteStartCode", join({kStart, kSps, kStart, kPps}),
                                  join({kStart, kSps, kStart, kPps})},
                      RewriteCase{"ThreeByteStartCode", Bytes{0, 0, 1, 0x67, 5}, Bytes{0, 0, 1, 0x67, 5}},
                      RewriteCase{"NotARecord", Bytes{2, 0x64, 0, 0x28, 0xFF, 0xE1, 0, 1, 0x67},
                                  Bytes{2, 0x64, 0, 0x28, 0xFF, 0xE1, 0, 1, 0x67}},
                      RewriteCase{"TooShortForARecord", Bytes{1, 0x64, 0, 0x28, 0xFF, 0xE1},
                                  Bytes{1, 0x64, 0, 0x28, 0xFF, 0xE1}}),
    [](const auto& info) { return info.param.name; });

TEST(SequenceHeaderRewrite, OneTenByteSpsAndOneFourBytePpsGiveTwentyTwoBytes) {
    EXPECT_EQ(sequenceHeaderToAnnexB(record({kSps}, {kPps})).size(), 22u);
}

TEST(StartCode, NeedsFourBytesAndEitherForm) {
    EXPECT_TRUE(startsWithStartCode(Bytes{0, 0, 1, 0x65}));
    EXPECT_TRUE(startsWithStartCode(Bytes{0, 0, 0, 1}));
    EXPECT_FALSE(startsWithStartCode(Bytes{0, 0, 1}));
    EXPECT_FALSE(startsWithStartCode(Bytes{0, 0, 0, 0, 1}));
    EXPECT_FALSE(startsWithStartCode(Bytes{0, 1, 0, 1}));
}

TEST(ContainsRun, FindsOnlyWholeContiguousRuns) {
    EXPECT_TRUE(containsRun(Bytes{9, 1, 2, 3, 9}, Bytes{1, 2, 3}));
    EXPECT_FALSE(containsRun(Bytes{1, 2, 9, 3}, Bytes{1, 2, 3}));
    EXPECT_FALSE(containsRun(Bytes{1, 2}, Bytes{1, 2, 3}));
    EXPECT_FALSE(containsRun(Bytes{1, 2}, Bytes{}));
}

}  // namespace
}  // namespace agent
