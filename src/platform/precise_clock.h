// The clock of the modes that pace: sleeps that end within about a millisecond of their point.
// A Windows process that asks for nothing sleeps in steps of the default timer resolution,
// 15.6 ms, so a 16.7 ms frame interval would take 15.6 or 31.2 ms. This clock sleeps on a
// high-resolution waitable timer where the platform makes one (Windows 10 1803 and later), and
// otherwise in the thread's own sleeps with the process's timer resolution raised to 1 ms for
// the clock's life.
//
// The choice is made once, when the clock is made. A timer that later refuses a sleep is given
// up for the clock's life: the sleeps go on in the thread's own, with the resolution raised
// then. Safe from any thread: two threads that sleep at once each sleep on a timer of their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/timing.h"

namespace agent::platform {

// How the clock's sleeps are made.
enum class SleepPrecision {
    HighResolutionTimer,       // on high-resolution waitable timers
    OneMillisecondResolution,  // the thread's sleeps, with the resolution raised to 1 ms
    SystemResolution,          // the thread's sleeps at the resolution the system gives (both refused)
};

class PreciseClock final : public Clock {
  public:
    // `base` gives the time and the thread's own sleeps.
    explicit PreciseClock(Timing& timing, Clock& base = steadyClock());
    // Ends the raised resolution, when it was raised.
    ~PreciseClock() override;
    PreciseClock(const PreciseClock&) = delete;
    PreciseClock& operator=(const PreciseClock&) = delete;

    TimePoint now() override { return base_.now(); }
    // A sleep of 0 gives up the rest of the time slice, as the base does.
    void sleepFor(std::chrono::milliseconds duration) override;
    void sleepUntil(TimePoint deadline) override;

    SleepPrecision precision();

  private:
    // A timer no other thread sleeps on; nothing when the sleeps are the thread's own, or when
    // no further timer can be made.
    std::shared_ptr<WaitableTimer> takeTimer();
    // A timer back after its sleep; nothing after one that refused, which ends the timers.
    void giveBack(std::shared_ptr<WaitableTimer> timer);
    // False when the timer refused a call; then the sleep may have ended before `deadline`.
    bool sleepOnTimer(WaitableTimer& timer, TimePoint deadline);
    // The thread's own sleeps from now on, with the resolution raised when the system allows.
    // Under lock_.
    void useThreadSleeps();

    Timing& timing_;
    Clock& base_;
    std::mutex lock_;  // guards the fields below; never held during a sleep
    SleepPrecision precision_ = SleepPrecision::SystemResolution;
    std::vector<std::shared_ptr<WaitableTimer>> idleTimers_;
};

}  // namespace agent::platform
