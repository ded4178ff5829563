// The client's messages byte for byte against the test support's builders, which assemble the
// wire format on their own.
#include <gtest/gtest.h>

#include "client/outbound_messages.h"
#include "support/test_messages.h"

namespace agent::client {
namespace {

using test::Bytes;

Bytes le(std::uint64_t value, int size) {
    Bytes bytes;
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return bytes;
}

TEST(OutboundMessages, MatchTheWireFormat) {
    const StreamConfig config{2, 30, 1280, 4000, 1000, StreamFlags::AllowGdiFallback};
    EXPECT_EQ(configureMessage(config), test::message(MessageType::Configure, test::configPayload(config)));
    EXPECT_EQ(emptyMessage(MessageType::Stop), test::message(MessageType::Stop));
    EXPECT_EQ(emptyMessage(MessageType::RequestKeyFrame), test::message(MessageType::RequestKeyFrame));

    EXPECT_EQ(attachWindowMessage({0x1122334455667788, 640, 360, 2}, 9),
              test::message(
                  MessageType::AttachWindow,
                  test::concat({le(0x1122334455667788, 8), le(640, 4), le(360, 4), le(0, 4), le(2, 4)}), 9));

    const Bytes data{0, 0, 0, 1, 0x65, 0x88};
    EXPECT_EQ(
        accessUnitMessage(1281, 721, data, 42),
        test::message(MessageType::AccessUnit,
                      test::concat({le(1281, 4), le(721, 4), le(data.size(), 4), Bytes(20, 0), data}), 42));
    EXPECT_EQ(scaleModeMessage(2), test::message(MessageType::SetScaleMode, le(2, 4)));
}

TEST(OutboundMessages, AnAccessUnitTooLargeForTheAgentIsNotMade) {
    const Bytes largest(MaxPayloadLength - kAccessUnitHeaderSize, 0);
    EXPECT_EQ(accessUnitMessage(16, 16, largest, 1).size(), kMessageHeaderSize + MaxPayloadLength);
    const Bytes tooLarge(MaxPayloadLength - kAccessUnitHeaderSize + 1, 0);
    EXPECT_TRUE(accessUnitMessage(16, 16, tooLarge, 1).empty());
}

}  // namespace
}  // namespace agent::client
