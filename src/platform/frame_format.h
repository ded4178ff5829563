// The two rules every video frame of the system follows, whichever component makes or takes it:
// NV12 pairs rows and columns, so the sides (and the rows where a band of work starts or ends)
// are even; and a stream runs at 5 to 120 frames per second.
#pragma once

#include <algorithm>
#include <cstdint>

namespace agent::platform {

inline constexpr std::uint32_t kMinFrameRate = 5;
inline constexpr std::uint32_t kMaxFrameRate = 120;

// The even number at or below `value`: an odd last column or row is dropped.
constexpr std::uint32_t evenDown(std::uint32_t value) {
    return value & ~std::uint32_t{1};
}

// `fps` brought into 5..120.
constexpr std::uint32_t clampFrameRate(std::uint32_t fps) {
    return std::clamp(fps, kMinFrameRate, kMaxFrameRate);
}

}  // namespace agent::platform
