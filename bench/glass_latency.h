// Glass-to-parent latency, measured the same way for both sides: every access unit a side
// delivers is kept with the time its last byte reached the parent, and after the run each is
// decoded with libavcodec's own H.264 decoder and the painter's time stamp read from its
// picture's luma (frame_stamp.h). A frame's latency is its receive time less its paint time,
// both on CLOCK_MONOTONIC. The receive time is taken rather than the decoded time so the
// figure holds what the measured program and the pipe cost, not this parent's decoder.
//
// Decoding waits until the measured program has ended: done during the run it would take CPU
// from a machine where the unpinned cases let the measured program use any core, and it
// would delay this parent's reads and with them the receive times.
//
// One owner thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "run_result.h"

namespace bench {

class GlassLatency {
  public:
    using Clock = std::chrono::steady_clock;

    // The screen the painter stamps, so the code can be found in a scaled picture.
    GlassLatency(std::uint32_t screenWidth, std::uint32_t screenHeight);

    // Keeps one access unit, in stream order; `counted`: it arrived in the measurement window.
    void keep(std::vector<std::uint8_t> accessUnit, Clock::time_point received, bool counted);
    // Decodes all the units kept and sets result's glass-to-parent percentiles and the count
    // of counted frames whose code was read; a counted frame that shows the stamp of the frame
    // before it is no fresh frame (result.freshFrames is lowered to match) and is noted. With a
    // `framesPath`, writes there one line per decoded unit: its receive and paint times.
    void fill(RunResult& result, const std::string& framesPath) const;

  private:
    struct Kept {
        std::vector<std::uint8_t> bytes;
        std::int64_t receivedMicros;
        bool counted;
    };
    std::uint32_t screenWidth_;
    std::uint32_t screenHeight_;
    std::vector<Kept> units_;
};

// Microseconds on CLOCK_MONOTONIC, the painter's clock, which libstdc++'s steady_clock reads
// on Linux. Throws when the two are more than a second apart, so another clock shows at once.
std::int64_t monotonicMicros(std::chrono::steady_clock::time_point t);

}  // namespace bench
