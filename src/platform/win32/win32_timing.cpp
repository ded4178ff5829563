#include "platform/win32/win32_timing.h"

#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>

namespace agent::platform {

namespace {

// Older SDK headers do not name the flag; where they do, it is the contract's value.
#ifdef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
static_assert(kCreateWaitableTimerHighResolution == CREATE_WAITABLE_TIMER_HIGH_RESOLUTION);
#endif
static_assert(kTimerAllAccess == TIMER_ALL_ACCESS);
static_assert(kWaitInfinite == INFINITE && kWaitObject0 == WAIT_OBJECT_0 && kWaitTimeout == WAIT_TIMEOUT &&
              kWaitFailed == WAIT_FAILED);
static_assert(kTimerrNoError == TIMERR_NOERROR && kTimerrNoCanDo == TIMERR_NOCANDO);

class Win32WaitableTimer final : public WaitableTimer {
  public:
    explicit Win32WaitableTimer(HANDLE handle) : handle_(handle) {}
    ~Win32WaitableTimer() override { CloseHandle(handle_); }
    Win32WaitableTimer(const Win32WaitableTimer&) = delete;
    Win32WaitableTimer& operator=(const Win32WaitableTimer&) = delete;

    bool setWaitableTimer(std::int64_t dueTime) override {
        LARGE_INTEGER due;
        due.QuadPart = dueTime;
        return SetWaitableTimer(handle_, &due, 0, nullptr, nullptr, FALSE) != FALSE;
    }
    std::uint32_t waitForSingleObject(std::uint32_t milliseconds) override {
        return WaitForSingleObject(handle_, milliseconds);
    }

  private:
    HANDLE handle_;
};

}  // namespace

std::shared_ptr<WaitableTimer> Win32Timing::createWaitableTimerExW(std::uint32_t flags,
                                                                   std::uint32_t desiredAccess) {
    HANDLE handle = CreateWaitableTimerExW(nullptr, nullptr, flags, desiredAccess);
    if (handle == nullptr) return nullptr;
    return std::make_shared<Win32WaitableTimer>(handle);
}

std::uint32_t Win32Timing::timeBeginPeriod(std::uint32_t periodMs) {
    return ::timeBeginPeriod(periodMs);
}

std::uint32_t Win32Timing::timeEndPeriod(std::uint32_t periodMs) {
    return ::timeEndPeriod(periodMs);
}

}  // namespace agent::platform
