// A headless Wayland desktop for one test: the project's scripts/wayland-session.sh starts sway,
// PipeWire, WirePlumber and the desktop portal on a private bus and runtime directory, records
// their pids, and stops them all; it also paints the screen. The stack stops when the object
// goes, or with the test program should that end first. $MEDIA_AGENT_WAYLAND_SESSION names
// another copy of the script (one from another checkout).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/child_process.h"

namespace agent::e2e {

class WaylandStack {
  public:
    static constexpr std::uint32_t kWidth = 1280;  // the one output the script makes
    static constexpr std::uint32_t kHeight = 720;

    // Why no stack can run here (the script or sway is missing), or nothing when one can.
    static std::optional<std::string> missing();
    // Null, with `error` set, when the stack did not start.
    static std::unique_ptr<WaylandStack> start(std::string& error);
    ~WaylandStack();
    WaylandStack(const WaylandStack&) = delete;
    WaylandStack& operator=(const WaylandStack&) = delete;

    // The session's variables, with DISPLAY and the capture's forcing unset.
    std::vector<client::EnvironmentChange> environment() const;
    // The whole screen in one colour (0xRRGGBB), returning once the screen shows it.
    bool paint(std::uint32_t rgb);
    // The pid of one of the stack's processes by its name in the script's record ("sway",
    // "portal", "portal-wlr", "pipewire", ...).
    std::optional<int> pid(const std::string& name) const;
    const std::string& directory() const { return variables_.at("MEDIA_AGENT_WAYLAND_DIR"); }
    // One of the session's variables; empty when the script set none of that name.
    std::string variable(const std::string& name) const {
        const auto found = variables_.find(name);
        return found == variables_.end() ? std::string() : found->second;
    }

  private:
    WaylandStack() = default;
    static std::string script();

    std::map<std::string, std::string> variables_;
};

}  // namespace agent::e2e
