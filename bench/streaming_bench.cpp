// One measured run of media-agent's streaming mode or of the ffmpeg command doing the same job,
// or the summary of many such runs. bench/streaming-vs-ffmpeg.sh drives it; see there.
//
//   streaming_bench agent  --display :N --agent PATH [options]   one line "run\t..." on stdout
//   streaming_bench ffmpeg --display :N [options]                the same for ffmpeg
//   streaming_bench agent  --capture portal --agent PATH [options]
//                          the agent on the Wayland session of the environment, through the portal
//   streaming_bench gstreamer --pipewire-fd FD --pipewire-node N [options]
//                          GStreamer on a portal screen cast that this program inherits
//                          (bench/portal_screencast.py starts it with {fd} and {node})
//   streaming_bench summary FILE...                              medians and ratios, as a table
//
// Options: --case NAME --run N --screen WxH --fps N --max-width N --kbps N --key-ms N
//          --warmup S --seconds S --cpus A,B,.. --record FILE --alloc-file FILE --shim PATH
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "run_summary.h"
#include "side_runs.h"

namespace {

using bench::RunOptions;

std::vector<int> parseCpus(const std::string& text) {
    std::vector<int> cpus;
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ',');)
        if (!item.empty()) cpus.push_back(std::stoi(item));
    return cpus;
}

void parseScreen(const std::string& text, RunOptions& o) {
    const std::size_t x = text.find('x');
    if (x == std::string::npos) throw std::invalid_argument("--screen takes WxH");
    o.screenWidth = static_cast<std::uint32_t>(std::stoul(text.substr(0, x)));
    o.screenHeight = static_cast<std::uint32_t>(std::stoul(text.substr(x + 1)));
}

RunOptions parseOptions(int argc, char** argv) {
    RunOptions o;
    const auto u32 = [](const std::string& v) { return static_cast<std::uint32_t>(std::stoul(v)); };
    const std::map<std::string, std::function<void(const std::string&)>> setters = {
        {"--case", [&](const std::string& v) { o.caseName = v; }},
        {"--run", [&](const std::string& v) { o.run = std::stoi(v); }},
        {"--display", [&](const std::string& v) { o.display = v; }},
        {"--capture",
         [&](const std::string& v) {
             if (v != "x11" && v != "portal") throw std::invalid_argument("--capture takes x11 or portal");
             o.capture = v == "portal" ? bench::Capture::Portal : bench::Capture::X11;
         }},
        {"--pipewire-fd", [&](const std::string& v) { o.pipewireFd = std::stoi(v); }},
        {"--pipewire-node", [&](const std::string& v) { o.pipewireNode = v; }},
        {"--screen", [&](const std::string& v) { parseScreen(v, o); }},
        {"--fps", [&](const std::string& v) { o.fps = u32(v); }},
        {"--max-width", [&](const std::string& v) { o.maxWidth = u32(v); }},
        {"--kbps", [&](const std::string& v) { o.kbps = u32(v); }},
        {"--key-ms", [&](const std::string& v) { o.keyFrameIntervalMs = u32(v); }},
        {"--warmup", [&](const std::string& v) { o.warmupSeconds = std::stod(v); }},
        {"--seconds", [&](const std::string& v) { o.seconds = std::stod(v); }},
        {"--cpus", [&](const std::string& v) { o.cpus = parseCpus(v); }},
        {"--record", [&](const std::string& v) { o.recordPath = v; }},
        {"--alloc-file", [&](const std::string& v) { o.allocationFile = v; }},
        {"--shim", [&](const std::string& v) { o.shimPath = v; }},
        {"--agent", [&](const std::string& v) { o.agentPath = v; }},
    };
    for (int i = 2; i < argc; i += 2) {
        const auto setter = setters.find(argv[i]);
        if (setter == setters.end() || i + 1 >= argc)
            throw std::invalid_argument(std::string("bad option ") + argv[i]);
        setter->second(argv[i + 1]);
    }
    return o;
}

int summarize(int argc, char** argv) {
    std::vector<bench::RunResult> runs;
    for (int i = 2; i < argc; ++i) {
        std::ifstream file(argv[i]);
        for (std::string line; std::getline(file, line);)
            if (auto run = bench::RunResult::fromLine(line)) runs.push_back(*run);
    }
    bench::printSummary(runs, std::cout);
    return runs.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "summary") return summarize(argc, argv);
        if (command == "agent" || command == "ffmpeg" || command == "gstreamer") {
            const RunOptions options = parseOptions(argc, argv);
            if (command == "agent" && options.agentPath.empty())
                throw std::invalid_argument("--agent is required");
            const bool onX11 =
                command == "ffmpeg" || (command == "agent" && options.capture == bench::Capture::X11);
            if (onX11 && options.display.empty()) throw std::invalid_argument("--display is required");
            if (command == "gstreamer" && (options.pipewireFd < 0 || options.pipewireNode.empty()))
                throw std::invalid_argument("--pipewire-fd and --pipewire-node are required");
            const bench::RunResult result = command == "agent"    ? bench::runAgentSide(options)
                                            : command == "ffmpeg" ? bench::runFfmpegSide(options)
                                                                  : bench::runGstreamerSide(options);
            std::cout << result.toLine() << std::endl;
            return result.windowSeconds > 0 ? 0 : 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "streaming_bench: %s\n", e.what());
        return 2;
    }
    std::fprintf(stderr, "usage: streaming_bench agent|ffmpeg|gstreamer|summary ...\n");
    return 2;
}
