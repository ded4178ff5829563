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

Clock& steadyClock() {
    static SteadyClock clock;
    return clock;
}

}  // namespace agent::platform
