#include "tool/play_command.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "client/agent_client.h"
#include "client/printable_text.h"
#include "protocol/message_header.h"
#include "protocol/render_payloads.h"
#include "tool/access_unit_splitter.h"
#include "tool/agent_run.h"
#include "tool/error_log.h"
#include "tool/interrupt_signal.h"
#include "tool/number_text.h"
#include "tool/player_window.h"

namespace agent::tool {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kLargestOwnWindowWidth = 1280;
constexpr std::uint32_t kLargestOwnWindowHeight = 720;

constexpr std::size_t kLargestUnit = MaxPayloadLength - kAccessUnitHeaderSize;

enum class UnitRead {
    Unit,         // `unit` holds the next one
    Ended,        // the file has no more
    Oversized,    // a unit grew larger than the agent accepts
    NoStartCode,  // as many bytes as the largest unit came without a start code
    Interrupted,  // Ctrl-C while the file was read
};

struct NextUnit {
    UnitRead outcome = UnitRead::Ended;
    std::vector<std::uint8_t> unit;
};

// The file's access units one at a time, read in chunks as they are needed. An endless input
// (a device, a pipe) is read no further than the bound of one unit without a unit, and an
// interrupt is seen between any two chunks.
class UnitSource {
  public:
    explicit UnitSource(std::ifstream& file) : file_(file), splitter_(kLargestUnit) {}

    NextUnit next() {
        for (;;) {
            if (auto unit = splitter_.next()) return {UnitRead::Unit, std::move(*unit)};
            if (splitter_.oversized()) return {UnitRead::Oversized, {}};
            if (splitter_.skippedBeforeStart() > kLargestUnit) return {UnitRead::NoStartCode, {}};
            if (ended_) return {UnitRead::Ended, {}};
            if (interrupted()) return {UnitRead::Interrupted, {}};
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

  private:
    std::ifstream& file_;
    AccessUnitSplitter splitter_;
    bool ended_ = false;
};

// Why a file gave no more units, for the outcomes that are errors; empty for the others.
std::string unitReadError(UnitRead outcome, const std::string& path) {
    switch (outcome) {
        case UnitRead::Oversized:
            return path + " holds an access unit larger than the agent accepts (" +
                   std::to_string(kLargestUnit) + " bytes)";
        case UnitRead::NoStartCode:
            return path + " holds no H.264 start code in its first " + std::to_string(kLargestUnit) +
                   " bytes: it is no H.264 stream";
        case UnitRead::Unit:
        case UnitRead::Ended:
        case UnitRead::Interrupted:
            break;
    }
    return {};
}

// The stream's picture size, kept within the screen area that a window of the tool may take.
PictureSize ownWindowSize(PictureSize picture) {
    const double scale = std::min({1.0, double(kLargestOwnWindowWidth) / picture.width,
                                   double(kLargestOwnWindowHeight) / picture.height});
    return {std::max<std::uint32_t>(1, static_cast<std::uint32_t>(picture.width * scale)),
            std::max<std::uint32_t>(1, static_cast<std::uint32_t>(picture.height * scale))};
}

// In render mode the agent sends a Status only when it cannot do what it was asked (no window to
// draw into, a stream it cannot decode), so each new text is an error of the run.
client::AgentCallbacks callbacksFor(std::ostream& out, ErrorLog& errors, std::mutex& printLock,
                                    std::uint64_t& telemetryCount) {
    client::AgentCallbacks callbacks;
    callbacks.renderTelemetry = [&](const client::RenderTelemetryMessage& telemetry) {
        std::lock_guard lock(printLock);
        ++telemetryCount;
        const TelemetryRecord& r = telemetry.record;
        out << "drawn " << telemetryCount * 30 << " frames (access unit " << telemetry.value
            << "): " << fixedDecimals(r.sendFps, 1) << " fps, " << fixedDecimals(r.encodeMs, 2)
            << " ms to decode and draw, " << r.width << "x" << r.height << ", "
            << client::printableText(r.encoderName) << ", " << client::printableText(r.pipeline) << "\n"
            << std::flush;
    };
    callbacks.status = [&errors, last = std::string()](const client::StatusMessage& status) mutable {
        std::string text = client::printableText(status.text);
        if (text == last) return;
        errors.add("the agent: " + text + " (message " + std::to_string(status.value) + ")");
        last = std::move(text);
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
    bool cutShort = false;           // the user closed the window or pressed Ctrl-C
    UnitRead end = UnitRead::Ended;  // why the file gave no more
};

Playback feed(const PlayOptions& options, NextUnit next, UnitSource& source, PictureSize size,
              client::AgentClient& agent, PlayerWindow* window) {
    Playback playback;
    const auto interval =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / options.fps));
    const auto start = Clock::now();
    for (; next.outcome == UnitRead::Unit; next = source.next()) {
        if (!waitUntil(start + interval * static_cast<long long>(playback.sent), window)) {
            playback.cutShort = true;
            return playback;
        }
        if (!options.size)
            if (const auto announced = accessUnitPictureSize(next.unit)) size = *announced;
        if (!agent.sendAccessUnit(size.width, size.height, next.unit, playback.sent + 1)) {
            playback.cutShort = interrupted();
            return playback;
        }
        ++playback.sent;
    }
    playback.end = next.outcome;
    if (next.outcome == UnitRead::Interrupted) {
        playback.cutShort = true;
        return playback;
    }
    const auto hold =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.holdSeconds));
    playback.cutShort = !waitUntil(Clock::now() + hold, window);
    return playback;
}

}  // namespace

