// The desktop contract over a real X server: monitors and metrics, a screen rectangle copied
// into a DIB section the way the GDI capture source does it, the pointer and the handle rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/x11/x11_desktop.h"
#include "platform/x11_server_test.h"

namespace agent::platform::x11 {
namespace {

using testing::PaintRect;

constexpr std::uint32_t kSrcCopyCaptureBlt = kSrcCopy | kCaptureBlt;

using Corners = std::array<std::int32_t, 4>;  // left, top, right, bottom

std::vector<Corners> corners(const std::vector<Rect>& rects) {
    std::vector<Corners> result;
    for (const Rect& r : rects) result.push_back({r.left, r.top, r.right, r.bottom});
    return result;
}

BitmapInfoHeader dibHeader(std::int32_t width, std::int32_t height) {
    BitmapInfoHeader h;
    h.width = width;
    h.height = height;
    h.planes = 1;
    h.bitCount = 32;
    return h;
}

// A memory device context holding a 32-bit DIB section, released in the order GDI wants.
struct Dib {
    Desktop& desktop;
    DcHandle memory{};
    GdiObjectHandle bitmap{};
    GdiObjectHandle previous{};
    std::uint8_t* bits = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;  // negative: rows top to bottom

    Dib(Desktop& d, std::int32_t w, std::int32_t h) : desktop(d), width(w), height(h) {
        memory = desktop.createCompatibleDC(DcHandle{});
        void* pixels = nullptr;
        bitmap = desktop.createDIBSection(memory, dibHeader(w, h), kDibRgbColors, pixels);
        bits = static_cast<std::uint8_t*>(pixels);
        previous = desktop.selectObject(memory, bitmap);
    }
    ~Dib() {
        desktop.selectObject(memory, previous);
        EXPECT_TRUE(desktop.deleteObject(bitmap));
        EXPECT_TRUE(desktop.deleteDC(memory));
    }
    bool ready() const { return memory != DcHandle{} && bits != nullptr && previous != GdiObjectHandle{}; }

    // 0xRRGGBB at (x, y) counted from the top.
    std::uint32_t rgb(std::int32_t x, std::int32_t y) const {
        const std::int32_t rows = height < 0 ? -height : height;
        const std::int32_t stored = height < 0 ? y : rows - 1 - y;
        const std::uint8_t* p = bits + (std::size_t(stored) * width + x) * 4;
        return std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
    }
};

class X11DesktopTest : public testing::X11ServerTest {
  protected:
    // The screen's content in (left, top, width, height) as GDI capture copies it.
    bool capture(Dib& dib, std::int32_t left, std::int32_t top) {
        const DcHandle screen = desktop_.getDC(WindowHandle{});
        if (screen == DcHandle{}) return false;
        const std::int32_t rows = dib.height < 0 ? -dib.height : dib.height;
        const bool copied =
            desktop_.bitBlt(dib.memory, 0, 0, dib.width, rows, screen, left, top, kSrcCopyCaptureBlt);
        EXPECT_EQ(desktop_.releaseDC(WindowHandle{}, screen), 1);
        return copied;
    }

