// The moves down the fallback chain that a failing frame step makes, each named after the
// failure that triggers it. Each reports through statusText (transition 6 also with a Status
// message) and leaves the state ready for the next iteration; none ends the mode.
// Main thread only; `error` is the failing step's error text.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "streaming/config_snapshot.h"
#include "streaming/streaming_state.h"

namespace agent {

// The error text of the capture sources that tells an access loss from other failures.
inline constexpr std::string_view kAccessLostText = "DXGI_ACCESS_LOST";

// Consecutive failures after which a pipeline gives up its GPU path or its hardware encoder.
inline constexpr std::uint32_t kFailuresBeforeFallback = 3;

// The GPU converter could not be set up: the GPU pipeline is given up until the next reopen.
void failGpuConverterInit(StreamingState& state, const std::string& error);

// No hardware encoder bound to the capture device could be opened (a software one does not
// count): the GPU pipeline is given up until the next reopen.
void failGpuEncoderInit(StreamingState& state, const std::string& error);

// A GPU conversion or encode failed; the third failure in a row gives the GPU pipeline up.
void failGpuPipeline(StreamingState& state, const std::string& error);

// Desktop duplication was lost on the GPU pipeline (the buffers' error text holds the loss):
// everything built on its device goes, and GDI takes over where the snapshot allows it.
// Sleeps 1 ms.
void loseDuplicationOnGpu(StreamingState& state, const ConfigSnapshot& config);

// Desktop duplication was lost on a system-memory pipeline (the buffers' error text holds the
// loss): GDI takes over where the snapshot allows it; converter and encoder stay. Sleeps 1 ms.
void loseDuplicationInMemory(StreamingState& state, const ConfigSnapshot& config);

// The system-memory encoder could not be opened: reported to the parent at once, and tried
// again on the next iteration. Sleeps 20 ms.
void failMemoryEncoderOpen(StreamingState& state, const std::string& error, std::ostream& out);

// A hardware encoder kept failing on a system-memory pipeline: the software encoder replaces
// it, for the same picture size and snapshot, and restarts the stream with a key frame.
void replaceHardwareEncoder(StreamingState& state, const ConfigSnapshot& config, std::uint32_t width,
                            std::uint32_t height);

}  // namespace agent
