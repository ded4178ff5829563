#include "tool/agent_location.h"

namespace agent::tool {

#ifdef _WIN32
const char* const kAgentFileName = "media-agent.exe";
#else
const char* const kAgentFileName = "media-agent";
#endif

std::string defaultAgentPath(const std::filesystem::path& toolProgram, const std::string& builtAgent) {
    std::error_code error;
    if (toolProgram.has_parent_path()) {
        const std::filesystem::path beside = toolProgram.parent_path() / kAgentFileName;
        if (std::filesystem::is_regular_file(beside, error)) return beside.string();
    }
    if (!builtAgent.empty() && std::filesystem::is_regular_file(builtAgent, error)) return builtAgent;
    return kAgentFileName;
}

}  // namespace agent::tool
