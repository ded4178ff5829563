// Picture sizes read from sequence parameter sets that x264 wrote (through the ffmpeg tool) for
// streams of known sizes: baseline, high with cropping, and 4:4:4 with cropping by single pixels.
#include <gtest/gtest.h>

#include "tool/sps_picture_size.h"

namespace agent::tool {
namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kBaseline320x240{0x67, 0x42, 0xc0, 0x0d, 0xd9, 0x01, 0x41, 0xfb, 0x01, 0x10, 0x00, 0x00,
                             0x03, 0x00, 0x10, 0x00, 0x00, 0x03, 0x03, 0xc0, 0xf1, 0x42, 0xa4, 0x80};
const Bytes kHigh1366x768{0x67, 0x64, 0x00, 0x20, 0xac, 0xd9, 0x40, 0x56, 0x06, 0x1e, 0x6f, 0x01, 0x10, 0x00,
                          0x00, 0x03, 0x00, 0x10, 0x00, 0x00, 0x03, 0x03, 0xc0, 0xf1, 0x83, 0x19, 0x60};
const Bytes kHigh444_642x362{0x67, 0xf4, 0x00, 0x1e, 0x91, 0x9b, 0x28, 0x14, 0x85, 0xfc, 0x7c, 0xf8, 0x08,
                             0x80, 0x00, 0x00, 0x03, 0x00, 0x80, 0x00, 0x00, 0x1e, 0x07, 0x8b, 0x16, 0xcb};

struct SpsCase {
    std::string name;
    Bytes nal;
    std::optional<PictureSize> size;
};

void PrintTo(const SpsCase& c, std::ostream* out) {
    *out << c.name;
}

class SpsCases : public ::testing::TestWithParam<SpsCase> {};

TEST_P(SpsCases, GiveTheCroppedSize) {
    EXPECT_EQ(spsPictureSize(GetParam().nal), GetParam().size);
}

Bytes cut(const Bytes& bytes, std::size_t size) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

INSTANTIATE_TEST_SUITE_P(ParameterSets, SpsCases,
                         ::testing::Values(SpsCase{"Baseline", kBaseline320x240, PictureSize{320, 240}},
                                           SpsCase{"HighCropped", kHigh1366x768, PictureSize{1366, 768}},
                                           SpsCase{"High444Cropped", kHigh444_642x362, PictureSize{642, 362}},
                                           // Cut inside the size fields: nothing, rather than a guess.
                                           SpsCase{"Truncated", cut(kHigh1366x768, 7), std::nullopt},
                                           SpsCase{"NotAParameterSet",
                                                   Bytes{0x68, 0xeb, 0xe3, 0xcb, 0x22, 0xc0}, std::nullopt},
                                           SpsCase{"Empty", Bytes{}, std::nullopt}),
                         [](const auto& info) { return info.param.name; });

TEST(AccessUnitPictureSize, TakesTheParameterSetAmongTheUnitsNalUnits) {
    Bytes unit{0, 0, 0, 1, 0x09, 0xf0, 0, 0, 0, 1};
    unit.insert(unit.end(), kHigh1366x768.begin(), kHigh1366x768.end());
    for (const std::uint8_t b : {0, 0, 1, 0x65, 0x88, 0x84}) unit.push_back(b);
    EXPECT_EQ(accessUnitPictureSize(unit), (PictureSize{1366, 768}));
    EXPECT_EQ(accessUnitPictureSize(Bytes{0, 0, 1, 0x41, 0x9a, 0x02}), std::nullopt);
}

}  // namespace
}  // namespace agent::tool
