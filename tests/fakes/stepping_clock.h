// A Clock whose every reading returns the time it holds and then moves on by `step`; a pause
// only records itself, so a mode's waits cost nothing and its timings are exact.
//
// Used by the mode's thread while the mode runs; a test reads it after the mode has ended.
#pragma once

#include <chrono>
#include <vector>

#include "platform/clock.h"

namespace agent::fakes {

class SteppingClock final : public platform::Clock {
  public:
    TimePoint now() override;
    void sleepFor(std::chrono::milliseconds duration) override { sleeps.push_back(duration); }

    std::chrono::nanoseconds step{0};
    int readings = 0;
    std::vector<std::chrono::milliseconds> sleeps;

  private:
    TimePoint now_{std::chrono::hours(1)};
};

}  // namespace agent::fakes
