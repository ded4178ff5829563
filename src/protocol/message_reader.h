// The reader of the agent's input stream. It takes any byte stream from any stream buffer:
// end of input, a read error and a malformed header are each a false result, and no allocation
// is larger than MaxPayloadLength. One thread reads a given stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <vector>

#include "protocol/message_header.h"

namespace agent {

// True once `count` bytes have arrived; false when a read delivers no byte (end of input or a
// failed stream). A count of 0 reads nothing and is true.
bool readExact(std::istream& in, std::uint8_t* buffer, std::size_t count);

// One whole message into the caller's header and payload, both reused from message to message;
// the payload is resized to exactly the header's length. False on end of input inside the
// message, a wrong magic, a version other than 1 or a length above MaxPayloadLength: the
// caller's reading then ends for good, since the stream is not re-synchronised.
bool readMessage(std::istream& in, MessageHeader& header, std::vector<std::uint8_t>& payload);

}  // namespace agent
