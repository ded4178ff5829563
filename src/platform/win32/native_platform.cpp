// The Windows build's platform: one instance of each adapter object for the whole process.
#include "platform/platform.h"
#include "platform/win32/win32_runtime.h"

namespace agent::platform {

Platform& native() {
    static Win32Runtime runtime;
    static Platform platform{runtime};
    return platform;
}

}  // namespace agent::platform
