// The agent as the tool's commands run it: ended with the tool however the tool ends, its waits
// given up at an interrupt, and stopped within the time that an interrupt leaves.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "client/agent_client.h"

namespace agent::tool {

// For AgentClient::launch on the main thread, which lives as long as the agent may.
client::LaunchOptions agentLaunch(const std::string& agentPath, std::vector<std::string> arguments = {});

// Stop and the end of input, a few seconds (a fraction of one once the user has interrupted) for the agent to
// end with `whileWaiting` called every few milliseconds (a window of the tool's own keeps answering
// meanwhile), then a bounded terminate and a kill. After an interrupt the whole stop takes under a second
// even for an agent that ignores all of it.
client::StopReport stopAgent(client::AgentClient& agent, const std::function<void()>& whileWaiting = {});
// It ended by itself after Stop, with exit code 0.
bool stoppedCleanly(const client::StopReport& stop);

}  // namespace agent::tool
