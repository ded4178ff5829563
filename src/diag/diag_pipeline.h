// What the two diagnostic modes share when they drive the pipeline: the picture size of its GPU
// path, and the bounded waits for a step that may not succeed at once.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "convert/output_size.h"
#include "platform/clock.h"
#include "platform/frame_format.h"

namespace agent {

inline constexpr std::uint32_t kDiagMaxWidth = 1920;

// The picture size of the diagnostic modes' GPU pipeline for a desktop of width x height: the
// desktop's even width, at most 1920, and a height that keeps the aspect ratio whenever that
// width differs from the desktop's. Unlike the output size rule of the CPU path, an odd width
// below 1920 therefore counts as scaled, by (width - 1) / width: 1279 x 720 gives 1278 x 718.
//
// The target is already even, so the output size rule resamples exactly when the target differs
// from the width: a wider desktop, or an odd width that lost its last column.
inline OutputSize gpuTargetSize(std::uint32_t width, std::uint32_t height) {
    return outputSize(width, height, platform::evenDown(std::min(width, kDiagMaxWidth)));
}

// The bounded waits of the diagnostic modes: a step tried up to a fixed number of times, with a
// pause on the mode's clock after every try that did not succeed, the last one included.
//
// True at the first try that returns true; false after `tries` tries that all returned false.
template <typename Try>
bool tryWithPauses(platform::Clock& clock, int tries, std::chrono::milliseconds pause, Try&& attempt) {
    for (int i = 0; i < tries; ++i) {
        if (attempt()) return true;
        clock.sleepFor(pause);
    }
    return false;
}

// How long a diagnostic mode waits for the desktop's owner to allow capture (a Wayland portal's
// dialog), asking again every kConsentPause.
inline constexpr std::chrono::seconds kConsentWait{30};
inline constexpr std::chrono::milliseconds kConsentPause{10};

// Calls `open` until it answers something other than `awaiting` or kConsentWait has passed on
// `clock`; its last answer.
template <typename Result, typename Open>
Result openAllowingConsent(platform::Clock& clock, Result awaiting, Open&& open) {
    Result result = open();
    if (result != awaiting) return result;
    const platform::Clock::TimePoint until = clock.now() + kConsentWait;
    while (result == awaiting && clock.now() < until) {
        clock.sleepFor(kConsentPause);
        result = open();
    }
    return result;
}

}  // namespace agent
