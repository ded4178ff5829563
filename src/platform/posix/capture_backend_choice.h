// Which graphics backend captures the screen on Linux: the desktop portal on a Wayland session,
// where an X11 client (through XWayland) sees only other X11 clients' pixels, and X11 otherwise.
// MEDIA_AGENT_CAPTURE=portal or =x11 forces one; another value is ignored. With the portal the GDI
// family offers no screen (what XWayland shows an X11 client is not the user's screen); the
// render mode stays on X11 (XWayland on a Wayland session) whichever it is, since Wayland has no
// window embedding across processes.
#pragma once

namespace agent::platform {

enum class CaptureBackend { X11, Portal };

// The variables the choice reads; null for one that is not set.
struct CaptureVariables {
    const char* forced = nullptr;          // MEDIA_AGENT_CAPTURE
    const char* waylandDisplay = nullptr;  // WAYLAND_DISPLAY
    const char* sessionType = nullptr;     // XDG_SESSION_TYPE

    static CaptureVariables fromEnvironment();
};

CaptureBackend chooseCaptureBackend(const CaptureVariables& variables);

}  // namespace agent::platform
