#include "support/wayland_session.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/child_io.h"

namespace agent::test {

namespace {

using namespace std::chrono_literals;

// Start-up takes half a second on an idle machine; a loaded two-core one may take much longer.
constexpr auto kScriptTimeout = 120s;
constexpr auto kPainterTimeout = 20s;
constexpr auto kSwaymsgTimeout = 10s;

std::string script() {
    return MEDIA_AGENT_WAYLAND_SESSION_SCRIPT;
}

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((std::filesystem::path(dir) / program).c_str(), X_OK) == 0) return true;
    return false;
}

std::string text(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// Runs the script with `arguments`; its exit status, with what it wrote on standard error.
bool runScript(const std::vector<std::string>& arguments, std::string& errors) {
    std::vector<std::string> argv{"bash", script()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Its output (the environment, also in DIR/env) is small enough to wait in the pipe.
    auto child = startChild(argv);
    errors = text(readErrorsToEnd(*child, kScriptTimeout));
    readOutputToEnd(*child, 5s);
    const auto status = child->waitForExit(5s);
    if (!status) {
        child->kill();
        errors += "\nwayland-session.sh did not end in time";
        return false;
    }
    return status->exited && status->code == 0;
}

}  // namespace

bool WaylandSession::installed() {
#ifdef MEDIA_AGENT_WAYLAND_PAINTER
    for (const char* program : {"sway", "swaymsg", "pipewire", "wireplumber", "dbus-daemon", "grim", "meson"})
        if (!onPath(program)) return false;
    return access("/usr/libexec/xdg-desktop-portal", X_OK) == 0;
#else
    return false;
#endif
}

std::unique_ptr<WaylandSession> WaylandSession::start(std::string& error, CastConsent consent) {
    std::string dir = (std::filesystem::temp_directory_path() / "media-agent-wayland.XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) {
        error = "no directory for the stack";
        return nullptr;
    }
    std::unique_ptr<WaylandSession> session(new WaylandSession(dir));
    std::vector<std::string> arguments{"start", "--dir", dir, "--owner", std::to_string(getpid())};
    if (consent == CastConsent::Refused) arguments.emplace_back("--refuse");
    if (!runScript(arguments, error)) {
        session->stopped_ = true;  // a failed start stops what it had started
        std::filesystem::remove_all(dir);
        return nullptr;
    }
    std::ifstream env(dir + "/env");
    for (std::string line; std::getline(env, line);) {
        const auto equals = line.find('=');
        if (equals != std::string::npos)
            session->environment_.push_back({line.substr(0, equals), line.substr(equals + 1)});
    }
    session->environment_.push_back({"DISPLAY", std::nullopt});
    session->environment_.push_back({"MEDIA_AGENT_CAPTURE", std::nullopt});
    std::ifstream pids(dir + "/pids");
    std::string name;
    for (std::int64_t pid; pids >> name >> pid;) {
        session->processes_.push_back(pid);
        session->processNames_.push_back(name);
    }
    if (!session->value("WAYLAND_DISPLAY") || session->processes_.empty()) {
        error = "the stack started but left no environment in " + dir;
        return nullptr;
    }
    return session;
}

WaylandSession::~WaylandSession() {
    std::string error;
    stop(error);
}

std::optional<std::string> WaylandSession::value(const std::string& name) const {
    for (const auto& change : environment_)
        if (change.name == name) return change.value;
    return std::nullopt;
}

std::optional<std::int64_t> WaylandSession::process(const std::string& name) const {
    for (std::size_t i = 0; i < processes_.size(); ++i)
        if (processNames_[i] == name) return processes_[i];
    return std::nullopt;
}

bool WaylandSession::paint(std::uint32_t rgb) const {
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%06x", rgb & 0xFFFFFFu);
    std::string errors;
    return runScript({"paint", colour, "--dir", dir_}, errors);
}

bool WaylandSession::setOutputMode(int width, int height) const {
    const std::string mode = std::to_string(width) + "x" + std::to_string(height);
    auto child = startChild({"swaymsg", "output", kOutput, "mode", mode}, {.environment = environment_});
    readOutputToEnd(*child, kSwaymsgTimeout);
    const auto status = child->waitForExit(kSwaymsgTimeout);
    if (!status) child->kill();
    return status && status->exited && status->code == 0;
}

bool WaylandSession::stop(std::string& error) {
    if (stopped_) return true;
    stopped_ = true;
    if (!runScript({"stop", "--dir", dir_}, error)) return false;
    for (const std::int64_t pid : processes_)
        if (!processEnded(pid)) {
            error = "process " + std::to_string(pid) + " of the stack is still running";
            return false;
        }
    return true;
}

std::unique_ptr<WaylandPainter> WaylandPainter::start(const WaylandSession& session, PainterMotion motion,
                                                      std::string& error) {
#ifdef MEDIA_AGENT_WAYLAND_PAINTER
    std::vector<std::string> argv{MEDIA_AGENT_WAYLAND_PAINTER};
    if (motion == PainterMotion::Still) argv.emplace_back("--still");
    auto child = startChild(argv, {.environment = session.environment(),
                                   .errors = client::ErrorsTo::Parent,
                                   .endWithParent = client::EndWithParent::Yes});
    const std::string ready = text(readOutput(*child, 6, kPainterTimeout));
    if (ready != "ready\n") {
        error = "the painter did not show its first picture";
        return nullptr;
    }
    return std::unique_ptr<WaylandPainter>(new WaylandPainter(std::move(child)));
#else
    (void)session;
    (void)motion;
    error = "the painter was not built (no wayland-client or wayland-protocols)";
    return nullptr;
#endif
}

WaylandPainter::~WaylandPainter() {
    child_->closeInput();
    if (!child_->waitForExit(5s)) child_->kill();
}

bool WaylandPainter::set(PainterMotion motion) {
    const std::string line = motion == PainterMotion::Moving ? "move\n" : "still\n";
    return child_->writeInput({reinterpret_cast<const std::uint8_t*>(line.data()), line.size()});
}

bool processEnded(std::int64_t id) {
    if (kill(static_cast<pid_t>(id), 0) != 0) return errno == ESRCH;
    std::ifstream stat("/proc/" + std::to_string(id) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close == std::string::npos || (close + 2 < line.size() && line[close + 2] == 'Z');
}

}  // namespace agent::test
