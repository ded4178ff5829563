// Which media-agent the tool runs when its command line names none (--agent).
#pragma once

#include <filesystem>
#include <string>

namespace agent::tool {

// The agent's file name on this system: "media-agent", or "media-agent.exe" on Windows.
extern const char* const kAgentFileName;

// The agent beside the tool's own program file (an installed tree, a package, an unpacked zip),
// else `builtAgent` (the program of the build that made the tool) when that file exists, else
// the bare file name for the PATH to find. An empty `toolProgram` skips the first.
std::string defaultAgentPath(const std::filesystem::path& toolProgram, const std::string& builtAgent);

}  // namespace agent::tool