int runPlay(const PlayOptions& options, std::ostream& out, std::ostream& err) {
    ErrorLog errors(err);
    std::error_code ignored;
    if (std::filesystem::is_directory(options.inputPath, ignored)) {
        errors.add("cannot read " + options.inputPath + ": it is a directory");
        return errors.exitCode();
    }
    errno = 0;
    std::ifstream file(options.inputPath, std::ios::binary);
    if (!file) {
        errors.add("cannot read " + options.inputPath + ": " +
                   (errno != 0 ? std::strerror(errno) : "the system refused it"));
        return errors.exitCode();
    }
    UnitSource source(file);
    NextUnit first = source.next();
    if (first.outcome != UnitRead::Unit) {
        const std::string why = unitReadError(first.outcome, options.inputPath);
        if (first.outcome == UnitRead::Interrupted)
            errors.add("interrupted while reading " + options.inputPath);
        else
            errors.add(why.empty() ? options.inputPath + " holds no H.264 access unit" : why);
        return errors.exitCode();
    }
    const std::optional<PictureSize> size = options.size ? options.size : accessUnitPictureSize(first.unit);
    if (!size) {
        errors.add(options.inputPath +
                   " does not begin with a sequence parameter set; give the picture size with --size");
        return errors.exitCode();
    }

    std::string error;
    std::unique_ptr<PlayerWindow> ownWindow;
    if (options.window) {
        if (!PlayerWindow::exists(*options.window, error)) {
            errors.add(error);
            return errors.exitCode();
        }
    } else {
        const PictureSize windowSize = ownWindowSize(*size);
        ownWindow = PlayerWindow::open(windowSize.width, windowSize.height,
                                       "media-agent-tool play " + options.inputPath, error);
        if (ownWindow == nullptr) {
            errors.add(error);
            return errors.exitCode();
        }
    }

    std::mutex printLock;
    std::uint64_t telemetryCount = 0;
    auto agent = client::AgentClient::launch(agentLaunch(options.agentPath, {"--render"}),
                                             callbacksFor(out, errors, printLock, telemetryCount), error);
    if (agent == nullptr) {
        errors.add(error);
        return errors.exitCode();
    }
    const std::uint64_t windowHandle = options.window ? *options.window : ownWindow->handle();
    agent->attachWindow({windowHandle, size->width, size->height, options.scaleMode}, 0);
    const Playback playback = feed(options, std::move(first), source, *size, *agent, ownWindow.get());
    // The tool's own window keeps answering while the agent takes its child window away.
    const client::StopReport stop = stopAgent(*agent, [&] {
        if (ownWindow != nullptr) ownWindow->closed();
    });

    {
        std::lock_guard lock(printLock);
        out << "sent " << playback.sent << " access units of " << options.inputPath << " at "
            << fixedDecimals(options.fps, 1) << " fps to window " << windowHandle
            << (playback.cutShort ? " (stopped early)" : "") << "\n"
            << "  agent  " << stop.text() << "\n"
            << std::flush;
    }
    if (const std::string why = unitReadError(playback.end, options.inputPath); !why.empty())
        errors.add(why + "; the file was played up to there");
    if (const auto failure = agent->failure()) errors.add(*failure);
    if (!stoppedCleanly(stop)) errors.add("the agent did not stop cleanly: " + stop.text());
    return errors.exitCode();
}

}  // namespace agent::tool
