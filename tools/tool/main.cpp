// media-agent-tool: the reference parent application of media-agent, on the command line.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tool/interrupt_signal.h"
#include "tool/tool_main.h"

namespace {

#ifdef _WIN32
constexpr const char* kAgentName = "media-agent.exe";
#else
constexpr const char* kAgentName = "media-agent";
#endif

// The agent beside the tool, else the one this build made, else whatever the PATH finds.
std::string defaultAgentPath(const char* toolPath) {
    std::error_code error;
    const std::filesystem::path beside = std::filesystem::path(toolPath).parent_path() / kAgentName;
    if (beside.has_parent_path() && std::filesystem::exists(beside, error)) return beside.string();
    if (std::filesystem::exists(MEDIA_AGENT_BUILT_AGENT, error)) return MEDIA_AGENT_BUILT_AGENT;
    return kAgentName;
}

}  // namespace

int main(int argc, char** argv) {
    agent::tool::catchInterrupts();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return agent::tool::runTool(arguments, defaultAgentPath(argc > 0 ? argv[0] : ""), std::cout, std::cerr);
}
