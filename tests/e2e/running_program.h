// A program that a test starts and watches while it runs: both of its output streams are
// gathered by threads of their own, so the test can wait for a line to appear, signal the
// program and then collect its exit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/child_process.h"

namespace agent::e2e {

class RunningProgram {
  public:
    // Fails the test (and leaves started() false) when the program cannot be started.
    RunningProgram(const std::vector<std::string>& argv,
                   const std::vector<client::EnvironmentChange>& environment);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool started() const { return process_ != nullptr; }
    std::int64_t id() const { return process_->id(); }

    // False when the condition on (standard output, standard error) still fails at the time-out.
    bool waitFor(const std::function<bool(const std::string& out, const std::string& err)>& condition,
                 std::chrono::milliseconds timeout);
    // The exit status once the program has ended and both streams are read to their end.
    std::optional<client::ExitStatus> finish(std::chrono::milliseconds timeout);

    std::string output() const;
    std::string errors() const;

  private:
    void gather(std::string& text, bool output);

    std::unique_ptr<client::ChildProcess> process_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::string output_;
    std::string errors_;
    std::thread outputReader_;
    std::thread errorReader_;
};

}  // namespace agent::e2e
