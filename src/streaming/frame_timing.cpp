#include "streaming/frame_timing.h"

#include <algorithm>

namespace agent {

namespace {

constexpr std::uint64_t kTicksPerSecond = 10'000'000;  // media times are in 100-ns units

}  // namespace

void smoothInto(double& average, double sample) {
    average = average == 0.0 ? sample : 0.15 * sample + 0.85 * average;
}

std::uint32_t captureTimeoutMs(std::uint32_t fps) {
    return std::max<std::uint32_t>(1, 1000 / fps);
}

std::uint64_t frameTimestamp(std::uint64_t framesSent, std::uint32_t fps) {
    return framesSent * kTicksPerSecond / fps;
}

std::chrono::microseconds frameInterval(std::uint32_t fps) {
    return std::chrono::microseconds(1'000'000 / fps);
}

std::optional<platform::Clock::TimePoint> paceFrame(platform::Clock& clock, platform::Clock::TimePoint origin,
                                                    std::uint32_t fps) {
    const platform::Clock::TimePoint deadline = origin + frameInterval(fps);
    if (clock.now() >= deadline) return std::nullopt;
    clock.sleepUntil(deadline);
    return deadline;
}

}  // namespace agent
