// media-agent-tool: the reference parent application of media-agent, on the command line.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "client/child_process.h"
#include "tool/agent_location.h"
#include "tool/interrupt_signal.h"
#include "tool/tool_main.h"

int main(int argc, char** argv) {
    agent::tool::catchInterrupts();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // The system's name for this program finds an agent beside it even when the PATH started
    // the tool; the command line's name is the fallback.
    std::filesystem::path program = agent::client::currentProgramFile();
    if (program.empty() && argc > 0) program = argv[0];
    const std::string agent = agent::tool::defaultAgentPath(program, MEDIA_AGENT_BUILT_AGENT);
    return agent::tool::runTool(arguments, agent, std::cout, std::cerr);
}
