// The H.264 hardware encoders of this libavcodec that open on this machine now.
#pragma once

#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace agent::platform::ffmpeg {

// In libavcodec's order. Each candidate is opened once with a small low-latency NV12 picture
// and closed again; one that fails (no device, no driver, no library) is left out.
std::vector<const AVCodec*> openableHardwareEncoders();

}  // namespace agent::platform::ffmpeg
