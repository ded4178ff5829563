#include "protocol/frame_preamble.h"

#include "protocol/wire_fields.h"

namespace agent {

std::array<std::uint8_t, kFramePreambleSize> serialize(const FramePreamble& preamble) {
    std::array<std::uint8_t, kFramePreambleSize> bytes{};
    putU32(bytes, 0, preamble.width);
    putU32(bytes, 4, preamble.height);
    putU32(bytes, 8, preamble.dataLength);
    putU32(bytes, 12, preamble.flags);
    putU64(bytes, 16, preamble.frameNumber);
    putU64(bytes, 24, preamble.timestamp);
    putF32(bytes, 32, preamble.captureMs);
    putF32(bytes, 36, preamble.encodeMs);
    putF32(bytes, 40, preamble.captureFps);
    putF32(bytes, 44, preamble.sendFps);
    putText(bytes, 48, kEncoderNameFieldSize, preamble.encoderName);
    putText(bytes, 112, kPipelineFieldSize, preamble.pipeline);
    return bytes;
}

std::optional<FramePreamble> parseFramePreamble(std::span<const std::uint8_t> payload) {
    if (payload.size() < kFramePreambleSize) return std::nullopt;
    FramePreamble preamble;
    preamble.width = getU32(payload, 0);
    preamble.height = getU32(payload, 4);
    preamble.dataLength = getU32(payload, 8);
    preamble.flags = getU32(payload, 12);
    preamble.frameNumber = getU64(payload, 16);
    preamble.timestamp = getU64(payload, 24);
    preamble.captureMs = getF32(payload, 32);
    preamble.encodeMs = getF32(payload, 36);
    preamble.captureFps = getF32(payload, 40);
    preamble.sendFps = getF32(payload, 44);
    preamble.encoderName = getText(payload, 48, kEncoderNameFieldSize);
    preamble.pipeline = getText(payload, 112, kPipelineFieldSize);
    return preamble;
}

}  // namespace agent
