// The command line of media-agent-tool: the command word, its options, and the run.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace agent::tool {

// `arguments` excludes the program name. Returns the exit code: that of the command, or 2 for a
// command line that cannot be used (with a word on `err` saying why).
int runTool(const std::vector<std::string>& arguments, const std::string& defaultAgentPath, std::ostream& out,
            std::ostream& err);

// The usage text that --help prints.
std::string usageText(const std::string& defaultAgentPath);

}  // namespace agent::tool
