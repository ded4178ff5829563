#include "streaming/config_snapshot.h"

#include <gtest/gtest.h>

namespace agent {
namespace {

constexpr ConfigSnapshot snapshot(std::uint32_t monitor, std::uint32_t fps, std::uint32_t maxWidth,
                                  std::uint32_t bitrateKbps, std::uint32_t keyFrameIntervalMs) {
    return {monitor, fps, maxWidth, bitrateKbps, keyFrameIntervalMs};
}

struct ClampCase {
    StreamConfig config;
    ConfigSnapshot expected;
};

class DeriveSnapshot : public testing::TestWithParam<ClampCase> {};

TEST_P(DeriveSnapshot, ClampsEachRangeAndDecodesTheOptionBits) {
    EXPECT_EQ(deriveSnapshot(GetParam().config), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeriveSnapshot,
    testing::Values(
        // Defaults pass unchanged.
        ClampCase{{1, 60, 1920, 12000, 750, 0}, snapshot(1, 60, 1920, 12000, 750)},
        // Below each range.
        ClampCase{{0, 0, 100, 0, 10, 0}, snapshot(0, 5, 320, 1000, 250)},
        // Above each range, compared as unsigned numbers.
        ClampCase{{7, 1000, 4000, 0xFFFFFFFFu, 5000, 0}, snapshot(7, 120, 3840, 80000, 4000)},
        ClampCase{{1, 0x80000000u, 0xFFFFFFFFu, 80001, 0xFFFFFFFFu, 0}, snapshot(1, 120, 3840, 80000, 4000)},
        // The bounds themselves.
        ClampCase{{1, 5, 320, 1000, 250, 0}, snapshot(1, 5, 320, 1000, 250)},
        ClampCase{{1, 120, 3840, 80000, 4000, 0}, snapshot(1, 120, 3840, 80000, 4000)},
        // The monitor is kept as stored; each option bit is decoded alone, unknown bits ignored.
        ClampCase{{9999, 30, 1280, 6000, 1000, 0xFFFFFFF0u}, snapshot(9999, 30, 1280, 6000, 1000)},
        ClampCase{{2, 30, 1280, 6000, 1000, StreamFlags::UseGpuPipeline | StreamFlags::DrawCursor},
                  {2, 30, 1280, 6000, 1000, EncoderChoice::SoftwareOnly, GdiFallback::Forbidden,
                   GpuPipeline::Wanted, PointerDrawing::Draw}},
        ClampCase{
            {1, 30, 1280, 6000, 1000, StreamFlags::PreferHardwareEncoder | StreamFlags::AllowGdiFallback},
            {1, 30, 1280, 6000, 1000, EncoderChoice::PreferHardware, GdiFallback::Allowed,
             GpuPipeline::NotWanted, PointerDrawing::Omit}},
        ClampCase{{1, 30, 1280, 6000, 1000, 0xFFFFFFF7u},
                  {1, 30, 1280, 6000, 1000, EncoderChoice::PreferHardware, GdiFallback::Allowed,
                   GpuPipeline::NotWanted, PointerDrawing::Draw}}));

}  // namespace
}  // namespace agent
