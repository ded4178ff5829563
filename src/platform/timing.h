// The timer calls by which the system sleeps to a precise point: waitable timers (kernel32) and
// the process's timer resolution (winmm), one operation per platform call. The numbers are the
// platform's own, so a backend passes them through. Any thread may call; a timer is used by one
// thread at a time.
#pragma once

#include <cstdint>
#include <memory>

namespace agent::platform {

// CREATE_WAITABLE_TIMER_HIGH_RESOLUTION (Windows 10 1803 and later) and TIMER_ALL_ACCESS.
inline constexpr std::uint32_t kCreateWaitableTimerHighResolution = 0x2;
inline constexpr std::uint32_t kTimerAllAccess = 0x1F0003;
// WaitForSingleObject's time-out that never ends, and its results.
inline constexpr std::uint32_t kWaitInfinite = 0xFFFFFFFFu;  // INFINITE
inline constexpr std::uint32_t kWaitObject0 = 0x0;           // WAIT_OBJECT_0: the timer fired
inline constexpr std::uint32_t kWaitTimeout = 0x102;         // WAIT_TIMEOUT
inline constexpr std::uint32_t kWaitFailed = 0xFFFFFFFFu;    // WAIT_FAILED
// timeBeginPeriod's and timeEndPeriod's results: TIMERR_NOERROR, TIMERR_NOCANDO (a period out
// of the range the system supports).
inline constexpr std::uint32_t kTimerrNoError = 0;
inline constexpr std::uint32_t kTimerrNoCanDo = 97;

// A waitable timer's handle, closed (CloseHandle) with the last reference.
class WaitableTimer {
  public:
    virtual ~WaitableTimer() = default;
    // SetWaitableTimer with no period, completion routine or resume from suspend. `dueTime` is
    // in 100-ns units: negative for a time relative to the call. False when refused.
    virtual bool setWaitableTimer(std::int64_t dueTime) = 0;
    // WaitForSingleObject on the timer: kWaitObject0 once it fired, kWaitTimeout, kWaitFailed.
    virtual std::uint32_t waitForSingleObject(std::uint32_t milliseconds) = 0;
};

class Timing {
  public:
    virtual ~Timing() = default;
    // CreateWaitableTimerExW with no security attributes and no name: nothing when refused, as
    // a Windows older than 10 1803 refuses kCreateWaitableTimerHighResolution.
    virtual std::shared_ptr<WaitableTimer> createWaitableTimerExW(std::uint32_t flags,
                                                                  std::uint32_t desiredAccess) = 0;
    // timeBeginPeriod / timeEndPeriod: the process's timer resolution, in milliseconds. Each
    // successful begin is paired with an end of the same period.
    virtual std::uint32_t timeBeginPeriod(std::uint32_t periodMs) = 0;
    virtual std::uint32_t timeEndPeriod(std::uint32_t periodMs) = 0;
};

}  // namespace agent::platform
