// Waitable timers and the timer resolution passed through to the real API: each operation is
// the one call it names, with its result unchanged.
#pragma once

#include "platform/timing.h"

namespace agent::platform {

class Win32Timing final : public Timing {
  public:
    std::shared_ptr<WaitableTimer> createWaitableTimerExW(std::uint32_t flags,
                                                          std::uint32_t desiredAccess) override;
    std::uint32_t timeBeginPeriod(std::uint32_t periodMs) override;
    std::uint32_t timeEndPeriod(std::uint32_t periodMs) override;
};

}  // namespace agent::platform
