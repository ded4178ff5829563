// COM and Media Foundation have no counterpart on Linux: the backend's components need no
// process-wide start-up, so every call succeeds as on a Windows machine that has both.
#pragma once

#include "platform/runtime.h"

namespace agent::platform {

class PosixRuntime final : public Runtime {
  public:
    HResult coInitializeEx(std::uint32_t coInit) override;
    HResult mfStartup(std::uint32_t version, std::uint32_t flags) override;
    HResult mfShutdown() override;
    void coUninitialize() override;
};

}  // namespace agent::platform
