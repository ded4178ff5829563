// Streaming mode's control reader over any byte stream: the state it leaves is the one the
// messages that the wire rules find ask for, it always ends with stopRequested raised, and it
// reads nothing after a Stop.
#include <cstddef>
#include <cstdint>
#include <istream>
#include <span>

#include "chunked_input.h"
#include "expected_messages.h"
#include "fuzz_check.h"
#include "protocol/control_reader.h"

namespace {

using agent::MessageType;

struct ExpectedControl {
    bool active = false;
    bool configChanged = false;
    agent::StreamConfig config;
    std::size_t bytesRead = 0;
};

agent::StreamConfig configFrom(const agent::test::Bytes& payload) {
    using agent::test::u32At;
    return {u32At(payload, 0),  u32At(payload, 4),  u32At(payload, 8),
            u32At(payload, 12), u32At(payload, 16), u32At(payload, 20)};
}

ExpectedControl expectedControl(std::span<const std::uint8_t> stream) {
    const agent::fuzz::ExpectedReading reading = agent::fuzz::expectedReading(stream);
    ExpectedControl expected;
    expected.bytesRead = reading.bytesRead;
    std::size_t at = 0;
    for (const agent::test::ReceivedMessage& message : reading.messages) {
        at += 20 + message.payload.size();
        switch (static_cast<MessageType>(message.type)) {
            case MessageType::Configure:
                if (message.payload.size() < 24) break;
                expected.config = configFrom(message.payload);
                expected.configChanged = true;
                break;
            case MessageType::Start:
                expected.active = true;
                break;
            case MessageType::Pause:
                expected.active = false;
                break;
            case MessageType::Stop:
                expected.active = false;
                expected.bytesRead = at;
                return expected;
            default:
                break;
        }
    }
    return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using agent::fuzz::require;
    if (size == 0) return 0;
    const std::span<const std::uint8_t> stream(data + 1, size - 1);
    const ExpectedControl expected = expectedControl(stream);

    agent::fuzz::ChunkedInput input(stream, data[0]);
    std::istream in(&input);
    agent::ControlState control;
    agent::runControlReader(control, in);

    require(control.stopRequested.load(), "the reader raises stopRequested on every way out");
    require(control.active.load() == expected.active, "active as the last Start, Pause or Stop left it");
    require(control.configChanged.load() == expected.configChanged,
            "configChanged only by a whole Configure");
    require(control.config == expected.config, "the last whole Configure, stored as received");
    require(control.keyFrameRequested.load(), "a key frame stays requested until the loop takes it");
    require(input.consumed() == expected.bytesRead, "nothing after a Stop or a malformed header is read");
    return 0;
}
