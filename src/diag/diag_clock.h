// The monotonic clock and the pauses of the diagnostic modes. Each mode reads every time point
// and makes every pause through one DiagClock, so that a test can run it on a clock of its own
// without waiting; the program passes steadyDiagClock(). Used by the mode's thread only.
#pragma once

#include <chrono>

namespace agent {

class DiagClock {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~DiagClock() = default;
    virtual TimePoint now() = 0;
    virtual void sleepFor(std::chrono::milliseconds duration) = 0;
};

// std::chrono::steady_clock (nanosecond ticks) and the thread's own sleeps; lives until the
// process ends.
DiagClock& steadyDiagClock();

}  // namespace agent
