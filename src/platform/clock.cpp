#include "platform/clock.h"

#include <thread>

namespace agent::platform {

namespace {

class SteadyClock final : public Clock {
  public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }

    void sleepFor(std::chrono::milliseconds duration) override {
        if (duration.count() <= 0) {
            std::this_thread::yield();
            return;
        }
        std::this_thread::sleep_for(duration);
    }

    // One sleep may end before its deadline (mingw-w64's ends up to a millisecond early, as its
    // sleeps count whole milliseconds rounded down), so it is repeated until the deadline passed.
    void sleepUntil(TimePoint deadline) override {
        while (now() < deadline) std::this_thread::sleep_until(deadline);
    }
};

}  // namespace

namespace {

double nanosecondsBetween(Clock::TimePoint from, Clock::TimePoint to) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count());
}

}  // namespace

double millisecondsBetween(Clock::TimePoint from, Clock::TimePoint to) {
    return nanosecondsBetween(from, to) / 1'000'000.0;
}

double secondsBetween(Clock::TimePoint from, Clock::TimePoint to) {
    return nanosecondsBetween(from, to) / 1'000'000'000.0;
}

Clock& steadyClock() {
    static SteadyClock clock;
    return clock;
}

}  // namespace agent::platform
