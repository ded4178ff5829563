// The monotonic clock and the sleeps of streaming mode's loop. The loop takes every time point
// and makes every sleep through one StreamClock, so a test can run it on a clock of its own;
// production uses steadyStreamClock(). Main thread only.
#pragma once

#include <chrono>

namespace agent {

class StreamClock {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~StreamClock() = default;
    virtual TimePoint now() = 0;
    // A sleep of 0 gives up the rest of the time slice.
    virtual void sleepFor(std::chrono::milliseconds duration) = 0;
};

// std::chrono::steady_clock and the thread's own sleeps; lives until the process ends.
StreamClock& steadyStreamClock();

}  // namespace agent
