// The Windows builds of the program that the Wine tests run, and how one of their programs is
// started under Wine.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace agent::test {

struct WindowsBuild {
    std::string name;       // the architecture, as tests are named after it: "x86_64", "i686"
    std::string directory;  // the build's directory
    bool is32Bit = false;

    std::string agent() const;   // media-agent.exe of this build
    std::string helper() const;  // window_helper.exe of this build
    std::string probe() const;   // wine_probe.exe of this build
};

// How test output names a build.
inline void PrintTo(const WindowsBuild& build, std::ostream* out) {
    *out << build.name;
}

// Both architectures, x86-64 first.
const std::vector<WindowsBuild>& windowsBuilds();

// The wine program: MEDIA_AGENT_WINE_PROGRAM in the environment when set (a wrapper that runs
// another Wine, for one), else the one found when the driver was configured.
std::string wineProgram();

// The command line that runs a Windows program under Wine.
std::vector<std::string> underWine(const std::string& program,
                                   const std::vector<std::string>& arguments = {});

std::string ffmpegProgram();

// Empty when this build can run as the tests expect; otherwise what is missing. The tests rely
// on scripts/wine-test.sh for a prefix of their own, a private X server, a Wine that prints
// nothing of its own, and the GStreamer decoder with one frame of latency.
std::string wineSetupProblem(const WindowsBuild& build);

}  // namespace agent::test
