// The one rule for pixels that pass as B, G, R, A memory, over the visuals a real server offers,
// and its answer for the root window on screens of each depth.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/x11/x11_display.h"
#include "platform/x11_server_test.h"

namespace agent::platform::x11 {
namespace {

struct Visual {
    xcb_visualid_t id = 0;
    std::uint8_t depth = 0;
};

// The first visual of the display's screen that `wanted` accepts; id 0 when there is none.
Visual firstVisual(xcb_connection_t* c,
                   const std::function<bool(const xcb_visualtype_t&, std::uint8_t)>& wanted) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v))
            if (wanted(*v.data, d.data->depth)) return Visual{v.data->visual_id, d.data->depth};
    return {};
}

class X11PixelLayoutTest : public testing::X11ServerTest {};

// Xvfb's 24-bit screen has TrueColor and DirectColor visuals of depth 24 and, through Composite,
// a TrueColor visual of depth 32 whose fourth byte is alpha.
TEST_F(X11PixelLayoutTest, OnlyTrueColorWordsOfDepth24Or32AreBgra) {
    std::shared_ptr<X11Display> display = X11Display::connect(server_->display());
    ASSERT_NE(display, nullptr);
    xcb_connection_t* c = display->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const Visual root{screen->root_visual, screen->root_depth};
    ASSERT_EQ(root.depth, 24);
    const Visual argb = firstVisual(c, [](const xcb_visualtype_t& v, std::uint8_t depth) {
        return depth == 32 && v._class == XCB_VISUAL_CLASS_TRUE_COLOR;
    });
    const Visual directColor = firstVisual(
        c, [](const xcb_visualtype_t& v, std::uint8_t) { return v._class == XCB_VISUAL_CLASS_DIRECT_COLOR; });
    ASSERT_NE(argb.id, 0u) << "Xvfb offers no 32-bit visual";
    ASSERT_NE(directColor.id, 0u) << "Xvfb offers no DirectColor visual";

    const struct {
        const char* what;
        Visual visual;
        bool expected;
    } cases[] = {
        {"the root visual", root, true},
        {"the 32-bit visual", argb, true},
        {"a DirectColor visual", directColor, false},
        {"the root visual at a depth it does not have", Visual{root.id, 32}, false},
        {"a visual the server does not have", Visual{0, 24}, false},
    };
    for (const auto& k : cases) EXPECT_EQ(bgraLayout(c, k.visual.id, k.visual.depth), k.expected) << k.what;
    EXPECT_TRUE(display->bgraPixels());
}

struct ScreenCase {
    const char* screen;
    bool bgra;
};

void PrintTo(const ScreenCase& c, std::ostream* os) {
    *os << c.screen;
}

class X11RootLayoutTest : public testing::X11ServerTest, public ::testing::WithParamInterface<ScreenCase> {
  protected:
    std::string screen() const override { return GetParam().screen; }
};

TEST_P(X11RootLayoutTest, TheRootIsBgraOnlyOnAScreenOfByteWideChannels) {
    std::shared_ptr<X11Display> display = X11Display::connect(server_->display());
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->bgraPixels(), GetParam().bgra);
}

// Depth 16 packs a pixel into two bytes; depth 30 gives each channel ten bits of the word.
INSTANTIATE_TEST_SUITE_P(Screens, X11RootLayoutTest,
                         ::testing::Values(ScreenCase{"640x480x24", true}, ScreenCase{"640x480x16", false},
                                           ScreenCase{"640x480x30", false}));

}  // namespace
}  // namespace agent::platform::x11
