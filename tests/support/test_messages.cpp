#include "support/test_messages.h"

#include <algorithm>

namespace agent::test {

namespace {

void append(Bytes& bytes, std::uint64_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint64_t littleEndianAt(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value |= std::uint64_t{bytes[offset + i]} << (8 * i);
    return value;
}

}  // namespace

Bytes headerBytes(const HeaderFields& fields) {
    Bytes bytes(fields.magic.begin(), fields.magic.end());
    append(bytes, fields.version, 2);
    append(bytes, fields.type, 2);
    append(bytes, fields.payloadLength, 4);
    append(bytes, fields.value, 8);
    return bytes;
}

Bytes message(std::uint16_t type, std::span<const std::uint8_t> payload, std::uint64_t value) {
    HeaderFields fields;
    fields.type = type;
    fields.payloadLength = static_cast<std::uint32_t>(payload.size());
    fields.value = value;
    Bytes bytes = headerBytes(fields);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

Bytes message(MessageType type, std::span<const std::uint8_t> payload, std::uint64_t value) {
    return message(static_cast<std::uint16_t>(type), payload, value);
}

Bytes configPayload(const StreamConfig& config) {
    Bytes bytes;
    for (const std::uint32_t field : {config.monitor, config.fps, config.maxWidth, config.bitrateKbps,
                                      config.keyFrameIntervalMs, config.flags})
        append(bytes, field, 4);
    return bytes;
}

Bytes configureMessage(const StreamConfig& config) {
    return message(MessageType::Configure, configPayload(config));
}

Bytes configureAndStart(const StreamConfig& config) {
    return concat({configureMessage(config), message(MessageType::Start)});
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes bytes;
    for (const Bytes& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

std::uint16_t u16At(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(littleEndianAt(bytes, offset, 2));
}

std::uint32_t u32At(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(littleEndianAt(bytes, offset, 4));
}

std::uint64_t u64At(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return littleEndianAt(bytes, offset, 8);
}

ReceivedStream splitMessages(std::span<const std::uint8_t> bytes) {
    ReceivedStream stream;
    std::size_t at = 0;
    while (bytes.size() - at >= 20) {
        const std::size_t length = u32At(bytes, at + 8);
        if (bytes.size() - at - 20 < length) break;
        ReceivedMessage received;
        std::copy_n(bytes.begin() + at, 4, received.magic.begin());
        received.version = u16At(bytes, at + 4);
        received.type = u16At(bytes, at + 6);
        received.value = u64At(bytes, at + 12);
        received.payload.assign(bytes.begin() + at + 20, bytes.begin() + at + 20 + length);
        stream.messages.push_back(std::move(received));
        at += 20 + length;
    }
    stream.trailingBytes = bytes.size() - at;
    return stream;
}

}  // namespace agent::test
