// One H.264 key frame saved as a PNG picture, decoded by the ffmpeg program when the machine
// has it: an independent decoder, so the picture shows what any player would show.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace agent::tool {

// `keyFrame` is an access unit that decodes on its own (it carries its parameter sets). ffmpeg
// decodes it into PNG bytes and the tool writes the file, so each failure names its cause:
// false, with `error` saying why, when ffmpeg is missing, cannot decode it, or the file cannot
// be written.
bool saveKeyFrameAsPng(std::span<const std::uint8_t> keyFrame, const std::string& path, std::string& error);

}  // namespace agent::tool
