// The only writer of the agent's output stream. Safe from any thread: one whole message
// (header, payload, flush) is written under outputLock(), so messages never interleave and each
// reaches the parent without waiting for later output.
#pragma once

#include <cstdint>
#include <mutex>
#include <ostream>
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

// A Status message whose payload is the text's bytes, without a terminator.
void writeStatus(std::ostream& out, std::uint64_t value, std::string_view text);

}  // namespace agent
