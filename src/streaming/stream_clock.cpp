#include "streaming/stream_clock.h"

#include <thread>

namespace agent {

namespace {

class SteadyStreamClock final : public StreamClock {
  public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }

    void sleepFor(std::chrono::milliseconds duration) override {
        if (duration.count() <= 0) {
            std::this_thread::yield();
            return;
        }
        std::this_thread::sleep_for(duration);
    }
};

}  // namespace

StreamClock& steadyStreamClock() {
    static SteadyStreamClock clock;
    return clock;
}

}  // namespace agent
