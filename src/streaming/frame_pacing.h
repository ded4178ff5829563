// The cap on streaming mode's frame rate: after a picture handed on, the capture stage sleeps
// out the rest of the frame interval. Capture thread.
//
// An interval runs from the start of the iteration that captured the picture, except right after
// a pacing sleep: then it runs from the point that sleep was due to end, so the time the thread
// takes to wake (about a tenth of a millisecond on Linux, up to a millisecond or so on Windows
// at 1 ms resolution) is not added to every interval, which would lose a frame every few seconds
// at 60 fps. What a late wake carries over is bounded: the interval never starts more than
// kPacingCarryOver before the iteration that follows the sleep, so a wake that is late by more
// (a busy machine, a preempted thread) is not made up with a short interval or a burst of
// frames, and no interval after a pacing sleep is shorter than the frame interval less
// kPacingCarryOver. An iteration that overran its interval is followed at once by the next, and
// nothing is caught up.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/clock.h"

namespace agent {

// The most of a late wake that the next interval takes over. Above the wake-up delay of a sleep
// on any of the program's clocks, and a small part of the shortest interval (8.3 ms at 120 fps).
inline constexpr std::chrono::milliseconds kPacingCarryOver{2};

class FramePacing {
  public:
    explicit FramePacing(platform::Clock& clock) : clock_(clock) {}

    // Starts the interval of the iteration that starts at `iterationStart`, taking over the
    // last pacing sleep's due point (bounded as above) if the last iteration ended in one.
    void startInterval(platform::Clock::TimePoint iterationStart);
    // Sleeps until one frame interval at `fps` (1,000,000 / fps microseconds, the remainder
    // dropped) has passed since the interval started: to that
    // point on a clock that can wake there, in whole milliseconds rounded up on one that cannot
    // (Clock::sleepUntil); rounding every wait up would stretch each 16.666 ms interval of 60 fps
    // by half a millisecond on average, 58 frames a second instead of 60. Returns at once when the
    // interval is already over.
    void sleepOutInterval(std::uint32_t fps);
    // Nothing of the last sleep carries over to the next interval: after a pause, a capture
    // reopen.
    void restart() { sleptUntil_.reset(); }

  private:
    platform::Clock& clock_;
    platform::Clock::TimePoint origin_{};
    // The point the last iteration's pacing sleep was due to end, until the next interval
    // starts; none after an iteration that did not sleep so.
    std::optional<platform::Clock::TimePoint> sleptUntil_;
};

}  // namespace agent
