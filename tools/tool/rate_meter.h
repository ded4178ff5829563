// Frames per second and bits per second over a sliding window of recent arrivals, for a live
// status that follows what the agent does now rather than since the start.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>

namespace agent::tool {

struct Rates {
    double framesPerSecond = 0;
    double bitsPerSecond = 0;
};

class RateMeter {
  public:
    using Clock = std::chrono::steady_clock;

    explicit RateMeter(Clock::duration window) : window_(window) {}

    void add(Clock::time_point when, std::uint64_t bytes);
    // Over the window that ends at `now`, or over the time since the first arrival when that is
    // shorter; zero before two arrivals make a span of time.
    Rates rates(Clock::time_point now);

  private:
    struct Arrival {
        Clock::time_point when;
        std::uint64_t bytes;
    };

    Clock::duration window_;
    std::deque<Arrival> arrivals_;
};

}  // namespace agent::tool
