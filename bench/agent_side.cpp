#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "glass_latency.h"
#include "measurement_window.h"
#include "message_assembler.h"
#include "percentile.h"
#include "protocol/frame_preamble.h"
#include "protocol/telemetry_record.h"
#include "recording_file.h"
#include "side_runs.h"

namespace bench {

namespace {

using agent::MessageType;
using Clock = MeasurementWindow::Clock;

constexpr auto kStartTimeout = std::chrono::seconds(20);  // from the start to the first frame
constexpr auto kExitTimeout = std::chrono::milliseconds(5000);
constexpr std::uint32_t kMonitor = 1;

void putU32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::vector<std::uint8_t> message(MessageType type, std::span<const std::uint8_t> payload = {}) {
    agent::MessageHeader header;
    header.type = static_cast<std::uint16_t>(type);
    header.payloadLength = static_cast<std::uint32_t>(payload.size());
    const auto head = agent::serialize(header);
    std::vector<std::uint8_t> bytes(head.size() + payload.size());
    std::memcpy(bytes.data(), head.data(), head.size());
    if (!payload.empty()) std::memcpy(bytes.data() + head.size(), payload.data(), payload.size());
    return bytes;
}

// Monitor, frames per second, maximum width, kbit/s, key-frame interval, option bits: no GDI
// fallback, no GPU pipeline, so a capture problem shows instead of being routed around.
std::array<std::uint8_t, 24> configuration(const RunOptions& o) {
    std::array<std::uint8_t, 24> bytes{};
    const std::uint32_t fields[] = {kMonitor, o.fps, o.maxWidth, o.kbps, o.keyFrameIntervalMs, 0};
    for (std::size_t i = 0; i < 6; ++i) putU32(bytes.data() + 4 * i, fields[i]);
    return bytes;
}

class AgentRun {
  public:
    explicit AgentRun(const RunOptions& o)
        : options_(o),
          child_(launchOf(o)),
          window_(child_, o.warmupSeconds, o.seconds, o.allocationFile),
          glass_(o.screenWidth, o.screenHeight),
          record_(o.recordPath) {}

    RunResult run() {
        const auto started = Clock::now();
        bool helloSeen = false;
        while (!window_.advance(Clock::now())) {
            if (!pump(helloSeen)) break;
            if (!window_.open() && framesSeen_ == 0 && Clock::now() - started > kStartTimeout) break;
        }
        return finish();
    }

  private:
    static ChildLaunch launchOf(const RunOptions& o) {
        ChildLaunch s;
        s.argv = {o.agentPath};
        if (o.capture == Capture::Portal)
            s.environment = {{"DISPLAY", std::nullopt}, {"MEDIA_AGENT_CAPTURE", "portal"}};
        else
            s.environment = {{"DISPLAY", o.display}};
        if (!o.allocationFile.empty())
            s.environment.insert(s.environment.end(),
                                 {{"LD_PRELOAD", o.shimPath}, {"ALLOC_COUNT_FILE", o.allocationFile}});
        s.cpus = o.cpus;
        s.errors = agent::client::ErrorsTo::Parent;
        return s;
    }

    // Reads what is there and handles every whole message; false once the output has ended.
    bool pump(bool& helloSeen) {
        const std::chrono::milliseconds wait(window_.pollTimeoutMs(Clock::now()));
        if (!child_.process().waitReadable({.output = true}, wait).output) return true;
        std::array<std::uint8_t, 1 << 16> chunk;
        const std::size_t n = child_.process().readOutput(chunk);
        if (n == 0) return false;
        const auto now = Clock::now();
        messages_.append(std::span(chunk.data(), n));
        agent::MessageHeader header;
        std::span<const std::uint8_t> payload;
        while (messages_.next(header, payload)) handle(header, payload, now, helloSeen);
        return !messages_.broken();
    }

    void handle(const agent::MessageHeader& header, std::span<const std::uint8_t> payload,
                Clock::time_point now, bool& helloSeen) {
        switch (static_cast<MessageType>(header.type)) {
            case MessageType::Hello:
                if (!helloSeen) {
                    helloSeen = true;
                    const auto config = configuration(options_);
                    child_.process().writeInput(message(MessageType::Configure, config));
                    child_.process().writeInput(message(MessageType::Start));
                }
                break;
            case MessageType::EncodedFrame:
                frame(payload, now);
                break;
            case MessageType::Telemetry:
                if (auto record = agent::parseTelemetryRecord(payload)) telemetry_ = *record;
                break;
            case MessageType::Status:
                status_.assign(payload.begin(), payload.end());
                break;
            default:
                break;
        }
    }

    void frame(std::span<const std::uint8_t> payload, Clock::time_point now) {
        ++framesSeen_;
        const auto preamble = agent::parseFramePreamble(payload);
        if (!preamble) return;
        const bool counted = window_.frame(now);
        if (counted) latencies_.push_back(double(preamble->captureMs) + double(preamble->encodeMs));
        const auto accessUnit = payload.subspan(agent::kFramePreambleSize);
        glass_.keep({accessUnit.begin(), accessUnit.end()}, now, counted);
        record_.write(accessUnit);
    }

    RunResult finish() {
        RunResult result;
        result.side = "agent";
        result.caseName = options_.caseName;
        result.run = options_.run;
        result.latencyMedianMs = percentile(latencies_, 0.5);
        result.latency99Ms = percentile(latencies_, 0.99);
        window_.fill(result, options_.fps);
        child_.process().writeInput(message(MessageType::Stop));
        child_.process().closeInput();
        const auto code = child_.waitForExit(kExitTimeout);
        char note[400];
        std::snprintf(note, sizeof note, "pipeline=%s encoder=%s size=%ux%u exit=%d status=\"%s\"",
                      telemetry_.pipeline.c_str(), telemetry_.encoderName.c_str(), telemetry_.width,
                      telemetry_.height, code.value_or(-1),
                      (status_.empty() ? telemetry_.status : status_).c_str());
        result.note = note + (result.note.empty() ? "" : " " + result.note);
        glass_.fill(result, framesPath(options_));
        return result;
    }

    const RunOptions& options_;
    MeasuredChild child_;
    MeasurementWindow window_;
    GlassLatency glass_;
    MessageAssembler messages_;
    std::vector<double> latencies_;
    std::uint64_t framesSeen_ = 0;
    agent::TelemetryRecord telemetry_;
    std::string status_;
    RecordingFile record_;
};

}  // namespace

RunResult runAgentSide(const RunOptions& options) {
    return AgentRun(options).run();
}

}  // namespace bench
