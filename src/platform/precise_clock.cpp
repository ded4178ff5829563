#include "platform/precise_clock.h"

#include <utility>

namespace agent::platform {

namespace {

using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;  // 100 ns

constexpr std::uint32_t kTimerFlags = kCreateWaitableTimerHighResolution;
constexpr std::uint32_t kResolutionMs = 1;
// How long past its due time a wait waits for a timer that never fires, before the timer is
// taken for broken.
constexpr std::chrono::milliseconds kTimerGrace{100};

}  // namespace

PreciseClock::PreciseClock(Timing& timing, Clock& base) : timing_(timing), base_(base) {
    std::lock_guard hold(lock_);
    if (std::shared_ptr<WaitableTimer> timer = timing_.createWaitableTimerExW(kTimerFlags, kTimerAllAccess)) {
        precision_ = SleepPrecision::HighResolutionTimer;
        idleTimers_.push_back(std::move(timer));
    } else {
        useThreadSleeps();
    }
}

PreciseClock::~PreciseClock() {
    idleTimers_.clear();
    if (precision_ == SleepPrecision::OneMillisecondResolution) timing_.timeEndPeriod(kResolutionMs);
}

SleepPrecision PreciseClock::precision() {
    std::lock_guard hold(lock_);
    return precision_;
}

void PreciseClock::sleepFor(std::chrono::milliseconds duration) {
    if (duration.count() <= 0) {
        base_.sleepFor(duration);
        return;
    }
    sleepUntil(now() + duration);
}

void PreciseClock::sleepUntil(TimePoint deadline) {
    if (std::shared_ptr<WaitableTimer> timer = takeTimer()) {
        if (sleepOnTimer(*timer, deadline)) {
            giveBack(std::move(timer));
            return;
        }
        timer.reset();
        giveBack(nullptr);
    }
    base_.sleepUntil(deadline);
}

std::shared_ptr<WaitableTimer> PreciseClock::takeTimer() {
    std::lock_guard hold(lock_);
    if (precision_ != SleepPrecision::HighResolutionTimer) return nullptr;
    if (idleTimers_.empty()) return timing_.createWaitableTimerExW(kTimerFlags, kTimerAllAccess);
    std::shared_ptr<WaitableTimer> timer = std::move(idleTimers_.back());
    idleTimers_.pop_back();
    return timer;
}

void PreciseClock::giveBack(std::shared_ptr<WaitableTimer> timer) {
    std::lock_guard hold(lock_);
    if (precision_ != SleepPrecision::HighResolutionTimer) return;
    if (timer)
        idleTimers_.push_back(std::move(timer));
    else
        useThreadSleeps();
}

// A timer may fire a little before the point on the clock, so it is set again for what is left.
bool PreciseClock::sleepOnTimer(WaitableTimer& timer, TimePoint deadline) {
    for (TimePoint t = now(); t < deadline; t = now()) {
        const auto left = deadline - t;
        if (!timer.setWaitableTimer(-std::chrono::ceil<Ticks>(left).count())) return false;
        const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(left) + kTimerGrace;
        if (timer.waitForSingleObject(static_cast<std::uint32_t>(waitMs.count())) != kWaitObject0)
            return false;
    }
    return true;
}

void PreciseClock::useThreadSleeps() {
    idleTimers_.clear();
    precision_ = timing_.timeBeginPeriod(kResolutionMs) == kTimerrNoError
                     ? SleepPrecision::OneMillisecondResolution
                     : SleepPrecision::SystemResolution;
}

}  // namespace agent::platform
