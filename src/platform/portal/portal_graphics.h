// DXGI and Direct3D 11 over the desktop portal's ScreenCast interface and PipeWire, for a Wayland
// session, where a client sees no other client's pixels and the compositor shares the screen
// only through the portal. The device is the CPU device of the X11 backend (memory textures).
//
// A factory is one portal session, started at its first enumeration of outputs, after which the
// pointer can no longer change: the portal is asked for monitors, the pointer drawn in or
// hidden as the factory was told, and permission kept until the user revokes it, the restore
// token saved in the user's state directory so that the next start does not ask again. No
// enumeration waits for the start for more than a few tens of milliseconds: while the portal or
// the person before its dialog has not answered, enumeration is kPending, and a new factory
// made meanwhile takes over the same session, its start still running, to ask again (its
// pointer is the one the start was made with). The one adapter's outputs are the streams the
// portal started, in its order; past the last one is kDxgiNotFound, and a session the user
// refused is kAccessDenied on every enumeration.
// A duplication is one PipeWire stream of its output. It hands out the newest image the
// compositor sent, lent without a copy; it waits (up to the time-out) when none came since the
// last one, which on a still screen is every time, and gives kDxgiWaitTimeout. Its present time
// is when the image reached this process, which the pacing follows. The compositor is asked for
// no more images a second than the factory was told (setMaxFrameRate), so that it copies the
// screen when the capture is about to take it rather than leave it an update old. The compositor
// sends a new stream's first image at once only when it has not cast the screen before or the
// screen changed since; otherwise the first acquisition hands out the image that this process's
// last duplication of the monitor ended with, where there is one. The portal closing
// the session, the stream's end (the compositor or PipeWire gone) and a new monitor size are
// kDxgiAccessLost, for good.
//
// Thread rule: every object here is used by the mode's thread that owns it, one call at a time;
// only the stream's own loop thread runs beside it (platform/portal/pipewire_stream.h).
#pragma once

#include <memory>
#include <mutex>

#include "platform/graphics.h"

namespace agent::platform::portal {

class Cast;

class PortalGraphics final : public Graphics {
  public:
    PortalGraphics();
    ~PortalGraphics() override;

    // kClassNotRegistered, as for a component that is not installed, when there is no session
    // bus or no ScreenCast portal on it.
    HResult createDxgiFactory1(std::shared_ptr<Factory1>& factory) override;
    // kInvalidArg for an adapter of another backend or a feature level that does not exist.
    HResult createDevice(Adapter& adapter, std::uint32_t flags, std::span<const FeatureLevel> levels,
                         std::shared_ptr<Device>& device, std::shared_ptr<DeviceContext>& context) override;

  private:
    std::mutex mutex_;
    std::shared_ptr<Cast> unanswered_;  // the last factory's session, until its start has ended
};

}  // namespace agent::platform::portal
