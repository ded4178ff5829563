// What a reader of the agent's input must make of a byte stream, worked out from the wire rules
// alone with the tests' own message splitter, so that a fuzz target can hold the agent's reader
// against it: whole messages in order up to the first malformed header (wrong magic, version
// other than 1, a length above 64 MiB), the end of input or a message cut short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "support/test_messages.h"

namespace agent::fuzz {

struct ExpectedReading {
    std::vector<test::ReceivedMessage> messages;  // every message the reader delivers
    std::size_t bytesRead = 0;                    // how far it reads before it gives up
    bool malformedHeader = false;                 // it gives up at a header that breaks the rules
};

ExpectedReading expectedReading(std::span<const std::uint8_t> bytes);

}  // namespace agent::fuzz
