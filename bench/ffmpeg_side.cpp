#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "access_unit_splitter.h"
#include "glass_latency.h"
#include "measurement_window.h"
#include "recording_file.h"
#include "side_runs.h"

namespace bench {

namespace {

using Clock = MeasurementWindow::Clock;

constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr auto kExitTimeout = std::chrono::milliseconds(5000);

// The command of a Linux user, with the agent's size, rate, bit rate and key-frame spacing.
// A wider screen is scaled to the agent's width with the same (bilinear) filter. The
// progress report on standard error carries ffmpeg's count of repeated frames. Each packet is
// flushed to the pipe as soon as it is muxed, as the agent writes each frame at once.
std::vector<std::string> command(const RunOptions& o) {
    std::vector<std::string> argv = {"ffmpeg",
                                     "-hide_banner",
                                     "-nostdin",
                                     "-loglevel",
                                     "error",
                                     "-nostats",
                                     "-progress",
                                     "pipe:2",
                                     "-stats_period",
                                     "0.1",
                                     "-f",
                                     "x11grab",
                                     "-framerate",
                                     std::to_string(o.fps),
                                     "-video_size",
                                     std::to_string(o.screenWidth) + "x" + std::to_string(o.screenHeight),
                                     "-i",
                                     o.display};
    if (o.screenWidth > o.maxWidth)
        argv.insert(argv.end(), {"-vf", "scale=" + std::to_string(o.maxWidth & ~1u) + ":-2:flags=bilinear"});
    const std::uint32_t gop = o.fps * o.keyFrameIntervalMs / 1000;
    argv.insert(argv.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-b:v",
                             std::to_string(o.kbps) + "k", "-g", std::to_string(gop), "-flush_packets", "1",
                             "-f", "h264", "-"});
    return argv;
}

// The same job on a portal screen cast: the rate capped in the caps that pipewiresrc negotiates
// with the portal's stream, x264's own bit rate (kbit/s) and key-frame spacing (frames).
std::vector<std::string> gstreamerCommand(const RunOptions& o) {
    const std::uint32_t gop = o.fps * o.keyFrameIntervalMs / 1000;
    return {"gst-launch-1.0",
            "-q",
            "pipewiresrc",
            "fd=" + std::to_string(o.pipewireFd),
            "path=" + o.pipewireNode,
            "!",
            "video/x-raw,max-framerate=" + std::to_string(o.fps) + "/1",
            "!",
            "videoconvert",
            "!",
            "x264enc",
            "tune=zerolatency",
            "speed-preset=ultrafast",
            "bitrate=" + std::to_string(o.kbps),
            "key-int-max=" + std::to_string(gop),
            "!",
            "video/x-h264,stream-format=byte-stream",
            "!",
            "fdsink",
            "fd=1"};
}

enum class Program { Ffmpeg, Gstreamer };

ChildLaunch launchOf(const RunOptions& o, Program program) {
    ChildLaunch s;
    s.argv = program == Program::Ffmpeg ? command(o) : gstreamerCommand(o);
    if (!o.allocationFile.empty())
        s.environment = {{"LD_PRELOAD", o.shimPath}, {"ALLOC_COUNT_FILE", o.allocationFile}};
    s.cpus = o.cpus;
    return s;
}

// Either program writing H.264 to its standard output, read and timed as it arrives.
class PipelineRun {
  public:
    PipelineRun(const RunOptions& o, Program program)
        : options_(o),
          program_(program),
          child_(launchOf(o, program)),
          window_(child_, o.warmupSeconds, o.seconds, o.allocationFile),
          glass_(o.screenWidth, o.screenHeight),
          record_(o.recordPath) {}

    RunResult run() {
        const auto started = Clock::now();
        while (!window_.advance(Clock::now())) {
            const bool wasOpen = window_.open();
            if (!pump()) break;
            if (!wasOpen && window_.open()) duplicatesAtOpen_ = duplicates_;
            if (splitter_.total() == 0 && Clock::now() - started > kStartTimeout) break;
        }
        duplicatesAtClose_ = duplicates_;
        return finish();
    }

