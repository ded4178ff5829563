// The real program as a parent application runs it: started with pipes, its output read all
// the time on a thread of its own (an agent whose output is not read would block on it) and
// split into messages, which go to an observer or are kept for the test to look at.
//
// Thread rules: the observer runs on the reading thread; every other call is made from the
// test's thread.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_io.h"
#include "support/test_messages.h"

namespace agent::fault {

class RunningAgent {
  public:
    using Observer = std::function<void(const test::ReceivedMessage&)>;
    using Condition = std::function<bool(const std::vector<test::ReceivedMessage>&)>;

    // `arguments` follow the program's path; the agent inherits this process's environment,
    // $DISPLAY included, changed by `environment` (a Wayland session's, for one). Without an
    // observer, every message is kept.
    explicit RunningAgent(const std::vector<std::string>& arguments = {}, Observer observer = {},
                          const std::vector<client::EnvironmentChange>& environment = {});
    ~RunningAgent();
    RunningAgent(const RunningAgent&) = delete;
    RunningAgent& operator=(const RunningAgent&) = delete;

    bool send(std::span<const std::uint8_t> bytes) { return child_->writeInput(bytes); }
    void closeInput() { child_->closeInput(); }
    // Stops reading and closes the parent's end of the agent's output.
    void closeOutput();
    // Stops taking the agent's output for a while, as a parent that is busy elsewhere; the
    // pipe fills and the agent's writes wait. resumeReading() takes it again.
    void pauseReading() { paused_ = true; }
    void resumeReading() { paused_ = false; }

    // True once the kept messages satisfy `condition`; false at the time-out.
    bool waitFor(const Condition& condition, std::chrono::milliseconds timeout);
    // True once `count` EncodedFrame messages have arrived in all; false at the time-out.
    bool waitForFrames(std::size_t count, std::chrono::milliseconds timeout);
    std::vector<test::ReceivedMessage> messages() const;
    std::size_t frames() const;

    pid_t pid() const { return static_cast<pid_t>(child_->id()); }
    std::optional<test::ExitStatus> waitForExit(std::chrono::milliseconds timeout);
    // After the end: everything the agent wrote to standard error.
    std::string errorText(std::chrono::milliseconds timeout);

  private:
    void readOutput();
    void take(const test::ReceivedMessage& message);

    std::unique_ptr<test::ChildProcess> child_;
    Observer observer_;
    std::atomic<bool> reading_{true};
    std::atomic<bool> paused_{false};
    mutable std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<test::ReceivedMessage> messages_;
    std::size_t frames_ = 0;
    std::thread reader_;
};

}  // namespace agent::fault
