// Callers keep their output vectors from frame to frame; once those have their capacity, a
// frame of the same size must not reach the allocator.
#include <gtest/gtest.h>

#include "convert/bgra_to_nv12.h"
#include "convert/downscale_bgra.h"
#include "convert/downscale_to_nv12_in_bands.h"
#include "convert/frame_converter.h"
#include "convert/nv12_to_bgra.h"
#include "convert/output_size.h"
#include "image_fixtures.h"
#include "support/allocation_counter.h"

namespace agent {
namespace {

template <typename Step>
long allocationsOfSecondRun(Step step) {
    step();
    const long before = test::allocationCount();
    step();
    return test::allocationCount() - before;
}

TEST(SteadyStateAllocationTest, RepeatedFramesAllocateNothing) {
    for (SimdLevel level : test::simdLevels()) {
        const test::TestFrame frame = test::randomFrame(2560, 1440, 8);
        const test::TestFrame evenFrame = test::randomFrame(1920, 1080, 9);
        const test::TestFrame oddFrame = test::randomFrame(1921, 1081, 10);
        std::vector<std::uint8_t> bgra, nv12, decoded;
        std::uint32_t width = 0, height = 0;
        for (const test::TestFrame* f : {&frame, &evenFrame, &oddFrame}) {
            EXPECT_EQ(allocationsOfSecondRun([&] { downscaleBgra(*f, 1920, bgra, width, height, level); }), 0)
                << f->width << " " << test::nameOf(level);
        }
        EXPECT_EQ(allocationsOfSecondRun([&] { bgraToNv12(bgra, width, height, nv12, level); }), 0);
        EXPECT_EQ(allocationsOfSecondRun([&] { nv12ToBgra(nv12, width, height, decoded, level); }), 0);
    }
}

// The worker thread is made once; after the first frame neither thread allocates.
TEST(SteadyStateAllocationTest, RepeatedBandedFramesAllocateNothing) {
    BandWorker worker;
    for (SimdLevel level : test::simdLevels()) {
        for (const test::TestFrame& frame :
             {test::randomFrame(2560, 1440, 11), test::randomFrame(3840, 2160, 12),
              test::randomFrame(1366, 768, 13)}) {
            std::vector<std::uint8_t> bgra, nv12;
            std::uint32_t width = 0, height = 0;
            const std::uint32_t split = middleBandRow(outputSize(frame.width, frame.height, 1280).height);
            EXPECT_EQ(allocationsOfSecondRun([&] {
                          downscaleToNv12InBands(frame, 1280, worker, bgra, nv12, width, height, split,
                                                 level);
                      }),
                      0)
                << frame.width << " " << test::nameOf(level);
        }
    }
}

// The frame converter plans a size once and keeps its storage, its worker included.
TEST(SteadyStateAllocationTest, FrameConverterAllocatesNothingForRepeatedFrames) {
    FrameConverter converter;
    for (const test::TestFrame& frame :
         {test::randomFrame(2560, 1440, 14), test::randomFrame(1920, 1080, 15),
          test::randomFrame(1921, 1081, 16), test::randomFrame(640, 360, 17)}) {
        std::vector<std::uint8_t> nv12;
        EXPECT_EQ(allocationsOfSecondRun([&] { converter.convert(frame, 1920, nv12); }), 0) << frame.width;
    }
}

}  // namespace
}  // namespace agent
