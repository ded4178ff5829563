// Timing whose answers the test chooses; it records every call, its timers' included, in order.
// A timer that fires moves a ManualClock, when it is given one, by the time it was set for, and
// otherwise sleeps the calling thread that long, so the clock reads past the due point either way.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/manual_clock.h"
#include "platform/timing.h"

namespace agent::fakes {

class FakeTiming : public platform::Timing {
  public:
    // The answers of the next creations, then of every later one: true makes a timer.
    std::deque<bool> creations;
    bool laterCreations = true;
    // What the timers' next calls answer, in the order of the calls whatever the timer; then
    // true and kWaitObject0.
    std::deque<bool> setResults;
    std::deque<std::uint32_t> waitResults;
    std::uint32_t beginPeriodResult = platform::kTimerrNoError;
    ManualClock* clock = nullptr;
    // Called in the next wait, before the timer fires: what happens meanwhile on other threads.
    std::function<void()> duringWait;

    // "createWaitableTimerExW(0x2, 0x1f0003)", "timeBeginPeriod(1)", "timeEndPeriod(1)",
    // "setWaitableTimer(-166667)", "waitForSingleObject(117)", "closeHandle".
    std::vector<std::string> takeCalls();

    std::shared_ptr<platform::WaitableTimer> createWaitableTimerExW(std::uint32_t flags,
                                                                    std::uint32_t desiredAccess) override;
    std::uint32_t timeBeginPeriod(std::uint32_t periodMs) override;
    std::uint32_t timeEndPeriod(std::uint32_t periodMs) override;

  private:
    friend class FakeWaitableTimer;
    void record(std::string call);

    std::mutex lock_;  // guards the scripts and the calls
    std::vector<std::string> calls_;
};

}  // namespace agent::fakes
