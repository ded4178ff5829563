#include "tool/agent_run.h"

#include "tool/interrupt_signal.h"

namespace agent::tool {

namespace {

using namespace std::chrono_literals;

constexpr auto kStopTimeout = 5000ms;
constexpr auto kAfterTerminate = 2000ms;
// Together under a second.
constexpr auto kInterruptedStopTimeout = 600ms;
constexpr auto kInterruptedAfterTerminate = 300ms;
constexpr auto kServeStep = 10ms;

std::chrono::milliseconds stopTimeout() {
    return interrupted() ? kInterruptedStopTimeout : kStopTimeout;
}

}  // namespace

client::LaunchOptions agentLaunch(const std::string& agentPath, std::vector<std::string> arguments) {
    client::LaunchOptions launch;
    launch.agentPath = agentPath;
    launch.arguments = std::move(arguments);
    launch.endWithParent = client::EndWithParent::Yes;
    launch.giveUp = interrupted;
    return launch;
}

client::StopReport stopAgent(client::AgentClient& agent, const std::function<void()>& whileWaiting) {
    agent.requestStop();
    const auto deadline = std::chrono::steady_clock::now() + stopTimeout();
    while (std::chrono::steady_clock::now() < deadline && !agent.waitForEnd(kServeStep))
        if (whileWaiting) whileWaiting();
    return agent.stop(0ms, interrupted() ? kInterruptedAfterTerminate : kAfterTerminate);
}

bool stoppedCleanly(const client::StopReport& stop) {
    return stop.exit && stop.exit->exited && stop.exit->code == 0 && !stop.forced;
}

}  // namespace agent::tool
