// CoInitializeEx, MFStartup, MFShutdown and CoUninitialize, passed through unchanged.
#pragma once

#include "platform/runtime.h"

namespace agent::platform {

class Win32Runtime final : public Runtime {
  public:
    HResult coInitializeEx(std::uint32_t coInit) override;
    HResult mfStartup(std::uint32_t version, std::uint32_t flags) override;
    HResult mfShutdown() override;
    void coUninitialize() override;
};

}  // namespace agent::platform
