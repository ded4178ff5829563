// The Windows build's platform: one instance of each adapter object for the whole process.
#include "platform/platform.h"
#include "platform/win32/win32_desktop.h"
#include "platform/win32/win32_drawing.h"
#include "platform/win32/win32_graphics.h"
#include "platform/win32/win32_media.h"
#include "platform/win32/win32_runtime.h"
#include "platform/win32/win32_windowing.h"

namespace agent::platform {

Platform& native() {
    static Win32Runtime runtime;
    static Win32Windowing windowing;
    static Win32Drawing drawing;
    static Win32Graphics graphics;
    static Win32Desktop desktop;
    static Win32Media media;
    static Platform platform{.runtime = runtime,
                             .windowing = windowing,
                             .drawing = drawing,
                             .graphics = graphics,
                             .desktop = desktop,
                             .media = media};
    return platform;
}

}  // namespace agent::platform
