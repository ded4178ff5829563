// The moves down the fallback chain that a failing frame step makes, each named after the
// failure that triggers it. Each reports through statusText (an encoder that cannot be opened
// also with a Status message) and leaves the state ready for the next frame; none ends the mode.
// `error` is the failing step's error text. Each runs on the side of its step (streaming_state.h):
// the GPU pipeline's and the duplication losses on the capture side, the memory encoder's on
// the encode side.
#pragma once

#include <ostream>
#include <string>

#include "streaming/config_snapshot.h"
#include "streaming/encode_stage.h"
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

// Desktop duplication was lost on a system-memory pipeline (the capture error text holds the
// loss): GDI takes over where the snapshot allows it; converter and encoder stay. Sleeps 1 ms.
void loseDuplicationInMemory(StreamingState& state, const ConfigSnapshot& config);

// The system-memory encoder could not be opened: reported to the parent at once, and tried
// again on the next iteration. Sleeps 20 ms.
void failMemoryEncoderOpen(StreamingState& state, const std::string& error, std::ostream& out);

// Encoding from memory failed (the encode error text holds why): the frame is dropped, and a
// hardware encoder that failed the third time in a row is replaced by the software encoder,
// for the same picture size and snapshot, which restarts the stream with a key frame.
void failMemoryEncode(StreamingState& state, const Picture& picture);

}  // namespace agent
