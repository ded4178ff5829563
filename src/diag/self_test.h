// Self-test mode ("--self-test"): checks once, without a parent on the other end, that this
// machine can capture a desktop frame, encode it to H.264 and decode it again. Reads no input
// and writes no wire message: the result is one text line and the exit code.
#pragma once

#include <ostream>

#include "platform/clock.h"
#include "platform/platform.h"

namespace agent {

// Prints "SELFTEST OK ..." to `out` and returns 0, or prints the failing stage's
// "SELFTEST FAIL ..." line to `err` and returns its SelfTestExit code (diag/diag_exit_codes.h).
// Runs on the calling thread alone; its pauses are made on a PreciseClock over the platform's
// timing.
int runSelfTest(platform::Platform& platform, std::ostream& out, std::ostream& err);
// The same with the capture pauses made on `clock`.
int runSelfTest(platform::Platform& platform, std::ostream& out, std::ostream& err, platform::Clock& clock);

}  // namespace agent
