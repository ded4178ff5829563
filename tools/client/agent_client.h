// The parent's side of the agent: starts media-agent as a child process with pipes, waits for
// its Hello, sends typed messages and delivers what the agent sends to callbacks, and stops it
// in an orderly way (Stop, the end of its input, a bounded wait, and only then ending it).
//
// Thread rules: the senders may be called from any thread, stop() from the owner's thread
// only. Callbacks run on the client's reader thread, one at a time and in the order the
// messages arrived; a callback may send, but must not call stop() or destroy the client.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "client/child_process.h"
#include "client/inbound_messages.h"
#include "client/outbound_messages.h"

namespace agent::client {

struct AgentCallbacks {
    std::function<void(const EncodedFrame&)> encodedFrame;
    std::function<void(const TelemetryMessage&)> telemetry;
    std::function<void(const RenderTelemetryMessage&)> renderTelemetry;
    std::function<void(const StatusMessage&)> status;
    // At most once, after Hello: the agent's output ended without a stop() of this client, or it
    // sent a malformed message. The text says which; nothing is delivered after it. Not called
    // when the agent stopped taking its input first (failure() says so then).
    std::function<void(const std::string&)> failure;
};

struct LaunchOptions {
    std::string agentPath;
    std::vector<std::string> arguments;  // "--render" for render mode; none for streaming mode
    std::vector<EnvironmentChange> environment;
    std::chrono::milliseconds helloTimeout{10000};
    // Yes: the agent is ended when the thread that calls launch() ends, however the process
    // ends (see EndWithParent), so call it from a thread that outlives the agent.
    EndWithParent endWithParent = EndWithParent::No;
    // The longest the agent may leave its input pipe full, taking none of a message. Past that
    // the message is cut, so the agent's input is closed, every later send fails, and failure()
    // says that the agent stopped reading.
    std::chrono::milliseconds inputTimeout{5000};
    // Asked every few milliseconds while the client waits on the agent, for its Hello or for
    // room in its input; true ends the wait (a parent's Ctrl-C). A message cut that way closes
    // the agent's input as the time-out does, without a failure.
    std::function<bool()> giveUp;
};

struct StopReport {
    std::optional<ExitStatus> exit;  // nothing only when even a kill could not be seen to end it
    bool forced = false;             // it did not end by itself within the time-out and was ended

    // "exit code 0"; "did not end after Stop; ended it: killed by signal 15 (SIGTERM)".
    std::string text() const;
};

class AgentClient {
  public:
    // Null, with `error` saying why, when the agent cannot be started, ends or sends something
    // malformed before its Hello, or sends no Hello within the time-out (it is ended then).
    static std::unique_ptr<AgentClient> launch(const LaunchOptions& options, AgentCallbacks callbacks,
                                               std::string& error);
    // stop() with a short time-out, if it was not called.
    ~AgentClient();
    AgentClient(const AgentClient&) = delete;
    AgentClient& operator=(const AgentClient&) = delete;

    // Each is false once the agent no longer takes input, or after stop().
    bool configure(const StreamConfig& config);
    bool start();
    bool pause();
    bool requestKeyFrame();
    bool attachWindow(const AttachWindowPayload& attach, std::uint64_t value);
    bool sendAccessUnit(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> data,
                        std::uint64_t value);
    bool setScaleMode(std::uint32_t scaleMode);

    // Stop, then the end of the agent's input, then up to `timeout` for it to end; after that it
    // is asked to end, given `afterTerminate`, and killed if it still runs. Every message it sent
    // before it ended has been delivered when this returns. Later calls return the same report.
    StopReport stop(std::chrono::milliseconds timeout,
                    std::chrono::milliseconds afterTerminate = std::chrono::milliseconds(2000));

    // The first half of stop(): Stop and the end of the agent's input, without waiting. For a
    // parent whose thread must go on serving its windows while the agent ends: on Windows the
    // agent's child window goes away through the parent window's message queue.
    void requestStop();
    // True once the agent has ended, waiting at most `timeout`.
    bool waitForEnd(std::chrono::milliseconds timeout);

    // The failure text, once there is one: what the failure callback got, or that the agent
    // stopped taking its input.
    std::optional<std::string> failure() const;
    // The last few kilobytes that the agent wrote to its standard error.
    std::string errorOutput() const;
    std::int64_t processId() const { return process_->id(); }

  private:
    AgentClient(std::unique_ptr<ChildProcess> process, AgentCallbacks callbacks,
                const LaunchOptions& options);

    bool send(const MessageBytes& message);
    // Writes under inputLock_; a message that does not go whole closes the input.
    bool write(const MessageBytes& message);
    bool waitForHello(std::chrono::milliseconds timeout, std::string& error);
    void readOutput();
    void readErrors();
    void deliver(InboundMessage& message);
    // `where` says how far into which message the output stopped; empty between two messages.
    void outputEnded(const std::string& where);
    void fail(const std::string& text);
    std::string lastErrorLine() const;

    std::unique_ptr<ChildProcess> process_;
    AgentCallbacks callbacks_;
    InputWait inputWait_;

    std::mutex inputLock_;  // one whole message at a time on the agent's input
    bool inputOpen_ = true;
    std::atomic<bool> stopping_{false};

    mutable std::mutex stateLock_;
    std::condition_variable stateChanged_;
    bool helloSeen_ = false;
    bool outputDone_ = false;
    std::optional<std::string> failure_;
    std::optional<std::string> lastStatus_;  // as printableText makes it
    std::string errorTail_;

    std::mutex stopLock_;
    std::optional<StopReport> stopReport_;
    std::thread reader_;
    std::thread errorReader_;
};

}  // namespace agent::client
