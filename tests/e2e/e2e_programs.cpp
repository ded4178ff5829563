#include "e2e/e2e_programs.h"

#include <stdlib.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/program_run.h"

namespace agent::e2e {

namespace {

using namespace std::chrono_literals;

constexpr auto kToolTimeout = 120s;

std::string field(const std::string& text, const std::string& name) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
    return {};
}

// The leading digits of the field's value; 0 when it has none (missing, empty or "N/A").
std::uint64_t numberField(const std::string& text, const std::string& name) {
    const std::string value = field(text, name);
    std::uint64_t number = 0;
    std::from_chars(value.data(), value.data() + value.size(), number);
    return number;
}

std::string hexColour(std::uint32_t rgb) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(rgb & 0xFFFFFF));
    return text;
}

}  // namespace

std::string agentPath() {
    return MEDIA_AGENT_E2E_AGENT;
}

std::string toolPath() {
    return MEDIA_AGENT_E2E_TOOL;
}

std::string fakeAgentPath() {
    return MEDIA_AGENT_E2E_FAKE_AGENT;
}

bool ffmpegInstalled() {
    return client::runProgram({"ffmpeg", "-version"}, 20s).succeeded() &&
           client::runProgram({"ffprobe", "-version"}, 20s).succeeded();
}

std::optional<StreamInfo> probe(const std::string& path) {
    const auto run = client::runProgram(
        {"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
         "stream=codec_name,width,height,nb_read_frames", "-of", "default=noprint_wrappers=1", path},
        kToolTimeout);
    if (!run.succeeded() || field(run.output, "codec_name").empty()) return std::nullopt;
    StreamInfo info;
    info.codec = field(run.output, "codec_name");
    info.width = static_cast<std::uint32_t>(numberField(run.output, "width"));
    info.height = static_cast<std::uint32_t>(numberField(run.output, "height"));
    info.frames = numberField(run.output, "nb_read_frames");
    return info;
}

std::vector<std::vector<std::uint8_t>> decodeRgbFrames(const std::string& path, std::uint32_t width,
                                                       std::uint32_t height) {
    // Every decoded picture once, none repeated or dropped to fit a frame rate.
    const auto run = client::runProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "h264", "-i", path,
                                         "-vsync", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s",
                                         std::to_string(width) + "x" + std::to_string(height), "pipe:1"},
                                        kToolTimeout);
    std::vector<std::vector<std::uint8_t>> frames;
    const std::size_t frameSize = std::size_t{width} * height * 3;
    if (!run.succeeded() || frameSize == 0) return frames;
    for (std::size_t at = 0; at + frameSize <= run.output.size(); at += frameSize)
        frames.emplace_back(run.output.begin() + static_cast<std::ptrdiff_t>(at),
                            run.output.begin() + static_cast<std::ptrdiff_t>(at + frameSize));
    return frames;
}

std::string decodeErrors(const std::string& path) {
    const auto run = client::runProgram(
        {"ffmpeg", "-nostdin", "-v", "error", "-f", "h264", "-i", path, "-f", "null", "-"}, kToolTimeout);
    return run.succeeded() ? run.errors : "ffmpeg failed: " + run.startError + run.errors;
}

bool makeSolidStream(const std::string& path, std::uint32_t rgb, std::uint32_t width, std::uint32_t height,
                     int frames) {
    const std::string source =
        "color=c=" + hexColour(rgb) + ":s=" + std::to_string(width) + "x" + std::to_string(height) + ":r=30";
    return client::runProgram(
               {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", source, "-frames:v",
                std::to_string(frames), "-pix_fmt", "yuv420p", "-c:v", "libx264", "-f", "h264", path},
               kToolTimeout)
        .succeeded();
}

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

ScratchDirectory::ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "media-agent-e2e-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

int colourDistance(const std::vector<std::uint8_t>& rgb, std::size_t offset, std::uint32_t colour) {
    int worst = 0;
    for (int channel = 0; channel < 3; ++channel) {
        const int expected = static_cast<int>(colour >> (16 - 8 * channel) & 0xFF);
        worst = std::max(worst, std::abs(int(rgb[offset + static_cast<std::size_t>(channel)]) - expected));
    }
    return worst;
}

}  // namespace agent::e2e
