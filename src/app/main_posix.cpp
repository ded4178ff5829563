// The Linux entry point.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "app/run_agent.h"

int main(int argc, char** argv) {
    // Reads never flush the output, and both streams buffer on their own.
    std::ios::sync_with_stdio(false);
    std::cin.tie(nullptr);
    // A parent that closes its end of our output must not end the process: writes then fail
    // and the messages are dropped until the input says stop.
    std::signal(SIGPIPE, SIG_IGN);

    // Only ASCII matters when options are compared, so each byte widens on its own.
    std::vector<std::wstring> arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string argument(argv[i]);
        std::wstring wide;
        for (const char c : argument) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
        arguments.push_back(std::move(wide));
    }
    return agent::runAgent(arguments, agent::platform::native(), std::cin, std::cout, std::cerr);
}
