#include "client/inbound_reader.h"

#include <algorithm>
#include <array>
#include <utility>

namespace agent::client {

namespace {

// The payload buffer grows by this much at a time with the bytes that arrive, so a header that
// announces much more than follows costs no more than one piece beyond what came. A pipe holds
// this much, so a piece is about what one read can bring.
constexpr std::size_t kPayloadPiece = 64 * 1024;

std::string typeName(std::uint16_t type) {
    switch (static_cast<MessageType>(type)) {
        case MessageType::Hello:
            return "Hello";
        case MessageType::EncodedFrame:
            return "EncodedFrame";
        case MessageType::Telemetry:
            return "Telemetry";
        case MessageType::Status:
            return "Status";
        case MessageType::RenderTelemetry:
            return "RenderTelemetry";
        default:
            return "type " + std::to_string(type);
    }
}

std::string cutShort(std::size_t received, std::size_t size, const std::string& what) {
    return std::to_string(received) + " bytes into a " + std::to_string(size) + "-byte " + what;
}

}  // namespace

InboundReader::InboundReader(ReadSome source) : source_(std::move(source)) {}

std::size_t InboundReader::readFully(std::span<std::uint8_t> buffer) {
    std::size_t received = 0;
    while (received < buffer.size()) {
        const std::size_t n = source_(buffer.subspan(received));
        if (n == 0) break;
        received += n;
    }
    return received;
}

std::size_t InboundReader::readPayload(std::uint32_t length) {
    payload_.clear();
    while (payload_.size() < length) {
        const std::size_t have = payload_.size();
        payload_.resize(std::min<std::size_t>(length, have + kPayloadPiece));
        const std::size_t got = readFully(std::span(payload_).subspan(have));
        if (have + got < payload_.size()) return have + got;
    }
    return payload_.size();
}

InboundReading InboundReader::next() {
    if (last_) return *last_;
    const auto end = [this](InboundOutcome outcome, std::string detail) {
        last_ = InboundReading{outcome, OtherMessage{}, std::move(detail)};
        payload_ = {};
        return *last_;
    };
    std::array<std::uint8_t, kMessageHeaderSize> bytes{};
    const std::size_t got = readFully(bytes);
    if (got == 0) return end(InboundOutcome::kEnded, {});
    if (got < bytes.size())
        return end(InboundOutcome::kCutShort, cutShort(got, bytes.size(), "message header"));
    const MessageHeader header = parseMessageHeader(bytes);
    std::string fault = headerFault(header);
    if (!fault.empty()) return end(InboundOutcome::kMalformed, fault);
    const std::size_t carried = readPayload(header.payloadLength);
    if (carried < header.payloadLength)
        return end(InboundOutcome::kCutShort,
                   cutShort(carried, header.payloadLength, typeName(header.type) + " payload"));
    InboundReading reading;
    if (!decodeInbound(header, payload_, reading.message, fault))
        return end(InboundOutcome::kMalformed, fault);
    reading.outcome = InboundOutcome::kMessage;
    return reading;
}

}  // namespace agent::client
