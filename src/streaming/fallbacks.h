// The moves down the fallback chain that a failing capture-thread step makes, each named after
// the failure that triggers it. Each reports through the status text and leaves the state ready
// for the next frame; none ends the mode. `error` is the failing step's error text. The capture
// thread runs them with nothing in flight (streaming_state.h); the memory encoder's own
// fallbacks are on the encode side (encode_side.h).
#pragma once

#include <string>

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
// everything built on its device goes, and GDI takes over where the snapshot allows it.
// Sleeps 1 ms.
void loseDuplicationOnGpu(StreamingState& state, const ConfigSnapshot& config);

// Desktop duplication was lost on a memory pipeline (the capture error text holds the loss):
// GDI takes over where the snapshot allows it; converter and encoder stay. Sleeps 1 ms.
void loseDuplicationInMemory(StreamingState& state, const ConfigSnapshot& config);

}  // namespace agent
