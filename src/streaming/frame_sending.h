// Sending one encoded frame to the parent: the EncodedFrame with its preamble, and after every
// 30th frame a Telemetry with the counters and the status. Encode side (streaming_state.h).
#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>

#include "streaming/encode_stage.h"
#include "streaming/streaming_state.h"

namespace agent {

// What the preamble tells of one frame besides the counters and the encoder.
struct SentFrame {
    std::uint32_t width = 0;  // the encoded picture size
    std::uint32_t height = 0;
    std::uint64_t timestamp = 0;       // the encoder's sample time and the preamble's, 100-ns units
    bool keyFrame = false;             // the access unit holds a key frame
    bool fromDuplication = false;      // DuplicationSource, else GdiSource
    std::string_view pipeline;         // the capture path's label
    double captureMs = 0;              // the capture stage's smoothed time
    std::uint64_t framesCaptured = 0;  // the capture stage's count when it captured this frame
};

// Sends state.encoding.accessUnit. An empty one (the encoder kept the picture for later) is
// counted as dropped and sends nothing. Otherwise the frame is counted as sent and written. The
// preamble and the telemetry record are filled in place, so a steady stream allocates nothing
// here.
EncodeOutcome sendFrame(StreamingState& state, const SentFrame& frame, std::ostream& out);

}  // namespace agent
