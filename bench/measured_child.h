// A program under measurement, started on the client library's runner with its standard input
// and output on pipes, optionally on chosen cores (as `taskset -c` would start it) and with
// extra environment entries; its CPU time and peak resident memory are read from /proc while it
// runs. The runner kills and reaps it when the object goes, if it has not ended before; the
// system kills it when the thread that made the object ends, so a benchmark that is killed
// leaves no measured program running. Make the object on the main thread.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/child_process.h"

namespace bench {

struct ChildLaunch {
    std::vector<std::string> argv;                              // argv[0] is looked up on PATH
    std::vector<agent::client::EnvironmentChange> environment;  // on top of this program's own
    std::vector<int> cpus;                                      // empty: any core
    agent::client::ErrorsTo errors = agent::client::ErrorsTo::Pipe;
};

class MeasuredChild {
  public:
    // Throws std::runtime_error when the program cannot be started.
    explicit MeasuredChild(const ChildLaunch& launch);

    agent::client::ChildProcess& process() { return *process_; }

    // User plus system time of all its threads so far, in seconds; nothing once it has ended.
    std::optional<double> cpuSeconds() const;
    // VmHWM: the largest resident set so far, in MiB.
    std::optional<double> peakResidentMiB() const;

    // The exit code, 128 + signal number, or nothing while it still runs at the time-out.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);

  private:
    std::unique_ptr<agent::client::ChildProcess> process_;
    bool ended_ = false;
};

}  // namespace bench
