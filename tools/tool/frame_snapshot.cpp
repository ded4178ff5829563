#include "tool/frame_snapshot.h"

#include "client/printable_text.h"
#include "client/program_run.h"
#include "tool/output_file.h"

namespace agent::tool {

namespace {

constexpr std::chrono::seconds kFfmpegTimeout{60};

}  // namespace

bool saveKeyFrameAsPng(std::span<const std::uint8_t> keyFrame, const std::string& path, std::string& error) {
    if (keyFrame.empty()) {
        error = "no key frame was recorded";
        return false;
    }
    const client::ProgramResult run =
        client::runProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "h264", "-i", "pipe:0", "-frames:v",
                            "1", "-c:v", "png", "-f", "image2pipe", "pipe:1"},
                           kFfmpegTimeout, {}, keyFrame);
    if (run.outcome == client::ProgramOutcome::NotStarted) {
        error = "the ffmpeg program is needed for the picture (" + run.startError + ")";
        return false;
    }
    if (run.outcome == client::ProgramOutcome::Unended) {
        error =
            "ffmpeg did not end when it was killed after " + std::to_string(kFfmpegTimeout.count()) + " s";
        return false;
    }
    if (!run.succeeded()) {
        const std::string said = client::printableText(run.errors.substr(0, run.errors.find('\n')));
        error = "ffmpeg could not decode the key frame (" + client::describe(*run.exit) +
                (said.empty() ? "" : ": ") + said + ")";
        return false;
    }
    if (run.output.empty()) {
        error = "ffmpeg made no picture of the key frame";
        return false;
    }
    return writeWholeFile(
        path, std::span(reinterpret_cast<const std::uint8_t*>(run.output.data()), run.output.size()), error);
}

}  // namespace agent::tool
