#include "fakes/manual_clock.h"

#include <thread>
#include <utility>

namespace agent::fakes {

namespace {

// Far above any run of a test, so that a loop left waiting on input keeps its memory small.
constexpr std::size_t kSleepsKept = 100'000;

}  // namespace

ManualClock::TimePoint ManualClock::now() {
    std::lock_guard hold(lock_);
    return now_;
}

void ManualClock::advance(std::chrono::nanoseconds duration) {
    std::lock_guard hold(lock_);
    now_ += duration;
}

void ManualClock::sleepFor(std::chrono::milliseconds duration) {
    {
        std::lock_guard hold(lock_);
        if (duration.count() > 0) {
            now_ += duration;
            if (!lateness_.empty()) {
                now_ += lateness_.front();
                lateness_.pop_front();
            }
        }
        if (sleeps_.size() < kSleepsKept) sleeps_.push_back(duration);
    }
    if (duration.count() > 0)
        std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(duration) / 100);
    else
        std::this_thread::yield();
}

void ManualClock::wakeLate(std::vector<std::chrono::nanoseconds> lateness) {
    std::lock_guard hold(lock_);
    lateness_.assign(lateness.begin(), lateness.end());
}

std::vector<std::chrono::milliseconds> ManualClock::takeSleeps() {
    std::lock_guard hold(lock_);
    return std::exchange(sleeps_, {});
}

}  // namespace agent::fakes
