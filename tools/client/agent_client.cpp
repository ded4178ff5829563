#include "client/agent_client.h"

#include <array>

namespace agent::client {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kErrorTailSize = 8192;
constexpr std::size_t kPayloadPiece = 1 << 20;
// How long the reader waits, after the agent's output has ended unasked, for the exit status
// that explains it.
constexpr auto kExitAfterOutputEnd = 2000ms;
constexpr auto kStopDestructorTimeout = 3000ms;
constexpr auto kAfterTerminate = 2000ms;
constexpr auto kAfterKill = 5000ms;

std::string typeName(std::uint16_t type) {
    switch (static_cast<MessageType>(type)) {
        case MessageType::Hello:
            return "Hello";
        case MessageType::EncodedFrame:
            return "EncodedFrame";
        case MessageType::Telemetry:
            return "Telemetry";
        case MessageType::Status:
            return "Status";
        case MessageType::RenderTelemetry:
            return "RenderTelemetry";
        default:
            return "type " + std::to_string(type);
    }
}

std::string cutShort(std::size_t received, std::size_t size, const std::string& what) {
    return std::to_string(received) + " bytes into a " + std::to_string(size) + "-byte " + what;
}

}  // namespace

std::string StopReport::text() const {
    const std::string how = exit ? describe(*exit) : "it could not be seen to end";
    return forced ? "did not end after Stop; ended it: " + how : how;
}

std::unique_ptr<AgentClient> AgentClient::launch(const LaunchOptions& options, AgentCallbacks callbacks,
                                                 std::string& error) {
    std::vector<std::string> argv{options.agentPath};
    argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
    auto process = ChildProcess::spawn(argv, options.environment, error);
    if (process == nullptr) {
        error = "media-agent could not be started: " + error;
        return nullptr;
    }
    std::unique_ptr<AgentClient> client(new AgentClient(std::move(process), std::move(callbacks)));
    if (!client->waitForHello(options.helloTimeout, error)) {
        client->stop(1000ms);
        return nullptr;
    }
    return client;
}

AgentClient::AgentClient(std::unique_ptr<ChildProcess> process, AgentCallbacks callbacks)
    : process_(std::move(process)), callbacks_(std::move(callbacks)) {
    reader_ = std::thread([this] { readOutput(); });
    errorReader_ = std::thread([this] { readErrors(); });
}

AgentClient::~AgentClient() {
    stop(kStopDestructorTimeout);
}

bool AgentClient::waitForHello(std::chrono::milliseconds timeout, std::string& error) {
    std::unique_lock lock(stateLock_);
    const bool decided =
        stateChanged_.wait_for(lock, timeout, [this] { return helloSeen_ || outputDone_ || failure_; });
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
    if (!inputOpen_ || stopping_ || message.empty()) return false;
    return process_->writeInput(message);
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
    if (inputOpen_) process_->writeInput(emptyMessage(MessageType::Stop));
    process_->closeInput();
    inputOpen_ = false;
}

bool AgentClient::waitForEnd(std::chrono::milliseconds timeout) {
    return process_->waitForExit(timeout).has_value();
}

StopReport AgentClient::stop(std::chrono::milliseconds timeout) {
    std::lock_guard stopLock(stopLock_);
    if (stopReport_) return *stopReport_;
    requestStop();
    StopReport report;
    report.exit = process_->waitForExit(timeout);
    if (!report.exit) {
        report.forced = true;
        process_->terminate();
        report.exit = process_->waitForExit(kAfterTerminate);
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

std::size_t AgentClient::readFully(std::span<std::uint8_t> buffer) {
    std::size_t received = 0;
    while (received < buffer.size()) {
        const std::size_t n = process_->readOutput(buffer.subspan(received));
        if (n == 0) break;
        received += n;
    }
    return received;
}

// The buffer grows with the bytes that arrive, so a header that announces much more than
// follows costs no more than one piece beyond what came.
std::size_t AgentClient::readPayload(std::vector<std::uint8_t>& payload, std::uint32_t length) {
    payload.clear();
    while (payload.size() < length) {
        const std::size_t have = payload.size();
        payload.resize(std::min<std::size_t>(length, have + kPayloadPiece));
        const std::size_t got = readFully(std::span(payload).subspan(have));
        if (have + got < payload.size()) return have + got;
    }
    return payload.size();
}

void AgentClient::readOutput() {
    std::array<std::uint8_t, kMessageHeaderSize> bytes{};
    std::vector<std::uint8_t> payload;
    for (;;) {
        const std::size_t got = readFully(bytes);
        if (got == 0) return outputEnded({});
        if (got < bytes.size()) return outputEnded(cutShort(got, bytes.size(), "message header"));
        const MessageHeader header = parseMessageHeader(bytes);
        std::string fault = headerFault(header);
        if (!fault.empty()) return fail("media-agent sent a malformed message: " + fault);
        const std::size_t carried = readPayload(payload, header.payloadLength);
        if (carried < header.payloadLength)
            return outputEnded(cutShort(carried, header.payloadLength, typeName(header.type) + " payload"));
        InboundMessage message;
        if (!decodeInbound(header, payload, message, fault))
            return fail("media-agent sent a malformed message: " + fault);
        deliver(message);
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
            lastStatus_ = status->text;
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
    if (const std::string line = lastErrorLine(); !line.empty()) text += "; its last error output: " + line;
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
