// What one measured run of either side is asked to do. Both sides get the same screen, frame
// rate, encoded width, bit rate and key-frame spacing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// What the agent captures: the X server of `display`, or the desktop portal of the Wayland
// session in this program's environment.
enum class Capture { X11, Portal };

struct RunOptions {
    std::string caseName = "case";
    int run = 0;
    std::string display;  // the X server both sides capture, e.g. ":5"
    Capture capture = Capture::X11;
    // The GStreamer side's screen cast: the portal's PipeWire remote (inherited) and its node.
    int pipewireFd = -1;
    std::string pipewireNode;
    std::uint32_t screenWidth = 1920;
    std::uint32_t screenHeight = 1080;
    std::uint32_t fps = 60;
    std::uint32_t maxWidth = 1920;  // wider screens are scaled down to this width
    std::uint32_t kbps = 12000;
    std::uint32_t keyFrameIntervalMs = 4000;
    double warmupSeconds = 2;
    double seconds = 10;
    std::vector<int> cpus;       // the measured program's cores; empty: any
    std::string recordPath;      // the access units go here when not empty (see framesPath)
    std::string allocationFile;  // with the shim: its counters file
    std::string shimPath;        // alloc_count_shim.so, preloaded when allocationFile is set
    std::string agentPath;       // the media-agent program
};

// Where a recorded run writes each access unit's receive and paint times: beside the recording.
inline std::string framesPath(const RunOptions& o) {
    return o.recordPath.empty() ? "" : o.recordPath + ".frames.tsv";
}

}  // namespace bench
