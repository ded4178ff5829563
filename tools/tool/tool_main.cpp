#include "tool/tool_main.h"

#include <functional>

#include "tool/check_command.h"
#include "tool/command_line.h"
#include "tool/play_command.h"
#include "tool/record_command.h"
#include "tool/status_line.h"

namespace agent::tool {

namespace {

constexpr int kUsageError = 2;

const std::vector<OptionSpec> kRecordOptions{{"agent"},   {"output"},    {"duration"},   {"monitor"},
                                             {"fps"},     {"max-width"}, {"bitrate"},    {"keyframe-ms"},
                                             {"options"}, {"png"},       {"help", false}};
const std::vector<OptionSpec> kPlayOptions{{"agent"}, {"window"}, {"size"},       {"fps"},
                                           {"scale"}, {"hold"},   {"help", false}};
const std::vector<OptionSpec> kCheckOptions{{"agent"}, {"help", false}};

// Collects the first problem with the options' values, so each option reads as one line.
class ValueReader {
  public:
    explicit ValueReader(const ParsedArguments& parsed) : parsed_(parsed) {}

    const std::string& error() const { return error_; }

    // The option's number within [low, high], or `fallback` when it is not given.
    std::uint32_t number(const std::string& name, std::uint32_t fallback, std::uint32_t low,
                         std::uint32_t high) {
        const auto found = parsed_.values.find(name);
        if (found == parsed_.values.end()) return fallback;
        const auto value = parseUnsigned(found->second);
        if (!value || *value < low || *value > high) {
            problem("--" + name + " takes a number from " + std::to_string(low) + " to " +
                    std::to_string(high) + ", not \"" + found->second + "\"");
            return fallback;
        }
        return static_cast<std::uint32_t>(*value);
    }

    template <typename T>
    std::optional<T> parsed(const std::string& name, std::optional<T> (*parse)(const std::string&),
                            const std::string& expected) {
        const auto found = parsed_.values.find(name);
        if (found == parsed_.values.end()) return std::nullopt;
        auto value = parse(found->second);
        if (!value) problem("--" + name + " takes " + expected + ", not \"" + found->second + "\"");
        return value;
    }

    std::string text(const std::string& name, const std::string& fallback) {
        const auto found = parsed_.values.find(name);
        return found == parsed_.values.end() ? fallback : found->second;
    }

  private:
    void problem(const std::string& text) {
        if (error_.empty()) error_ = text;
    }

