// Everything that an agent sent to a client, in arrival order, for a test to wait on and judge.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client/agent_client.h"

namespace agent::e2e {

struct LoggedMessage {
    MessageType type = MessageType::Hello;
    std::uint64_t value = 0;
    std::optional<client::EncodedFrame> frame;  // EncodedFrame
    std::optional<TelemetryRecord> record;      // Telemetry, RenderTelemetry
    std::string text;                           // Status
};

class AgentLog {
  public:
    using Messages = std::vector<LoggedMessage>;

    // Callbacks that log into this object, which must outlive the client.
    client::AgentCallbacks callbacks();

    // False when the condition still does not hold at the time-out.
    bool waitUntil(const std::function<bool(const Messages&)>& condition, std::chrono::milliseconds timeout);
    bool waitForFrames(std::size_t count, std::chrono::milliseconds timeout);
    bool waitForFailure(std::chrono::milliseconds timeout);

    Messages messages() const;
    std::vector<client::EncodedFrame> frames() const;
    std::size_t frameCount() const;
    std::vector<std::string> failures() const;

    static std::size_t countFrames(const Messages& messages);

  private:
    void add(LoggedMessage message);

    mutable std::mutex lock_;
    std::condition_variable changed_;
    Messages messages_;
    std::vector<std::string> failures_;
};

}  // namespace agent::e2e
