// Screens as the painter leaves them (random pixels with the time stamp in the corner) and the
// pictures the agent makes of them (its bilinear downscale to 1920 wide, then BT.601 NV12).
#pragma once

#include <cstdint>
#include <vector>

#include "convert/bgra_to_nv12.h"
#include "convert/downscale_bgra.h"
#include "convert/image_fixtures.h"
#include "frame_stamp.h"
#include "platform/captured_frame.h"

namespace bench::test {

// Paints cell `cell` of the code over `frame` in `bgra` (B in the low byte).
inline void paintCell(agent::test::TestFrame& frame, std::uint32_t cell, std::uint32_t bgra) {
    const std::uint32_t side = stampCellPixels(frame.width);
    const std::uint32_t left = (cell % kStampColumns) * side;
    const std::uint32_t top = (cell / kStampColumns) * side;
    for (std::uint32_t y = top; y < top + side; ++y)
        for (std::uint32_t x = left; x < left + side; ++x)
            for (std::uint32_t byte = 0; byte < 4; ++byte)
                frame.bytes[(std::size_t{y} * frame.width + x) * 4 + byte] =
                    static_cast<std::uint8_t>(bgra >> (8 * byte));
}

inline constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
inline constexpr std::uint32_t kBlack = 0xFF000000u;

inline agent::test::TestFrame stampedScreen(std::uint32_t width, std::uint32_t height, std::uint64_t micros,
                                            std::uint32_t seed) {
    agent::test::TestFrame frame = agent::test::randomFrame(width, height, seed);
    const auto cells = stampCells(micros);
    for (std::uint32_t i = 0; i < kStampCells; ++i) paintCell(frame, i, cells[i] ? kWhite : kBlack);
    return frame;
}

struct Picture {
    std::vector<std::uint8_t> nv12;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    LumaView luma() const { return {nv12.data(), width, width, height}; }
};

inline Picture agentPicture(const agent::CapturedFrame& screen) {
    std::vector<std::uint8_t> scaled;
    Picture p;
    agent::downscaleBgra(screen, 1920, scaled, p.width, p.height);
    agent::bgraToNv12(scaled, p.width, p.height, p.nv12);
    return p;
}

}  // namespace bench::test
