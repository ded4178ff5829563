#include "wine/wine_agent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <utility>

namespace agent::test {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kHeaderSize = 20;

std::chrono::milliseconds left(Clock::time_point deadline) {
    return std::max(std::chrono::milliseconds{0},
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

}  // namespace

WineAgent::WineAgent(const WindowsBuild& build, const std::vector<std::string>& arguments)
    : process_(startChild(underWine(build.agent(), arguments))) {}

WineAgent::~WineAgent() {
    if (!testing::Test::HasFailure()) return;
    process_->closeInput();
    const std::string errors = errorOutput(std::chrono::seconds(3));
    const auto exit = process_->waitForExit(std::chrono::seconds(2));
    std::cerr << "media-agent.exe under Wine: " << (exit ? describe(*exit) : "still running")
              << "; standard error (" << errors.size() << " bytes):\n"
              << errors << "\n";
}

std::size_t WineAgent::missingBytes() const {
    if (pending_.size() < kHeaderSize) return kHeaderSize - pending_.size();
    return kHeaderSize + u32At(pending_, 8) - pending_.size();
}

std::optional<ReceivedMessage> WineAgent::next(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const std::size_t missing = missingBytes();
        if (missing == 0) {
            ReceivedStream split = splitMessages(pending_);
            pending_.clear();
            return std::move(split.messages.front());
        }
        const Bytes more = readOutput(*process_, missing, left(deadline));
        pending_.insert(pending_.end(), more.begin(), more.end());
        if (more.size() < missing) return std::nullopt;  // the time-out, or the end of the output
    }
}

Bytes WineAgent::readBytes(std::size_t count, std::chrono::milliseconds timeout) {
    return readOutput(*process_, count, timeout);
}

std::vector<ReceivedMessage> WineAgent::collect(std::chrono::milliseconds window) {
    const auto deadline = Clock::now() + window;
    std::vector<ReceivedMessage> messages;
    while (auto received = next(left(deadline))) messages.push_back(std::move(*received));
    return messages;
}

ReceivedStream WineAgent::rest(std::chrono::milliseconds timeout) {
    Bytes bytes = std::move(pending_);
    pending_.clear();
    const Bytes more = readOutputToEnd(*process_, timeout);
    bytes.insert(bytes.end(), more.begin(), more.end());
    return splitMessages(bytes);
}

std::string WineAgent::textOutput(std::chrono::milliseconds timeout) {
    const Bytes bytes = readOutputToEnd(*process_, timeout);
    return std::string(bytes.begin(), bytes.end());
}

std::string WineAgent::errorOutput(std::chrono::milliseconds timeout) {
    const Bytes bytes = readErrorsToEnd(*process_, timeout);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace agent::test
