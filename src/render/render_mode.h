// Render mode: decodes the H.264 access units that the parent sends and shows them in a child
// window of a window the parent names. Runs on the calling thread alone.
#pragma once

#include <istream>
#include <ostream>

#include "platform/clock.h"
#include "platform/platform.h"

namespace agent {

// Reads messages from `in` until Stop, the end of input or a malformed message, and writes
// Hello, Status and RenderTelemetry to `out`. Returns the exit code: 0 for a normal end, 2
// when COM or Media Foundation cannot be started.
int runRender(platform::Platform& platform, std::istream& in, std::ostream& out);
// The same with the telemetry's times read from `clock`.
int runRender(platform::Platform& platform, std::istream& in, std::ostream& out, platform::Clock& clock);

}  // namespace agent
