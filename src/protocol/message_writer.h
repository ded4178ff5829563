// The only writer of the agent's output stream. Safe from any thread: one whole message
// (header, payload, flush) is written under outputLock(), so messages never interleave and each
// reaches the parent without waiting for later output.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <ostream>
#include <span>
#include <string_view>

#include "protocol/message_header.h"

namespace agent {

// The process-wide lock of the output stream; it exists before the first message and is never
// destroyed while the process runs.
std::mutex& outputLock();

// Write errors are not reported: once the stream has failed, later messages are lost silently.
// A null payload is sent as an empty one, so the header never announces bytes that do not follow.
void writeMessage(std::ostream& out, MessageType type, std::uint64_t value, const void* payload,
                  std::uint32_t length);

// One message whose payload is the parts one after the other, written straight from them (no
// joined copy) under the same single lock hold and flush. A payload longer than
// MaxPayloadLength, which no reader would accept, is not written at all.
void writeMessage(std::ostream& out, MessageType type, std::uint64_t value,
                  std::initializer_list<std::span<const std::uint8_t>> parts);

// A Status message whose payload is the text's bytes, without a terminator.
void writeStatus(std::ostream& out, std::uint64_t value, std::string_view text);

}  // namespace agent
