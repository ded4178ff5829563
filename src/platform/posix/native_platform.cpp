// The Linux build's platform: one instance of each backend object for the whole process.
#include "platform/platform.h"
#include "platform/posix/posix_runtime.h"

namespace agent::platform {

Platform& native() {
    static PosixRuntime runtime;
    static Platform platform{runtime};
    return platform;
}

}  // namespace agent::platform
