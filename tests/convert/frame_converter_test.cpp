// The frame converter gives exactly the bytes of downscaleBgra followed by bgraToNv12, whichever
// path it takes (in place, cropped, resampled on one thread or in two bands), and plans anew when
// the frame size or the target width changes.
#include "convert/frame_converter.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "convert/bgra_to_nv12.h"
#include "convert/downscale_bgra.h"
#include "image_fixtures.h"
#include "platform/usable_cores.h"
#include "support/thread_affinity_scope.h"

namespace agent {
namespace {

struct Converted {
    OutputSize size;
    std::vector<std::uint8_t> nv12;
};

Converted reference(const CapturedFrame& frame, std::uint32_t maxWidth) {
    Converted out;
    std::vector<std::uint8_t> bgra;
    downscaleBgra(frame, maxWidth, bgra, out.size.width, out.size.height);
    bgraToNv12(bgra, out.size.width, out.size.height, out.nv12);
    return out;
}

struct ConverterCase {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t maxWidth;
};

class FrameConverterCases : public testing::TestWithParam<ConverterCase> {};

TEST_P(FrameConverterCases, GivesTheBytesOfTheDownscaleAndTheConversion) {
    const ConverterCase& c = GetParam();
    const test::TestFrame frame = test::randomFrame(c.width, c.height, c.width + c.height);
    const Converted expected = reference(frame, c.maxWidth);
    for (int busyThreads : {0, 64}) {  // with a band worker where cores allow, and without one
        FrameConverter converter(busyThreads);
        std::vector<std::uint8_t> nv12;
        const OutputSize size = converter.convert(frame, c.maxWidth, nv12);
        EXPECT_EQ(size.width, expected.size.width) << busyThreads;
        EXPECT_EQ(size.height, expected.size.height) << busyThreads;
        EXPECT_TRUE(nv12 == expected.nv12) << busyThreads;
        if (busyThreads > 0) {
            EXPECT_FALSE(converter.banded());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, FrameConverterCases,
                         testing::Values(ConverterCase{"InPlace", 64, 48, 1920},
                                         ConverterCase{"OddEdgesCropped", 65, 49, 1920},
                                         ConverterCase{"ResampledSmall", 640, 360, 320},
                                         ConverterCase{"ResampledLarge", 2560, 1440, 1920},
                                         ConverterCase{"ResampledFrom4K", 3840, 2160, 1920},
                                         ConverterCase{"NoPixels", 0, 0, 1920}),
                         [](const auto& info) { return std::string(info.param.name); });

// A large resampled picture is done in bands where another core is to be had.
TEST(FrameConverter, LargeResampledPicturesUseBandsWhereCoresAllow) {
    FrameConverter converter;
    std::vector<std::uint8_t> nv12;
    converter.convert(test::randomFrame(2560, 1440, 3), 1920, nv12);
    EXPECT_EQ(converter.banded(), platform::usableCores() > 1);
}

// Each frame is done in bands only while the process may use a core more than the calling
// thread and the threads its owner says are busy beside it now; the count may change between
// frames, and the worker made for an earlier frame waits unused meanwhile.
struct BandsCase {
    const char* name;
    int cores;
    std::vector<int> busyThreads;  // before each frame
    std::vector<bool> banded;      // after each frame
};

class FrameConverterBands : public testing::TestWithParam<BandsCase> {};

TEST_P(FrameConverterBands, FollowTheCoresLeftBesideTheBusyThreads) {
    const BandsCase& c = GetParam();
#if defined(__linux__)
    test::ThreadAffinityScope narrowed(c.cores);
    if (!narrowed.ok()) GTEST_SKIP() << "this test may run on fewer than " << c.cores << " processors";
#else
    if (c.cores != platform::usableCores()) GTEST_SKIP() << "the cores cannot be narrowed here";
#endif
    const test::TestFrame frame = test::randomFrame(2560, 1440, 5);
    const Converted expected = reference(frame, 1920);
    FrameConverter converter;
    std::vector<std::uint8_t> nv12;
    for (std::size_t i = 0; i < c.busyThreads.size(); ++i) {
        converter.setBusyThreads(c.busyThreads[i]);
        converter.convert(frame, 1920, nv12);
        EXPECT_EQ(converter.banded(), c.banded[i]) << "frame " << i;
        EXPECT_TRUE(nv12 == expected.nv12) << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cores, FrameConverterBands,
    testing::Values(BandsCase{"OneCoreNever", 1, {0, 0}, {false, false}},
                    BandsCase{"TwoCoresWhileNothingElseIsBusy", 2, {0, 1, 0}, {true, false, true}},
                    BandsCase{"TwoCoresBusyAtFirstThenFree", 2, {1, 0}, {false, true}},
                    BandsCase{"ThreeCoresBesideOneBusyThread", 3, {1, 2}, {true, false}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameConverter, PlansAnewWhenTheFrameOrTheWidthChanges) {
    FrameConverter converter;
    const test::TestFrame small = test::randomFrame(640, 360, 1);
    const test::TestFrame large = test::randomFrame(1280, 720, 2);
    std::vector<std::uint8_t> nv12;
    for (const auto& [frame, maxWidth] : std::vector<std::pair<const test::TestFrame*, std::uint32_t>>{
             {&small, 1920}, {&large, 1920}, {&large, 640}, {&small, 1920}, {&small, 320}}) {
        const OutputSize size = converter.convert(*frame, maxWidth, nv12);
        const Converted expected = reference(*frame, maxWidth);
        EXPECT_EQ(size.width, expected.size.width) << frame->width << " to " << maxWidth;
        EXPECT_EQ(size.height, expected.size.height) << frame->width << " to " << maxWidth;
        EXPECT_TRUE(nv12 == expected.nv12) << frame->width << " to " << maxWidth;
    }
}

}  // namespace
}  // namespace agent
