#include "fakes/fake_runtime.h"

#include "fakes/call_text.h"

namespace agent::fakes {

platform::HResult FakeRuntime::coInitializeEx(std::uint32_t coInit) {
    calls.push_back("coInitializeEx(" + hex(coInit) + ")");
    return coInitializeResult;
}

platform::HResult FakeRuntime::mfStartup(std::uint32_t version, std::uint32_t flags) {
    calls.push_back("mfStartup(" + hex(version) + ", " + hex(flags) + ")");
    return mfStartupResult;
}

platform::HResult FakeRuntime::mfShutdown() {
    calls.push_back("mfShutdown");
    if (log) log->push_back("mfShutdown");
    return platform::kOk;
}

void FakeRuntime::coUninitialize() {
    calls.push_back("coUninitialize");
}

}  // namespace agent::fakes
