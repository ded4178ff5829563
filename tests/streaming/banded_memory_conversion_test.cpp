// A large resampled picture is made in two bands, beside the main thread, only when the process
// may run on a second core; either way the encoder receives the bytes that downscaleBgra and
// bgraToNv12 make of the captured frame on one thread.
#include <gtest/gtest.h>

#include <vector>

#include "convert/bgra_to_nv12.h"
#include "convert/downscale_bgra.h"
#include "iteration_fixture.h"
#include "platform/usable_cores.h"
#include "protocol/frame_preamble.h"
#include "support/thread_affinity_scope.h"

namespace agent::test {
namespace {

using BandedMemoryConversion = OnEachEngine<int>;

TEST_P(BandedMemoryConversion, EncodesTheOneThreadPicture) {
    const int cores = testCase();
#if defined(__linux__)
    ThreadAffinityScope narrowed(cores);
    if (!narrowed.ok()) GTEST_SKIP() << "this test may run on fewer than " << cores << " processors";
#else
    if (cores != platform::usableCores()) GTEST_SKIP() << "the cores cannot be narrowed here";
#endif
    rig.queueDesktop(3, 2560, 1440);
    rig.software->keepContent = true;
    configure({1, 30, 1920, 4000, 1000, 0});
    const auto frames = ofType(iterateUntilSent(2), MessageType::EncodedFrame);
    ASSERT_EQ(frames.size(), 2u);
    const bool firstBanded = state->capture.buffers.converter.banded();
    iterateUntilSent(1);
    EXPECT_EQ(preambleOf(frames[1]).width, 1920u);
    EXPECT_EQ(preambleOf(frames[1]).height, 1080u);

    std::vector<std::uint8_t> bgra, expected;
    std::uint32_t width = 0, height = 0;
    downscaleBgra(desktopFrame(2560, 1440), 1920, bgra, width, height);
    bgraToNv12(bgra, width, height, expected);
    ASSERT_EQ(rig.software->received.size(), 3u);
    EXPECT_TRUE(rig.software->received[2].content == expected);
    EXPECT_EQ(firstBanded, cores > 1);
    EXPECT_EQ(state->capture.buffers.converter.banded(), firstBanded);
}

INSTANTIATE_TEST_SUITE_P(Cores, BandedMemoryConversion,
                         testing::Combine(bothEngines(), testing::Values(1, 2)),
                         engineThen<int>([](int cores) { return std::to_string(cores) + "Cores"; }));

}  // namespace
}  // namespace agent::test
