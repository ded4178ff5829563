#include "platform/posix/capture_backend_choice.h"

#include <cstdlib>
#include <string_view>

namespace agent::platform {

CaptureVariables CaptureVariables::fromEnvironment() {
    return {.forced = std::getenv("MEDIA_AGENT_CAPTURE"),
            .waylandDisplay = std::getenv("WAYLAND_DISPLAY"),
            .sessionType = std::getenv("XDG_SESSION_TYPE")};
}

CaptureBackend chooseCaptureBackend(const CaptureVariables& variables) {
    const std::string_view forced = variables.forced != nullptr ? variables.forced : "";
    if (forced == "portal") return CaptureBackend::Portal;
    if (forced == "x11") return CaptureBackend::X11;
    const bool waylandDisplay = variables.waylandDisplay != nullptr && *variables.waylandDisplay != '\0';
    const bool waylandSession =
        variables.sessionType != nullptr && std::string_view(variables.sessionType) == "wayland";
    return waylandDisplay || waylandSession ? CaptureBackend::Portal : CaptureBackend::X11;
}

}  // namespace agent::platform
