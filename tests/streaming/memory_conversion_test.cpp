// The system-memory pipeline encodes exactly the picture that downscaleBgra and bgraToNv12 make
// of the captured frame, whether the frame needs resampling, a crop of an odd edge or nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/bgra_to_nv12.h"
#include "convert/downscale_bgra.h"
#include "iteration_fixture.h"
#include "protocol/frame_preamble.h"

namespace agent::test {
namespace {

struct ConversionCase {
    std::string name;
    std::uint32_t width, height, maxWidth;
    std::uint32_t pictureWidth, pictureHeight;
};

void PrintTo(const ConversionCase& c, std::ostream* os) {
    *os << c.name;
}

using MemoryConversion = OnEachEngine<ConversionCase>;

TEST_P(MemoryConversion, EncodesTheDownscaledAndConvertedFrame) {
    const ConversionCase& c = testCase();
    rig.queueDesktop(1, c.width, c.height);
    rig.software->keepContent = true;
    configure({1, 30, c.maxWidth, 4000, 1000, 0});
    const auto frames = ofType(iterateUntilSent(1), MessageType::EncodedFrame);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(preambleOf(frames[0]).width, c.pictureWidth);
    EXPECT_EQ(preambleOf(frames[0]).height, c.pictureHeight);

    std::vector<std::uint8_t> bgra, expected;
    std::uint32_t width = 0, height = 0;
    downscaleBgra(desktopFrame(c.width, c.height), c.maxWidth, bgra, width, height);
    bgraToNv12(bgra, width, height, expected);
    ASSERT_EQ(rig.software->received.size(), 1u);
    EXPECT_EQ(rig.software->received[0].bytes, expected.size());
    EXPECT_TRUE(rig.software->received[0].content == expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MemoryConversion,
    testing::Combine(bothEngines(), testing::Values(ConversionCase{"AlreadyThePicture", 64, 48, 1920, 64, 48},
                                                    ConversionCase{"OddEdgesCropped", 65, 49, 1920, 64, 48},
                                                    ConversionCase{"Resampled", 640, 360, 320, 320, 180})),
    engineThenName<ConversionCase>());

}  // namespace
}  // namespace agent::test
