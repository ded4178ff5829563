// The screen that a soak streams, and what the agent needs to capture it: a private X server
// that is repainted all the time (the agent finds it through $DISPLAY), or a headless Wayland
// desktop showing the moving painter, which the agent captures through the desktop portal and
// PipeWire with no X display at all.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/child_process.h"

namespace agent::fault {

enum class SoakSource { X11, Wayland };

class SoakScreen {
  public:
    // The screen at 1280x720 (SoakSchedule's largest size); null, with `error` saying why,
    // when the source's programs are not installed or do not come up.
    static std::unique_ptr<SoakScreen> start(SoakSource source, std::string& error);
    virtual ~SoakScreen() = default;

    // The changes to this process's environment that the agent runs with.
    virtual std::vector<client::EnvironmentChange> environment() const = 0;
    // Gives the screen this size, as a user changing its resolution; false when refused.
    virtual bool resize(std::uint16_t width, std::uint16_t height) = 0;
};

}  // namespace agent::fault