    const ParsedArguments& parsed_;
    std::string error_;
};

int usageError(const std::string& text, std::ostream& err) {
    err << "media-agent-tool: " << text << "\n(media-agent-tool --help tells the commands and options)\n";
    return kUsageError;
}

int record(const ParsedArguments& parsed, const std::string& agent, std::ostream& out, std::ostream& err) {
    if (!parsed.positional.empty()) return usageError("record takes no file name; use --output", err);
    ValueReader values(parsed);
    RecordOptions options;
    options.agentPath = values.text("agent", agent);
    options.outputPath = values.text("output", options.outputPath);
    options.durationSeconds = values.parsed<double>("duration", parseSeconds, "a number of seconds");
    const StreamConfig defaults;
    options.config.monitor = values.number("monitor", defaults.monitor, 0, 0xFFFFFFFFu);
    options.config.fps = values.number("fps", 30, 5, 120);
    options.config.maxWidth = values.number("max-width", defaults.maxWidth, 320, 3840);
    options.config.bitrateKbps = values.number("bitrate", 8000, 1000, 80000);
    options.config.keyFrameIntervalMs = values.number("keyframe-ms", 1000, 250, 4000);
    options.config.flags =
        values.parsed<std::uint32_t>("options", parseOptionBits, "option names separated by commas")
            .value_or(StreamFlags::AllowGdiFallback | StreamFlags::DrawCursor);
    options.pngPath = values.text("png", "");
    if (!values.error().empty()) return usageError(values.error(), err);
    options.terminal = standardErrorIsTerminal();
    options.terminalWidth = standardErrorWidth();
    return runRecord(options, out, err);
}

int play(const ParsedArguments& parsed, const std::string& agent, std::ostream& out, std::ostream& err) {
    if (parsed.positional.size() != 1) return usageError("play takes one .h264 file", err);
    ValueReader values(parsed);
    PlayOptions options;
    options.agentPath = values.text("agent", agent);
    options.inputPath = parsed.positional[0];
    options.window = values.parsed<std::uint64_t>("window", parseUnsigned, "a window id (decimal or 0x hex)");
    options.size = values.parsed<PictureSize>("size", parseSize, "WIDTHxHEIGHT");
    options.fps = values.number("fps", 30, 1, 240);
    options.scaleMode =
        values.parsed<std::uint32_t>("scale", parseScaleMode, "fit, stretch or center").value_or(0);
    options.holdSeconds = values.parsed<double>("hold", parseSeconds, "a number of seconds").value_or(1);
    if (!values.error().empty()) return usageError(values.error(), err);
    return runPlay(options, out, err);
}

int check(const ParsedArguments& parsed, const std::string& agent, std::ostream& out, std::ostream& err) {
    if (!parsed.positional.empty()) return usageError("check takes no file name", err);
    return runCheck(ValueReader(parsed).text("agent", agent), out);
}

}  // namespace

std::string usageText(const std::string& defaultAgentPath) {
    return "media-agent-tool: drives media-agent as a parent application does\n"
           "\n"
           "usage:\n"
           "  media-agent-tool record [options]     stream the desktop into an .h264 file (Ctrl-C stops)\n"
           "  media-agent-tool play FILE [options]  show an .h264 file through the agent's render mode\n"
           "  media-agent-tool check [options]      run the agent's self-test and benchmark and explain "
           "them\n"
           "\n"
           "every command:\n"
           "  --agent PATH        the media-agent program (" +
           defaultAgentPath +
           ")\n"
           "\n"
           "record:\n"
           "  --output FILE       the stream file, raw H.264 that players open (recording.h264)\n"
           "  --duration SECONDS  stop after this long (until Ctrl-C)\n"
           "  --monitor N         1 the first monitor; 0 the first output or the whole virtual screen (1)\n"
           "  --fps N             5 to 120 (30)\n"
           "  --max-width N       largest encoded width, 320 to 3840 (1920)\n"
           "  --bitrate KBPS      1000 to 80000 (8000)\n"
           "  --keyframe-ms N     distance of key frames, 250 to 4000 (1000)\n"
           "  --options LIST      DrawCursor, PreferHardwareEncoder, AllowGdiFallback, UseGpuPipeline,\n"
           "                      separated by commas, or none (AllowGdiFallback,DrawCursor)\n"
           "  --png FILE          save the last key frame as a picture (needs the ffmpeg program)\n"
           "\n"
           "play:\n"
           "  --window ID         draw into this window: X window id or HWND, decimal or 0x hex\n"
           "                      (a window of the tool's own)\n"
           "  --size WxH          the picture size to announce (from the stream)\n"
           "  --fps N             access units per second (30)\n"
           "  --scale MODE        fit, stretch or center (fit)\n"
           "  --hold SECONDS      keep the last picture this long before stopping (1)\n"
           "\n"
           "exit codes: 0 done, 1 the run failed (the reason is on standard error), 2 a wrong command line\n";
}

int runTool(const std::vector<std::string>& arguments, const std::string& defaultAgentPath, std::ostream& out,
            std::ostream& err) {
    if (arguments.empty()) return usageError("no command given", err);
    const std::string& command = arguments[0];
    if (command == "--help" || command == "-h" || command == "help") {
        out << usageText(defaultAgentPath);
        return 0;
    }
    using Runner =
        std::function<int(const ParsedArguments&, const std::string&, std::ostream&, std::ostream&)>;
    const std::vector<std::pair<std::string, std::pair<const std::vector<OptionSpec>*, Runner>>> commands{
        {"record", {&kRecordOptions, record}},
        {"play", {&kPlayOptions, play}},
        {"check", {&kCheckOptions, check}}};
    for (const auto& [name, entry] : commands) {
        if (command != name) continue;
        ParsedArguments parsed;
        std::string error;
        const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
        if (!parseArguments(rest, *entry.first, parsed, error)) return usageError(error, err);
        if (parsed.has("help")) {
            out << usageText(defaultAgentPath);
            return 0;
        }
        return entry.second(parsed, defaultAgentPath, out, err);
    }
    return usageError("unknown command \"" + command + "\"", err);
}

}  // namespace agent::tool
