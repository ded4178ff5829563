// Wire messages as a test writes and reads them. Built and parsed here byte by byte on their
// own, not with the agent's protocol code, so that a fault there cannot hide behind the same
// fault here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/message_header.h"
#include "protocol/stream_config.h"

namespace agent::test {

using Bytes = std::vector<std::uint8_t>;

// A header exactly as given, so that malformed ones can be made too.
struct HeaderFields {
    std::string magic = "KVRA";
    std::uint16_t version = 1;
    std::uint16_t type = 0;
    std::uint32_t payloadLength = 0;
    std::uint64_t value = 0;
};

Bytes headerBytes(const HeaderFields& fields);

// A well-formed message whose header announces the payload's length.
Bytes message(std::uint16_t type, std::span<const std::uint8_t> payload = {}, std::uint64_t value = 0);
Bytes message(MessageType type, std::span<const std::uint8_t> payload = {}, std::uint64_t value = 0);

// The 24 bytes of a Configure payload.
Bytes configPayload(const StreamConfig& config);
// A Configure message carrying `config`, and the same followed by a Start.
Bytes configureMessage(const StreamConfig& config);
Bytes configureAndStart(const StreamConfig& config);

Bytes concat(std::initializer_list<Bytes> parts);

// Little-endian field readers for checking records at their offsets.
std::uint16_t u16At(std::span<const std::uint8_t> bytes, std::size_t offset);
std::uint32_t u32At(std::span<const std::uint8_t> bytes, std::size_t offset);
std::uint64_t u64At(std::span<const std::uint8_t> bytes, std::size_t offset);

struct ReceivedMessage {
    std::array<std::uint8_t, 4> magic{};
    std::uint16_t version = 0;
    std::uint16_t type = 0;
    std::uint64_t value = 0;
    Bytes payload;  // as many bytes as the header announced

    std::string text() const { return std::string(payload.begin(), payload.end()); }
};

struct ReceivedStream {
    std::vector<ReceivedMessage> messages;
    std::size_t trailingBytes = 0;  // bytes after the last whole message
};

// Splits a byte stream at the lengths its headers announce, without judging the headers.
ReceivedStream splitMessages(std::span<const std::uint8_t> bytes);

}  // namespace agent::test
