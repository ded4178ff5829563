// A long run of the real program streaming a changing screen, steered by a seeded random mix of
// Configure, Start, Pause and RequestKeyFrame while the screen changes size: a private X server,
// or a headless Wayland desktop that the agent captures through the desktop portal (SoakScreen).
// It records the agent's resident memory, open file descriptors and threads every few seconds
// and fails when any of them grows after the warm-up beyond a small bound, when a frame is
// malformed or misnumbered, when frames stop for long, when a Status tells of a failure that the
// mix cannot explain, or when the agent does not end with 0 on Stop. The access units go to
// files (see SegmentWriter) for the ffmpeg tool to decode afterwards.
//
//   agent_soak --seconds N --seed S --out FOLDER [--source x11|wayland] [--sample-every SECONDS]
//              [--warm-up SECONDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fault/painted_screen.h"
#include "fault/process_stats.h"
#include "fault/running_agent.h"
#include "fault/segment_writer.h"
#include "fault/soak_schedule.h"
#include "fault/soak_screen.h"
#include "fault/stream_audit.h"

namespace {

using namespace agent;
using namespace agent::fault;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Growth allowed after the warm-up. Resident memory swings by some 30 MiB from sample to sample
// with the picture sizes the mix chooses and with what the allocator keeps, so a leak is told by
// its floor: the least the agent holds over the second half of the time after the warm-up
// may exceed the least over the first half by kFloorSlackKiB, and no sample may exceed the
// warm-up's peak by kCeilingSlackKiB. Descriptors and threads may be one or two up while a
// source or encoder reopens.
constexpr std::uint64_t kFloorSlackKiB = 16 * 1024;
constexpr std::uint64_t kCeilingSlackKiB = 48 * 1024;
constexpr std::uint32_t kFdSlack = 2;
constexpr std::uint32_t kThreadSlack = 2;
// No frame for this long while streaming runs means the agent is stuck.
constexpr seconds kLongestSilence{20};
// The Status texts that the mix explains: a lost screen (a new size) where no GDI source took
// over, told as the loss or, where GDI was allowed and could not open (on Wayland there is no X
// display for it), as GDI's reason; and a Configure of the monitor that does not exist. Any
// other text is a failure of the agent's.
constexpr std::string_view kExplainedStatuses[] = {"DXGI_ACCESS_LOST", "requested GDI monitor not found",
                                                   "requested monitor not found"};

struct Options {
    int seconds = 600;
    std::uint32_t seed = 1;
    std::string out = "soak";
    SoakSource source = SoakSource::X11;
    int sampleEvery = 0;  // default: every 5 s, every second in runs under 5 minutes
    int warmUp = -1;      // default: 15 % of the run, at least 20 s
};

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--seconds")
            options.seconds = std::atoi(value);
        else if (name == "--seed")
            options.seed = static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10));
        else if (name == "--out")
            options.out = value;
        else if (name == "--sample-every")
            options.sampleEvery = std::atoi(value);
        else if (name == "--warm-up")
            options.warmUp = std::atoi(value);
        else if (name == "--source" && (value == std::string("x11") || value == std::string("wayland")))
            options.source = value == std::string("x11") ? SoakSource::X11 : SoakSource::Wayland;
        else
            return std::nullopt;
    }
    if (options.sampleEvery == 0) options.sampleEvery = options.seconds >= 300 ? 5 : 1;
    if (argc % 2 == 0 || options.seconds <= 0 || options.sampleEvery <= 0) return std::nullopt;
    if (options.warmUp < 0) options.warmUp = std::max(20, options.seconds * 15 / 100);
    return options;
}

// What the agent's output showed so far; filled on the output's reading thread.
struct Received {
    std::mutex lock;
    StreamAudit audit;
    std::optional<SegmentWriter> segments;
    std::vector<std::string> problems;
    std::uint64_t keyFrames = 0;
    std::uint64_t telemetry = 0;
    std::map<std::string, unsigned> statuses;  // each Status text, with the times it came
    bool statusToAnswer = false;
    Clock::time_point lastFrame = Clock::now();

