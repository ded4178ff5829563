// A Clock on which time moves only when the loop sleeps or a test double advances it, so the
// loop's timings and sleeps are exact. Each sleep also gives the processor up for a hundredth
// of its length, so a loop that waits on input does not spin.
//
// Safe from any thread: streaming mode's two stages share one clock, so both their sleeps move
// the same time. A test reads the sleeps after the mode has ended.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/clock.h"

namespace agent::fakes {

class ManualClock final : public platform::Clock {
  public:
    TimePoint now() override;
    void sleepFor(std::chrono::milliseconds duration) override;

    void advance(std::chrono::nanoseconds duration);
    // The next sleeps longer than 0 each end this much later than asked, one after the other, as
    // a thread that wakes late; later sleeps end on time.
    void wakeLate(std::vector<std::chrono::nanoseconds> lateness);
    // The sleeps made since the last call, in order.
    std::vector<std::chrono::milliseconds> takeSleeps();

  private:
    std::mutex lock_;  // guards the fields below
    TimePoint now_{std::chrono::hours(1)};
    std::vector<std::chrono::milliseconds> sleeps_;
    std::deque<std::chrono::nanoseconds> lateness_;
};

}  // namespace agent::fakes
