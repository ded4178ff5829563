// `media-agent-tool record`: streams the desktop through the agent into an .h264 file (raw
// Annex B, which players open), with a live status, until a duration or an interrupt.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "protocol/stream_config.h"

namespace agent::tool {

struct RecordOptions {
    std::string agentPath;
    std::string outputPath = "recording.h264";
    std::optional<double> durationSeconds;  // until interrupted when absent
    StreamConfig config;
    std::string pngPath;    // the last key frame as a picture; none when empty
    bool terminal = false;  // `err` is a terminal: the status line is rewritten in place
    std::size_t terminalWidth = 80;
};

// The summary goes to `out`, the live status and the errors to `err`. Returns the tool's exit
// code: 0 when frames were recorded and the agent stopped cleanly, 1 otherwise.
int runRecord(const RecordOptions& options, std::ostream& out, std::ostream& err);

}  // namespace agent::tool
