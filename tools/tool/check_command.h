// `media-agent-tool check`: runs the agent's self-test and benchmark modes and prints the line
// each gives, with what its exit code means in plain words.
#pragma once

#include <ostream>
#include <string>

namespace agent::tool {

// Returns 0 when the self-test passed (the benchmark only informs), 1 otherwise.
int runCheck(const std::string& agentPath, std::ostream& out);

}  // namespace agent::tool
