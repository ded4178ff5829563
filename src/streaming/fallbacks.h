// The moves down the fallback chain that a failing capture-thread step makes, each named after
// the failure that triggers it. Each reports through the status text and leaves the state ready
// for the next frame; none ends the mode. `error` is the failing step's error text. The capture
// thread runs them with nothing in flight (streaming_state.h); the memory encoder's own
// fallbacks are on the encode side (encode_side.h).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "streaming/config_snapshot.h"
#include "streaming/streaming_state.h"

namespace agent {

// The GPU converter could not be set up: the GPU pipeline is given up until the next reopen.
void failGpuConverterInit(StreamingState& state, const std::string& error);

// No hardware encoder bound to the capture device could be opened (a software one does not
// count): the GPU pipeline is given up until the next reopen.
void failGpuEncoderInit(StreamingState& state, const std::string& error);

// A GPU conversion or encode failed; the third failure in a row gives the GPU pipeline up.
void failGpuPipeline(StreamingState& state, const std::string& error);

// Desktop duplication was lost on the GPU pipeline (the capture error text holds the loss):
// everything built on its device goes, and GDI takes over where the snapshot allows it; when
// it does not, the parent is told why no frames come (tellNoFrames). Sleeps 1 ms.
void loseDuplicationOnGpu(StreamingState& state, const ConfigSnapshot& config, std::ostream& out);

// Desktop duplication was lost on a memory pipeline (the capture error text holds the loss):
// GDI takes over where the snapshot allows it, else the parent is told; converter and encoder
// stay. Sleeps 1 ms.
void loseDuplicationInMemory(StreamingState& state, const ConfigSnapshot& config, std::ostream& out);

// Failed capture calls in a row (not a time-out, not a loss) after which the parent is told
// that captures keep failing.
inline constexpr std::uint32_t kCaptureFailuresBeforeTelling = 3;

// The active source gave a frame, its capture call ending at `captureEnd`: it is counted, the
// failures in a row start again from none, and what the source told of its update is kept for the
// pacing. The capture time runs from the iteration's start or, when the capture waited for the
// update, from the update: waiting for the desktop is not capture work.
void countCapturedFrame(CaptureSide& capture, platform::Clock::TimePoint iterationStart,
                        platform::Clock::TimePoint captureEnd);

// A capture call of the active source failed (the capture error text holds why). From the
// kCaptureFailuresBeforeTelling-th failure in a row, the parent is told (tellNoFrames).
void failCapture(StreamingState& state, std::ostream& out);

// No frames can come, for `reason`: no source opened, or the source's captures keep failing.
// The parent is told in a Status, once per reason (StatusRepeat::OncePerReason), after the
// messages of the picture in flight, which it waits for.
void tellNoFrames(StreamingState& state, std::string_view reason, std::ostream& out);

}  // namespace agent
