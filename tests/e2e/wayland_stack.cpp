#include "e2e/wayland_stack.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "client/program_run.h"

namespace agent::e2e {

namespace {

using namespace std::chrono_literals;

constexpr auto kScriptWait = 60s;

}  // namespace

std::string WaylandStack::script() {
    if (const char* other = std::getenv("MEDIA_AGENT_WAYLAND_SESSION"); other != nullptr && *other != '\0')
        return other;
    return std::string(MEDIA_AGENT_SOURCE_DIR) + "/scripts/wayland-session.sh";
}

std::optional<std::string> WaylandStack::missing() {
    if (!std::filesystem::exists(script())) return "no " + script();
    if (!std::filesystem::exists("/usr/bin/sway")) return "sway is not installed";
    if (!std::filesystem::exists("/usr/libexec/xdg-desktop-portal"))
        return "xdg-desktop-portal is not installed";
    return std::nullopt;
}

std::unique_ptr<WaylandStack> WaylandStack::start(std::string& error) {
    const client::ProgramResult run =
        client::runProgram({"bash", script(), "start", "--owner", std::to_string(getpid())}, kScriptWait);
    if (!run.succeeded()) {
        error = "the stack did not start: " + run.startError + run.errors;
        return nullptr;
    }
    std::unique_ptr<WaylandStack> stack(new WaylandStack());
    // export NAME='value'
    const std::regex line("^export ([A-Z_]+)='([^']*)'$");
    std::istringstream lines(run.output);
    for (std::string text; std::getline(lines, text);) {
        std::smatch match;
        if (std::regex_match(text, match, line)) stack->variables_[match[1]] = match[2];
    }
    if (!stack->variables_.contains("MEDIA_AGENT_WAYLAND_DIR")) {
        error = "the stack's script printed no directory: " + run.output;
        return nullptr;
    }
    return stack;
}

WaylandStack::~WaylandStack() {
    client::runProgram({"bash", script(), "stop"}, kScriptWait, environment());
}

std::vector<client::EnvironmentChange> WaylandStack::environment() const {
    std::vector<client::EnvironmentChange> changes{{"DISPLAY", std::nullopt},
                                                   {"MEDIA_AGENT_CAPTURE", std::nullopt}};
    for (const auto& [name, value] : variables_) changes.push_back({name, value});
    return changes;
}

bool WaylandStack::paint(std::uint32_t rgb) {
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%06x", rgb & 0xFFFFFFu);
    return client::runProgram({"bash", script(), "paint", colour}, kScriptWait, environment()).succeeded();
}

std::optional<int> WaylandStack::pid(const std::string& name) const {
    std::ifstream pids(directory() + "/pids");
    std::string entry;
    int value = 0;
    while (pids >> entry >> value)
        if (entry == name) return value;
    return std::nullopt;
}

}  // namespace agent::e2e
