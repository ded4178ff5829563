// The Windows build's platform: one instance of each adapter object for the whole process.
#include <mfapi.h>
#include <objbase.h>

#include "platform/platform.h"
#include "platform/runtime.h"
#include "platform/win32/win32_desktop.h"
#include "platform/win32/win32_drawing.h"
#include "platform/win32/win32_graphics.h"
#include "platform/win32/win32_media.h"
#include "platform/win32/win32_timing.h"
#include "platform/win32/win32_windowing.h"

namespace agent::platform {

namespace {

// The contract's values are the platform's own, so they pass through without translation.
static_assert(kCoInitMultithreaded == COINIT_MULTITHREADED);
static_assert(kMfVersion == MF_VERSION && kMfStartupLite == MFSTARTUP_LITE);

// CoInitializeEx, MFStartup, MFShutdown and CoUninitialize, passed through unchanged.
class Win32Runtime final : public Runtime {
  public:
    HResult coInitializeEx(std::uint32_t coInit) override { return CoInitializeEx(nullptr, coInit); }
    HResult mfStartup(std::uint32_t version, std::uint32_t flags) override {
        return MFStartup(version, flags);
    }
    HResult mfShutdown() override { return MFShutdown(); }
    void coUninitialize() override { CoUninitialize(); }
};

}  // namespace

Platform& native() {
    static Win32Runtime runtime;
    static Win32Windowing windowing;
    static Win32Drawing drawing;
    static Win32Graphics graphics;
    static Win32Desktop desktop;
    static Win32Media media;
    static Win32Timing timing;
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
