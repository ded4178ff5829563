// COM and Media Foundation start-up and shut-down, the process-wide calls that every mode makes
// first and last. The numbers are the platform's own, so a backend passes them through.
#pragma once

#include <cstdint>

#include "platform/result.h"

namespace agent::platform {

// COINIT_MULTITHREADED.
inline constexpr std::uint32_t kCoInitMultithreaded = 0x0;
// MF_VERSION of the Windows 7 and later SDK, and MFSTARTUP_LITE (no sockets).
inline constexpr std::uint32_t kMfVersion = 0x20070;
inline constexpr std::uint32_t kMfStartupLite = 0x1;

// Called on the thread of the mode that runs; the calls pair up per thread as COM requires.
class Runtime {
  public:
    virtual ~Runtime() = default;
    // CoInitializeEx with no reserved pointer. kFalse when COM was already entered on this thread,
    // kRpcChangedMode when it was entered in another apartment model.
    virtual HResult coInitializeEx(std::uint32_t coInit) = 0;
    virtual HResult mfStartup(std::uint32_t version, std::uint32_t flags) = 0;
    virtual HResult mfShutdown() = 0;
    virtual void coUninitialize() = 0;
};

}  // namespace agent::platform
