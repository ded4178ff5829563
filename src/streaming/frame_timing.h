// The timing rules that both stages of streaming mode use: smoothing, the capture time-out and
// media timestamps. Durations are taken on the monotonic clock of the loop; every `fps` is a
// snapshot's, so it is 5 to 120.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/media.h"

namespace agent {

// An average of exactly 0 becomes the sample; otherwise the sample weighs 0.15.
inline void smoothInto(double& average, double sample) {
    average = average == 0.0 ? sample : 0.15 * sample + 0.85 * average;
}

// How long a capture may wait for a new desktop image: one frame interval, at least 1 ms.
inline std::uint32_t captureTimeoutMs(std::uint32_t fps) {
    return std::max<std::uint32_t>(1, 1000 / fps);
}

// The media time of the frame that follows `framesSent` frames, in 100-ns units. It counts
// frames, not time, so a rate change makes it jump.
inline std::uint64_t frameTimestamp(std::uint64_t framesSent, std::uint32_t fps) {
    return framesSent * platform::kTicksPerSecond / fps;
}

}  // namespace agent