    X11Desktop desktop_;
};

TEST_F(X11DesktopTest, MonitorsAndTheVirtualScreenComeFromRandrAndTheRootWindow) {
    EXPECT_EQ(corners(desktop_.enumDisplayMonitors()), (std::vector<Corners>{{0, 0, kWidth, kHeight}}));
    EXPECT_EQ(desktop_.getSystemMetrics(kSmXVirtualScreen), 0);
    EXPECT_EQ(desktop_.getSystemMetrics(kSmYVirtualScreen), 0);
    EXPECT_EQ(desktop_.getSystemMetrics(kSmCxVirtualScreen), kWidth);
    EXPECT_EQ(desktop_.getSystemMetrics(kSmCyVirtualScreen), kHeight);

    ASSERT_TRUE(client_->setMonitor("left", {0, 0, 640, 720}));
    ASSERT_TRUE(client_->setMonitor("right", {640, 0, 640, 720}));
    std::vector<Corners> expected;
    for (const PaintRect& m : client_->monitors())
        expected.push_back({m.x, m.y, m.x + m.width, m.y + m.height});
    EXPECT_EQ(corners(desktop_.enumDisplayMonitors()), expected);
    EXPECT_EQ(desktop_.getSystemMetrics(80 /* SM_CMONITORS */), static_cast<std::int32_t>(expected.size()));
}

class X11DesktopCaptureTest : public X11DesktopTest, public ::testing::WithParamInterface<bool> {};

TEST_P(X11DesktopCaptureTest, BitBltCopiesTheScreenRectangleIntoTheDib) {
    const bool topDown = GetParam();
    client_->fill({0, 0, kWidth, kHeight}, 0x202020);
    client_->fill({500, 300, 7, 5}, 0xc08040);
    Dib dib(desktop_, 21, topDown ? -11 : 11);  // an odd width, as a monitor can have
    ASSERT_TRUE(dib.ready());
    ASSERT_TRUE(capture(dib, 495, 297));

    EXPECT_EQ(dib.rgb(5, 3), 0xc08040u);
    EXPECT_EQ(dib.rgb(11, 7), 0xc08040u);
    EXPECT_EQ(dib.rgb(4, 3), 0x202020u);
    EXPECT_EQ(dib.rgb(12, 7), 0x202020u);
    EXPECT_EQ(dib.rgb(5, 8), 0x202020u);
    EXPECT_EQ(dib.rgb(0, 0), 0x202020u);
    EXPECT_EQ(dib.rgb(20, 10), 0x202020u);
}

INSTANTIATE_TEST_SUITE_P(Rows, X11DesktopCaptureTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "TopDown" : "BottomUp"; });

TEST_F(X11DesktopTest, ScreenOutsideTheRootWindowComesBackBlack) {
    client_->fill({0, 0, kWidth, kHeight}, 0xffffff);
    Dib dib(desktop_, 20, -20);
    ASSERT_TRUE(dib.ready());
    std::memset(dib.bits, 0x55, 20 * 20 * 4);
    ASSERT_TRUE(capture(dib, kWidth - 10, kHeight - 5));
    EXPECT_EQ(dib.rgb(9, 4), 0xffffffu);
    EXPECT_EQ(dib.rgb(10, 4), 0u);
    EXPECT_EQ(dib.rgb(9, 5), 0u);
    EXPECT_EQ(dib.rgb(19, 19), 0u);
}

// A 4 x 3 pointer: an opaque red column at the left, half-transparent white elsewhere and one
// fully transparent pixel; its hotspot is (1, 2).
const std::vector<std::uint32_t> kPointer = {0xffff0000, 0x80808080, 0x80808080, 0x00000000,
                                             0xffff0000, 0x80808080, 0x80808080, 0x80808080,
                                             0xffff0000, 0x80808080, 0x80808080, 0x80808080};

TEST_F(X11DesktopTest, ThePointerIsDrawnWithItsAlphaAtItsHotspot) {
    ASSERT_TRUE(client_->setRootCursor(kPointer, 4, 3, 1, 2));
    client_->warpPointer(200, 150);
    client_->fill({0, 0, kWidth, kHeight}, 0x0000ff);

    CursorInfo cursor;
    ASSERT_TRUE(desktop_.getCursorInfo(cursor));
    EXPECT_EQ(cursor.flags & kCursorShowing, kCursorShowing);
    EXPECT_EQ(cursor.screenX, 200);
    EXPECT_EQ(cursor.screenY, 150);
    IconInfo icon;
    ASSERT_TRUE(desktop_.getIconInfo(iconFromCursor(cursor.cursor), icon));
    EXPECT_FALSE(icon.isIcon);
    EXPECT_EQ(icon.hotspotX, 1u);
    EXPECT_EQ(icon.hotspotY, 2u);
    EXPECT_NE(icon.mask, GdiObjectHandle{});
    EXPECT_NE(icon.color, GdiObjectHandle{});
    EXPECT_TRUE(desktop_.deleteObject(icon.mask));
    EXPECT_TRUE(desktop_.deleteObject(icon.color));

    constexpr std::int32_t left = 180, top = 140;
    Dib dib(desktop_, 40, -30);
    ASSERT_TRUE(dib.ready());
    ASSERT_TRUE(capture(dib, left, top));
    EXPECT_EQ(dib.rgb(200 - left, 150 - top), 0x0000ffu) << "the server's image holds no pointer";

    const std::int32_t x = cursor.screenX - left - static_cast<std::int32_t>(icon.hotspotX);
    const std::int32_t y = cursor.screenY - top - static_cast<std::int32_t>(icon.hotspotY);
    ASSERT_TRUE(desktop_.drawIconEx(dib.memory, x, y, iconFromCursor(cursor.cursor), 0, 0, 0, BrushHandle{},
                                    kDiNormal));
    // 0x80 + 0xff * (255 - 0x80) / 255, rounded: white at half alpha over blue.
    const std::uint32_t halfOverBlue = 0x808000u | (0x80u + (0xffu * 127u + 127u) / 255u);
    EXPECT_EQ(dib.rgb(x, y), 0xff0000u);
    EXPECT_EQ(dib.rgb(x, y + 2), 0xff0000u);
    EXPECT_EQ(dib.rgb(x + 1, y + 2), halfOverBlue) << "the hotspot lands on the pointer's position";
    EXPECT_EQ(200 - left, x + 1);
    EXPECT_EQ(150 - top, y + 2);
    EXPECT_EQ(dib.rgb(x + 3, y), 0x0000ffu) << "a transparent pixel leaves the screen";
    EXPECT_EQ(dib.rgb(x + 4, y), 0x0000ffu);
    EXPECT_EQ(dib.rgb(x - 1, y), 0x0000ffu);
}

TEST_F(X11DesktopTest, ABlankPointerIsNotShowing) {
    ASSERT_TRUE(client_->setRootCursor(std::vector<std::uint32_t>(4, 0), 2, 2, 0, 0));
    client_->warpPointer(10, 10);
    CursorInfo cursor;
    ASSERT_TRUE(desktop_.getCursorInfo(cursor));
    EXPECT_EQ(cursor.flags & kCursorShowing, 0u);
}

TEST_F(X11DesktopTest, HandlesFollowTheRulesOfGdi) {
    const DcHandle screen = desktop_.getDC(WindowHandle{});
    ASSERT_NE(screen, DcHandle{});
    const DcHandle first = desktop_.createCompatibleDC(screen);
    const DcHandle second = desktop_.createCompatibleDC(screen);
    void* bits = nullptr;
    const GdiObjectHandle bitmap = desktop_.createDIBSection(screen, dibHeader(8, -8), kDibRgbColors, bits);
    ASSERT_NE(bitmap, GdiObjectHandle{});

    EXPECT_EQ(desktop_.selectObject(screen, bitmap), GdiObjectHandle{})
        << "only memory contexts hold bitmaps";
    EXPECT_FALSE(desktop_.bitBlt(first, 0, 0, 8, 8, screen, 0, 0, kSrcCopy)) << "no DIB selected yet";
    const GdiObjectHandle stock = desktop_.selectObject(first, bitmap);
    ASSERT_NE(stock, GdiObjectHandle{});
    EXPECT_EQ(desktop_.selectObject(second, bitmap), GdiObjectHandle{})
        << "selected into one context at a time";
    EXPECT_FALSE(desktop_.deleteObject(bitmap)) << "a selected bitmap cannot be deleted";
    EXPECT_FALSE(desktop_.bitBlt(first, 0, 0, 8, 8, screen, 0, 0, 0x00EE0086 /* SRCPAINT */));
    EXPECT_TRUE(desktop_.bitBlt(first, 0, 0, 8, 8, screen, 0, 0, kSrcCopy));

    EXPECT_EQ(desktop_.selectObject(first, stock), bitmap);
    EXPECT_TRUE(desktop_.deleteObject(bitmap));
    EXPECT_FALSE(desktop_.deleteObject(bitmap)) << "already gone";
    EXPECT_FALSE(desktop_.deleteDC(screen)) << "a screen context is released, not deleted";
    EXPECT_EQ(desktop_.releaseDC(WindowHandle{}, first), 0) << "a memory context is deleted, not released";
    EXPECT_TRUE(desktop_.deleteDC(first));
    EXPECT_TRUE(desktop_.deleteDC(second));
    EXPECT_FALSE(desktop_.deleteDC(second));
    EXPECT_EQ(desktop_.releaseDC(WindowHandle{}, screen), 1);
    EXPECT_EQ(desktop_.releaseDC(WindowHandle{}, screen), 0);
}

TEST_F(X11DesktopTest, DibSectionsOtherThan32BitRgbAreRefused) {
    struct Case {
        const char* name;
        void (*change)(BitmapInfoHeader&);
    };
    const Case cases[] = {
        {"24 bits", [](BitmapInfoHeader& h) { h.bitCount = 24; }},
        {"bit fields", [](BitmapInfoHeader& h) { h.compression = 3; }},
        {"two planes", [](BitmapInfoHeader& h) { h.planes = 2; }},
        {"zero width", [](BitmapInfoHeader& h) { h.width = 0; }},
        {"zero height", [](BitmapInfoHeader& h) { h.height = 0; }},
        {"larger than memory allows", [](BitmapInfoHeader& h) { h.width = h.height = 1 << 20; }},
    };
    for (const Case& c : cases) {
        BitmapInfoHeader header = dibHeader(16, -16);
        c.change(header);
        void* bits = reinterpret_cast<void*>(1);
        EXPECT_EQ(desktop_.createDIBSection(DcHandle{}, header, kDibRgbColors, bits), GdiObjectHandle{})
            << c.name;
        EXPECT_EQ(bits, nullptr) << c.name;
    }
}

TEST_F(X11DesktopTest, WithoutAServerThereIsNoScreen) {
    const DcHandle before = desktop_.getDC(WindowHandle{});
    ASSERT_NE(before, DcHandle{});
    EXPECT_EQ(desktop_.releaseDC(WindowHandle{}, before), 1);
    server_->stop();
    // Another test's Xvfb may take the freed display number; nobody answers under this one.
    testing::ScopedDisplay gone(":65533");
    EXPECT_EQ(desktop_.getDC(WindowHandle{}), DcHandle{});
    EXPECT_TRUE(desktop_.enumDisplayMonitors().empty());
    EXPECT_EQ(desktop_.getSystemMetrics(kSmCxVirtualScreen), 0);
    CursorInfo cursor;
    EXPECT_FALSE(desktop_.getCursorInfo(cursor));
}

class X11SilentDesktopTest : public X11DesktopTest, public ::testing::WithParamInterface<testing::Silence> {};

// A server that answers nobody (stopped, or grabbed by another client) never keeps a call, so
// the GDI capture gets its thread back; the bound is far beyond any wait used here.
TEST_P(X11SilentDesktopTest, CallsFailWithinABoundWhileTheServerIsSilentAndWorkAfterwards) {
    constexpr auto kCallBound = std::chrono::seconds(2);
    using Clock = std::chrono::steady_clock;
    client_->fill({0, 0, kWidth, kHeight}, 0x336699);
    Dib dib(desktop_, 16, -16);
    ASSERT_TRUE(dib.ready());
    const DcHandle screen = desktop_.getDC(WindowHandle{});
    ASSERT_NE(screen, DcHandle{});
    silence(GetParam());

    auto start = Clock::now();
    EXPECT_FALSE(desktop_.bitBlt(dib.memory, 0, 0, 16, 16, screen, 0, 0, kSrcCopyCaptureBlt));
    EXPECT_LT(Clock::now() - start, kCallBound);
    start = Clock::now();
    EXPECT_EQ(desktop_.getDC(WindowHandle{}), DcHandle{});
    EXPECT_TRUE(desktop_.enumDisplayMonitors().empty());
    EXPECT_EQ(desktop_.getSystemMetrics(kSmCxVirtualScreen), 0);
    CursorInfo cursor;
    EXPECT_FALSE(desktop_.getCursorInfo(cursor));
    EXPECT_LT(Clock::now() - start, 4 * kCallBound);

    speakAgain();
    EXPECT_TRUE(desktop_.bitBlt(dib.memory, 0, 0, 16, 16, screen, 0, 0, kSrcCopyCaptureBlt));
    EXPECT_EQ(dib.rgb(8, 8), 0x336699u);
    EXPECT_EQ(desktop_.releaseDC(WindowHandle{}, screen), 1);
}

INSTANTIATE_TEST_SUITE_P(Silences, X11SilentDesktopTest,
                         ::testing::Values(testing::Silence::kStopped, testing::Silence::kGrabbed),
                         [](const auto& info) { return testing::silenceName(info.param); });

// What GDI copies of a RandR monitor that reaches past the root window: the part inside, and
// black for the rest, as for any rectangle off the screen.
TEST_F(X11DesktopTest, AMonitorPastTheRootWindowIsListedAndCopiedAsFarAsTheScreenGoes) {
    const PaintRect past{static_cast<std::int16_t>(kWidth - 8), 0, 16, 16};
    ASSERT_TRUE(client_->setMonitor("past", past));
    client_->fill({0, 0, kWidth, kHeight}, 0xffffff);
    const std::vector<Corners> listed = corners(desktop_.enumDisplayMonitors());
    EXPECT_NE(std::find(listed.begin(), listed.end(), Corners{kWidth - 8, 0, kWidth + 8, 16}), listed.end());
    Dib dib(desktop_, 16, -16);
    ASSERT_TRUE(dib.ready());
    ASSERT_TRUE(capture(dib, past.x, past.y));
    EXPECT_EQ(dib.rgb(7, 8), 0xffffffu);
    EXPECT_EQ(dib.rgb(8, 8), 0u);
}

TEST(X11DesktopWithoutDisplayTest, NoDisplayMeansNoScreen) {
    testing::ScopedDisplay unset(std::nullopt);
    X11Desktop desktop;
    EXPECT_EQ(desktop.getDC(WindowHandle{}), DcHandle{});
    EXPECT_TRUE(desktop.enumDisplayMonitors().empty());
    EXPECT_EQ(desktop.getSystemMetrics(kSmCyVirtualScreen), 0);
}

}  // namespace
}  // namespace agent::platform::x11
