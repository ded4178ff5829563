// The modes that this build does not contain yet. Each fails at once in the way its parent
// can see: render mode with a Status message, the diagnostic modes with their failure line on
// the error stream. Exit code 1, which no built mode returns.
#pragma once

#include <istream>
#include <ostream>

#include "platform/platform.h"

namespace agent {

int runRender(platform::Platform& platform, std::istream& in, std::ostream& out);
int runSelfTest(platform::Platform& platform, std::ostream& out, std::ostream& err);
int runBenchmark(platform::Platform& platform, std::ostream& out, std::ostream& err);

}  // namespace agent
