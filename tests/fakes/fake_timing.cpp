#include "fakes/fake_timing.h"

#include <thread>
#include <utility>

#include "fakes/call_text.h"

namespace agent::fakes {

namespace {

template <typename T>
T takeFront(std::deque<T>& script, T otherwise) {
    if (script.empty()) return otherwise;
    T front = script.front();
    script.pop_front();
    return front;
}

}  // namespace

class FakeWaitableTimer final : public platform::WaitableTimer {
  public:
    explicit FakeWaitableTimer(FakeTiming& timing) : timing_(timing) {}
    ~FakeWaitableTimer() override { timing_.record("closeHandle"); }
    FakeWaitableTimer(const FakeWaitableTimer&) = delete;
    FakeWaitableTimer& operator=(const FakeWaitableTimer&) = delete;

    bool setWaitableTimer(std::int64_t dueTime) override {
        timing_.record("setWaitableTimer(" + std::to_string(dueTime) + ")");
        std::lock_guard hold(timing_.lock_);
        const bool set = takeFront(timing_.setResults, true);
        if (set) due_ = std::chrono::nanoseconds(dueTime < 0 ? -dueTime * 100 : 0);
        return set;
    }

    std::uint32_t waitForSingleObject(std::uint32_t milliseconds) override {
        timing_.record("waitForSingleObject(" + std::to_string(milliseconds) + ")");
        std::uint32_t result = platform::kWaitObject0;
        ManualClock* clock = nullptr;
        std::function<void()> duringWait;
        {
            std::lock_guard hold(timing_.lock_);
            result = takeFront(timing_.waitResults, platform::kWaitObject0);
            clock = timing_.clock;
            duringWait = std::exchange(timing_.duringWait, nullptr);
        }
        if (duringWait) duringWait();
        if (result != platform::kWaitObject0) return result;
        if (clock != nullptr)
            clock->advance(due_);
        else
            std::this_thread::sleep_for(due_);
        return result;
    }

  private:
    FakeTiming& timing_;
    std::chrono::nanoseconds due_{0};
};

std::vector<std::string> FakeTiming::takeCalls() {
    std::lock_guard hold(lock_);
    return std::exchange(calls_, {});
}

void FakeTiming::record(std::string call) {
    std::lock_guard hold(lock_);
    calls_.push_back(std::move(call));
}

std::shared_ptr<platform::WaitableTimer> FakeTiming::createWaitableTimerExW(std::uint32_t flags,
                                                                            std::uint32_t desiredAccess) {
    record("createWaitableTimerExW(" + hex(flags) + ", " + hex(desiredAccess) + ")");
    bool create = false;
    {
        std::lock_guard hold(lock_);
        create = takeFront(creations, laterCreations);
    }
    if (!create) return nullptr;
    return std::make_shared<FakeWaitableTimer>(*this);
}

std::uint32_t FakeTiming::timeBeginPeriod(std::uint32_t periodMs) {
    record("timeBeginPeriod(" + std::to_string(periodMs) + ")");
    std::lock_guard hold(lock_);
    return beginPeriodResult;
}

std::uint32_t FakeTiming::timeEndPeriod(std::uint32_t periodMs) {
    record("timeEndPeriod(" + std::to_string(periodMs) + ")");
    return platform::kTimerrNoError;
}

}  // namespace agent::fakes
