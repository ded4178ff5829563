// The capture sources of one monitor and the rule for which of them captures: desktop
// duplication when it opens, otherwise GDI when the caller allows it and it opens. After a loss
// of duplication, GDI takes over where allowed; duplication is not tried again until the next
// open.
//
// Used by one thread only, the one of the mode that owns the sources; nothing is locked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "capture/capture_result.h"
#include "capture/dxgi_duplication_capture.h"
#include "capture/gdi_capture.h"
#include "platform/captured_frame.h"
#include "platform/desktop.h"
#include "platform/graphics.h"

namespace agent {

enum class GdiFallback { Allowed, Forbidden };

// The source that opened, if any. AwaitingConsent: none yet, since duplication waits for the
// desktop's owner to allow capture; a later open asks again.
enum class CaptureSource { Duplication, Gdi, None, AwaitingConsent };

// Opens `duplication` for `monitor` (with the pointer and rate of `request` where the platform's
// duplication takes them), and `gdi` when that fails and `fallback` allows it. `error` gets the reason
// of each attempt that fails with one, so with None it holds the last reason given:
// duplication's when GDI found the monitor's rectangle empty. While duplication awaits consent,
// GDI is not tried: the answer may come; nor when the desktop's owner refused to share the
// screen, since copying it another way would go behind that answer.
CaptureSource openCaptureSource(DxgiDuplicationCapture& duplication, GdiCapture& gdi, std::uint32_t monitor,
                                GdiFallback fallback, std::string& error,
                                const DuplicationRequest& request = {});

class CaptureSources {
  public:
    CaptureSources(platform::Graphics& graphics, platform::Desktop& desktop)
        : duplication_(graphics), gdi_(desktop) {}
    CaptureSources(const CaptureSources&) = delete;
    CaptureSources& operator=(const CaptureSources&) = delete;

    // Closes what was open and opens for `monitor` as openCaptureSource does; the active source
    // afterwards, or AwaitingConsent (no active source then). Every open makes a new device, so
    // what was built on the old one must go.
    CaptureSource open(std::uint32_t monitor, GdiFallback fallback, std::string& error,
                       const DuplicationRequest& request = {});
    // Duplication lost the desktop: it is closed, and GDI opened for `monitor` where `fallback`
    // allows it. `error` keeps the loss unless the GDI attempt put its own reason there.
    CaptureSource loseDuplication(std::uint32_t monitor, GdiFallback fallback, std::string& error);

    // Duplication, Gdi or None.
    CaptureSource active() const { return active_; }
    // The last open found duplication awaiting consent, and nothing opened since.
    bool awaitingConsent() const { return awaiting_; }

    // A desktop image in memory from the active source: duplication waits up to `timeoutMs`,
    // GDI draws the pointer as `pointer` says. With no source it fails at once, `error` as it was.
    CaptureResult captureFrame(CapturedFrame& frame, std::uint32_t timeoutMs, PointerDrawing pointer,
                               std::string& error);
    // When the desktop was updated to the last image captured: what duplication knows of it;
    // GDI copies whatever the screen holds and never says.
    platform::PresentTime lastPresentTime() const {
        return active_ == CaptureSource::Duplication ? duplication_.lastPresentTime()
                                                     : platform::PresentTime{};
    }
    // Gives back the memory of the last frame lent by duplication.
    void releaseFrame() { duplication_.releaseFrame(); }
    // The desktop texture from duplication (DxgiDuplicationCapture::acquireTexture); only while
    // duplication is the active source.
    CaptureResult acquireTexture(std::shared_ptr<platform::Texture2D>& texture, std::uint32_t& width,
                                 std::uint32_t& height, std::uint32_t timeoutMs, std::string& error) {
        return duplication_.acquireTexture(texture, width, height, timeoutMs, error);
    }

    // The duplication's device and immediate context, lent to the GPU converter and encoder.
    const std::shared_ptr<platform::Device>& device() const { return duplication_.device(); }
    const std::shared_ptr<platform::DeviceContext>& context() const { return duplication_.context(); }

  private:
    DxgiDuplicationCapture duplication_;
    GdiCapture gdi_;
    CaptureSource active_ = CaptureSource::None;
    bool awaiting_ = false;
};

}  // namespace agent
