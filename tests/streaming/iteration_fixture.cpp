#include "iteration_fixture.h"

#include <sstream>
#include <string>

#include "protocol/control_reader.h"
#include "protocol/message_reader.h"
#include "streaming/streaming_mode.h"

namespace agent::test {

std::string nameOf(Engine engine) {
    return engine == Engine::InTurn ? "InTurn" : "Threaded";
}

StreamingIterations::StreamingIterations() : state(makeState(rig)) {}

void StreamingIterations::runOn(Engine engine) {
    if (engine == Engine::Threaded) {
        ASSERT_TRUE(state->stages.runOnOwnThread(rig.runtime)) << "the encode stage has no thread of its own";
    }
}

void StreamingIterations::send(const Bytes& messages) {
    std::istringstream in(std::string(messages.begin(), messages.end()));
    MessageHeader header;
    std::vector<std::uint8_t> payload;
    while (readMessage(in, header, payload)) applyControlMessage(state->shared.control, header, payload);
    EXPECT_TRUE(in.eof()) << "a control message the reader could not read";
}

void StreamingIterations::storeConfigBeforeItsFlag(const StreamConfig& config) {
    std::lock_guard hold(state->shared.control.configLock);
    state->shared.control.config = config;
}

std::vector<ReceivedMessage> StreamingIterations::iterate(int count) {
    std::ostringstream out;
    for (int i = 0; i < count; ++i) runStreamingIteration(*state, out);
    state->stages.drain();  // what a threaded encode stage still had in flight has been written
    const std::string written = out.str();
    const auto received = splitMessages(Bytes(written.begin(), written.end()));
    EXPECT_EQ(received.trailingBytes, 0u);
    return received.messages;
}

std::vector<ReceivedMessage> StreamingIterations::iterateUntilSent(std::uint64_t count) {
    std::vector<ReceivedMessage> all;
    std::uint64_t sent = 0;
    for (std::uint64_t tries = 0; sent < count && tries < 10 * count; ++tries) {
        const auto some = iterate();
        sent += ofType(some, MessageType::EncodedFrame).size();
        all.insert(all.end(), some.begin(), some.end());
    }
    EXPECT_EQ(sent, count) << "EncodedFrame messages written";
    return all;
}

TelemetryRecord StreamingIterations::iterateUntilTelemetry(int tries) {
    for (int i = 0; i < tries; ++i) {
        const auto telemetry = ofType(iterate(), MessageType::Telemetry);
        if (!telemetry.empty()) return telemetryOf(telemetry.front());
    }
    ADD_FAILURE() << "no Telemetry within " << tries << " iterations";
    return {};
}

}  // namespace agent::test
