#include "streaming/pipeline_steps.h"

#include <chrono>
#include <string>
#include <thread>

namespace agent {

// This build has no capture source: none opens, so the reopen leaves the mode without one and
// the error text that it reports is empty.
void reopenCapture(StreamingState& state, const ConfigSnapshot& config) {
    std::string error;
    state.currentMonitor = config.monitor;
    state.control.keyFrameRequested.exchange(true);
    state.statusText = error;
}

// With no source open the capture fails at once with an empty error text, which is not
// reported, and the loop tries again after 1 ms.
void runFrameSteps(StreamingState&, const ConfigSnapshot&, std::ostream&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace agent
