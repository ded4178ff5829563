#include "wine/windows_build.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace agent::test {

namespace {

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

std::string WindowsBuild::agent() const {
    return directory + "/src/app/media-agent.exe";
}

std::string WindowsBuild::helper() const {
    return directory + "/tests/wine/window_helper.exe";
}

std::string WindowsBuild::probe() const {
    return directory + "/tests/wine/wine_probe.exe";
}

const std::vector<WindowsBuild>& windowsBuilds() {
    static const std::vector<WindowsBuild> builds = {
        {"x86_64", MEDIA_AGENT_WINE_BUILD_X86_64, false},
        {"i686", MEDIA_AGENT_WINE_BUILD_I686, true},
    };
    return builds;
}

std::string wineProgram() {
    const std::string chosen = environmentValue("MEDIA_AGENT_WINE_PROGRAM");
    return chosen.empty() ? MEDIA_AGENT_WINE_PROGRAM : chosen;
}

std::vector<std::string> underWine(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {wineProgram(), program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

std::string ffmpegProgram() {
    return MEDIA_AGENT_FFMPEG_PROGRAM;
}

std::string wineSetupProblem(const WindowsBuild& build) {
    for (const std::string& program : {build.agent(), build.helper(), build.probe()})
        if (!std::filesystem::exists(program)) return program + " is not built";
    if (environmentValue("WINEPREFIX").empty()) return "WINEPREFIX is not set";
    if (environmentValue("DISPLAY").empty()) return "DISPLAY is not set";
    if (environmentValue("WINEDEBUG") != "-all") return "WINEDEBUG is not -all";
    if (environmentValue("GST_PLUGIN_FEATURE_RANK").find("openh264dec:MAX") == std::string::npos)
        return "GST_PLUGIN_FEATURE_RANK does not rank openh264dec first";
    return {};
}

}  // namespace agent::test
