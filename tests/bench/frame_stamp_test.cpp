#include "frame_stamp.h"

#include <gtest/gtest.h>

#include <random>

#include "stamped_screen.h"

namespace bench {
namespace {

using test::agentPicture;
using test::stampedScreen;

struct ScreenCase {
    std::uint32_t width;
    std::uint32_t height;
};

class StampThroughAgentScale : public ::testing::TestWithParam<ScreenCase> {};

// The agent's downscale and conversion, then noise of up to +-40 on every luma sample: the
// code reads back as the time it was painted with.
TEST_P(StampThroughAgentScale, ReadsThePaintedTime) {
    const auto [width, height] = GetParam();
    const std::uint64_t micros = 0xA5'1234'5678ull;
    test::Picture picture = agentPicture(stampedScreen(width, height, micros, width));
    ASSERT_EQ(picture.width, 1920u);
    std::mt19937 generator(7);
    std::uniform_int_distribution<int> noise(-40, 40);
    for (std::size_t i = 0; i < std::size_t{picture.width} * picture.height; ++i)
        picture.nv12[i] = static_cast<std::uint8_t>(std::clamp(picture.nv12[i] + noise(generator), 0, 255));
    const StampReading reading = readStamp(picture.luma(), width, height);
    ASSERT_EQ(reading.outcome, StampOutcome::Read);
    EXPECT_EQ(reading.paintMicros, micros);
}

INSTANTIATE_TEST_SUITE_P(Screens, StampThroughAgentScale,
                         ::testing::Values(ScreenCase{1920, 1080}, ScreenCase{2560, 1440},
                                           ScreenCase{3840, 2160}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

// A full-range picture, the screen's own grey levels, reads the same as a limited-range one.
TEST(Stamp, ReadsFullRangeLuma) {
    const std::uint64_t micros = kStampTimeModulus - 1;
    const agent::test::TestFrame screen = stampedScreen(1920, 1080, micros, 3);
    std::vector<std::uint8_t> luma(std::size_t{1920} * 1080);
    for (std::size_t i = 0; i < luma.size(); ++i) luma[i] = screen.bytes[i * 4 + 1];
    const StampReading reading = readStamp({luma.data(), 1920, 1920, 1080}, 1920, 1080);
    ASSERT_EQ(reading.outcome, StampOutcome::Read);
    EXPECT_EQ(reading.paintMicros, micros);
}

TEST(Stamp, TimeIsTakenModuloTheCodesRange) {
    EXPECT_EQ(stampCells(kStampTimeModulus + 12345), stampCells(12345));
}

// Damage that a picture can suffer, each of which must give no time rather than a wrong one.
TEST(Stamp, RejectsDamagedCodes) {
    const std::uint64_t micros = 987'654'321;
    const auto cells = stampCells(micros);
    for (const std::uint32_t cell : {0u, 17u, 39u, 40u, 63u}) {
        agent::test::TestFrame flipped = stampedScreen(2560, 1440, micros, cell);
        test::paintCell(flipped, cell, cells[cell] ? test::kBlack : test::kWhite);
        EXPECT_EQ(readStamp(agentPicture(flipped).luma(), 2560, 1440).outcome, StampOutcome::BadChecksum)
            << "cell " << cell << " flipped";

        agent::test::TestFrame grey = stampedScreen(2560, 1440, micros, cell);
        test::paintCell(grey, cell, 0xFF808080u);
        EXPECT_EQ(readStamp(agentPicture(grey).luma(), 2560, 1440).outcome, StampOutcome::Unclear)
            << "cell " << cell << " grey";
    }
    const agent::test::TestFrame noCode = agent::test::randomFrame(1920, 1080, 11);
    EXPECT_NE(readStamp(agentPicture(noCode).luma(), 1920, 1080).outcome, StampOutcome::Read);
}

TEST(Stamp, RejectsAPictureTooSmallForTheCode) {
    std::vector<std::uint8_t> luma(std::size_t{100} * 100, 0);
    EXPECT_EQ(readStamp({luma.data(), 100, 100, 100}, 1920, 1080).outcome, StampOutcome::TooSmall);
    EXPECT_EQ(readStamp({luma.data(), 100, 100, 100}, 100, 100).outcome, StampOutcome::TooSmall);
}

struct ModularCase {
    const char* name;
    std::uint64_t code;
    std::int64_t later;
    std::int64_t painted;
};

class PaintTimeBefore : public ::testing::TestWithParam<ModularCase> {};

TEST_P(PaintTimeBefore, IsTheLatestMatchingTimeNotAfterTheReader) {
    EXPECT_EQ(paintTimeBefore(GetParam().code, GetParam().later), GetParam().painted);
}

constexpr auto kModulus = static_cast<std::int64_t>(kStampTimeModulus);

INSTANTIATE_TEST_SUITE_P(Cases, PaintTimeBefore,
                         ::testing::Values(ModularCase{"SamePeriod", 1000, 31'000, 1000},
                                           ModularCase{"NoTimePassed", 1000, 1000, 1000},
                                           ModularCase{"LaterPeriod", 1000, 3 * kModulus + 1500,
                                                       3 * kModulus + 1000},
                                           ModularCase{"ReaderWrappedSince", kStampTimeModulus - 10,
                                                       2 * kModulus + 20, 2 * kModulus - 10}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bench
