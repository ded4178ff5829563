// Everything the process does after its standard streams are prepared: pick the mode from the
// command line and run it. The streams are parameters so that a test can run it in-process.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace agent {

// Which of the four modes a command line asks for.
enum class Mode { Streaming, Render, SelfTest, Benchmark };

// `arguments` excludes the program name. Each argument is compared with "--render",
// "--self-test" and "--benchmark" as a whole, folding ASCII letters only; anything else is
// ignored without a word. Self-test wins over benchmark, benchmark over render, and with none
// of them the mode is streaming.
Mode chooseMode(const std::vector<std::wstring>& arguments);

// `arguments` excludes the program name. Returns the process exit code. `in` and `out` carry
// the wire protocol; `err` takes the diagnostic modes' failure lines.
int runAgent(const std::vector<std::wstring>& arguments, platform::Platform& platform, std::istream& in,
             std::ostream& out, std::ostream& err);

}  // namespace agent
