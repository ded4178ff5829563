// Benchmark mode ("--benchmark"): measures the all-GPU pipeline that streaming mode prefers for
// a fixed number of iterations against the live desktop. Reads no input and writes no wire
// message: the result is one text line and the exit code.
#pragma once

#include <ostream>

#include "platform/clock.h"
#include "platform/platform.h"

namespace agent {

// Prints "BENCH OK ..." to `out`, or a "BENCH FAIL ..." line to `err`, and returns one of the
// BenchmarkExit codes (diag/diag_exit_codes.h). Runs on the calling thread alone.
int runBenchmark(platform::Platform& platform, std::ostream& out, std::ostream& err);
// The same with every time reading and pause made on `clock`.
int runBenchmark(platform::Platform& platform, std::ostream& out, std::ostream& err, platform::Clock& clock);

}  // namespace agent
