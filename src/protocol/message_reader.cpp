#include "protocol/message_reader.h"

#include <algorithm>
#include <array>

namespace agent {

namespace {

constexpr std::size_t kPayloadPiece = std::size_t{1} << 20;

}  // namespace

// Reads through the stream buffer, since istream::read marks the stream failed after any short
// delivery, and a stream buffer may deliver fewer bytes than asked without being at the end.
bool readExact(std::istream& in, std::uint8_t* buffer, std::size_t count) {
    std::streambuf* const source = in.rdbuf();
    std::size_t received = 0;
    while (received < count) {
        const std::streamsize delivered = in.good() && source != nullptr
                                              ? source->sgetn(reinterpret_cast<char*>(buffer + received),
                                                              static_cast<std::streamsize>(count - received))
                                              : 0;
        if (delivered <= 0) {
            in.setstate(std::ios::eofbit | std::ios::failbit);
            return false;
        }
        received += static_cast<std::size_t>(delivered);
    }
    return true;
}

// The payload grows a piece at a time as its bytes arrive, so that a header announcing the
// largest payload, with little or nothing after it, costs one piece and not 64 MiB. Once a
// whole piece has arrived, room for the rest is taken at once, so that what has arrived is
// not copied again at every growth and a whole message costs its own size.
bool readMessage(std::istream& in, MessageHeader& header, std::vector<std::uint8_t>& payload) {
    std::array<std::uint8_t, kMessageHeaderSize> bytes{};
    if (!readExact(in, bytes.data(), bytes.size())) return false;
    header = parseMessageHeader(bytes);
    if (!isAcceptable(header)) return false;
    payload.clear();
    while (payload.size() < header.payloadLength) {
        const std::size_t received = payload.size();
        const std::size_t piece = std::min<std::size_t>(kPayloadPiece, header.payloadLength - received);
        if (received == kPayloadPiece) payload.reserve(header.payloadLength);
        payload.resize(received + piece);
        if (!readExact(in, payload.data() + received, piece)) return false;
    }
    return true;
}

}  // namespace agent
