#include "render/render_window.h"

#include <gtest/gtest.h>

#include "fakes/fake_windowing.h"

namespace agent {
namespace {

using fakes::FakeWindowing;
using platform::WindowHandle;

TEST(RenderWindowClass, IsAPlainClassWithTheArrowCursorAndTheRenderProcedure) {
    FakeWindowing windowing;
    const platform::WindowClass windowClass = renderWindowClass(windowing);
    EXPECT_EQ(windowClass.className, u"CorvaneMediaRenderWindow");
    EXPECT_EQ(windowClass.style, 0u);
    EXPECT_EQ(windowClass.windowProc, &renderWindowProc);
    EXPECT_EQ(windowClass.classExtra, 0);
    EXPECT_EQ(windowClass.windowExtra, 0);
    EXPECT_EQ(windowClass.instance, FakeWindowing::kModule);
    EXPECT_EQ(windowClass.icon, platform::IconHandle{});
    EXPECT_EQ(windowClass.smallIcon, platform::IconHandle{});
    EXPECT_EQ(windowClass.cursor, FakeWindowing::kArrowCursor);
    EXPECT_EQ(windowClass.background, platform::BrushHandle{});
    EXPECT_TRUE(windowClass.menuName.empty());
}

TEST(RenderWindowClass, IsRegisteredAtMostOncePerProcess) {
    FakeWindowing first;
    FakeWindowing second;
    registerRenderWindowClassOnce(first);
    registerRenderWindowClassOnce(first);
    registerRenderWindowClassOnce(second);
    // Another test of this process may have registered it already.
    EXPECT_LE(first.registeredClasses.size(), 1u);
    EXPECT_TRUE(second.registeredClasses.empty());
}

TEST(RenderWindow, IsADisabledNonActivatingVisibleChildOfTheParent) {
    FakeWindowing windowing;
    const WindowHandle parent = windowing.addForeignWindow(1280, 720);
    const WindowHandle window = createRenderWindow(windowing, parent);
    ASSERT_NE(window, WindowHandle{});

    const FakeWindowing::Window& made = windowing.windows.at(window);
    EXPECT_EQ(made.exStyle, platform::kWsExNoActivate);
    EXPECT_EQ(made.style, platform::kWsChild | platform::kWsVisible);
    EXPECT_EQ(made.className, u"CorvaneMediaRenderWindow");
    EXPECT_EQ(made.windowName, u"");
    EXPECT_EQ(made.x, 0);
    EXPECT_EQ(made.y, 0);
    EXPECT_EQ(made.client.right, 16);
    EXPECT_EQ(made.client.bottom, 16);
    EXPECT_EQ(made.parent, parent);
    EXPECT_EQ(made.menu, 0u);
    EXPECT_EQ(made.instance, FakeWindowing::kModule);
    EXPECT_EQ(made.param, nullptr);
    EXPECT_FALSE(made.enabled);
}

TEST(RenderWindow, FailedCreationGivesTheNullHandleAndEnablesNothing) {
    FakeWindowing windowing;
    windowing.failCreate = true;
    EXPECT_EQ(createRenderWindow(windowing, windowing.addForeignWindow(10, 10)), WindowHandle{});
    EXPECT_EQ(windowing.log, std::vector<std::string>{"create"});
}

TEST(RenderWindowProc, AnswersEraseBackgroundItselfAndForwardsEverythingElse) {
    FakeWindowing windowing;
    const WindowHandle window{0x1230};
    EXPECT_EQ(renderWindowProc(windowing, window, platform::kWmEraseBackground, 0x55, 0), 1);
    EXPECT_TRUE(windowing.defaultCalls.empty());

    EXPECT_EQ(renderWindowProc(windowing, window, 0x0005, 7, -9), FakeWindowing::kDefaultAnswer);
    ASSERT_EQ(windowing.defaultCalls.size(), 1u);
    EXPECT_EQ(windowing.defaultCalls[0].window, window);
    EXPECT_EQ(windowing.defaultCalls[0].message, 0x0005u);
    EXPECT_EQ(windowing.defaultCalls[0].wParam, 7u);
    EXPECT_EQ(windowing.defaultCalls[0].lParam, -9);
}

TEST(WindowFromWire, KeepsWhatAPointerOfTheBuildHolds) {
    EXPECT_EQ(platform::windowFromWire(0x1234'0000'5678ULL, 8), WindowHandle{0x1234'0000'5678ULL});
    EXPECT_EQ(platform::windowFromWire(0x1234'0000'5678ULL, 4), WindowHandle{0x5678});
    EXPECT_EQ(platform::windowFromWire(0xFFFF'FFFF'0000'0000ULL, 4), WindowHandle{});
}

}  // namespace
}  // namespace agent
