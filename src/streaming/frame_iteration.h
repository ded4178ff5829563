// The values of one active iteration of streaming mode, from the iteration start to the end of
// its sending step. The byte buffers it fills live in StreamingState::buffers.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace agent {

struct FrameIteration {
    platform::Clock::TimePoint start{};  // after the configuration step: origin of capture time and pacing
    std::uint64_t timestamp = 0;         // the encoder's sample time and the preamble's, 100-ns units
    std::uint32_t pictureWidth = 0;      // the encoded size, even
    std::uint32_t pictureHeight = 0;
    bool keyFrame = false;  // the access unit holds a key frame
};

}  // namespace agent
