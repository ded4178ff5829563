// Streaming mode run in-process on its own thread, with the test as the parent at the far
// ends of two pipes. A collector thread takes everything the mode writes as it comes, so the
// mode never blocks on a full pipe however many frames it sends.
//
// The platform doubles belong to the mode's thread from the start until the run has ended:
// script them before start() and read them after stop().
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/platform.h"
#include "received_frames.h"
#include "support/pipe.h"
#include "support/test_messages.h"

namespace agent::test {

class ModeRun {
  public:
    ModeRun(platform::Platform& platform, platform::Clock& clock) : platform_(platform), clock_(clock) {}
    // A run that a failed test left running is ended by the end of its input.
    ~ModeRun();
    ModeRun(const ModeRun&) = delete;
    ModeRun& operator=(const ModeRun&) = delete;

    void start();
    bool send(const Bytes& bytes) { return input_.write(bytes); }
    // False when the EncodedFrame messages that arrived within the time-out never satisfied
    // `done`, or were never `count` or more.
    bool waitFor(const std::function<bool(const std::vector<ReceivedMessage>& frames)>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20));
    bool waitForFrames(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // The end of input, as a parent that goes away without Stop.
    void closeInput() { input_.closeWriteEnd(); }
    // Waits for the end: the exit code, or -1 when the mode did not end in time (then its input
    // is closed so that it ends after all).
    int wait();
    // Sends Stop, then wait().
    int stop();

    // Everything the mode wrote; complete once stop() has returned.
    std::vector<ReceivedMessage> messages();
    // The EncodedFrame messages among them, in order.
    std::vector<ReceivedMessage> frames();

  private:
    void collect();
    void finish();

    platform::Platform& platform_;
    platform::Clock& clock_;
    Pipe input_;
    Pipe output_;
    std::future<int> exit_;
    std::thread collector_;
    std::mutex lock_;  // guards bytes_ and collecting_
    Bytes bytes_;
    bool collecting_ = true;
};

}  // namespace agent::test
