#include "platform/win32/win32_runtime.h"

#include <mfapi.h>
#include <objbase.h>

namespace agent::platform {

// The contract's values are the platform's own, so they pass through without translation.
static_assert(kCoInitMultithreaded == COINIT_MULTITHREADED);
static_assert(kMfVersion == MF_VERSION && kMfStartupLite == MFSTARTUP_LITE);

HResult Win32Runtime::coInitializeEx(std::uint32_t coInit) {
    return CoInitializeEx(nullptr, coInit);
}

HResult Win32Runtime::mfStartup(std::uint32_t version, std::uint32_t flags) {
    return MFStartup(version, flags);
}

HResult Win32Runtime::mfShutdown() {
    return MFShutdown();
}

void Win32Runtime::coUninitialize() {
    CoUninitialize();
}

}  // namespace agent::platform
