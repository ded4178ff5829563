// Everything the process does after its standard streams are prepared: pick the mode from the
// command line and run it. The streams are parameters so that a test can run it in-process.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace agent {

// `arguments` excludes the program name. Returns the process exit code. `in` and `out` carry
// the wire protocol; `err` takes the diagnostic modes' failure lines.
int runAgent(const std::vector<std::wstring>& arguments, platform::Platform& platform, std::istream& in,
             std::ostream& out, std::ostream& err);

}  // namespace agent
