// What streaming mode's two stages share with each other and with the control reader: the
// control state, the clock, the origin of the rates and the status text. Everything here is
// safe to use from any of those threads; nothing else is shared.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "codec/h264_encoder.h"
#include "platform/clock.h"
#include "protocol/control_state.h"

namespace agent {

// The last status or error text; never cleared by a success. Either stage sets it, the encode
// stage reads it into each Telemetry.
class StatusText {
  public:
    // The text := the parts, one after the other.
    template <typename... Parts>
    void set(const Parts&... parts) {
        std::lock_guard hold(lock_);
        text_.clear();
        (text_.append(std::string_view(parts)), ...);
    }
    // `into` := the text; keeps its capacity.
    void copyTo(std::string& into) const {
        std::lock_guard hold(lock_);
        into = text_;
    }

  private:
    mutable std::mutex lock_;  // held only to copy the text; no other lock is taken meanwhile
    std::string text_;
};

struct SharedState {
    explicit SharedState(platform::Clock& clock) : clock(clock), startTime(clock.now()) {}

    // The next picture to be encoded is a key frame.
    void requestKeyFrame() { control.keyFrameRequested.store(true); }
    // Taken right before an encode call, so a request that arrives during one applies to the next.
    KeyFrameRequest takeKeyFrameRequest() { return keyFrameIf(control.keyFrameRequested.exchange(false)); }

    ControlState control;    // with the control reader thread
    platform::Clock& clock;  // every time point and sleep of the loop; safe from both stages
    // Origin of the average rates: the state's making, or the Hello. Set before the stages run.
    platform::Clock::TimePoint startTime;
    StatusText status;
};

}  // namespace agent
