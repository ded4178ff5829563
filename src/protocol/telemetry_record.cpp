#include "protocol/telemetry_record.h"

#include "protocol/wire_fields.h"

namespace agent {

std::array<std::uint8_t, kTelemetryRecordSize> serialize(const TelemetryRecord& record) {
    std::array<std::uint8_t, kTelemetryRecordSize> bytes{};
    putF32(bytes, 0, record.captureFps);
    putF32(bytes, 4, record.sendFps);
    putF32(bytes, 8, record.captureMs);
    putF32(bytes, 12, record.encodeMs);
    putU64(bytes, 16, record.framesCaptured);
    putU64(bytes, 24, record.framesSent);
    putU64(bytes, 32, record.framesDropped);
    putU32(bytes, 40, record.width);
    putU32(bytes, 44, record.height);
    putU32(bytes, 48, record.flags);
    putText(bytes, 52, kEncoderNameFieldSize, record.encoderName);
    putText(bytes, 116, kPipelineFieldSize, record.pipeline);
    putText(bytes, 148, kStatusFieldSize, record.status);
    return bytes;
}

std::optional<TelemetryRecord> parseTelemetryRecord(std::span<const std::uint8_t> payload) {
    if (payload.size() < kTelemetryRecordSize) return std::nullopt;
    TelemetryRecord record;
    record.captureFps = getF32(payload, 0);
    record.sendFps = getF32(payload, 4);
    record.captureMs = getF32(payload, 8);
    record.encodeMs = getF32(payload, 12);
    record.framesCaptured = getU64(payload, 16);
    record.framesSent = getU64(payload, 24);
    record.framesDropped = getU64(payload, 32);
    record.width = getU32(payload, 40);
    record.height = getU32(payload, 44);
    record.flags = getU32(payload, 48);
    record.encoderName = getText(payload, 52, kEncoderNameFieldSize);
    record.pipeline = getText(payload, 116, kPipelineFieldSize);
    record.status = getText(payload, 148, kStatusFieldSize);
    return record;
}

}  // namespace agent
