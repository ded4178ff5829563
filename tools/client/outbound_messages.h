// The whole bytes of each message that a parent sends the agent, header included, so that one
// write puts one message on the agent's input.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "protocol/message_header.h"
#include "protocol/render_payloads.h"
#include "protocol/stream_config.h"

namespace agent::client {

using MessageBytes = std::vector<std::uint8_t>;

// A message without payload: Start, Pause, RequestKeyFrame, Stop.
MessageBytes emptyMessage(MessageType type);
MessageBytes configureMessage(const StreamConfig& config);
MessageBytes attachWindowMessage(const AttachWindowPayload& attach, std::uint64_t value);
// Nothing when the access unit would make the payload longer than the agent accepts.
MessageBytes accessUnitMessage(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> data,
                               std::uint64_t value);
MessageBytes scaleModeMessage(std::uint32_t scaleMode);

}  // namespace agent::client
