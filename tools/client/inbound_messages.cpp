#include "client/inbound_messages.h"

#include <cstdio>

namespace agent::client {

namespace {

std::string hexBytes(const std::array<std::uint8_t, 4>& bytes) {
    std::string text;
    for (const std::uint8_t b : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", b);
        if (!text.empty()) text += ' ';
        text += hex;
    }
    return text;
}

std::string tooShort(const char* name, std::size_t size, std::size_t needed, const char* what) {
    return std::string(name) + " of " + std::to_string(size) + " payload bytes, shorter than its " +
           std::to_string(needed) + "-byte " + what;
}

bool decodeFrame(const MessageHeader& header, const std::vector<std::uint8_t>& payload,
                 InboundMessage& message, std::string& fault) {
    auto preamble = parseFramePreamble(payload);
    if (!preamble) {
        fault = tooShort("EncodedFrame", payload.size(), kFramePreambleSize, "preamble");
        return false;
    }
    const std::size_t carried = payload.size() - kFramePreambleSize;
    if (preamble->dataLength != carried) {
        fault = "EncodedFrame announces " + std::to_string(preamble->dataLength) +
                " access-unit bytes but carries " + std::to_string(carried);
        return false;
    }
    EncodedFrame frame{header.value, std::move(*preamble), {}};
    frame.accessUnit.assign(payload.begin() + kFramePreambleSize, payload.end());
    message = std::move(frame);
    return true;
}

template <typename Message>
bool decodeTelemetry(const char* name, const MessageHeader& header, const std::vector<std::uint8_t>& payload,
                     InboundMessage& message, std::string& fault) {
    auto record = parseTelemetryRecord(payload);
    if (!record) {
        fault = tooShort(name, payload.size(), kTelemetryRecordSize, "record");
        return false;
    }
    message = Message{header.value, std::move(*record)};
    return true;
}

}  // namespace

std::string headerFault(const MessageHeader& header) {
    if (header.magic != kMessageMagic)
        return "wrong magic bytes " + hexBytes(header.magic) + " (expected 4b 56 52 41)";
    if (header.version != kProtocolVersion)
        return "protocol version " + std::to_string(header.version) + ", expected " +
               std::to_string(kProtocolVersion);
    if (header.payloadLength > MaxPayloadLength)
        return "payload length " + std::to_string(header.payloadLength) + " above the limit of " +
               std::to_string(MaxPayloadLength);
    return {};
}

bool decodeInbound(const MessageHeader& header, const std::vector<std::uint8_t>& payload,
                   InboundMessage& message, std::string& fault) {
    switch (static_cast<MessageType>(header.type)) {
        case MessageType::Hello:
            message = HelloMessage{};
            return true;
        case MessageType::EncodedFrame:
            return decodeFrame(header, payload, message, fault);
        case MessageType::Telemetry:
            return decodeTelemetry<TelemetryMessage>("Telemetry", header, payload, message, fault);
        case MessageType::RenderTelemetry:
            return decodeTelemetry<RenderTelemetryMessage>("RenderTelemetry", header, payload, message,
                                                           fault);
        case MessageType::Status:
            message = StatusMessage{header.value, std::string(payload.begin(), payload.end())};
            return true;
        default:
            message = OtherMessage{header.type};
            return true;
    }
}

}  // namespace agent::client
