// The agent as the tool's commands run it: ended with the tool however the tool ends, its waits
// given up at an interrupt, and stopped within the time that an interrupt leaves.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "client/agent_client.h"

namespace agent::tool {

// For AgentClient::launch on the main thread, which lives as long as the agent may.
client::LaunchOptions agentLaunch(const std::string& agentPath, std::vector<std::string> arguments = {});

// The time the agent is given to end after Stop: a few seconds for a run that ended by itself,
// a fraction of a second once the user has interrupted.
std::chrono::milliseconds stopTimeout();
// stop() within stopTimeout() and a bound for the terminate after it; after an interrupt the
// whole stop takes under a second even for an agent that ignores both.
client::StopReport stopAgent(client::AgentClient& agent);
// It ended by itself after Stop, with exit code 0.
bool stoppedCleanly(const client::StopReport& stop);

}  // namespace agent::tool
