// The monotonic clock and the thread's sleeps, as the modes use them. A mode reads every time
// point and makes every pause through one Clock, so that a test can run it on a clock of its own
// without waiting; the program passes a PreciseClock (platform/precise_clock.h) to the modes that
// pace or pause, steadyClock() to the others. Used by the mode's thread only.
#pragma once

#include <chrono>

namespace agent::platform {

class Clock {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual TimePoint now() = 0;
    // A sleep of 0 gives up the rest of the time slice.
    virtual void sleepFor(std::chrono::milliseconds duration) = 0;
    // Returns once `deadline` has passed. By default in whole-millisecond sleeps, each rounded
    // up; a clock that can wake at a finer point overrides it.
    virtual void sleepUntil(TimePoint deadline) {
        for (TimePoint t = now(); t < deadline; t = now())
            sleepFor(std::chrono::ceil<std::chrono::milliseconds>(deadline - t));
    }
};

// std::chrono::steady_clock (nanosecond ticks) and the thread's own sleeps; lives until the
// process ends.
Clock& steadyClock();

// The whole nanoseconds from `from` to `to`, in milliseconds or in seconds, as doubles: the one
// rule by which every duration the system reports is taken.
double millisecondsBetween(Clock::TimePoint from, Clock::TimePoint to);
double secondsBetween(Clock::TimePoint from, Clock::TimePoint to);

}  // namespace agent::platform
