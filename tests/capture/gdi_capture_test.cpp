#include "capture/gdi_capture.h"

#include <gtest/gtest.h>

#include <ostream>

#include "fakes/fake_desktop.h"

namespace agent {
namespace {

std::vector<std::uint8_t> bytesOf(const CapturedFrame& frame) {
    return {frame.bytes.begin(), frame.bytes.end()};
}

using namespace platform;
using fakes::FakeDesktop;

void expectRect(const Rect& actual, const Rect& expected) {
    EXPECT_EQ(actual.left, expected.left);
    EXPECT_EQ(actual.top, expected.top);
    EXPECT_EQ(actual.right, expected.right);
    EXPECT_EQ(actual.bottom, expected.bottom);
}

// Two monitors, the second left of the primary one, so the virtual screen starts at x = -1280.
class Gdi : public ::testing::Test {
  protected:
    Gdi() {
        desktop.monitors = {{0, 0, 1920, 1080}, {-1280, -200, 0, 824}};
        desktop.metrics = {{kSmXVirtualScreen, -1280},
                           {kSmYVirtualScreen, -200},
                           {kSmCxVirtualScreen, 3200},
                           {kSmCyVirtualScreen, 1280}};
    }

    FakeDesktop desktop;
    GdiCapture capture{desktop};
    std::string error;
};

struct Choice {
    std::uint32_t monitor;
    Rect bounds;
};

class GdiMonitors : public Gdi, public ::testing::WithParamInterface<Choice> {};

TEST_P(GdiMonitors, SelectTheirRectangle) {
    error = "untouched";
    EXPECT_EQ(capture.open(GetParam().monitor, error), GdiOpenResult::Opened);
    EXPECT_EQ(error, "untouched");
    expectRect(capture.bounds(), GetParam().bounds);
    EXPECT_EQ(desktop.enumerations, 1);
}

INSTANTIATE_TEST_SUITE_P(Numbers, GdiMonitors,
                         ::testing::Values(Choice{0, {-1280, -200, 1920, 1080}},
                                           Choice{1, {0, 0, 1920, 1080}}, Choice{2, {-1280, -200, 0, 824}}));

TEST_F(Gdi, NumberPastTheLastMonitorLeavesTheBounds) {
    ASSERT_EQ(capture.open(2, error), GdiOpenResult::Opened);
    EXPECT_EQ(capture.open(3, error), GdiOpenResult::MonitorNotFound);
    EXPECT_EQ(error, "requested GDI monitor not found");
    expectRect(capture.bounds(), {-1280, -200, 0, 824});
}

TEST_F(Gdi, EmptyRectangleFailsWithoutText) {
    desktop.metrics.clear();
    desktop.monitors = {{10, 10, 10, 50}};
    error = "untouched";

    EXPECT_EQ(capture.open(0, error), GdiOpenResult::EmptyBounds);
    EXPECT_EQ(capture.open(1, error), GdiOpenResult::EmptyBounds);
    EXPECT_EQ(error, "untouched");
    expectRect(capture.bounds(), {10, 10, 10, 50});
}

TEST_F(Gdi, VirtualScreenFrameCoversAllMonitorsFromTheNegativeEdge) {
    desktop.monitors = {{0, 0, 3, 2}, {-4, 0, 0, 2}};
    desktop.metrics = {
        {kSmXVirtualScreen, -4}, {kSmYVirtualScreen, 0}, {kSmCxVirtualScreen, 7}, {kSmCyVirtualScreen, 2}};
    ASSERT_EQ(capture.open(0, error), GdiOpenResult::Opened);
    CapturedFrame frame;
    error = "untouched";

    ASSERT_EQ(capture.captureFrame(frame, PointerDrawing::Omit, error), CaptureResult::Frame);
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(frame.width, 7u);  // odd widths stay as they are
    EXPECT_EQ(frame.height, 2u);
    EXPECT_EQ(frame.pipeline, "gdi-native");
    std::vector<std::uint8_t> expected;
    for (int y = 0; y < 2; ++y)
        for (int x = -4; x < 3; ++x)
            expected.insert(expected.end(),
                            {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 0x5A, 0});
    EXPECT_EQ(bytesOf(frame), expected);

    ASSERT_EQ(desktop.blts.size(), 1u);
    const FakeDesktop::Blt& blt = desktop.blts[0];
    EXPECT_EQ(blt.x, 0);
    EXPECT_EQ(blt.y, 0);
    EXPECT_EQ(blt.width, 7);
    EXPECT_EQ(blt.height, 2);
    EXPECT_EQ(blt.sourceX, -4);
    EXPECT_EQ(blt.sourceY, 0);
    EXPECT_EQ(blt.rop, 0x40CC0020u);
    EXPECT_NE(blt.source, blt.destination);
}

TEST_F(Gdi, CaptureAsksForATopDown32BitDibAndFreesEverything) {
    ASSERT_EQ(capture.open(2, error), GdiOpenResult::Opened);
    CapturedFrame frame;

    ASSERT_EQ(capture.captureFrame(frame, PointerDrawing::Omit, error), CaptureResult::Frame);
    ASSERT_EQ(desktop.dibs.size(), 1u);
    const BitmapInfoHeader& header = desktop.dibs[0].header;
    EXPECT_EQ(header.size, 40u);
    EXPECT_EQ(header.width, 1280);
    EXPECT_EQ(header.height, -1024);
    EXPECT_EQ(header.planes, 1);
    EXPECT_EQ(header.bitCount, 32);
    EXPECT_EQ(header.compression, kBiRgb);
    EXPECT_EQ(header.sizeImage, 0u);
    EXPECT_EQ(header.clrUsed, 0u);
    EXPECT_EQ(desktop.dibs[0].usage, kDibRgbColors);
    EXPECT_EQ(desktop.dibs[0].dc, desktop.blts.at(0).source);  // made on the screen DC
    EXPECT_EQ(frame.bytes.size(), 1280u * 1024 * 4);
    EXPECT_EQ(desktop.created, 3);
    EXPECT_TRUE(desktop.live.empty());
    EXPECT_EQ(desktop.misuses, 0);
}

struct CaptureFailure {
    const char* name;
    bool FakeDesktop::*fault;
    const char* error;
};

void PrintTo(const CaptureFailure& c, std::ostream* out) {
    *out << c.name;
}

class GdiFailures : public Gdi, public ::testing::WithParamInterface<CaptureFailure> {};

TEST_P(GdiFailures, LeaveTheFrameUntouchedAndFreeEverything) {
    ASSERT_EQ(capture.open(1, error), GdiOpenResult::Opened);
    desktop.*(GetParam().fault) = true;
    const std::vector<std::uint8_t> before{1, 2, 3};
    CapturedFrame frame{before, 3, 1, "before"};

    EXPECT_EQ(capture.captureFrame(frame, PointerDrawing::Draw, error), CaptureResult::Failed);
    EXPECT_EQ(error, GetParam().error);
    EXPECT_EQ(bytesOf(frame), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(frame.width, 3u);
    EXPECT_EQ(frame.pipeline, "before");
    EXPECT_TRUE(desktop.live.empty());
    EXPECT_EQ(desktop.misuses, 0);
    EXPECT_TRUE(desktop.iconDraws.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, GdiFailures,
    ::testing::Values(CaptureFailure{"screen_dc", &FakeDesktop::getDCFails, "GetDC failed"},
                      CaptureFailure{"memory_dc", &FakeDesktop::compatibleDCFails, "CreateDIBSection failed"},
                      CaptureFailure{"dib", &FakeDesktop::dibFails, "CreateDIBSection failed"},
                      CaptureFailure{"dib_bits", &FakeDesktop::dibWithoutBits, "CreateDIBSection failed"},
                      CaptureFailure{"bitblt", &FakeDesktop::bitBltFails, "BitBlt failed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Gdi, CaptureWithoutBoundsCreatesNothing) {
    CapturedFrame frame;
    EXPECT_EQ(capture.captureFrame(frame, PointerDrawing::Omit, error), CaptureResult::Failed);
    EXPECT_EQ(error, "CreateDIBSection failed");
    EXPECT_EQ(desktop.created, 0);
    EXPECT_TRUE(frame.bytes.empty());
}

TEST_F(Gdi, PointerIsDrawnWithItsHotspotAtThePointerPosition) {
    ASSERT_EQ(capture.open(2, error), GdiOpenResult::Opened);  // bounds start at (-1280, -200)
    desktop.cursor.screenX = -1000;
    desktop.cursor.screenY = 50;
    desktop.hotspotX = 3;
    desktop.hotspotY = 7;
    CapturedFrame frame;

    ASSERT_EQ(capture.captureFrame(frame, PointerDrawing::Draw, error), CaptureResult::Frame);
    ASSERT_EQ(desktop.iconDraws.size(), 1u);
    const FakeDesktop::IconDraw& draw = desktop.iconDraws[0];
    EXPECT_EQ(draw.x, -1000 + 1280 - 3);
    EXPECT_EQ(draw.y, 50 + 200 - 7);
    EXPECT_EQ(draw.dc, desktop.blts.at(0).destination);
    EXPECT_EQ(draw.icon, iconFromCursor(FakeDesktop::kCursor));
    EXPECT_EQ(draw.width, 0);
    EXPECT_EQ(draw.height, 0);
    EXPECT_EQ(draw.animationStep, 0u);
    EXPECT_EQ(draw.brush, BrushHandle{});
    EXPECT_EQ(draw.flags, kDiNormal);
    EXPECT_EQ(desktop.iconQueries, std::vector<IconHandle>{iconFromCursor(FakeDesktop::kCursor)});
    EXPECT_TRUE(desktop.live.empty());  // both icon bitmaps deleted
    EXPECT_EQ(desktop.misuses, 0);
}

TEST_F(Gdi, PointerIsLeftOutWhenNotAskedFor) {
    ASSERT_EQ(capture.open(1, error), GdiOpenResult::Opened);
    CapturedFrame frame;

    ASSERT_EQ(capture.captureFrame(frame, PointerDrawing::Omit, error), CaptureResult::Frame);
    EXPECT_EQ(desktop.cursorQueries, 0);
    EXPECT_TRUE(desktop.iconDraws.empty());
}

struct PointerCase {
    const char* name;
    void (*script)(FakeDesktop&);
    std::size_t draws;
};

void PrintTo(const PointerCase& c, std::ostream* out) {
    *out << c.name;
}

class GdiPointer : public Gdi, public ::testing::WithParamInterface<PointerCase> {};

TEST_P(GdiPointer, NeverFailsTheCaptureAndFreesTheIconBitmaps) {
    ASSERT_EQ(capture.open(1, error), GdiOpenResult::Opened);
    GetParam().script(desktop);
    CapturedFrame frame;

    EXPECT_EQ(capture.captureFrame(frame, PointerDrawing::Draw, error), CaptureResult::Frame);
    EXPECT_EQ(frame.pipeline, "gdi-native");
    EXPECT_EQ(desktop.iconDraws.size(), GetParam().draws);
    EXPECT_TRUE(desktop.live.empty());
    EXPECT_EQ(desktop.misuses, 0);
}

INSTANTIATE_TEST_SUITE_P(
    States, GdiPointer,
    ::testing::Values(PointerCase{"hidden", [](FakeDesktop& d) { d.cursor.flags = 0; }, 0},
                      PointerCase{"no_cursor_info", [](FakeDesktop& d) { d.cursorInfoFails = true; }, 0},
                      PointerCase{"no_icon_info", [](FakeDesktop& d) { d.iconInfoFails = true; }, 0},
                      PointerCase{"monochrome", [](FakeDesktop& d) { d.iconHasColor = false; }, 1},
                      PointerCase{"suppressed_flag_only", [](FakeDesktop& d) { d.cursor.flags = 0x2; }, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace agent
