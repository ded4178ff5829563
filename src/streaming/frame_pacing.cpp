#include "streaming/frame_pacing.h"

#include <algorithm>
#include <utility>

namespace agent {

namespace {

using TimePoint = platform::Clock::TimePoint;

std::chrono::microseconds frameInterval(std::uint32_t fps) {
    return std::chrono::microseconds(1'000'000 / fps);
}

}  // namespace

void FramePacing::startInterval(TimePoint iterationStart) {
    const std::optional<TimePoint> due = std::exchange(sleptUntil_, std::nullopt);
    origin_ = due ? std::max(*due, iterationStart - kPacingCarryOver) : iterationStart;
}

void FramePacing::sleepOutInterval(std::uint32_t fps, const platform::PresentTime& update) {
    const std::chrono::microseconds interval = frameInterval(fps);
    const TimePoint deadline = origin_ + interval;
    const TimePoint earliest = deadline - (interval - early_);
    TimePoint wake = deadline;
    switch (update.timing) {
        case platform::PresentTiming::NotReported:
            break;
        case platform::PresentTiming::BeforeAcquisition:
            wake = earliest;
            break;
        case platform::PresentTiming::At:
            wake = std::max(update.at + interval - kUpdateLead, earliest);
            break;
    }
    const TimePoint now = clock_.now();
    const TimePoint start = std::max(wake, now);
    early_ = std::clamp<std::chrono::nanoseconds>(early_ + (deadline - start), std::chrono::nanoseconds{0},
                                                  interval);
    if (now >= wake) return;
    clock_.sleepUntil(wake);
    sleptUntil_ = wake;
}

}  // namespace agent
