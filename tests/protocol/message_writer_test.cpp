#include "protocol/message_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

#include "support/pipe.h"
#include "support/test_messages.h"

namespace agent {
namespace {

using namespace std::chrono_literals;
using test::Bytes;

Bytes bytesOf(const std::ostringstream& out) {
    const std::string s = out.str();
    return Bytes(s.begin(), s.end());
}

TEST(WriteMessage, HelloIsExactlyTheseTwentyBytes) {
    std::ostringstream out;
    writeMessage(out, MessageType::Hello, 0, nullptr, 0);
    EXPECT_EQ(bytesOf(out), (Bytes{0x4B, 0x56, 0x52, 0x41, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00,
                                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

TEST(WriteMessage, HeaderCarriesTypeLengthAndValueLittleEndian) {
    std::ostringstream out;
    const Bytes payload = {1, 2, 3};
    writeMessage(out, MessageType::EncodedFrame, 0x0102030405060708ull, payload.data(), 3);
    EXPECT_EQ(bytesOf(out),
              (Bytes{'K', 'V', 'R', 'A', 1, 0, 6, 0, 3, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1, 1, 2, 3}));
}

TEST(WriteMessage, StatusPayloadIsTheTextWithoutTerminator) {
    std::ostringstream out;
    writeStatus(out, 42, "COM/Media Foundation startup failed");
    const auto received = test::splitMessages(bytesOf(out));
    ASSERT_EQ(received.messages.size(), 1u);
    EXPECT_EQ(received.trailingBytes, 0u);
    EXPECT_EQ(received.messages[0].type, 8);
    EXPECT_EQ(received.messages[0].value, 42u);
    EXPECT_EQ(received.messages[0].text(), "COM/Media Foundation startup failed");
}

// A header that announced bytes which never follow would shift every later message.
TEST(WriteMessage, NullPayloadIsSentAsEmpty) {
    std::ostringstream out;
    writeMessage(out, MessageType::Status, 0, nullptr, 5);
    const Bytes bytes = bytesOf(out);
    ASSERT_EQ(bytes.size(), 20u);
    EXPECT_EQ(test::u32At(bytes, 8), 0u);
}

// Each message is complete at the far end of a pipe when the call returns, and bytes that
// text-mode streams would translate pass unchanged.
TEST(WriteMessage, FlushesEachWholeMessageUntranslated) {
    test::Pipe pipe;
    const Bytes payload = {0x0A, 0x0D, 0x0A, 0x1A, 0x00, 0xFF, 0x0D};
    writeMessage(pipe.out(), MessageType::Status, 0x0A, payload.data(),
                 static_cast<std::uint32_t>(payload.size()));
    const Bytes received = pipe.read(20 + payload.size(), 5s);
    EXPECT_EQ(received, test::message(MessageType::Status, payload, 0x0A));
}

// The parts arrive as one payload, in order, as if they had been joined first.
TEST(WriteMessage, GatheredPartsFormOnePayload) {
    test::Pipe pipe;
    const Bytes first = {1, 2, 3};
    const Bytes empty;
    const Bytes second = {0x0A, 0x00, 0xFF};
    writeMessage(pipe.out(), MessageType::EncodedFrame, 7, {first, empty, second});
    EXPECT_EQ(pipe.read(26, 5s),
              test::message(MessageType::EncodedFrame, Bytes{1, 2, 3, 0x0A, 0x00, 0xFF}, 7));
}

// A header announcing more than a reader accepts would end the parent's reading for good.
TEST(WriteMessage, GatheredPayloadBeyondTheLimitIsNotWritten) {
    std::ostringstream out;
    const Bytes most(MaxPayloadLength, 0x11);
    const Bytes one = {0x22};
    writeMessage(out, MessageType::EncodedFrame, 1, {most, one});
    EXPECT_TRUE(out.str().empty());
    writeMessage(out, MessageType::EncodedFrame, 2, {most});
    EXPECT_EQ(out.str().size(), kMessageHeaderSize + MaxPayloadLength);
}

TEST(WriteMessage, FailedStreamDropsMessagesSilently) {
    std::ostringstream out;
    out.setstate(std::ios::badbit);
    writeMessage(out, MessageType::Hello, 0, nullptr, 0);
    writeStatus(out, 1, "lost");
    EXPECT_TRUE(out.str().empty());
}

// Whole messages from several threads never interleave.
TEST(WriteMessage, MessagesFromSeveralThreadsStayWhole) {
    constexpr int kThreads = 8;
    constexpr int kMessages = 300;
    std::ostringstream out;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&out, t] {
            const Bytes payload(257 + t * 31, static_cast<std::uint8_t>(t));
            for (int i = 0; i < kMessages; ++i)
                writeMessage(out, MessageType::Telemetry, static_cast<std::uint64_t>(t), payload.data(),
                             static_cast<std::uint32_t>(payload.size()));
        });
    }
    for (auto& writer : writers) writer.join();

    const auto received = test::splitMessages(bytesOf(out));
    ASSERT_EQ(received.messages.size(), static_cast<std::size_t>(kThreads * kMessages));
    EXPECT_EQ(received.trailingBytes, 0u);
    for (const auto& m : received.messages) {
        ASSERT_EQ(m.type, 7);
        ASSERT_EQ(m.payload.size(), 257 + m.value * 31);
        ASSERT_EQ(std::count(m.payload.begin(), m.payload.end(), static_cast<std::uint8_t>(m.value)),
                  static_cast<std::ptrdiff_t>(m.payload.size()));
    }
}

}  // namespace
}  // namespace agent
