#include "capture/capture_sources.h"

namespace agent {

CaptureSource openCaptureSource(DxgiDuplicationCapture& duplication, GdiCapture& gdi, std::uint32_t monitor,
                                GdiFallback fallback, std::string& error, const DuplicationRequest& request) {
    switch (duplication.open(monitor, error, request)) {
        case DuplicationOpenResult::Opened:
            return CaptureSource::Duplication;
        case DuplicationOpenResult::AwaitingConsent:
            return CaptureSource::AwaitingConsent;
        case DuplicationOpenResult::Refused:
            return CaptureSource::None;
        case DuplicationOpenResult::Failed:
            break;
    }
    if (fallback == GdiFallback::Allowed && gdi.open(monitor, error) == GdiOpenResult::Opened)
        return CaptureSource::Gdi;
    return CaptureSource::None;
}

CaptureSource CaptureSources::open(std::uint32_t monitor, GdiFallback fallback, std::string& error,
                                   const DuplicationRequest& request) {
    duplication_.close();
    const CaptureSource opened = openCaptureSource(duplication_, gdi_, monitor, fallback, error, request);
    awaiting_ = opened == CaptureSource::AwaitingConsent;
    active_ = awaiting_ ? CaptureSource::None : opened;
    return opened;
}

CaptureSource CaptureSources::loseDuplication(std::uint32_t monitor, GdiFallback fallback,
                                              std::string& error) {
    duplication_.close();
    awaiting_ = false;
    active_ = fallback == GdiFallback::Allowed && gdi_.open(monitor, error) == GdiOpenResult::Opened
                  ? CaptureSource::Gdi
                  : CaptureSource::None;
    return active_;
}

CaptureResult CaptureSources::captureFrame(CapturedFrame& frame, std::uint32_t timeoutMs,
                                           PointerDrawing pointer, std::string& error) {
    switch (active_) {
        case CaptureSource::Duplication:
            return duplication_.captureFrame(frame, timeoutMs, error);
        case CaptureSource::Gdi:
            return gdi_.captureFrame(frame, pointer, error);
        case CaptureSource::None:
        case CaptureSource::AwaitingConsent:
            break;
    }
    return CaptureResult::Failed;
}

}  // namespace agent
