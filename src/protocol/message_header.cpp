#include "protocol/message_header.h"

#include <algorithm>

#include "protocol/wire_fields.h"

namespace agent {

std::array<std::uint8_t, kMessageHeaderSize> serialize(const MessageHeader& header) {
    std::array<std::uint8_t, kMessageHeaderSize> bytes{};
    std::copy(header.magic.begin(), header.magic.end(), bytes.begin());
    putU16(bytes, 4, header.version);
    putU16(bytes, 6, header.type);
    putU32(bytes, 8, header.payloadLength);
    putU64(bytes, 12, header.value);
    return bytes;
}

MessageHeader parseMessageHeader(std::span<const std::uint8_t, kMessageHeaderSize> bytes) {
    MessageHeader header;
    std::copy_n(bytes.begin(), header.magic.size(), header.magic.begin());
    header.version = getU16(bytes, 4);
    header.type = getU16(bytes, 6);
    header.payloadLength = getU32(bytes, 8);
    header.value = getU64(bytes, 12);
    return header;
}

bool isAcceptable(const MessageHeader& header) {
    return header.magic == kMessageMagic && header.version == kProtocolVersion &&
           header.payloadLength <= MaxPayloadLength;
}

}  // namespace agent