    void take(const test::ReceivedMessage& message) {
        std::lock_guard hold(lock);
        audit.take(message);
        if (message.type == kTelemetryType) ++telemetry;
        if (message.type == kStatusType) {
            const std::string text(message.payload.begin(), message.payload.end());
            ++statuses[text];
            statusToAnswer = true;
        }
        if (message.type != kEncodedFrameType || message.payload.size() < 144) return;
        const FrameRecord frame = frameRecord(message);
        const bool key = (frame.flags & FrameFlag::kKeyFrame) != 0;
        keyFrames += key ? 1 : 0;
        lastFrame = Clock::now();
        if (!segments->add(frame.width, frame.height, key, frame.accessUnit) && problems.size() < 20)
            problems.push_back("frame " + std::to_string(frame.frameNumber) + " starts " +
                               std::to_string(frame.width) + "x" + std::to_string(frame.height) +
                               " without a key frame");
    }
};

struct Peaks {
    std::uint64_t residentKiB = 0;
    std::uint32_t openFds = 0;
    std::uint32_t threads = 0;

    void include(const ProcessStats& stats) {
        residentKiB = std::max(residentKiB, stats.residentKiB);
        openFds = std::max(openFds, stats.openFds);
        threads = std::max(threads, stats.threads);
    }
};

class Soak {
  public:
    Soak(const Options& options, SoakScreen& screen)
        : options_(options),
          screen_(screen),
          schedule_(options.seed),
          csv_(options.out + "/resources.csv"),
          actions_(options.out + "/actions.txt") {
        received_.segments.emplace(options.out);
        csv_ << "seconds,resident_kib,peak_resident_kib,threads,open_fds,frames\n";
    }

    int run() {
        RunningAgent agent(
            {}, [this](const test::ReceivedMessage& message) { received_.take(message); },
            screen_.environment());
        start_ = Clock::now();
        nextSample_ = start_ + seconds(options_.sampleEvery);
        const auto warmEnd = start_ + seconds(options_.warmUp);
        // The sweep, then the mix itself until the warm-up ends, so that the peaks it sets
        // include what the mix asks of the agent.
        for (const SoakAction& action : SoakSchedule::warmUp(seconds(options_.warmUp) / 2))
            perform(agent, action);
        while (Clock::now() < warmEnd) perform(agent, schedule_.next());
        warmPeaks_ = peaks_;
        warmedUp_ = true;
        const auto end = start_ + seconds(options_.seconds);
        while (Clock::now() < end && stuck_.empty()) perform(agent, schedule_.next());
        return finish(agent);
    }

  private:
    void perform(RunningAgent& agent, const SoakAction& action) {
        waitUntil(agent, Clock::now() + action.after);
        record(action);
        switch (action.kind) {
            case SoakAction::RequestKeyFrame:
                ++requests_;
                agent.send(test::message(MessageType::RequestKeyFrame));
                break;
            case SoakAction::Configure:
                ++configures_;
                lastConfig_ = action.config;
                agent.send(test::configureMessage(action.config));
                break;
            case SoakAction::Pause:
                active_ = false;
                agent.send(test::message(MessageType::Pause));
                break;
            case SoakAction::Start:
                if (!active_) markFrame();  // the silence is counted from the Start
                active_ = true;
                agent.send(test::message(MessageType::Start));
                break;
            case SoakAction::Resize:
                resizes_ += screen_.resize(action.width, action.height) ? 1 : 0;
                break;
        }
    }

    // One line per action in actions.txt, to read beside the samples.
    void record(const SoakAction& action) {
        static constexpr const char* kNames[] = {"key-frame", "configure", "pause", "start", "resize"};
        actions_ << std::chrono::duration<double>(Clock::now() - start_).count() << ' '
                 << kNames[action.kind];
        const StreamConfig& c = action.config;
        if (action.kind == SoakAction::Configure)
            actions_ << " monitor " << c.monitor << " fps " << c.fps << " width " << c.maxWidth << " kbps "
                     << c.bitrateKbps << " key-ms " << c.keyFrameIntervalMs << " flags " << c.flags;
        if (action.kind == SoakAction::Resize) actions_ << ' ' << action.width << 'x' << action.height;
        actions_ << '\n';
    }

