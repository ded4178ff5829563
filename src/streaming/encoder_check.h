// Whether the open encoder can take the picture about to be encoded, and its reopening for
// either pipeline. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "streaming/config_snapshot.h"
#include "streaming/streaming_state.h"

namespace agent {

// The encoder stays when it is usable (a label), was opened with this picture size and the
// snapshot's rate and bit rate, and for this pipeline. The key-frame interval is not compared:
// it reaches the encoder at the next reopen, which every Configure causes.
bool encoderFits(const StreamingState& state, const ConfigSnapshot& config, std::uint32_t width,
                 std::uint32_t height, bool gpuPipeline);

// A hardware encoder bound to the capture device. Counts as success only when one opened: a
// software encoder is of no use to the GPU pipeline. `error` is emptied first, so it stays
// empty when the open itself succeeded.
bool openGpuEncoder(StreamingState& state, const ConfigSnapshot& config, std::uint32_t width,
                    std::uint32_t height, std::string& error);

// Software or hardware, as PreferHardwareEncoder says, fed from memory. `error` is emptied
// first and receives the reason of a failure.
bool openMemoryEncoder(StreamingState& state, const ConfigSnapshot& config, std::uint32_t width,
                       std::uint32_t height, std::string& error);

}  // namespace agent
