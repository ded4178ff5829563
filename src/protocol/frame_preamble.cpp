#include "protocol/frame_preamble.h"

#include "protocol/record_layout.h"

namespace agent {

namespace {

using P = FramePreamble;

// Wire order; the static_assert below catches an offset that leaves a gap or an overlap.
// clang-format off
constexpr auto kLayout = recordLayout<kFramePreambleSize>(
    numberField(&P::width,             0),
    numberField(&P::height,            4),
    numberField(&P::dataLength,        8),
    numberField(&P::flags,            12),
    numberField(&P::frameNumber,      16),
    numberField(&P::timestamp,        24),
    numberField(&P::captureMs,        32),
    numberField(&P::encodeMs,         36),
    numberField(&P::captureFps,       40),
    numberField(&P::sendFps,          44),
    textField  (&P::encoderName,      48, kEncoderNameFieldSize),
    textField  (&P::pipeline,        112, kPipelineFieldSize));
// clang-format on
static_assert(kLayout.fillsRecord());

}  // namespace

std::array<std::uint8_t, kFramePreambleSize> serialize(const FramePreamble& preamble) {
    return kLayout.serialize(preamble);
}

std::optional<FramePreamble> parseFramePreamble(std::span<const std::uint8_t> payload) {
    return kLayout.parse(payload);
}

}  // namespace agent
