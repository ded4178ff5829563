#include "fault/running_agent.h"

#include "fault/stream_audit.h"

namespace agent::fault {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kReadPiece = 1 << 16;
constexpr auto kReadWait = 20ms;

std::vector<std::string> commandLine(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{test::agentBinary()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

}  // namespace

RunningAgent::RunningAgent(const std::vector<std::string>& arguments, Observer observer,
                           const std::vector<client::EnvironmentChange>& environment)
    : child_(test::startChild(commandLine(arguments), {.environment = environment})),
      observer_(std::move(observer)) {
    reader_ = std::thread([this] { readOutput(); });
}

RunningAgent::~RunningAgent() {
    reading_ = false;
    if (reader_.joinable()) reader_.join();
}

void RunningAgent::closeOutput() {
    reading_ = false;
    if (reader_.joinable()) reader_.join();
    child_->closeOutput();
}

// Splits at the lengths the headers announce; the bytes of a message cut short wait for more.
void RunningAgent::readOutput() {
    std::vector<std::uint8_t> pending;
    while (reading_) {
        if (paused_) {
            std::this_thread::sleep_for(kReadWait);
            continue;
        }
        const auto asked = std::chrono::steady_clock::now();
        const std::vector<std::uint8_t> bytes = test::readOutput(*child_, kReadPiece, kReadWait);
        if (bytes.empty()) {
            // The end of output answers at once; wait as a read would have.
            if (std::chrono::steady_clock::now() - asked < kReadWait / 2)
                std::this_thread::sleep_for(kReadWait);
            continue;
        }
        pending.insert(pending.end(), bytes.begin(), bytes.end());
        test::ReceivedStream split = test::splitMessages(pending);
        for (const test::ReceivedMessage& message : split.messages) take(message);
        pending.erase(pending.begin(), pending.end() - static_cast<std::ptrdiff_t>(split.trailingBytes));
    }
}

void RunningAgent::take(const test::ReceivedMessage& message) {
    if (observer_) observer_(message);
    std::lock_guard hold(lock_);
    if (message.type == kEncodedFrameType) ++frames_;
    if (!observer_) messages_.push_back(message);
    arrived_.notify_all();
}

bool RunningAgent::waitFor(const Condition& condition, std::chrono::milliseconds timeout) {
    std::unique_lock hold(lock_);
    return arrived_.wait_for(hold, timeout, [&] { return condition(messages_); });
}

bool RunningAgent::waitForFrames(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock hold(lock_);
    return arrived_.wait_for(hold, timeout, [&] { return frames_ >= count; });
}

std::vector<test::ReceivedMessage> RunningAgent::messages() const {
    std::lock_guard hold(lock_);
    return messages_;
}

std::size_t RunningAgent::frames() const {
    std::lock_guard hold(lock_);
    return frames_;
}

std::optional<test::ExitStatus> RunningAgent::waitForExit(std::chrono::milliseconds timeout) {
    return child_->waitForExit(timeout);
}

std::string RunningAgent::errorText(std::chrono::milliseconds timeout) {
    const std::vector<std::uint8_t> bytes = test::readErrorsToEnd(*child_, timeout);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace agent::fault
