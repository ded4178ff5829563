#include "e2e/agent_log.h"

#include <algorithm>

namespace agent::e2e {

client::AgentCallbacks AgentLog::callbacks() {
    client::AgentCallbacks callbacks;
    callbacks.encodedFrame = [this](const client::EncodedFrame& frame) {
        add({MessageType::EncodedFrame, frame.value, frame, std::nullopt, {}});
    };
    callbacks.telemetry = [this](const client::TelemetryMessage& telemetry) {
        add({MessageType::Telemetry, telemetry.value, std::nullopt, telemetry.record, {}});
    };
    callbacks.renderTelemetry = [this](const client::RenderTelemetryMessage& telemetry) {
        add({MessageType::RenderTelemetry, telemetry.value, std::nullopt, telemetry.record, {}});
    };
    callbacks.status = [this](const client::StatusMessage& status) {
        add({MessageType::Status, status.value, std::nullopt, std::nullopt, status.text});
    };
    callbacks.failure = [this](const std::string& text) {
        std::lock_guard lock(lock_);
        failures_.push_back(text);
        changed_.notify_all();
    };
    return callbacks;
}

void AgentLog::add(LoggedMessage message) {
    std::lock_guard lock(lock_);
    messages_.push_back(std::move(message));
    changed_.notify_all();
}

bool AgentLog::waitUntil(const std::function<bool(const Messages&)>& condition,
                         std::chrono::milliseconds timeout) {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, timeout, [&] { return condition(messages_); });
}

bool AgentLog::waitForFrames(std::size_t count, std::chrono::milliseconds timeout) {
    return waitUntil([count](const Messages& messages) { return countFrames(messages) >= count; }, timeout);
}

bool AgentLog::waitForFailure(std::chrono::milliseconds timeout) {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, timeout, [&] { return !failures_.empty(); });
}

AgentLog::Messages AgentLog::messages() const {
    std::lock_guard lock(lock_);
    return messages_;
}

std::vector<client::EncodedFrame> AgentLog::frames() const {
    std::vector<client::EncodedFrame> frames;
    for (const LoggedMessage& message : messages())
        if (message.frame) frames.push_back(*message.frame);
    return frames;
}

std::size_t AgentLog::frameCount() const {
    std::lock_guard lock(lock_);
    return countFrames(messages_);
}

std::vector<std::string> AgentLog::failures() const {
    std::lock_guard lock(lock_);
    return failures_;
}

std::size_t AgentLog::countFrames(const Messages& messages) {
    return static_cast<std::size_t>(std::count_if(
        messages.begin(), messages.end(), [](const LoggedMessage& m) { return m.frame.has_value(); }));
}

}  // namespace agent::e2e
