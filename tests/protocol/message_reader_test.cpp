#include "protocol/message_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <streambuf>

#include "support/test_messages.h"

namespace agent {
namespace {

using test::Bytes;
using test::HeaderFields;

// Serves `prefix` and then `zeros` zero bytes, at most `chunk` bytes per read, without holding
// the zeros in memory: large payloads and short reads without large fixtures.
class ChunkedSource : public std::streambuf {
  public:
    ChunkedSource(Bytes prefix, std::size_t zeros, std::size_t chunk)
        : prefix_(std::move(prefix)), total_(prefix_.size() + zeros), chunk_(chunk) {}

  protected:
    int_type underflow() override {
        if (position_ >= total_) return traits_type::eof();
        const std::size_t n = std::min({chunk_, buffer_.size(), total_ - position_});
        for (std::size_t i = 0; i < n; ++i, ++position_)
            buffer_[i] = position_ < prefix_.size() ? static_cast<char>(prefix_[position_]) : '\0';
        setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
        return traits_type::to_int_type(buffer_[0]);
    }

    // Keeps the per-read limit for bulk reads too.
    std::streamsize xsgetn(char* s, std::streamsize count) override {
        if (gptr() == egptr() && underflow() == traits_type::eof()) return 0;
        const std::streamsize n = std::min<std::streamsize>(count, egptr() - gptr());
        std::copy_n(gptr(), n, s);
        gbump(static_cast<int>(n));
        return n;
    }

  private:
    Bytes prefix_;
    std::size_t total_;
    std::size_t chunk_;
    std::size_t position_ = 0;
    std::array<char, 1 << 16> buffer_{};
};

struct ReaderCase {
    const char* name;
    HeaderFields header;
    std::size_t payloadBytes;      // how many payload bytes the stream holds after the header
    std::size_t headerBytes = 20;  // how much of the header the stream holds
    bool accepted;
};

class ReadMessage : public testing::TestWithParam<ReaderCase> {};

TEST_P(ReadMessage, AcceptsOrEndsReading) {
    const ReaderCase& c = GetParam();
    Bytes header = test::headerBytes(c.header);
    header.resize(c.headerBytes);
    ChunkedSource source(header, c.payloadBytes, 1 << 16);
    std::istream in(&source);

    MessageHeader read;
    std::vector<std::uint8_t> payload;
    ASSERT_EQ(readMessage(in, read, payload), c.accepted);
    if (c.accepted) {
        EXPECT_EQ(read.type, c.header.type);
        EXPECT_EQ(read.value, c.header.value);
        EXPECT_EQ(payload.size(), c.header.payloadLength);
    }
}

constexpr std::uint32_t kMax = 64u * 1024 * 1024;

INSTANTIATE_TEST_SUITE_P(
    Table, ReadMessage,
    testing::Values(
        ReaderCase{"Empty", {.type = 3}, 0, 20, true},
        ReaderCase{"UnknownType", {.type = 100, .payloadLength = 1000, .value = 7}, 1000, 20, true},
        ReaderCase{"ExactlyMaxPayload", {.type = 21, .payloadLength = kMax}, kMax, 20, true},
        ReaderCase{"OneMoreThanMax", {.type = 21, .payloadLength = kMax + 1}, kMax + 1, 20, false},
        ReaderCase{"LengthAllOnes", {.type = 21, .payloadLength = 0xFFFFFFFFu}, 16, 20, false},
        ReaderCase{"Version2", {.version = 2, .type = 3}, 0, 20, false},
        ReaderCase{"Version0", {.version = 0, .type = 3}, 0, 20, false},
        ReaderCase{"WrongMagic", {.magic = "KVRB", .type = 3}, 0, 20, false},
        ReaderCase{"MagicInOtherCase", {.magic = "kvra", .type = 3}, 0, 20, false},
        ReaderCase{"EndInsideHeader", {.type = 3}, 0, 11, false},
        ReaderCase{"EndBeforeHeader", {.type = 3}, 0, 0, false},
        ReaderCase{"EndInsidePayload", {.type = 2, .payloadLength = 100}, 50, 20, false}),
    [](const testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

// An oversize length is refused before any memory is taken for it.
TEST(ReadMessageLimits, OversizeLengthAllocatesNothing) {
    ChunkedSource source(test::headerBytes({.type = 21, .payloadLength = 0xFFFFFFFFu}), 0, 64);
    std::istream in(&source);
    MessageHeader header;
    std::vector<std::uint8_t> payload;
    EXPECT_FALSE(readMessage(in, header, payload));
    EXPECT_EQ(payload.capacity(), 0u);
}

// Memory follows the bytes that arrive, not the length a header claims: a parent that announces
// the largest payload and then sends a few bytes or ends costs little.
TEST(ReadMessageLimits, AnnouncedLengthAloneTakesLittleMemory) {
    ChunkedSource source(test::headerBytes({.type = 21, .payloadLength = kMax}), 10, 64);
    std::istream in(&source);
    MessageHeader header;
    std::vector<std::uint8_t> payload;
    EXPECT_FALSE(readMessage(in, header, payload));
    EXPECT_LE(payload.capacity(), std::size_t{2} << 20);
}

// Messages arriving a few bytes per read, one after the other into the same buffers.
TEST(ReadMessageLimits, ReassemblesShortReadsAndReusesBuffers) {
    const Bytes first = test::message(100, Bytes(1000, 0xAB), 1);
    const Bytes second = test::message(MessageType::Start, Bytes{1, 2, 3}, 2);
    ChunkedSource source(test::concat({first, second}), 0, 3);
    std::istream in(&source);

    MessageHeader header;
    std::vector<std::uint8_t> payload;
    ASSERT_TRUE(readMessage(in, header, payload));
    EXPECT_EQ(header.type, 100);
    EXPECT_EQ(payload, Bytes(1000, 0xAB));
    ASSERT_TRUE(readMessage(in, header, payload));
    EXPECT_EQ(header.value, 2u);
    EXPECT_EQ(payload, (Bytes{1, 2, 3}));
    EXPECT_FALSE(readMessage(in, header, payload));
}

TEST(ReadExact, ZeroBytesSucceedWithoutReading) {
    std::istringstream in("");
    EXPECT_TRUE(readExact(in, nullptr, 0));
    EXPECT_TRUE(in.good());
}

}  // namespace
}  // namespace agent