    // A parent told why no frames come asks again with the Configure it last sent, since the
    // agent sends nothing until the next one, unless that Configure named the monitor that does
    // not exist: asking again would get the same answer. With a monitor that exists, the Status
    // tells of a lost screen: on Wayland every change of the screen's size ends the cast, and
    // X11's duplication is lost the same way where GDI may not take over. The answer hides no
    // failure: every Status text is held against the ones the mix explains, and a reopen that
    // fails still shows as frames that stop.
    void answerStatus(RunningAgent& agent) {
        {
            std::lock_guard hold(received_.lock);
            if (!received_.statusToAnswer) return;
            received_.statusToAnswer = false;
        }
        if (!lastConfig_ || lastConfig_->monitor == SoakSchedule::kMissingMonitor) return;
        ++answers_;
        actions_ << std::chrono::duration<double>(Clock::now() - start_).count()
                 << " configure again after a Status\n";
        agent.send(test::configureMessage(*lastConfig_));
    }

    void markFrame() {
        std::lock_guard hold(received_.lock);
        received_.lastFrame = Clock::now();
    }

    // Samples the agent on the way.
    void waitUntil(RunningAgent& agent, Clock::time_point until) {
        while (Clock::now() < until) {
            answerStatus(agent);
            if (Clock::now() >= nextSample_) sample(agent);
            std::this_thread::sleep_for(std::min<Clock::duration>(milliseconds(50), until - Clock::now()));
        }
    }

    void sample(RunningAgent& agent) {
        nextSample_ += seconds(options_.sampleEvery);
        const auto stats = sampleProcess(agent.pid());
        if (!stats) {
            stuck_ = "the agent is gone";
            return;
        }
        const double at = std::chrono::duration<double>(Clock::now() - start_).count();
        csv_ << at << ',' << stats->residentKiB << ',' << stats->peakResidentKiB << ',' << stats->threads
             << ',' << stats->openFds << ',' << agent.frames() << '\n';
        csv_.flush();
        if (!first_) first_ = *stats;
        last_ = *stats;
        peaks_.include(*stats);
        if (warmedUp_) checkGrowth(*stats, at);
        std::lock_guard hold(received_.lock);
        if (active_ && Clock::now() - received_.lastFrame > kLongestSilence)
            stuck_ = "no frame for " + std::to_string(kLongestSilence.count()) + " s while streaming";
    }

    void checkGrowth(const ProcessStats& stats, double at) {
        const auto report = [&](const char* what, std::uint64_t value, std::uint64_t bound) {
            if (value > bound && growth_.size() < 10)
                growth_.push_back(std::string(what) + " " + std::to_string(value) + " above " +
                                  std::to_string(bound) + " at " + std::to_string(static_cast<int>(at)) +
                                  " s");
        };
        report("resident KiB", stats.residentKiB, warmPeaks_.residentKiB + kCeilingSlackKiB);
        resident_.push_back(stats.residentKiB);
        report("open descriptors", stats.openFds, warmPeaks_.openFds + kFdSlack);
        report("threads", stats.threads, warmPeaks_.threads + kThreadSlack);
    }

    // The least resident memory of the first and of the second half after the warm-up.
    void checkFloor(std::vector<std::string>& failures) {
        const std::size_t half = resident_.size() / 2;
        if (half < 4) {
            failures.push_back("too few samples after the warm-up to judge memory");
            return;
        }
        firstFloor_ = *std::min_element(resident_.begin(), resident_.begin() + half);
        lastFloor_ = *std::min_element(resident_.begin() + half, resident_.end());
        if (lastFloor_ > firstFloor_ + kFloorSlackKiB)
            failures.push_back("least resident KiB rose from " + std::to_string(firstFloor_) + " to " +
                               std::to_string(lastFloor_));
    }

    int finish(RunningAgent& agent) {
        agent.send(test::message(MessageType::Stop));
        const auto status = agent.waitForExit(seconds(30));
        const std::string errors = agent.errorText(seconds(10));
        std::vector<std::string> failures;
        if (!status)
            failures.push_back("the agent did not end after Stop");
        else if (!status->exited || status->code != 0)
            failures.push_back("the agent ended with " + (status->exited
                                                              ? "exit code " + std::to_string(status->code)
                                                              : "signal " + std::to_string(status->signal)));
        if (!errors.empty()) failures.push_back("standard error: " + errors.substr(0, 400));
        if (!stuck_.empty()) failures.push_back(stuck_);
        failures.insert(failures.end(), growth_.begin(), growth_.end());
        checkFloor(failures);
        std::lock_guard hold(received_.lock);
        failures.insert(failures.end(), received_.audit.problems().begin(), received_.audit.problems().end());
        failures.insert(failures.end(), received_.problems.begin(), received_.problems.end());
        for (const auto& [text, times] : received_.statuses)
            if (std::find(std::begin(kExplainedStatuses), std::end(kExplainedStatuses), text) ==
                std::end(kExplainedStatuses))
                failures.push_back("Status \"" + text + "\" " + std::to_string(times) +
                                   " times, which the mix does not explain");
        received_.segments.reset();  // closes the last segment and the manifest
        summary(agent.frames());
        for (const std::string& failure : failures) std::printf("soak: FAIL %s\n", failure.c_str());
        return failures.empty() ? 0 : 1;
    }

