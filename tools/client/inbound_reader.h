// The agent's output read as a sequence of whole messages: each header judged, each payload
// read to its announced length and decoded. The bytes come from a source that may hand them
// out in pieces of any size, as a pipe delivers them. Once a reading is anything but a
// message, the stream is over: nothing after it is read, and later calls give that reading again.
//
// Thread rules: one thread at a time; the source is called only from inside next().
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "client/inbound_messages.h"

namespace agent::client {

// Blocks until at least one byte is there and copies up to buffer.size() of them; 0 at the end.
using ReadSome = std::function<std::size_t(std::span<std::uint8_t>)>;

enum class InboundOutcome {
    kMessage,    // `message` holds it
    kEnded,      // the output ended between two messages
    kCutShort,   // the output ended inside a message; `detail` says how far into which
    kMalformed,  // a header or a payload breaks the wire rules; `detail` says how
};

struct InboundReading {
    InboundOutcome outcome = InboundOutcome::kEnded;
    InboundMessage message;
    std::string detail;
};

class InboundReader {
  public:
    explicit InboundReader(ReadSome source);

    InboundReading next();

  private:
    // The bytes that arrived: fewer than asked only when the output ended first.
    std::size_t readFully(std::span<std::uint8_t> buffer);
    std::size_t readPayload(std::uint32_t length);

    ReadSome source_;
    std::vector<std::uint8_t> payload_;
    std::optional<InboundReading> last_;  // the reading that ended the stream
};

}  // namespace agent::client
