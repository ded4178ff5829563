#include "wine/pictures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "support/child_io.h"
#include "wine/windows_build.h"

namespace agent::test {

namespace {

using namespace std::chrono_literals;

constexpr auto kFfmpegTimeout = 120s;

// ffmpeg's raw RGB output of a command line that follows these arguments; throws with its error
// output when it fails.
Bytes ffmpegRgb(std::vector<std::string> input) {
    std::vector<std::string> command = {ffmpegProgram(), "-hide_banner", "-loglevel", "error", "-nostdin"};
    command.insert(command.end(), input.begin(), input.end());
    for (const char* argument : {"-f", "rawvideo", "-pix_fmt", "rgb24", "-"}) command.push_back(argument);
    const auto ffmpeg = startChild(command);
    ffmpeg->closeInput();
    const Bytes output = readOutputToEnd(*ffmpeg, kFfmpegTimeout);
    const Bytes errors = readErrorsToEnd(*ffmpeg, kFfmpegTimeout);
    const auto status = ffmpeg->waitForExit(kFfmpegTimeout);
    if (!status || !status->exited || status->code != 0)
        throw std::runtime_error("ffmpeg failed: " + std::string(errors.begin(), errors.end()));
    return output;
}

}  // namespace

bool nearColour(Rgb seen, Rgb wanted, int tolerance) {
    return std::abs(seen.r - wanted.r) <= tolerance && std::abs(seen.g - wanted.g) <= tolerance &&
           std::abs(seen.b - wanted.b) <= tolerance;
}

Rgb RgbPicture::at(int x, int y) const {
    const std::size_t offset = (static_cast<std::size_t>(y) * width + x) * 3;
    return {pixels.at(offset), pixels.at(offset + 1), pixels.at(offset + 2)};
}

RgbPicture grabScreen(int x, int y, int width, int height) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr) throw std::runtime_error("DISPLAY is not set");
    const std::string area = std::to_string(width) + "x" + std::to_string(height);
    const std::string origin = std::string(display) + "+" + std::to_string(x) + "," + std::to_string(y);
    RgbPicture picture{width, height,
                       ffmpegRgb({"-f", "x11grab", "-draw_mouse", "0", "-video_size", area, "-i", origin,
                                  "-frames:v", "1"})};
    if (picture.pixels.size() != static_cast<std::size_t>(width) * height * 3)
        throw std::runtime_error("ffmpeg captured " + std::to_string(picture.pixels.size()) + " bytes of " +
                                 area);
    return picture;
}

DecodedStream decodeH264(const Bytes& stream, int width, int height) {
    static int counter = 0;
    const std::filesystem::path file =
        std::filesystem::path(::testing::TempDir()) /
        ("wine-stream-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".h264");
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    }
    Bytes pixels;
    try {
        pixels = ffmpegRgb({"-f", "h264", "-i", file.string()});
    } catch (...) {
        std::filesystem::remove(file);
        throw;
    }
    std::filesystem::remove(file);
    const std::size_t pictureBytes = static_cast<std::size_t>(width) * height * 3;
    if (pixels.size() % pictureBytes != 0)
        throw std::runtime_error("ffmpeg decoded " + std::to_string(pixels.size()) + " bytes, not whole " +
                                 std::to_string(width) + "x" + std::to_string(height) + " pictures");
    DecodedStream decoded;
    decoded.pictures = pixels.size() / pictureBytes;
    decoded.last = {width, height, {}};
    if (decoded.pictures > 0)
        decoded.last.pixels.assign(pixels.end() - static_cast<std::ptrdiff_t>(pictureBytes), pixels.end());
    return decoded;
}

}  // namespace agent::test