    void summary(std::uint64_t frames) {
        const double minutes = std::chrono::duration<double>(Clock::now() - start_).count() / 60;
        std::printf(
            "soak: %.1f min, seed %u: %llu frames (%llu key), %llu telemetry, %u segments; "
            "%u Configures (and %u again after a Status), %u key-frame requests, %u screen resizes\n",
            minutes, options_.seed, static_cast<unsigned long long>(frames),
            static_cast<unsigned long long>(received_.keyFrames),
            static_cast<unsigned long long>(received_.telemetry), received_.segments ? 0u : segmentsWritten(),
            configures_, answers_, requests_, resizes_);
        for (const auto& [text, times] : received_.statuses)
            std::printf("soak: Status \"%s\" %u times\n", text.c_str(), times);
        std::printf("soak: %-16s %10s %10s %10s %10s\n", "", "first", "warm peak", "last", "peak");
        std::printf("soak: %-16s %10llu %10llu %10llu %10llu\n", "resident KiB",
                    static_cast<unsigned long long>(first_ ? first_->residentKiB : 0),
                    static_cast<unsigned long long>(warmPeaks_.residentKiB),
                    static_cast<unsigned long long>(last_.residentKiB),
                    static_cast<unsigned long long>(peaks_.residentKiB));
        std::printf(
            "soak: least resident KiB after the warm-up: %llu in its first half, %llu in its second\n",
            static_cast<unsigned long long>(firstFloor_), static_cast<unsigned long long>(lastFloor_));
        std::printf("soak: %-16s %10u %10u %10u %10u\n", "open fds", first_ ? first_->openFds : 0,
                    warmPeaks_.openFds, last_.openFds, peaks_.openFds);
        std::printf("soak: %-16s %10u %10u %10u %10u\n", "threads", first_ ? first_->threads : 0,
                    warmPeaks_.threads, last_.threads, peaks_.threads);
    }

    std::uint32_t segmentsWritten() const {
        std::ifstream manifest(options_.out + "/segments.txt");
        std::uint32_t lines = 0;
        for (std::string line; std::getline(manifest, line);) ++lines;
        return lines;
    }

    const Options& options_;
    SoakScreen& screen_;
    SoakSchedule schedule_;
    std::ofstream csv_;
    std::ofstream actions_;
    Received received_;
    Clock::time_point start_;
    Clock::time_point nextSample_;
    bool active_ = true;
    bool warmedUp_ = false;
    std::optional<ProcessStats> first_;
    ProcessStats last_;
    Peaks peaks_;
    Peaks warmPeaks_;
    std::vector<std::string> growth_;
    std::vector<std::uint64_t> resident_;  // the samples after the warm-up
    std::uint64_t firstFloor_ = 0;
    std::uint64_t lastFloor_ = 0;
    std::string stuck_;
    std::optional<StreamConfig> lastConfig_;
    unsigned configures_ = 0;
    unsigned answers_ = 0;
    unsigned requests_ = 0;
    unsigned resizes_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = parse(argc, argv);
    if (!options) {
        std::fprintf(
            stderr,
            "usage: agent_soak --seconds N --seed S --out FOLDER [--source x11|wayland] [--sample-every S] "
            "[--warm-up S]\n");
        return 2;
    }
    std::string error;
    const std::unique_ptr<SoakScreen> screen = SoakScreen::start(options->source, error);
    if (screen == nullptr) {
        std::fprintf(stderr, "soak: %s\n", error.c_str());
        return 2;
    }
    return Soak(*options, *screen).run();
}
