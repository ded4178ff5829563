// Benchmark mode ("--benchmark"): measures the all-GPU pipeline that streaming mode prefers for
// a fixed number of iterations against the live desktop. Reads no input and writes no wire
// message: the result is one text line and the exit code.
#pragma once

#include <ostream>

#include "platform/clock.h"
#include "platform/platform.h"

namespace agent {

// Prints "BENCH OK ..." to `out` and returns 0 (more than 30 frames encoded) or 37, or prints a
// "BENCH FAIL ..." line to `err` and returns 30 when COM or Media Foundation cannot be started,
// 31 to 36 for the later steps. Runs on the calling thread alone.
int runBenchmark(platform::Platform& platform, std::ostream& out, std::ostream& err);
// The same with every time reading and pause made on `clock`.
int runBenchmark(platform::Platform& platform, std::ostream& out, std::ostream& err, platform::Clock& clock);

}  // namespace agent
