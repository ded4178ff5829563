// A headless Wayland desktop that answers the desktop portal (scripts/wayland-session.sh) for a
// test: started in a private directory and bus of its own, stopped with the object, and stopped
// by the script itself when the test's process ends without doing so (a crash, a time-out's
// kill). It also paints the screen. The capturing program must run as the test's user, with
// environment().
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/child_process.h"

namespace agent::test {

// Whether the portal's casts are allowed, or refused as when the user closes its dialog.
enum class CastConsent { Granted, Refused };

class WaylandSession {
  public:
    // True when the stack's programs and the painter are on this machine; tests skip without.
    static bool installed();
    // Returns once the portal answers; null, with `error` saying why (the logs' last lines
    // included), when the stack does not come up.
    static std::unique_ptr<WaylandSession> start(std::string& error,
                                                 CastConsent consent = CastConsent::Granted);
    ~WaylandSession();
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    // What a client of the stack needs (WAYLAND_DISPLAY, XDG_RUNTIME_DIR, PIPEWIRE_RUNTIME_DIR,
    // DBUS_SESSION_BUS_ADDRESS, XDG_SESSION_TYPE, XDG_STATE_HOME...), with DISPLAY and the
    // program's forcing of a capture source (MEDIA_AGENT_CAPTURE) unset.
    const std::vector<client::EnvironmentChange>& environment() const { return environment_; }
    // One of the session's variables; nothing when the script set none of that name.
    std::optional<std::string> value(const std::string& name) const;
    // The stack's own directory (logs/, pids, env, the private state and runtime directories).
    const std::string& directory() const { return dir_; }
    // The processes of the stack, as recorded when it started.
    const std::vector<std::int64_t>& processes() const { return processes_; }
    // The process of the stack that the script recorded under `name` ("sway", "portal",
    // "portal-wlr", "pipewire", ...); nothing when there is none of that name.
    std::optional<std::int64_t> process(const std::string& name) const;
    // The whole screen in one colour (0xRRGGBB); returns once the screen shows it, false when it
    // does not.
    bool paint(std::uint32_t rgb) const;
    // Drives the output with a mode of this size (swaymsg), as a user changing the screen's
    // resolution; returns once the compositor has taken it, false when it refuses. A cast of the
    // output sees the new size, and the painter's fullscreen picture follows it.
    bool setOutputMode(int width, int height) const;
    // Ends every process of the stack; true when none is left. Later calls do nothing.
    bool stop(std::string& error);

    // The output and its size at the start.
    static constexpr const char* kOutput = "HEADLESS-1";
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 720;

  private:
    explicit WaylandSession(std::string dir) : dir_(std::move(dir)) {}

    std::string dir_;
    bool stopped_ = false;
    std::vector<client::EnvironmentChange> environment_;
    std::vector<std::int64_t> processes_;
    std::vector<std::string> processNames_;  // processNames_[i] names processes_[i]
};

// The painter program (support/wayland_painter.cpp) on a session's output: the moving
// scene of support/moving_scene.h, fullscreen. It ends with the object, or with the test.
enum class PainterMotion { Moving, Still };

class WaylandPainter {
  public:
    // Returns once the compositor shows the first picture; null, with `error`, otherwise.
    static std::unique_ptr<WaylandPainter> start(const WaylandSession& session, PainterMotion motion,
                                                 std::string& error);
    ~WaylandPainter();
    WaylandPainter(const WaylandPainter&) = delete;
    WaylandPainter& operator=(const WaylandPainter&) = delete;

    // Moving: a new picture on every frame of the output; Still: the screen stays as it is.
    bool set(PainterMotion motion);

  private:
    explicit WaylandPainter(std::unique_ptr<client::ChildProcess> child) : child_(std::move(child)) {}

    std::unique_ptr<client::ChildProcess> child_;
};

// True when process `id` has ended (a zombie counts as ended: its parent is not the test).
bool processEnded(std::int64_t id);

}  // namespace agent::test
