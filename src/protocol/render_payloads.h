// The payloads that render mode receives: AttachWindow, AccessUnit and SetScaleMode. A payload
// shorter than its record gives nothing, and render mode ignores that message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace agent {

inline constexpr std::size_t kAttachWindowPayloadSize = 24;
inline constexpr std::size_t kAccessUnitHeaderSize = 32;
inline constexpr std::size_t kScaleModePayloadSize = 4;

struct AttachWindowPayload {
    std::uint64_t parentWindow = 0;  // the 32-bit build uses the low 32 bits
    std::uint32_t width = 0;         // initial frame size for the decoder
    std::uint32_t height = 0;
    std::uint32_t scaleMode = 0;  // the reserved field before it is not read

    bool operator==(const AttachWindowPayload&) const = default;
};

// The 32 bytes in front of the access unit in an AccessUnit payload.
struct AccessUnitHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t dataLength = 0;  // access-unit bytes from offset 32; the reserved rest is not read

    bool operator==(const AccessUnitHeader&) const = default;
};

std::optional<AttachWindowPayload> parseAttachWindowPayload(std::span<const std::uint8_t> payload);

// Nothing also when the access unit that the header announces does not fit in the payload, so
// payload.subspan(32, dataLength) is always within it. Bytes past the access unit are ignored.
std::optional<AccessUnitHeader> parseAccessUnitHeader(std::span<const std::uint8_t> payload);

std::optional<std::uint32_t> parseScaleMode(std::span<const std::uint8_t> payload);

}  // namespace agent
