// The programs that the end-to-end tests drive, as this build made them, and the helpers of the
// ffmpeg command-line tools that judge what they produce independently of the agent's code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace agent::e2e {

std::string agentPath();
std::string toolPath();
std::string fakeAgentPath();

// True when ffmpeg and ffprobe run on this machine; tests that need them skip otherwise.
bool ffmpegInstalled();

struct StreamInfo {
    std::string codec;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t frames = 0;  // counted by decoding every frame
};

// What ffprobe reads in the first video stream of the file; nothing when it reads none.
std::optional<StreamInfo> probe(const std::string& path);

// Every picture of a raw H.264 file, decoded by ffmpeg to R, G, B bytes at the given size.
std::vector<std::vector<std::uint8_t>> decodeRgbFrames(const std::string& path, std::uint32_t width,
                                                       std::uint32_t height);

// What ffmpeg says on its error stream while decoding the whole file; empty for a clean stream.
std::string decodeErrors(const std::string& path);

// A raw H.264 stream of `frames` pictures of one colour (0xRRGGBB), made by ffmpeg's x264.
bool makeSolidStream(const std::string& path, std::uint32_t rgb, std::uint32_t width, std::uint32_t height,
                     int frames);

std::vector<std::uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

// A fresh directory for one test's files, removed with everything in it when the object goes.
class ScratchDirectory {
  public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// The largest difference of the R, G and B bytes at `offset` from 0xRRGGBB.
int colourDistance(const std::vector<std::uint8_t>& rgb, std::size_t offset, std::uint32_t colour);

}  // namespace agent::e2e
