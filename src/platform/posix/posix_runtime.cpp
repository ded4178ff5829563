#include "platform/posix/posix_runtime.h"

namespace agent::platform {

HResult PosixRuntime::coInitializeEx(std::uint32_t) {
    return kOk;
}

HResult PosixRuntime::mfStartup(std::uint32_t, std::uint32_t) {
    return kOk;
}

HResult PosixRuntime::mfShutdown() {
    return kOk;
}

void PosixRuntime::coUninitialize() {}

}  // namespace agent::platform
