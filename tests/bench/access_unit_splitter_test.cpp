#include "access_unit_splitter.h"

#include <gtest/gtest.h>

#include <vector>

namespace bench {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = AccessUnitSplitter::Clock;

// NAL units as libx264 writes them: 4-byte start codes before parameter sets and the first
// slice of a picture, 3-byte ones before later slices.
Bytes nal(std::uint8_t header, std::vector<std::uint8_t> body, bool longStartCode = true) {
    Bytes bytes = longStartCode ? Bytes{0, 0, 0, 1} : Bytes{0, 0, 1};
    bytes.push_back(header);
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

const Bytes kSps = nal(0x67, {0x42, 0xC0, 0x28});
const Bytes kPps = nal(0x68, {0xCE, 0x3C, 0x80});
const Bytes kSei = nal(0x06, {0x05, 0x10, 0x80});
const Bytes kIdrFirst = nal(0x65, {0x88, 0x84, 0x21});         // first_mb_in_slice 0
const Bytes kIdrLater = nal(0x65, {0x40, 0x11, 0x22}, false);  // a second slice of it
const Bytes kPFirst = nal(0x41, {0x9A, 0x00, 0x00, 0x03, 0x01});
const Bytes kPLater = nal(0x41, {0x20, 0x33}, false);

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

Clock::time_point at(int ms) {
    return Clock::time_point(std::chrono::milliseconds(ms));
}

// Three access units: a key frame with its headers in two slices, then two predicted frames,
// the first of them in two slices.
const Bytes kKey = join({kSps, kPps, kSei, kIdrFirst, kIdrLater});
const Bytes kP1 = join({kPFirst, kPLater});
const Bytes kP2 = kPFirst;
const Bytes kStream = join({kKey, kP1, kP2});

TEST(AccessUnitSplitter, CutsUnitsAtEveryPieceSize) {
    for (std::size_t piece = 1; piece <= kStream.size(); ++piece) {
        AccessUnitSplitter splitter;
        std::vector<AccessUnitSplitter::Unit> units;
        std::uint64_t pictures = 0;
        for (std::size_t from = 0; from < kStream.size(); from += piece) {
            const std::size_t to = std::min(kStream.size(), from + piece);
            pictures += splitter.feed(std::span(kStream).subspan(from, to - from), at(int(from)), units);
        }
        splitter.finish(units);
        ASSERT_EQ(pictures, 3u) << "pieces of " << piece;
        ASSERT_EQ(units.size(), 3u) << "pieces of " << piece;
        EXPECT_EQ(units[0].bytes, kKey) << "pieces of " << piece;
        EXPECT_EQ(units[1].bytes, kP1) << "pieces of " << piece;
        EXPECT_EQ(units[2].bytes, kP2) << "pieces of " << piece;
    }
}

// Each unit carries the time of the piece that held its last byte, though it is only known to
// be complete once the next unit's first bytes arrive later.
TEST(AccessUnitSplitter, TimesAUnitByThePieceOfItsLastByte) {
    AccessUnitSplitter splitter;
    std::vector<AccessUnitSplitter::Unit> units;
    const std::size_t keyHalf = kKey.size() / 2;
    splitter.feed(std::span(kKey).first(keyHalf), at(1), units);
    splitter.feed(std::span(kKey).subspan(keyHalf), at(2), units);
    EXPECT_TRUE(units.empty());
    // The next unit's start code arrives split from its NAL header.
    splitter.feed(std::span(kP1).first(2), at(3), units);
    splitter.feed(std::span(kP1).subspan(2), at(4), units);
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0].lastByte, at(2));
    splitter.feed(kP2, at(5), units);
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[1].lastByte, at(4));
    splitter.finish(units);
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[2].lastByte, at(5));
    EXPECT_EQ(splitter.total(), 3u);
}

TEST(AccessUnitSplitter, KeepsNothingWithoutASlice) {
    AccessUnitSplitter splitter;
    std::vector<AccessUnitSplitter::Unit> units;
    EXPECT_EQ(splitter.feed(join({kSps, kPps}), at(1), units), 0u);
    splitter.finish(units);
    EXPECT_TRUE(units.empty());
}

}  // namespace
}  // namespace bench
