// The Linux build's platform: one instance of each backend object for the whole process. The
// graphics family captures through the portal on a Wayland session (capture_backend_choice.h),
// where the GDI family offers no screen (portal/screenless_desktop.h); every other family is
// X11's.
#include "platform/ffmpeg/ffmpeg_media.h"
#include "platform/platform.h"
#include "platform/portal/portal_graphics.h"
#include "platform/portal/screenless_desktop.h"
#include "platform/posix/capture_backend_choice.h"
#include "platform/runtime.h"
#include "platform/timing.h"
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

// Linux's sleeps already end within a fraction of a millisecond of their point, as a Windows
// process's do with the resolution at 1 ms. So the backend makes no waitable timers, as a
// Windows older than 10 1803, and accepts the resolution, which leaves the system on the
// thread's own sleeps.
class PosixTiming final : public Timing {
  public:
    std::shared_ptr<WaitableTimer> createWaitableTimerExW(std::uint32_t, std::uint32_t) override {
        return nullptr;
    }
    std::uint32_t timeBeginPeriod(std::uint32_t) override { return kTimerrNoError; }
    std::uint32_t timeEndPeriod(std::uint32_t) override { return kTimerrNoError; }
};

}  // namespace

Platform& native() {
    static PosixRuntime runtime;
    static x11::X11Windowing windowing;
    static x11::X11Drawing drawing;
    static x11::X11Graphics x11Graphics;
    static portal::PortalGraphics portalGraphics;
    static x11::X11Desktop x11Desktop;
    static portal::ScreenlessDesktop screenlessDesktop;
    // Chosen once, from the environment the process started with.
    static const bool portal =
        chooseCaptureBackend(CaptureVariables::fromEnvironment()) == CaptureBackend::Portal;
    static Graphics& graphics =
        portal ? static_cast<Graphics&>(portalGraphics) : static_cast<Graphics&>(x11Graphics);
    static Desktop& desktop =
        portal ? static_cast<Desktop&>(screenlessDesktop) : static_cast<Desktop&>(x11Desktop);
    static ffmpeg::FfmpegMedia media;
    static PosixTiming timing;
    static Platform platform{.runtime = runtime,
                             .windowing = windowing,
                             .drawing = drawing,
                             .graphics = graphics,
                             .desktop = desktop,
                             .media = media,
                             .timing = timing};
    return platform;
}

}  // namespace agent::platform
