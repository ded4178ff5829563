#include "tool/play_command.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <mutex>
#include <thread>

#include "client/agent_client.h"
#include "protocol/message_header.h"
#include "protocol/render_payloads.h"
#include "tool/access_unit_splitter.h"
#include "tool/interrupt_signal.h"
#include "tool/number_text.h"
#include "tool/player_window.h"

namespace agent::tool {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kStopTimeout = 5s;
constexpr std::uint32_t kLargestOwnWindowWidth = 1280;
constexpr std::uint32_t kLargestOwnWindowHeight = 720;

// The file's access units one at a time, read in chunks as they are needed.
class UnitSource {
  public:
    explicit UnitSource(std::ifstream& file)
        : file_(file), splitter_(MaxPayloadLength - kAccessUnitHeaderSize) {}

    std::optional<std::vector<std::uint8_t>> next() {
        for (;;) {
            if (auto unit = splitter_.next()) return unit;
            if (splitter_.oversized() || ended_) return std::nullopt;
            std::array<char, 65536> chunk;
            file_.read(chunk.data(), chunk.size());
            const auto got = static_cast<std::size_t>(file_.gcount());
            splitter_.push(std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), got));
            if (got < chunk.size()) {
                splitter_.finish();
                ended_ = true;
            }
        }
    }
    bool oversized() const { return splitter_.oversized(); }

  private:
    std::ifstream& file_;
    AccessUnitSplitter splitter_;
    bool ended_ = false;
};

// The stream's picture size, kept within the screen area that a window of the tool may take.
PictureSize ownWindowSize(PictureSize picture) {
    const double scale = std::min({1.0, double(kLargestOwnWindowWidth) / picture.width,
                                   double(kLargestOwnWindowHeight) / picture.height});
    return {std::max<std::uint32_t>(1, static_cast<std::uint32_t>(picture.width * scale)),
            std::max<std::uint32_t>(1, static_cast<std::uint32_t>(picture.height * scale))};
}

client::AgentCallbacks callbacksFor(std::ostream& out, std::ostream& err, std::mutex& printLock,
                                    std::uint64_t& telemetryCount) {
    client::AgentCallbacks callbacks;
    callbacks.renderTelemetry = [&](const client::RenderTelemetryMessage& telemetry) {
        std::lock_guard lock(printLock);
        ++telemetryCount;
        const TelemetryRecord& r = telemetry.record;
        out << "drawn " << telemetryCount * 30 << " frames (access unit " << telemetry.value
            << "): " << fixedDecimals(r.sendFps, 1) << " fps, " << fixedDecimals(r.encodeMs, 2)
            << " ms to decode and draw, " << r.width << "x" << r.height << ", " << r.encoderName << ", "
            << r.pipeline << "\n"
            << std::flush;
    };
    callbacks.status = [&](const client::StatusMessage& status) {
        std::lock_guard lock(printLock);
        err << "agent: " << status.text << " (message " << status.value << ")\n" << std::flush;
    };
    return callbacks;
}

// Waits until `deadline`, keeping the tool's own window answering; false once the user closed
// it or pressed Ctrl-C.
bool waitUntil(Clock::time_point deadline, PlayerWindow* window) {
    for (;;) {
        if (interrupted() || (window != nullptr && window->closed())) return false;
        const auto now = Clock::now();
        if (now >= deadline) return true;
        std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, 10ms));
    }
}

struct Playback {
    std::uint64_t sent = 0;
    bool cutShort = false;  // the user closed the window or pressed Ctrl-C
};

Playback feed(const PlayOptions& options, std::vector<std::uint8_t> first, UnitSource& source,
              PictureSize size, client::AgentClient& agent, PlayerWindow* window) {
    Playback playback;
    const auto interval =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / options.fps));
    const auto start = Clock::now();
    for (std::optional<std::vector<std::uint8_t>> unit = std::move(first); unit; unit = source.next()) {
        if (!waitUntil(start + interval * static_cast<long long>(playback.sent), window)) {
            playback.cutShort = true;
            return playback;
        }
        if (!options.size)
            if (const auto announced = accessUnitPictureSize(*unit)) size = *announced;
        if (!agent.sendAccessUnit(size.width, size.height, *unit, playback.sent + 1)) return playback;
        ++playback.sent;
    }
    const auto hold =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.holdSeconds));
    playback.cutShort = !waitUntil(Clock::now() + hold, window);
    return playback;
}

}  // namespace

int runPlay(const PlayOptions& options, std::ostream& out, std::ostream& err) {
    std::ifstream file(options.inputPath, std::ios::binary);
    if (!file) {
        err << "media-agent-tool: cannot read " << options.inputPath << "\n";
        return 1;
    }
    UnitSource source(file);
    auto first = source.next();
    if (!first) {
        err << "media-agent-tool: " << options.inputPath
            << (source.oversized() ? " holds an access unit larger than the agent accepts\n"
                                   : " holds no H.264 access unit\n");
        return 1;
    }
    const std::optional<PictureSize> size = options.size ? options.size : accessUnitPictureSize(*first);
    if (!size) {
        err << "media-agent-tool: " << options.inputPath
            << " does not begin with a sequence parameter set; give the picture size with --size\n";
        return 1;
    }

    std::string error;
    std::unique_ptr<PlayerWindow> ownWindow;
    if (!options.window) {
        const PictureSize windowSize = ownWindowSize(*size);
        ownWindow = PlayerWindow::open(windowSize.width, windowSize.height,
                                       "media-agent-tool play " + options.inputPath, error);
        if (ownWindow == nullptr) {
            err << "media-agent-tool: " << error << "\n";
            return 1;
        }
    }

    std::mutex printLock;
    std::uint64_t telemetryCount = 0;
    client::LaunchOptions launch;
    launch.agentPath = options.agentPath;
    launch.arguments = {"--render"};
    auto agent =
        client::AgentClient::launch(launch, callbacksFor(out, err, printLock, telemetryCount), error);
    if (agent == nullptr) {
        err << "media-agent-tool: " << error << "\n";
        return 1;
    }
    const std::uint64_t windowHandle = options.window ? *options.window : ownWindow->handle();
    agent->attachWindow({windowHandle, size->width, size->height, options.scaleMode}, 0);
    const Playback playback = feed(options, std::move(*first), source, *size, *agent, ownWindow.get());
    agent->requestStop();
    // The tool's own window keeps answering while the agent takes its child window away.
    const auto stopDeadline = Clock::now() + kStopTimeout;
    while (ownWindow != nullptr && Clock::now() < stopDeadline && !agent->waitForEnd(10ms))
        ownWindow->closed();
    const client::StopReport stop = agent->stop(kStopTimeout);

    std::lock_guard lock(printLock);
    out << "sent " << playback.sent << " access units of " << options.inputPath << " at "
        << fixedDecimals(options.fps, 1) << " fps to window " << windowHandle
        << (playback.cutShort ? " (stopped early)" : "") << "\n"
        << "  agent  " << stop.text() << "\n"
        << std::flush;
    if (source.oversized())
        err << "media-agent-tool: an access unit larger than the agent accepts ended the file\n";
    const auto failure = agent->failure();
    if (failure) err << "media-agent-tool: " << *failure << "\n";
    const bool clean = stop.exit && stop.exit->exited && stop.exit->code == 0 && !stop.forced;
    return failure || !clean || source.oversized() ? 1 : 0;
}

}  // namespace agent::tool
