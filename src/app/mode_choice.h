// Which of the four modes a command line asks for.
#pragma once

#include <string>
#include <vector>

namespace agent {

enum class Mode { Streaming, Render, SelfTest, Benchmark };

// `arguments` excludes the program name. Each argument is compared with "--render",
// "--self-test" and "--benchmark" as a whole, folding ASCII letters only; anything else is
// ignored without a word. Self-test wins over benchmark, benchmark over render, and with none
// of them the mode is streaming.
Mode chooseMode(const std::vector<std::wstring>& arguments);

}  // namespace agent
