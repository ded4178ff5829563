// The 20-byte header in front of every message, in both directions, and the message catalogue.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace agent {

enum class MessageType : std::uint16_t {
    Hello = 1,
    Configure = 2,
    Start = 3,
    Pause = 4,
    RequestKeyFrame = 5,
    EncodedFrame = 6,
    Telemetry = 7,
    Status = 8,
    Stop = 9,
    AttachWindow = 20,
    AccessUnit = 21,
    SetScaleMode = 22,
    RenderTelemetry = 24,
};

inline constexpr std::array<std::uint8_t, 4> kMessageMagic{'K', 'V', 'R', 'A'};
inline constexpr std::uint16_t kProtocolVersion = 1;
inline constexpr std::size_t kMessageHeaderSize = 20;
// The largest payload a reader accepts, this value included.
inline constexpr std::uint32_t MaxPayloadLength = 64u * 1024u * 1024u;

struct MessageHeader {
    std::array<std::uint8_t, 4> magic = kMessageMagic;
    std::uint16_t version = kProtocolVersion;
    std::uint16_t type = 0;  // a MessageType number; receivers ignore numbers they do not know
    std::uint32_t payloadLength = 0;
    std::uint64_t value = 0;  // meaning depends on the type

    bool operator==(const MessageHeader&) const = default;
};

std::array<std::uint8_t, kMessageHeaderSize> serialize(const MessageHeader& header);
MessageHeader parseMessageHeader(std::span<const std::uint8_t, kMessageHeaderSize> bytes);

// The right magic, version 1 and a payload within MaxPayloadLength. The type is not judged:
// each mode ignores the types it does not handle.
bool isAcceptable(const MessageHeader& header);

}  // namespace agent
