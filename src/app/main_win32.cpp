// The Windows entry point: a console program with a wide-character command line.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "app/run_agent.h"

int wmain(int argc, wchar_t** argv) {
    // Reads never flush the output, and both streams buffer on their own.
    std::ios::sync_with_stdio(false);
    std::cin.tie(nullptr);
    // No byte of the wire protocol may be translated. Standard error stays in text mode.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);

    const std::vector<std::wstring> arguments(argv + 1, argv + argc);
    return agent::runAgent(arguments, agent::platform::native(), std::cin, std::cout, std::cerr);
}
