#include "protocol/message_reader.h"

#include <array>

namespace agent {

bool readExact(std::istream& in, std::uint8_t* buffer, std::size_t count) {
    std::size_t received = 0;
    while (received < count) {
        in.read(reinterpret_cast<char*>(buffer + received), static_cast<std::streamsize>(count - received));
        const std::streamsize delivered = in.gcount();
        if (delivered <= 0) return false;
        received += static_cast<std::size_t>(delivered);
    }
    return true;
}

bool readMessage(std::istream& in, MessageHeader& header, std::vector<std::uint8_t>& payload) {
    std::array<std::uint8_t, kMessageHeaderSize> bytes{};
    if (!readExact(in, bytes.data(), bytes.size())) return false;
    header = parseMessageHeader(bytes);
    if (!isAcceptable(header)) return false;
    payload.resize(header.payloadLength);
    return readExact(in, payload.data(), payload.size());
}

}  // namespace agent
