// The bounded waits of the diagnostic modes: a step tried up to a fixed number of times, with a
// pause on the mode's clock after every try that did not succeed, the last one included.
#pragma once

#include <chrono>

#include "platform/clock.h"

namespace agent {

// True at the first try that returns true; false after `tries` tries that all returned false.
template <typename Try>
bool tryWithPauses(platform::Clock& clock, int tries, std::chrono::milliseconds pause, Try&& attempt) {
    for (int i = 0; i < tries; ++i) {
        if (attempt()) return true;
        clock.sleepFor(pause);
    }
    return false;
}

}  // namespace agent
