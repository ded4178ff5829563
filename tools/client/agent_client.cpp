#include "client/agent_client.h"

#include <algorithm>
#include <array>

#include "client/inbound_reader.h"
#include "client/printable_text.h"

namespace agent::client {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kErrorTailSize = 8192;
// How long the reader waits, after the agent's output has ended unasked, for the exit status
// that explains it.
constexpr auto kExitAfterOutputEnd = 2000ms;
constexpr auto kStopDestructorTimeout = 3000ms;
constexpr auto kAfterKill = 5000ms;
// How often a wait for the agent asks whether to give up.
constexpr auto kGiveUpStep = 20ms;

}  // namespace

std::string StopReport::text() const {
    const std::string how = exit ? describe(*exit) : "it could not be seen to end";
    return forced ? "did not end after Stop; ended it: " + how : how;
}

std::unique_ptr<AgentClient> AgentClient::launch(const LaunchOptions& options, AgentCallbacks callbacks,
                                                 std::string& error) {
    std::vector<std::string> argv{options.agentPath};
    argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
    auto process = ChildProcess::spawn(
        argv, {.environment = options.environment, .endWithParent = options.endWithParent}, error);
    if (process == nullptr) {
        error = "media-agent could not be started: " + error;
        return nullptr;
    }
    std::unique_ptr<AgentClient> client(new AgentClient(std::move(process), std::move(callbacks), options));
    if (!client->waitForHello(options.helloTimeout, error)) {
        client->stop(1000ms);
        return nullptr;
    }
    return client;
}

AgentClient::AgentClient(std::unique_ptr<ChildProcess> process, AgentCallbacks callbacks,
                         const LaunchOptions& options)
    : process_(std::move(process)),
      callbacks_(std::move(callbacks)),
      inputWait_{.timeout = options.inputTimeout, .giveUp = options.giveUp} {
    reader_ = std::thread([this] { readOutput(); });
    errorReader_ = std::thread([this] { readErrors(); });
}

AgentClient::~AgentClient() {
    stop(kStopDestructorTimeout);
}

bool AgentClient::waitForHello(std::chrono::milliseconds timeout, std::string& error) {
    std::unique_lock lock(stateLock_);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool decided = false;
    while (!decided && std::chrono::steady_clock::now() < deadline) {
        if (inputWait_.giveUp && inputWait_.giveUp()) {
            error = "gave up waiting for media-agent's Hello";
            return false;
        }
        decided =
            stateChanged_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + kGiveUpStep),
                                     [this] { return helloSeen_ || outputDone_ || failure_; });
    }
    if (helloSeen_) return true;
    if (!decided) {
        error = "media-agent sent no Hello within " + std::to_string(timeout.count()) + " ms";
        return false;
    }
    error = failure_.value_or("media-agent ended before Hello");
    if (lastStatus_) error += "; its Status: \"" + *lastStatus_ + "\"";
    return false;
}

bool AgentClient::send(const MessageBytes& message) {
    std::lock_guard lock(inputLock_);
    if (stopping_) return false;
    return write(message);
}

bool AgentClient::write(const MessageBytes& message) {
    if (!inputOpen_ || message.empty()) return false;
    const InputWrite written = process_->writeInputWithin(message, inputWait_);
    if (written == InputWrite::Written) return true;
    if (written == InputWrite::TimedOut) {
        std::lock_guard lock(stateLock_);
        if (!failure_)
            failure_ = "media-agent took none of its input for " +
                       std::to_string(inputWait_.timeout->count()) + " ms; its input was closed";
        stateChanged_.notify_all();
    }
    // A message cut short would leave the agent reading the next one from its middle.
    process_->closeInput();
    inputOpen_ = false;
    return false;
}

bool AgentClient::configure(const StreamConfig& config) {
    return send(configureMessage(config));
}

bool AgentClient::start() {
    return send(emptyMessage(MessageType::Start));
}

bool AgentClient::pause() {
    return send(emptyMessage(MessageType::Pause));
}

bool AgentClient::requestKeyFrame() {
    return send(emptyMessage(MessageType::RequestKeyFrame));
}

bool AgentClient::attachWindow(const AttachWindowPayload& attach, std::uint64_t value) {
    return send(attachWindowMessage(attach, value));
}

bool AgentClient::sendAccessUnit(std::uint32_t width, std::uint32_t height,
                                 std::span<const std::uint8_t> data, std::uint64_t value) {
    return send(accessUnitMessage(width, height, data, value));
}

bool AgentClient::setScaleMode(std::uint32_t scaleMode) {
    return send(scaleModeMessage(scaleMode));
}

void AgentClient::requestStop() {
    std::lock_guard lock(inputLock_);
    stopping_ = true;
    write(emptyMessage(MessageType::Stop));
    process_->closeInput();
    inputOpen_ = false;
}

