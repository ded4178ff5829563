#include "iteration_fixture.h"

#include <sstream>

#include "streaming/streaming_mode.h"

namespace agent::test {

StreamingIterations::StreamingIterations() : state(makeState(rig)) {
    state->startTime = rig.clock.now();
}

void StreamingIterations::configure(const StreamConfig& config) {
    state->control.config = config;
    state->control.configChanged = true;
    state->control.active = true;
}

std::vector<ReceivedMessage> StreamingIterations::iterate(int count) {
    std::ostringstream out;
    for (int i = 0; i < count; ++i) runStreamingIteration(*state, out);
    const std::string written = out.str();
    const auto received = splitMessages(Bytes(written.begin(), written.end()));
    EXPECT_EQ(received.trailingBytes, 0u);
    return received.messages;
}

std::vector<ReceivedMessage> StreamingIterations::iterateUntilSent(std::uint64_t count) {
    const std::uint64_t target = state->framesSent + count;
    std::vector<ReceivedMessage> all;
    for (std::uint64_t tries = 0; state->framesSent < target && tries < 10 * count; ++tries) {
        auto some = iterate();
        all.insert(all.end(), some.begin(), some.end());
    }
    EXPECT_EQ(state->framesSent, target);
    return all;
}

}  // namespace agent::test
