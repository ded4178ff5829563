#include "fakes/stepping_clock.h"

namespace agent::fakes {

platform::Clock::TimePoint SteppingClock::now() {
    ++readings;
    const TimePoint reading = now_;
    now_ += step;
    return reading;
}

}  // namespace agent::fakes
