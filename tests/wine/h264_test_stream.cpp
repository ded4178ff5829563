#include "wine/h264_test_stream.h"

#include <chrono>
#include <stdexcept>
#include <string>

#include "support/child_io.h"
#include "wine/access_unit_split.h"
#include "wine/windows_build.h"

namespace agent::test {

namespace {

using namespace std::chrono_literals;

constexpr auto kFfmpegTimeout = 120s;

}  // namespace

std::vector<Bytes> ffmpegAccessUnits(std::uint32_t width, std::uint32_t height, std::uint32_t frames,
                                     const std::string& source) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const char* optionsStart = source.find('=') == std::string::npos ? "=" : ":";
    const auto ffmpeg = startChild({ffmpegProgram(),
                                    "-hide_banner",
                                    "-loglevel",
                                    "error",
                                    "-nostdin",
                                    "-f",
                                    "lavfi",
                                    "-i",
                                    source + optionsStart + "size=" + size + ":rate=30",
                                    "-frames:v",
                                    std::to_string(frames),
                                    "-c:v",
                                    "libx264",
                                    "-profile:v",
                                    "baseline",
                                    "-pix_fmt",
                                    "yuv420p",
                                    "-bf",
                                    "0",
                                    "-g",
                                    "30",
                                    "-bsf:v",
                                    "h264_metadata=aud=insert",
                                    "-f",
                                    "h264",
                                    "-"});
    ffmpeg->closeInput();
    const Bytes stream = readOutputToEnd(*ffmpeg, kFfmpegTimeout);
    const Bytes errors = readErrorsToEnd(*ffmpeg, kFfmpegTimeout);
    const auto status = ffmpeg->waitForExit(kFfmpegTimeout);
    if (!status || !status->exited || status->code != 0)
        throw std::runtime_error("ffmpeg failed: " + std::string(errors.begin(), errors.end()));
    std::vector<Bytes> units = splitAtAccessUnitDelimiters(stream);
    if (units.size() != frames)
        throw std::runtime_error("ffmpeg made " + std::to_string(units.size()) + " access units instead of " +
                                 std::to_string(frames));
    return units;
}

}  // namespace agent::test
