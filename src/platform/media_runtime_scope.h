// Starts COM for the multithreaded apartment and Media Foundation (lite) for one mode run and
// shuts down, in reverse order, only what started. Every mode constructs one first and tests
// ok() before anything else; it lives on the mode's thread and is released last.
#pragma once

#include "platform/result.h"
#include "platform/runtime.h"

namespace agent {

class MediaRuntimeScope {
  public:
    // Media Foundation is started even when COM was not, so both results are always known.
    explicit MediaRuntimeScope(platform::Runtime& runtime)
        : comResult(runtime.coInitializeEx(platform::kCoInitMultithreaded)),
          mfResult(runtime.mfStartup(platform::kMfVersion, platform::kMfStartupLite)),
          runtime_(runtime) {}

    ~MediaRuntimeScope() {
        if (platform::succeeded(mfResult)) runtime_.mfShutdown();
        if (platform::succeeded(comResult)) runtime_.coUninitialize();
    }

    MediaRuntimeScope(const MediaRuntimeScope&) = delete;
    MediaRuntimeScope& operator=(const MediaRuntimeScope&) = delete;

    // kFalse from CoInitializeEx (COM already entered on this thread) counts as started.
    bool ok() const { return platform::succeeded(comResult) && platform::succeeded(mfResult); }

    const platform::HResult comResult;  // what CoInitializeEx returned
    const platform::HResult mfResult;   // what MFStartup returned

  private:
    platform::Runtime& runtime_;
};

}  // namespace agent
