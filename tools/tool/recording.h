// What a recording has gathered so far: the access units written to the stream file in the
// order they came, their counts and rates, the agent's labels and status, and the last key
// frame. The client's reader thread adds to it; the main thread reads it for the live status
// and the summary. Every member is safe from both.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "client/inbound_messages.h"
#include "tool/rate_meter.h"

namespace agent::tool {

struct RecordingFacts {
    std::uint64_t frames = 0;
    std::uint64_t keyFrames = 0;
    std::uint64_t bytes = 0;            // of the access units that arrived
    std::uint64_t bytesWritten = 0;     // of those that reached the stream before any failure
    std::uint64_t bytesAfterFirst = 0;  // the bytes that the rates count
    std::uint64_t dropped = 0;          // as the last Telemetry counted
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The agent's texts, as printableText makes them.
    std::string encoder;
    std::string pipeline;
    std::string status;  // the last status text, from a Status or a Telemetry
    double seconds = 0;  // from the first frame's arrival to the last one's
    bool writeFailed = false;
    std::string writeError;   // the system's reason for the failure
    bool outOfOrder = false;  // a frame number that did not follow the one before

    // Over the frames after the first: their count and bytes per second of that span.
    double framesPerSecond() const;
    double bitsPerSecond() const;
};

class Recording {
  public:
    using Clock = std::chrono::steady_clock;

    // Access units go to `stream` as they arrive, each written through to the file before the
    // next, so the count of bytes written is what the file holds. After a failed write nothing
    // more is written.
    explicit Recording(std::ostream& stream);

    void add(const client::EncodedFrame& frame, Clock::time_point now);
    void add(const client::TelemetryMessage& telemetry);
    void add(const client::StatusMessage& status);

    RecordingFacts facts() const;
    std::vector<std::uint8_t> lastKeyFrame() const;
    // "rec 3.2 s | 96 frames | 30.0 fps | 2.41 Mbit/s | <encoder> | <pipeline> | <status>".
    std::string liveLine(Clock::duration recorded, Clock::time_point now);

  private:
    mutable std::mutex lock_;
    std::ostream& stream_;
    RecordingFacts facts_;
    std::optional<Clock::time_point> first_;
    std::vector<std::uint8_t> lastKeyFrame_;
    RateMeter meter_;
};

}  // namespace agent::tool
