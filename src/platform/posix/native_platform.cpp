// The Linux build's platform: one instance of each backend object for the whole process.
#include "platform/ffmpeg/ffmpeg_media.h"
#include "platform/platform.h"
#include "platform/runtime.h"
#include "platform/x11/x11_desktop.h"
#include "platform/x11/x11_drawing.h"
#include "platform/x11/x11_graphics.h"
#include "platform/x11/x11_windowing.h"

namespace agent::platform {

namespace {

// COM and Media Foundation have no counterpart on Linux: the backend's components need no
// process-wide start-up, so every call succeeds as on a Windows machine that has both.
class PosixRuntime final : public Runtime {
  public:
    HResult coInitializeEx(std::uint32_t) override { return kOk; }
    HResult mfStartup(std::uint32_t, std::uint32_t) override { return kOk; }
    HResult mfShutdown() override { return kOk; }
    void coUninitialize() override {}
};

}  // namespace

Platform& native() {
    static PosixRuntime runtime;
    static x11::X11Windowing windowing;
    static x11::X11Drawing drawing;
    static x11::X11Graphics graphics;
    static x11::X11Desktop desktop;
    static ffmpeg::FfmpegMedia media;
    static Platform platform{.runtime = runtime,
                             .windowing = windowing,
                             .drawing = drawing,
                             .graphics = graphics,
                             .desktop = desktop,
                             .media = media};
    return platform;
}

}  // namespace agent::platform
