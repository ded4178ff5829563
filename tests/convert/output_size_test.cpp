#include "convert/output_size.h"

#include <gtest/gtest.h>

#include <ostream>

namespace agent {
namespace {

struct SizeCase {
    std::uint32_t width, height, target;
    std::uint32_t outWidth, outHeight;
    bool resampled;
    friend std::ostream& operator<<(std::ostream& os, const SizeCase& c) {
        return os << c.width << "x" << c.height << " to " << c.target;
    }
};

class OutputSizeTest : public testing::TestWithParam<SizeCase> {};

TEST_P(OutputSizeTest, GivesEvenPictureSize) {
    const SizeCase& c = GetParam();
    const OutputSize size = outputSize(c.width, c.height, c.target);
    EXPECT_EQ(size.width, c.outWidth);
    EXPECT_EQ(size.height, c.outHeight);
    EXPECT_EQ(resamplesTo(c.width, c.target), c.resampled);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, OutputSizeTest,
    testing::Values(SizeCase{2560, 1440, 1920, 1920, 1080, true},  //
                    SizeCase{2560, 1440, 1281, 1280, 720, true},   // 1281/2560*1440 = 720.56 -> 721 -> 720
                    SizeCase{1921, 1081, 1920, 1920, 1080, true},  //
                    SizeCase{1920, 1080, 1920, 1920, 1080,
                             false},                               // target equal to the width: no resampling
                    SizeCase{1920, 1080, 0, 1920, 1080, false},    // no limit
                    SizeCase{1921, 1081, 0, 1920, 1080, false},    // crop
                    SizeCase{1280, 720, 1920, 1280, 720, false},   // never enlarged
                    SizeCase{1000, 3, 10, 10, 2, true},            // at least two rows
                    SizeCase{3840, 2160, 1920, 1920, 1080, true},  //
                    SizeCase{1000, 1, 10, 10, 2, true},            // taller than the source
                    SizeCase{10, 6, 6, 6, 4, true},                // 0.6 * 6 = 3.6 rounds to 4, not down to 3
                    SizeCase{2, 7, 1, 0, 4, true},                 // the width may clear to nothing
                    SizeCase{1, 1, 0, 0, 0, false},                //
                    SizeCase{0, 1080, 1920, 0, 0, false},          // no pixels, no picture
                    SizeCase{1000, 0, 10, 0, 0, true}));

}  // namespace
}  // namespace agent