bool AgentClient::waitForEnd(std::chrono::milliseconds timeout) {
    return process_->waitForExit(timeout).has_value();
}

StopReport AgentClient::stop(std::chrono::milliseconds timeout, std::chrono::milliseconds afterTerminate) {
    std::lock_guard stopLock(stopLock_);
    if (stopReport_) return *stopReport_;
    requestStop();
    StopReport report;
    report.exit = process_->waitForExit(timeout);
    if (!report.exit) {
        report.forced = true;
        process_->terminate();
        report.exit = process_->waitForExit(afterTerminate);
    }
    if (!report.exit) {
        process_->kill();
        report.exit = process_->waitForExit(kAfterKill);
    }
    // Once the agent has gone its output ends, so the readers finish what it sent and return.
    if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) reader_.join();
    if (errorReader_.joinable()) errorReader_.join();
    stopReport_ = report;
    return report;
}

std::optional<std::string> AgentClient::failure() const {
    std::lock_guard lock(stateLock_);
    return failure_;
}

std::string AgentClient::errorOutput() const {
    std::lock_guard lock(stateLock_);
    return errorTail_;
}

std::string AgentClient::lastErrorLine() const {
    std::string tail = errorOutput();
    while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) tail.pop_back();
    const std::size_t start = tail.find_last_of('\n');
    return start == std::string::npos ? tail : tail.substr(start + 1);
}

void AgentClient::readErrors() {
    std::array<std::uint8_t, 4096> chunk{};
    while (const std::size_t n = process_->readErrors(chunk)) {
        std::lock_guard lock(stateLock_);
        errorTail_.append(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
        if (errorTail_.size() > kErrorTailSize) errorTail_.erase(0, errorTail_.size() - kErrorTailSize);
    }
}

void AgentClient::readOutput() {
    InboundReader reader([this](std::span<std::uint8_t> buffer) { return process_->readOutput(buffer); });
    for (;;) {
        InboundReading reading = reader.next();
        switch (reading.outcome) {
            case InboundOutcome::kMessage:
                deliver(reading.message);
                break;
            case InboundOutcome::kEnded:
            case InboundOutcome::kCutShort:
                return outputEnded(reading.detail);
            case InboundOutcome::kMalformed:
                return fail("media-agent sent a malformed message: " + reading.detail);
        }
    }
}

void AgentClient::deliver(InboundMessage& message) {
    if (std::holds_alternative<HelloMessage>(message)) {
        std::lock_guard lock(stateLock_);
        helloSeen_ = true;
        stateChanged_.notify_all();
    } else if (auto* frame = std::get_if<EncodedFrame>(&message)) {
        if (callbacks_.encodedFrame) callbacks_.encodedFrame(*frame);
    } else if (auto* telemetry = std::get_if<TelemetryMessage>(&message)) {
        if (callbacks_.telemetry) callbacks_.telemetry(*telemetry);
    } else if (auto* render = std::get_if<RenderTelemetryMessage>(&message)) {
        if (callbacks_.renderTelemetry) callbacks_.renderTelemetry(*render);
    } else if (auto* status = std::get_if<StatusMessage>(&message)) {
        {
            std::lock_guard lock(stateLock_);
            lastStatus_ = printableText(status->text);
        }
        if (callbacks_.status) callbacks_.status(*status);
    }
}

void AgentClient::outputEnded(const std::string& where) {
    if (stopping_) {
        std::lock_guard lock(stateLock_);
        outputDone_ = true;
        stateChanged_.notify_all();
        return;
    }
    bool greeted = false;
    {
        std::lock_guard lock(stateLock_);
        greeted = helloSeen_;
    }
    const auto exit = process_->waitForExit(kExitAfterOutputEnd);
    std::string text = exit ? std::string(greeted ? "media-agent ended unexpectedly ("
                                                  : "media-agent ended before Hello (") +
                                  describe(*exit) + ")"
                            : "media-agent closed its output but is still running";
    if (!where.empty()) text += "; its output stopped " + where;
    // The stream on standard error is read by its own thread; give it a moment to catch up.
    if (exit) std::this_thread::sleep_for(50ms);
    if (const std::string line = lastErrorLine(); !line.empty())
        text += "; its last error output: " + printableText(line);
    fail(text);
}

void AgentClient::fail(const std::string& text) {
    bool report = false;
    {
        std::lock_guard lock(stateLock_);
        if (!failure_) {
            failure_ = text;
            report = helloSeen_;
        }
        stateChanged_.notify_all();
    }
    if (report && callbacks_.failure) callbacks_.failure(text);
    // Nothing more is delivered, but the rest is drained, so the agent never blocks writing to
    // a full pipe while it is being stopped.
    std::array<std::uint8_t, 65536> discard{};
    while (process_->readOutput(discard) != 0) {
    }
    std::lock_guard lock(stateLock_);
    outputDone_ = true;
    stateChanged_.notify_all();
}

}  // namespace agent::client
