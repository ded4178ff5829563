// The figures of one measured run of one side, written as one line of tab-separated
// key=value fields so that a run's line can be kept in a file and summarised later.
#pragma once

#include <optional>
#include <string>

namespace bench {

struct RunResult {
    std::string side;      // "agent" or "ffmpeg"
    std::string caseName;  // e.g. "1080p60-2cores"
    int run = 0;
    double windowSeconds = 0;   // the measured window, after the warm-up
    double expectedFrames = 0;  // the configured rate times the window
    double deliveredFrames = 0;
    double freshFrames = 0;       // delivered less the repeats of a previous picture
    double cpuSeconds = 0;        // user + system of the whole process over the window
    double peakResidentMiB = 0;   // VmHWM at the end of the window
    double latencyMedianMs = -1;  // captureMs + encodeMs of the preambles; agent only
    double latency99Ms = -1;
    double glassMedianMs = -1;  // paint of the frame's stamp to its last byte here (glass_latency.h)
    double glass99Ms = -1;
    double readableFrames = -1;         // frames of the window whose stamp was read
    double newPerFrame = -1;            // operator new calls per delivered frame; with the shim only
    double programMallocPerFrame = -1;  // C allocator calls from the program itself
    double libraryMallocPerFrame = -1;  // C allocator calls from shared libraries
    std::string note;                   // what the side reported about itself (pipeline, encoder, exit)

    double framesPerSecond() const { return deliveredFrames / windowSeconds; }
    double missingFrames() const { return expectedFrames > freshFrames ? expectedFrames - freshFrames : 0; }
    double cpuMsPerFrame() const { return deliveredFrames > 0 ? 1000 * cpuSeconds / deliveredFrames : 0; }
    double cores() const { return cpuSeconds / windowSeconds; }

    std::string toLine() const;
    // Nothing for a line that is not a run's line.
    static std::optional<RunResult> fromLine(const std::string& line);
};

}  // namespace bench
