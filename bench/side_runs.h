// One measured run of each side on a screen that something keeps changing.
//
// The agent side is a small parent: it starts media-agent, waits for Hello, sends Configure
// and Start, reads every message, keeps the access units and the preambles' captureMs +
// encodeMs, and ends with Stop. The ffmpeg side runs the command a Linux user runs for the
// same job (x11grab, libx264 ultrafast zero-latency, raw H.264 on standard output) and counts
// the pictures in its output; ffmpeg's own count of repeated frames says how many of them were
// no new picture. The GStreamer side is what a Linux user runs on a Wayland desktop: the
// portal's screen cast through `pipewiresrc ! videoconvert ! x264enc` (ultrafast, zero-latency),
// raw H.264 on standard output, read the same way; the painter's stamps tell its repeats.
#pragma once

#include "run_options.h"
#include "run_result.h"

namespace bench {

RunResult runAgentSide(const RunOptions& options);
RunResult runFfmpegSide(const RunOptions& options);
RunResult runGstreamerSide(const RunOptions& options);

}  // namespace bench
