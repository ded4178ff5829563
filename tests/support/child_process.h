// A program started with its standard input, output and error on pipes, so that a scripted
// parent can drive it as the desktop application drives the agent. Every wait has a time-out;
// a child still running when the object goes is killed and reaped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace agent::test {

// The path of the media-agent program that this build made.
std::string agentBinary();

struct ExitStatus {
    bool exited = false;  // ended by returning or exit(); otherwise by `signal`
    int code = -1;
    int signal = 0;
};

class ChildProcess {
  public:
    struct Options {
        // The child starts with a standard output that nobody reads: its first write fails.
        bool stdoutUnread = false;
    };

    // argv[0] is the program's path. Throws std::runtime_error when it cannot be started.
    explicit ChildProcess(const std::vector<std::string>& argv, Options options);
    explicit ChildProcess(const std::vector<std::string>& argv) : ChildProcess(argv, Options{}) {}
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // False once the child no longer reads its input.
    bool writeStdin(std::span<const std::uint8_t> bytes);
    void closeStdin();
    // The parent stops reading: the child's later writes fail.
    void closeStdout();

    pid_t pid() const { return pid_; }

    std::vector<std::uint8_t> readStdout(std::size_t count, std::chrono::milliseconds timeout);
    std::vector<std::uint8_t> readStdoutToEnd(std::chrono::milliseconds timeout);
    std::vector<std::uint8_t> readStderrToEnd(std::chrono::milliseconds timeout);

    // Nothing when the child is still running at the time-out.
    std::optional<ExitStatus> waitForExit(std::chrono::milliseconds timeout);

  private:
    pid_t pid_ = -1;
    std::optional<ExitStatus> exit_;
    int stdin_ = -1;
    int stdout_ = -1;
    int stderr_ = -1;
};

}  // namespace agent::test
