#include "glass_latency.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <utility>

#include "frame_stamp.h"
#include "h264_picture_decoder.h"
#include "percentile.h"

namespace bench {

namespace {

// The decoder runs after the measured program has ended, on a machine shared with others.
constexpr int kDecoderThreads = 4;

const char* nameOf(StampOutcome outcome) {
    switch (outcome) {
        case StampOutcome::Read:
            return "read";
        case StampOutcome::Unclear:
            return "unclear";
        case StampOutcome::BadChecksum:
            return "bad_checksum";
        case StampOutcome::TooSmall:
            return "too_small";
    }
    return "?";
}

}  // namespace

std::int64_t monotonicMicros(std::chrono::steady_clock::time_point t) {
    static const bool sameClock = [] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const auto steady = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
        const long long monotonic = static_cast<long long>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
        return std::llabs(steady - monotonic) < 1'000'000;
    }();
    if (!sameClock) throw std::runtime_error("steady_clock is not CLOCK_MONOTONIC here");
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

GlassLatency::GlassLatency(std::uint32_t screenWidth, std::uint32_t screenHeight)
    : screenWidth_(screenWidth), screenHeight_(screenHeight) {}

void GlassLatency::keep(std::vector<std::uint8_t> accessUnit, Clock::time_point received, bool counted) {
    units_.push_back({std::move(accessUnit), monotonicMicros(received), counted});
}

void GlassLatency::fill(RunResult& result, const std::string& framesPath) const {
    std::ofstream frames;
    if (!framesPath.empty()) {
        frames.open(framesPath);
        frames << "unit\tcounted\treceived_us\tpainted_us\tlatency_ms\tstamp\n";
    }
    std::vector<double> latencies;
    std::uint64_t counted = 0, decoded = 0, unclear = 0, badChecksum = 0, tooSmall = 0, repeats = 0;
    std::optional<std::uint64_t> lastCode;
    const auto picture = [&](std::int64_t tag, const LumaView& luma) {
        if (tag < 0 || static_cast<std::size_t>(tag) >= units_.size()) return;
        const Kept& unit = units_[static_cast<std::size_t>(tag)];
        const StampReading reading = readStamp(luma, screenWidth_, screenHeight_);
        std::int64_t painted = -1;
        if (reading.outcome == StampOutcome::Read) {
            if (unit.counted && lastCode == reading.paintMicros) ++repeats;
            lastCode = reading.paintMicros;
            painted = paintTimeBefore(reading.paintMicros, unit.receivedMicros);
        }
        if (frames.is_open())
            frames << tag << '\t' << unit.counted << '\t' << unit.receivedMicros << '\t' << painted << '\t'
                   << (painted < 0 ? -1.0 : static_cast<double>(unit.receivedMicros - painted) / 1000.0)
                   << '\t' << nameOf(reading.outcome) << '\n';
        if (!unit.counted) return;
        ++decoded;
        switch (reading.outcome) {
            case StampOutcome::Read:
                latencies.push_back(static_cast<double>(unit.receivedMicros - painted) / 1000.0);
                break;
            case StampOutcome::Unclear:
                ++unclear;
                break;
            case StampOutcome::BadChecksum:
                ++badChecksum;
                break;
            case StampOutcome::TooSmall:
                ++tooSmall;
                break;
        }
    };
    H264PictureDecoder decoder(kDecoderThreads);
    for (std::size_t i = 0; i < units_.size(); ++i) {
        counted += units_[i].counted ? 1 : 0;
        decoder.decode(units_[i].bytes, static_cast<std::int64_t>(i), picture);
    }
    decoder.drain(picture);
    result.glassMedianMs = percentile(latencies, 0.5);
    result.glass99Ms = percentile(latencies, 0.99);
    result.readableFrames = static_cast<double>(latencies.size());
    // A picture that shows the stamp of the one before it brought nothing new to the parent,
    // whether the measured program repeated it or captured the screen before the painter's next
    // frame; the side's own count of repeats (ffmpeg's) holds only the first kind.
    result.freshFrames = std::min(result.freshFrames, static_cast<double>(counted - repeats));
    char note[200];
    std::snprintf(note, sizeof note,
                  "stamps=%zu/%llu undecoded=%llu unclear=%llu bad_checksum=%llu too_small=%llu "
                  "same_stamp_again=%llu",
                  latencies.size(), static_cast<unsigned long long>(counted),
                  static_cast<unsigned long long>(counted - decoded),
                  static_cast<unsigned long long>(unclear), static_cast<unsigned long long>(badChecksum),
                  static_cast<unsigned long long>(tooSmall), static_cast<unsigned long long>(repeats));
    result.note += (result.note.empty() ? "" : " ") + std::string(note);
}

}  // namespace bench
