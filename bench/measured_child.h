// A program under measurement: started with its standard input and output on pipes, optionally
// on chosen cores (as `taskset -c` would start it) and with extra environment entries; its CPU
// time and peak resident memory are read from /proc while it runs. The child is killed and
// reaped when the object goes, if it has not ended before.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace bench {

struct ChildLaunch {
    std::vector<std::string> argv;         // argv[0] is looked up on PATH
    std::vector<std::string> environment;  // NAME=value entries added to this program's own
    std::vector<int> cpus;                 // empty: any core
    bool stderrToParent = false;           // otherwise a pipe read through readStderr
};

class MeasuredChild {
  public:
    // Throws std::runtime_error when the program cannot be started.
    explicit MeasuredChild(const ChildLaunch& launch);
    ~MeasuredChild();
    MeasuredChild(const MeasuredChild&) = delete;
    MeasuredChild& operator=(const MeasuredChild&) = delete;

    pid_t pid() const { return pid_; }
    int stdoutFd() const { return stdout_; }
    int stderrFd() const { return stderr_; }  // -1 with stderrToParent

    bool writeStdin(std::span<const std::uint8_t> bytes);
    void closeStdin();

    // User plus system time of all its threads so far, in seconds; nothing once it has ended.
    std::optional<double> cpuSeconds() const;
    // VmHWM: the largest resident set so far, in MiB.
    std::optional<double> peakResidentMiB() const;

    void signal(int number);
    // The exit code, 128 + signal number, or nothing while it still runs at the time-out.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);

  private:
    pid_t pid_ = -1;
    std::optional<int> exit_;
    int stdin_ = -1;
    int stdout_ = -1;
    int stderr_ = -1;
};

}  // namespace bench
