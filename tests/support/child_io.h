// The program under test as a child process of the test, on the client library's runner: started
// with its standard streams on pipes, its output read with time-outs so that no test waits for
// ever on a child that has stopped talking.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/child_process.h"

namespace agent::test {

using client::ChildProcess;
using client::ExitStatus;

// The path of the media-agent program that this build made.
std::string agentBinary();

// argv[0] is the program. Throws std::runtime_error when it cannot be started.
std::unique_ptr<ChildProcess> startChild(const std::vector<std::string>& argv,
                                         const client::SpawnOptions& options = {});

// Up to `count` bytes of the child's standard output; fewer when its end comes first or the
// time-out passes.
std::vector<std::uint8_t> readOutput(ChildProcess& child, std::size_t count,
                                     std::chrono::milliseconds timeout);
// Everything until the end of the stream, or what has arrived when the time-out passes.
std::vector<std::uint8_t> readOutputToEnd(ChildProcess& child, std::chrono::milliseconds timeout);
std::vector<std::uint8_t> readErrorsToEnd(ChildProcess& child, std::chrono::milliseconds timeout);

}  // namespace agent::test
