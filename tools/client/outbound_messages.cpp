#include "client/outbound_messages.h"

#include <algorithm>

#include "protocol/wire_fields.h"

namespace agent::client {

namespace {

// The header, then room for a payload of `payloadSize` bytes that the caller fills.
MessageBytes withHeader(MessageType type, std::size_t payloadSize, std::uint64_t value) {
    MessageHeader header;
    header.type = static_cast<std::uint16_t>(type);
    header.payloadLength = static_cast<std::uint32_t>(payloadSize);
    header.value = value;
    const auto bytes = serialize(header);
    MessageBytes message(bytes.begin(), bytes.end());
    message.resize(kMessageHeaderSize + payloadSize);
    return message;
}

std::span<std::uint8_t> payloadOf(MessageBytes& message) {
    return std::span(message).subspan(kMessageHeaderSize);
}

}  // namespace

MessageBytes emptyMessage(MessageType type) {
    return withHeader(type, 0, 0);
}

MessageBytes configureMessage(const StreamConfig& config) {
    MessageBytes message = withHeader(MessageType::Configure, kStreamConfigSize, 0);
    const auto payload = payloadOf(message);
    putU32(payload, 0, config.monitor);
    putU32(payload, 4, config.fps);
    putU32(payload, 8, config.maxWidth);
    putU32(payload, 12, config.bitrateKbps);
    putU32(payload, 16, config.keyFrameIntervalMs);
    putU32(payload, 20, config.flags);
    return message;
}

MessageBytes attachWindowMessage(const AttachWindowPayload& attach, std::uint64_t value) {
    MessageBytes message = withHeader(MessageType::AttachWindow, kAttachWindowPayloadSize, value);
    const auto payload = payloadOf(message);
    putU64(payload, 0, attach.parentWindow);
    putU32(payload, 8, attach.width);
    putU32(payload, 12, attach.height);
    putU32(payload, 20, attach.scaleMode);
    return message;
}

MessageBytes accessUnitMessage(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> data,
                               std::uint64_t value) {
    if (data.size() > MaxPayloadLength - kAccessUnitHeaderSize) return {};
    MessageBytes message = withHeader(MessageType::AccessUnit, kAccessUnitHeaderSize + data.size(), value);
    const auto payload = payloadOf(message);
    putU32(payload, 0, width);
    putU32(payload, 4, height);
    putU32(payload, 8, static_cast<std::uint32_t>(data.size()));
    std::copy(data.begin(), data.end(), payload.begin() + kAccessUnitHeaderSize);
    return message;
}

MessageBytes scaleModeMessage(std::uint32_t scaleMode) {
    MessageBytes message = withHeader(MessageType::SetScaleMode, kScaleModePayloadSize, 0);
    putU32(payloadOf(message), 0, scaleMode);
    return message;
}

}  // namespace agent::client
