// `media-agent-tool play`: shows an .h264 file through the agent's render mode, in a window
// that the user names or in one of the tool's own, one access unit per frame interval.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "tool/sps_picture_size.h"

namespace agent::tool {

struct PlayOptions {
    std::string agentPath;
    std::string inputPath;
    std::optional<std::uint64_t> window;  // the tool opens a window of its own when absent
    std::optional<PictureSize> size;      // from the stream's sequence parameter sets when absent
    double fps = 30;
    std::uint32_t scaleMode = 0;  // fit
    double holdSeconds = 1;       // the last picture stays this long before the agent is stopped
};

// RenderTelemetry and the summary go to `out`, the agent's Status texts and errors to `err`.
// Returns 0 when the whole file was sent and the agent stopped cleanly, 1 otherwise.
int runPlay(const PlayOptions& options, std::ostream& out, std::ostream& err);

}  // namespace agent::tool
