// A Runtime whose start-up results the test chooses; it records every call in order. Given a
// release log, it also writes its Media Foundation shut-down there, so a test sees what was
// released before it.
#pragma once

#include <string>
#include <vector>

#include "fakes/fake_graphics.h"
#include "platform/result.h"
#include "platform/runtime.h"

namespace agent::fakes {

class FakeRuntime : public platform::Runtime {
  public:
    platform::HResult coInitializeResult = platform::kOk;
    platform::HResult mfStartupResult = platform::kOk;

    // "coInitializeEx(0x0)", "mfStartup(0x20070, 0x1)", "mfShutdown", "coUninitialize".
    std::vector<std::string> calls;
    ReleaseLog log;

    platform::HResult coInitializeEx(std::uint32_t coInit) override;
    platform::HResult mfStartup(std::uint32_t version, std::uint32_t flags) override;
    platform::HResult mfShutdown() override;
    void coUninitialize() override;
};

}  // namespace agent::fakes