  private:
    bool pump() {
        agent::client::ChildProcess& process = child_.process();
        const std::chrono::milliseconds wait(window_.pollTimeoutMs(Clock::now()));
        const agent::client::ChildStreams ready =
            process.waitReadable({.output = true, .errors = true}, wait);
        std::array<std::uint8_t, 1 << 16> chunk;
        if (ready.errors) {
            const std::size_t n = process.readErrors(chunk);
            if (n > 0) progress(std::string(reinterpret_cast<char*>(chunk.data()), n));
        }
        if (!ready.output) return true;
        const std::size_t n = process.readOutput(chunk);
        if (n == 0) return false;
        const auto now = Clock::now();
        const std::span<const std::uint8_t> bytes(chunk.data(), n);
        // Pictures are counted as they begin to arrive; units are kept as they complete.
        for (std::uint64_t started = splitter_.feed(bytes, now, units_); started > 0; --started)
            counted_.push_back(window_.frame(now));
        keepUnits();
        record_.write(bytes);
        return true;
    }

    // Unit i holds picture i, so it has the window's verdict of when that picture began.
    void keepUnits() {
        for (AccessUnitSplitter::Unit& unit : units_) {
            glass_.keep(std::move(unit.bytes), unit.lastByte, kept_ < counted_.size() && counted_[kept_]);
            ++kept_;
        }
        units_.clear();
    }

    // Lines of key=value; the last dup_frames seen is ffmpeg's running count of repeats.
    void progress(const std::string& text) {
        pending_ += text;
        for (std::size_t end; (end = pending_.find('\n')) != std::string::npos; pending_.erase(0, end + 1)) {
            const std::string line = pending_.substr(0, end);
            if (line.rfind("dup_frames=", 0) == 0)
                duplicates_ = std::stod(line.substr(11));
            else if (line.find('=') == std::string::npos && !line.empty())
                lastError_ = line;
        }
    }

    RunResult finish() {
        RunResult result;
        result.side = program_ == Program::Ffmpeg ? "ffmpeg" : "gstreamer";
        result.caseName = options_.caseName;
        result.run = options_.run;
        window_.fill(result, options_.fps);
        result.freshFrames = std::max(0.0, result.deliveredFrames - (duplicatesAtClose_ - duplicatesAtOpen_));
        // ffmpeg ends the same orderly way on SIGTERM as on SIGINT: it finishes the stream;
        // gst-launch ends at once, its stream read up to here.
        child_.process().terminate();
        auto code = child_.waitForExit(kExitTimeout);
        if (!code) {
            child_.process().kill();
            code = child_.waitForExit(kExitTimeout);
        }
        char note[300];
        std::snprintf(note, sizeof note, "repeated=%.0f exit=%d%s%s", duplicatesAtClose_ - duplicatesAtOpen_,
                      code.value_or(-1), lastError_.empty() ? "" : " error=", lastError_.c_str());
        result.note = note + (result.note.empty() ? "" : " " + result.note);
        splitter_.finish(units_);
        keepUnits();
        glass_.fill(result, framesPath(options_));
        return result;
    }

    const RunOptions& options_;
    Program program_;
    MeasuredChild child_;
    MeasurementWindow window_;
    AccessUnitSplitter splitter_;
    std::vector<AccessUnitSplitter::Unit> units_;  // completed, not yet kept
    std::vector<bool> counted_;                    // per picture: it began inside the window
    std::size_t kept_ = 0;
    GlassLatency glass_;
    std::string pending_;
    std::string lastError_;
    double duplicates_ = 0;
    double duplicatesAtOpen_ = 0;
    double duplicatesAtClose_ = 0;
    RecordingFile record_;
};

}  // namespace

RunResult runFfmpegSide(const RunOptions& options) {
    return PipelineRun(options, Program::Ffmpeg).run();
}

RunResult runGstreamerSide(const RunOptions& options) {
    return PipelineRun(options, Program::Gstreamer).run();
}

}  // namespace bench
