// The modes that this build does not contain yet. Each fails at once in the way its parent
// can see: the diagnostic modes with their failure line on the error stream. Exit code 1,
// which no built mode returns.
#pragma once

#include <istream>
#include <ostream>

#include "platform/platform.h"

namespace agent {

int runSelfTest(platform::Platform& platform, std::ostream& out, std::ostream& err);
int runBenchmark(platform::Platform& platform, std::ostream& out, std::ostream& err);

}  // namespace agent
