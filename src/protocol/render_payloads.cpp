#include "protocol/render_payloads.h"

#include "protocol/wire_fields.h"

namespace agent {

std::optional<AttachWindowPayload> parseAttachWindowPayload(std::span<const std::uint8_t> payload) {
    if (payload.size() < kAttachWindowPayloadSize) return std::nullopt;
    AttachWindowPayload attach;
    attach.parentWindow = getU64(payload, 0);
    attach.width = getU32(payload, 8);
    attach.height = getU32(payload, 12);
    attach.scaleMode = getU32(payload, 20);
    return attach;
}

std::optional<AccessUnitHeader> parseAccessUnitHeader(std::span<const std::uint8_t> payload) {
    if (payload.size() < kAccessUnitHeaderSize) return std::nullopt;
    AccessUnitHeader header;
    header.width = getU32(payload, 0);
    header.height = getU32(payload, 4);
    header.dataLength = getU32(payload, 8);
    // Compared as a size so that a length near 2^32 cannot wrap past the check.
    if (header.dataLength > payload.size() - kAccessUnitHeaderSize) return std::nullopt;
    return header;
}

std::optional<std::uint32_t> parseScaleMode(std::span<const std::uint8_t> payload) {
    if (payload.size() < kScaleModePayloadSize) return std::nullopt;
    return getU32(payload, 0);
}

}  // namespace agent
