// The reader of the agent's input over any byte stream, delivered in pieces of every size: it
// gives exactly the messages that the wire rules find, header and payload byte for byte, stops
// where they say, and never reads past a malformed header.
#include <cstddef>
#include <cstdint>
#include <istream>
#include <span>
#include <vector>

#include "chunked_input.h"
#include "expected_messages.h"
#include "fuzz_check.h"
#include "protocol/message_reader.h"

using agent::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> stream(data + 1, size - 1);
    const agent::fuzz::ExpectedReading expected = agent::fuzz::expectedReading(stream);

    agent::fuzz::ChunkedInput input(stream, data[0]);
    std::istream in(&input);
    agent::MessageHeader header;
    std::vector<std::uint8_t> payload;
    std::size_t count = 0;
    while (agent::readMessage(in, header, payload)) {
        require(count < expected.messages.size(), "no message beyond the ones the stream holds");
        const agent::test::ReceivedMessage& wanted = expected.messages[count++];
        require(header.magic == wanted.magic && header.version == wanted.version, "magic and version");
        require(header.type == wanted.type && header.value == wanted.value, "type and value");
        require(header.payloadLength == payload.size(), "payload resized to its announced length");
        require(payload == wanted.payload, "payload bytes as sent");
    }
    require(count == expected.messages.size(), "every whole message before the end is delivered");
    require(input.consumed() == expected.bytesRead, "reading stops where the stream goes wrong");
    return 0;
}
