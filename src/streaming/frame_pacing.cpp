#include "streaming/frame_pacing.h"

#include <algorithm>
#include <utility>

namespace agent {

namespace {

std::chrono::microseconds frameInterval(std::uint32_t fps) {
    return std::chrono::microseconds(1'000'000 / fps);
}

}  // namespace

void FramePacing::startInterval(platform::Clock::TimePoint iterationStart) {
    const std::optional<platform::Clock::TimePoint> due = std::exchange(sleptUntil_, std::nullopt);
    origin_ = due ? std::max(*due, iterationStart - kPacingCarryOver) : iterationStart;
}

void FramePacing::sleepOutInterval(std::uint32_t fps) {
    const platform::Clock::TimePoint deadline = origin_ + frameInterval(fps);
    if (clock_.now() >= deadline) return;
    clock_.sleepUntil(deadline);
    sleptUntil_ = deadline;
}

}  // namespace agent
