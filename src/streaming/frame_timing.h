// The time arithmetic of streaming mode's frame steps: durations, smoothing, the capture
// time-out, media timestamps and the pacing that caps the frame rate. Durations are taken on
// the monotonic clock of the loop. Every `fps` is a snapshot's, so it is 5 to 120.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/clock.h"

namespace agent {

using platform::millisecondsBetween;
using platform::secondsBetween;

// An average of exactly 0 becomes the sample; otherwise the sample weighs 0.15.
void smoothInto(double& average, double sample);

// How long a capture may wait for a new desktop image: one frame interval, at least 1 ms.
std::uint32_t captureTimeoutMs(std::uint32_t fps);

// The media time of the frame that follows `framesSent` frames, in 100-ns units. It counts
// frames, not time, so a rate change makes it jump.
std::uint64_t frameTimestamp(std::uint64_t framesSent, std::uint32_t fps);

// 1,000,000 / fps microseconds, the remainder dropped.
std::chrono::microseconds frameInterval(std::uint32_t fps);

// Sleeps until one frame interval has passed since `origin`: to that point on a clock that can
// wake there, in whole milliseconds rounded up on one that cannot (Clock::sleepUntil). Rounding
// every wait up would stretch each 16.666 ms interval of 60 fps by half a millisecond on average,
// 58 frames a second instead of 60. Returns the point slept to; an iteration that already
// overran returns at once with nothing: nothing is caught up.
std::optional<platform::Clock::TimePoint> paceFrame(platform::Clock& clock, platform::Clock::TimePoint origin,
                                                    std::uint32_t fps);

}  // namespace agent
