// The cap on streaming mode's frame rate and the capture's phase: after a picture handed on,
// the capture stage sleeps until its next capture may start. Capture thread.
//
// The cap. An interval runs from the start of the iteration that captured the picture, except
// right after a pacing sleep: then it runs from the point that sleep was due to end, so the time
// the thread takes to wake (about a tenth of a millisecond on Linux, up to a millisecond or so on
// Windows at 1 ms resolution) is not added to every interval, which would lose a frame every few
// seconds at 60 fps. What a late wake carries over is bounded: the interval never starts more
// than kPacingCarryOver before the iteration that follows the sleep, so a wake that is late by
// more (a busy machine, a preempted thread) is not made up with a short interval or a burst of
// frames. An iteration that overran its interval is followed at once by the next, and nothing is
// caught up.
//
// The phase. Where the desktop changes at about the frame rate, a capture at the end of the
// interval takes a picture that has waited since its update, half an interval on average. So
// when the source tells when the desktop was updated to the picture (platform::PresentTime), the
// next capture starts kUpdateLead before the update one frame interval later, and desktop
// duplication's wait for the update returns right after it: the captures follow the updates.
// When the update was already waiting and its time is unknown, the next capture starts at once,
// so that it waits for the next update and learns its time. Starting before the interval's end
// spends a budget of one frame interval, which every interval that ends later than its due point
// gives back (up to the whole budget, no more): over any stretch of time the captures are at most
// one more than the frame rate gives, so the rate never exceeds the configured one. An update
// due before the budget lets a capture start is taken at the earliest point allowed: a desktop
// that changes faster than the frame rate is captured at the rate, each picture as late after its
// update as the two rates make it. A source that never tells (GDI) is captured at the end of
// every interval.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/clock.h"
#include "platform/graphics.h"

namespace agent {

// The most of a late wake that the next interval takes over. Above the wake-up delay of a sleep
// on any of the program's clocks, and a small part of the shortest interval (8.3 ms at 120 fps).
inline constexpr std::chrono::milliseconds kPacingCarryOver{2};
// How long before an expected desktop update a capture starts: covers the wake-up delay and the
// jitter of a painter's updates; while it waits there the capture thread uses no processor.
inline constexpr std::chrono::milliseconds kUpdateLead{2};

class FramePacing {
  public:
    explicit FramePacing(platform::Clock& clock) : clock_(clock) {}

    // Starts the interval of the iteration that starts at `iterationStart`, taking over the
    // last pacing sleep's due point (bounded as above) if the last iteration ended in one.
    void startInterval(platform::Clock::TimePoint iterationStart);
    // Sleeps until the next capture may start, by the rules above, at `fps` (a frame interval of
    // 1,000,000 / fps microseconds, the remainder dropped); `update` is what the source told of
    // the picture just handed on. Sleeps to that point on a clock that can wake there, in whole
    // milliseconds rounded up on one that cannot (Clock::sleepUntil); rounding every wait up
    // would stretch each 16.666 ms interval of 60 fps by half a millisecond on average, 58
    // frames a second instead of 60. Returns at once when that point has passed.
    void sleepOutInterval(std::uint32_t fps, const platform::PresentTime& update);
    // Nothing of the last sleep, the phase or the budget carries over to the next interval:
    // after a pause, a capture reopen.
    void restart() {
        sleptUntil_.reset();
        early_ = {};
    }

  private:
    platform::Clock& clock_;
    platform::Clock::TimePoint origin_{};
    // The point the last iteration's pacing sleep was due to end, until the next interval
    // starts; none after an iteration that did not sleep so.
    std::optional<platform::Clock::TimePoint> sleptUntil_;
    // How much of the budget is spent: how far the captures, summed over the intervals, started
    // before their due points. From 0 to one frame interval.
    std::chrono::nanoseconds early_{};
};

}  // namespace agent
