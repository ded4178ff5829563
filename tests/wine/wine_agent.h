// media-agent.exe of one Windows build, run under Wine as the parent application runs it: wire
// messages in on its standard input, whole wire messages out of its standard output.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_io.h"
#include "support/test_messages.h"
#include "wine/windows_build.h"

namespace agent::test {

class WineAgent {
  public:
    WineAgent(const WindowsBuild& build, const std::vector<std::string>& arguments = {});
    // In a test that has failed, first puts what Wine and the agent wrote to standard error into
    // the test's log (a crash, or Wine failing to start the program, shows only there).
    ~WineAgent();
    WineAgent(const WineAgent&) = delete;
    WineAgent& operator=(const WineAgent&) = delete;

    // False once the agent no longer reads its input.
    bool send(const Bytes& bytes) { return process_->writeInput(bytes); }
    void closeInput() { process_->closeInput(); }

    // The next whole message, or nothing when none is complete within the time-out or the
    // output has ended. Bytes of a message that is not complete yet are kept for the next call.
    std::optional<ReceivedMessage> next(std::chrono::milliseconds timeout);

    // The next bytes as they come, for checking a message byte for byte; called only while no
    // message is partly read. Fewer bytes when the time-out passes or the output ends.
    Bytes readBytes(std::size_t count, std::chrono::milliseconds timeout);

    // Every whole message that arrives within the window.
    std::vector<ReceivedMessage> collect(std::chrono::milliseconds window);

    // Waits for the end; nothing when the agent is still running at the time-out.
    std::optional<ExitStatus> waitForExit(std::chrono::milliseconds timeout) {
        return process_->waitForExit(timeout);
    }

    // After the exit: the messages not read yet, and the bytes after the last whole one.
    ReceivedStream rest(std::chrono::milliseconds timeout);
    std::string errorOutput(std::chrono::milliseconds timeout);
    // After the exit, for the modes that print text: standard output to its end.
    std::string textOutput(std::chrono::milliseconds timeout);

  private:
    std::size_t missingBytes() const;  // until the pending message is whole

    std::unique_ptr<ChildProcess> process_;
    Bytes pending_;  // the start of a message that has not fully arrived
};

}  // namespace agent::test
