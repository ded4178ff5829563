// A private Xvfb for one test: it picks a free display number itself (-displayfd), never
// resets (-noreset, so short-lived clients do not wipe the root window) and is stopped by its
// process id when the object goes. While a ScopedDisplay lives, $DISPLAY names it.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace agent::testing {

// How a test keeps a live X server from answering its clients.
enum class Silence {
    kStopped,  // its process is stopped
    kGrabbed,  // another client holds a grab of the server
};

class XvfbServer {
  public:
    // True when an Xvfb program is on the PATH; tests skip without it.
    static bool installed();
    // Null when the server does not come up within a generous time. `screen` is Xvfb's
    // WIDTHxHEIGHTxDEPTH; `extraArgs` go on its command line (e.g. "-extension", "MIT-SHM").
    static std::unique_ptr<XvfbServer> start(const std::string& screen = "1280x720x24",
                                             const std::vector<std::string>& extraArgs = {});
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N".
    const std::string& display() const { return display_; }
    // Ends the server now, as a crash of the X server would.
    void stop();
    // Stops the server's process (SIGSTOP) and lets it go on (SIGCONT): meanwhile it answers
    // nobody, though its clients stay connected.
    void pause();
    void resume();

  private:
    XvfbServer(pid_t pid, std::string display) : pid_(pid), display_(std::move(display)) {}

    pid_t pid_;
    std::string display_;
};

// Sets $DISPLAY (or unsets it for nullopt) and puts the old value back on destruction.
class ScopedDisplay {
  public:
    explicit ScopedDisplay(const std::optional<std::string>& display);
    ~ScopedDisplay();
    ScopedDisplay(const ScopedDisplay&) = delete;
    ScopedDisplay& operator=(const ScopedDisplay&) = delete;

  private:
    std::optional<std::string> previous_;
};

}  // namespace agent::testing
