// The picture size of the diagnostic modes' GPU pipeline for a desktop of width x height: the
// desktop's even width, at most 1920, and a height that keeps the aspect ratio whenever that
// width differs from the desktop's. Unlike the output size rule of the CPU path, an odd width
// below 1920 therefore counts as scaled, by (width - 1) / width: 1279 x 720 gives 1278 x 718.
#pragma once

#include <cstdint>

#include "convert/output_size.h"

namespace agent {

inline constexpr std::uint32_t kDiagMaxWidth = 1920;

OutputSize gpuTargetSize(std::uint32_t width, std::uint32_t height);

}  // namespace agent
