#include "protocol/telemetry_record.h"

#include "protocol/record_layout.h"

namespace agent {

namespace {

using R = TelemetryRecord;

// Wire order; the static_assert below catches an offset that leaves a gap or an overlap.
// clang-format off
constexpr auto kLayout = recordLayout<kTelemetryRecordSize>(
    numberField(&R::captureFps,        0),
    numberField(&R::sendFps,           4),
    numberField(&R::captureMs,         8),
    numberField(&R::encodeMs,         12),
    numberField(&R::framesCaptured,   16),
    numberField(&R::framesSent,       24),
    numberField(&R::framesDropped,    32),
    numberField(&R::width,            40),
    numberField(&R::height,           44),
    numberField(&R::flags,            48),
    textField  (&R::encoderName,      52, kEncoderNameFieldSize),
    textField  (&R::pipeline,        116, kPipelineFieldSize),
    textField  (&R::status,          148, kStatusFieldSize));
// clang-format on
static_assert(kLayout.fillsRecord());

}  // namespace

std::array<std::uint8_t, kTelemetryRecordSize> serialize(const TelemetryRecord& record) {
    return kLayout.serialize(record);
}

std::optional<TelemetryRecord> parseTelemetryRecord(std::span<const std::uint8_t> payload) {
    return kLayout.parse(payload);
}

}  // namespace agent
