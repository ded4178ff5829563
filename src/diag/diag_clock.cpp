#include "diag/diag_clock.h"

#include <thread>

namespace agent {

namespace {

class SteadyDiagClock final : public DiagClock {
  public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    void sleepFor(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

DiagClock& steadyDiagClock() {
    static SteadyDiagClock clock;
    return clock;
}

}  // namespace agent
