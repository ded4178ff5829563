#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/x11/x11_windowing.h"
#include "platform/x11_render_test_client.h"
#include "platform/x11_server_test.h"

namespace agent::testing {
namespace {

using platform::Rect;
using platform::WindowHandle;
using platform::WindowMessage;
using platform::x11::kWmPaint;
using platform::x11::X11Windowing;

constexpr std::u16string_view kClassName = u"X11WindowingTestClass";
constexpr std::uint32_t kInputEvents =
    XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS |
    XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW |
    XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_MOTION | XCB_EVENT_MASK_FOCUS_CHANGE;

struct ProcedureCall {
    WindowHandle window;
    std::uint32_t message;
};
std::vector<ProcedureCall> procedureCalls;

// Answers WM_ERASEBKGND with 1, as the render window does, and leaves the rest to the default.
std::int64_t recordingProc(platform::Windowing& windowing, WindowHandle window, std::uint32_t message,
                           std::uint64_t wParam, std::int64_t lParam) {
    procedureCalls.push_back(ProcedureCall{window, message});
    if (message == platform::kWmEraseBackground) return 1;
    return windowing.defWindowProcW(window, message, wParam, lParam);
}

WindowHandle handleOf(xcb_window_t window) {
    return WindowHandle{window};
}
xcb_window_t idOf(WindowHandle window) {
    return static_cast<xcb_window_t>(window);
}

class X11WindowingTest : public X11ServerTest {
  protected:
    void SetUp() override {
        X11ServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        parentClient = X11RenderTestClient::connect(server_->display());
        ASSERT_NE(parentClient, nullptr);
        parent = handleOf(parentClient->createWindow(10, 20, 320, 240));
        procedureCalls.clear();
        platform::WindowClass windowClass;
        windowClass.windowProc = &recordingProc;
        windowClass.instance = windowing.getModuleHandleW();
        windowClass.cursor = windowing.loadCursorW(platform::ModuleHandle{}, platform::kIdcArrow);
        windowClass.className = std::u16string(kClassName);
        ASSERT_NE(windowing.registerClassExW(windowClass), 0);
    }

    // The render window's way of being made: a visible, never-activated child at (x, y).
    WindowHandle createChild(WindowHandle inside, std::int32_t x = 0, std::int32_t y = 0) {
        return windowing.createWindowExW(platform::kWsExNoActivate, kClassName, u"",
                                         platform::kWsChild | platform::kWsVisible, x, y, 16, 16, inside, 0,
                                         windowing.getModuleHandleW(), nullptr);
    }

    void drainMessages() {
        WindowMessage message;
        while (windowing.peekMessageW(message, WindowHandle{}, 0, 0, platform::kPmRemove)) {
        }
    }

    // Messages come from events that another client's request caused; give them time to arrive.
    bool waitForMessage(WindowHandle window) {
        WindowMessage message;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!windowing.peekMessageW(message, window, 0, 0, 0)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    X11Windowing windowing;
    std::unique_ptr<X11RenderTestClient> parentClient;
    WindowHandle parent{};
};

TEST_F(X11WindowingTest, ChildSitsInTheParentShowsAndSelectsNoInput) {
    const WindowHandle child = createChild(parent);
    ASSERT_NE(child, WindowHandle{});
    EXPECT_TRUE(windowing.isWindow(child));

    const X11RenderTestClient::WindowState state = parentClient->state(idOf(child));
    EXPECT_EQ(state.parent, idOf(parent));
    EXPECT_TRUE(state.viewable);
    EXPECT_EQ(state.eventMasks & kInputEvents, 0u);
    EXPECT_NE(state.eventMasks & XCB_EVENT_MASK_EXPOSURE, 0u);

    Rect rect;
    ASSERT_TRUE(windowing.getClientRect(child, rect));
    EXPECT_EQ(rect.right, 16);
    EXPECT_EQ(rect.bottom, 16);
    EXPECT_FALSE(windowing.enableWindow(child, false));   // it was enabled
    EXPECT_TRUE(windowing.enableWindow(child, true));     // it was disabled
    EXPECT_FALSE(windowing.enableWindow(parent, false));  // not a window of this process
}

TEST_F(X11WindowingTest, CreationFailsWithoutClassOrUsableParent) {
    const xcb_window_t gone = parentClient->createWindow(0, 0, 8, 8);
    parentClient->destroy(gone);
    const xcb_pixmap_t pixmap = parentClient->createPixmap();
    struct Case {
        const char* what;
        std::u16string_view className;
        std::uint32_t style;
        WindowHandle parent;
    };
    const Case cases[] = {
        {"unregistered class", u"NoSuchClass", platform::kWsChild, parent},
        {"child without a parent", kClassName, platform::kWsChild, WindowHandle{}},
        {"destroyed parent", kClassName, platform::kWsChild, handleOf(gone)},
        {"parent that cannot be an X id", kClassName, platform::kWsChild, WindowHandle{0xFFFFFFFFFFFFull}},
        {"pixmap as parent", kClassName, platform::kWsChild, handleOf(pixmap)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(windowing.createWindowExW(0, c.className, u"", c.style, 0, 0, 16, 16, c.parent, 0,
                                            windowing.getModuleHandleW(), nullptr),
                  WindowHandle{})
            << c.what;
}

TEST_F(X11WindowingTest, ClassNamesRegisterOnce) {
    platform::WindowClass windowClass;
    windowClass.className = u"Another";
    const std::uint16_t atom = windowing.registerClassExW(windowClass);
    EXPECT_NE(atom, 0);
    EXPECT_EQ(windowing.registerClassExW(windowClass), 0);
    EXPECT_EQ(windowing.registerClassExW(platform::WindowClass{}), 0);
}

TEST_F(X11WindowingTest, IsWindowAsksTheServer) {
    const WindowHandle child = createChild(parent);
    const xcb_window_t gone = parentClient->createWindow(0, 0, 8, 8);
    parentClient->destroy(gone);
    const struct {
        const char* what;
        WindowHandle handle;
        bool expected;
    } cases[] = {
        {"the parent application's window", parent, true},
        {"a window made here", child, true},
        {"a destroyed window", handleOf(gone), false},
        {"a pixmap", handleOf(parentClient->createPixmap()), false},
        {"the null handle", WindowHandle{}, false},
        {"a value wider than an X id", WindowHandle{0xFFFFFFFFFFFFull}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(windowing.isWindow(c.handle), c.expected) << c.what;
}

TEST_F(X11WindowingTest, SetWindowPosMakesTheChildFollowTheParentsSize) {
    const WindowHandle child = createChild(parent);
    parentClient->resize(idOf(parent), 500, 300);

    Rect parentArea;
    ASSERT_TRUE(windowing.getClientRect(parent, parentArea));
    EXPECT_EQ(parentArea.right, 500);
    EXPECT_EQ(parentArea.bottom, 300);
    EXPECT_TRUE(windowing.setWindowPos(child, WindowHandle{}, 0, 0, parentArea.right, parentArea.bottom,
                                       platform::kSwpShowWindow | platform::kSwpNoActivate));
    Rect childArea;
    ASSERT_TRUE(windowing.getClientRect(child, childArea));
    EXPECT_EQ(childArea.right, 500);
    EXPECT_EQ(childArea.bottom, 300);
    const X11RenderTestClient::WindowState state = parentClient->state(idOf(child));
    EXPECT_EQ(state.width, 500);
    EXPECT_EQ(state.height, 300);

    // X has no empty windows: an empty size is the smallest there is.
    EXPECT_TRUE(windowing.setWindowPos(child, WindowHandle{}, 0, 0, 0, 0, platform::kSwpShowWindow));
    ASSERT_TRUE(windowing.getClientRect(child, childArea));
    EXPECT_EQ(childArea.right, 1);
    EXPECT_EQ(childArea.bottom, 1);
}

TEST_F(X11WindowingTest, DestroyingTheParentTakesTheChildAlong) {
    const WindowHandle child = createChild(parent);
    parentClient->destroy(idOf(parent));

    EXPECT_FALSE(windowing.isWindow(child));
    Rect rect{1, 2, 3, 4};
    EXPECT_FALSE(windowing.getClientRect(child, rect));
    EXPECT_EQ(rect.right, 3);  // untouched
    EXPECT_FALSE(windowing.setWindowPos(child, WindowHandle{}, 0, 0, 10, 10, platform::kSwpShowWindow));
    WindowMessage message;
    EXPECT_FALSE(windowing.peekMessageW(message, child, 0, 0, platform::kPmRemove));
    EXPECT_FALSE(windowing.destroyWindow(child));
}

TEST_F(X11WindowingTest, DestroysOnlyItsOwnWindows) {
    const WindowHandle child = createChild(parent);
    EXPECT_FALSE(windowing.destroyWindow(parent));
    EXPECT_TRUE(windowing.isWindow(parent));

    EXPECT_TRUE(windowing.destroyWindow(child));
    EXPECT_FALSE(windowing.isWindow(child));
    EXPECT_FALSE(windowing.destroyWindow(child));
}

TEST_F(X11WindowingTest, AnExposureIsOnePaintMessageOfThatWindowOnly) {
    const WindowHandle first = createChild(parent);
    const WindowHandle second = createChild(parent, 100, 100);
    drainMessages();

    parentClient->clear(idOf(first), true);
    parentClient->clear(idOf(first), true);
    parentClient->clear(idOf(second), true);
    ASSERT_TRUE(waitForMessage(second));

    WindowMessage message;
    EXPECT_FALSE(windowing.peekMessageW(message, WindowHandle{}, 1, 2, platform::kPmRemove));
    ASSERT_TRUE(windowing.peekMessageW(message, first, 0, 0, platform::kPmRemove));
    EXPECT_EQ(message.window, first);
    EXPECT_EQ(message.message, kWmPaint);
    EXPECT_FALSE(windowing.peekMessageW(message, first, 0, 0, platform::kPmRemove));
    ASSERT_TRUE(windowing.peekMessageW(message, second, 0, 0, 0));
    EXPECT_TRUE(windowing.peekMessageW(message, second, kWmPaint, kWmPaint, platform::kPmRemove));
    EXPECT_EQ(message.window, second);
    EXPECT_FALSE(windowing.peekMessageW(message, WindowHandle{}, 0, 0, platform::kPmRemove));
}

TEST_F(X11WindowingTest, DispatchRunsTheClassProcedureAndPaintingAsksToErase) {
    const WindowHandle child = createChild(parent);
    drainMessages();
    parentClient->clear(idOf(child), true);
    ASSERT_TRUE(waitForMessage(child));
    WindowMessage message;
    ASSERT_TRUE(windowing.peekMessageW(message, child, 0, 0, platform::kPmRemove));

    EXPECT_FALSE(windowing.translateMessage(message));
    EXPECT_EQ(windowing.dispatchMessageW(message), 0);
    ASSERT_EQ(procedureCalls.size(), 2u);
    EXPECT_EQ(procedureCalls[0].message, kWmPaint);
    EXPECT_EQ(procedureCalls[1].message, platform::kWmEraseBackground);
    EXPECT_EQ(procedureCalls[1].window, child);

    procedureCalls.clear();
    EXPECT_EQ(windowing.dispatchMessageW(WindowMessage{.window = parent, .message = kWmPaint}), 0);
    EXPECT_TRUE(procedureCalls.empty());
}

TEST_F(X11WindowingTest, TheArrowIsTheOnlyCursor) {
    const platform::CursorHandle arrow = windowing.loadCursorW(platform::ModuleHandle{}, platform::kIdcArrow);
    EXPECT_NE(arrow, platform::CursorHandle{});
    EXPECT_EQ(windowing.loadCursorW(platform::ModuleHandle{}, platform::kIdcArrow), arrow);
    EXPECT_EQ(windowing.loadCursorW(windowing.getModuleHandleW(), platform::kIdcArrow),
              platform::CursorHandle{});
    EXPECT_EQ(windowing.loadCursorW(platform::ModuleHandle{}, 32513), platform::CursorHandle{});  // IDC_IBEAM
}

TEST(X11WindowingWithoutServer, NamesNoWindowAndMakesNone) {
    ScopedDisplay noDisplay(std::nullopt);
    X11Windowing windowing;
    platform::WindowClass windowClass;
    windowClass.className = std::u16string(kClassName);
    EXPECT_NE(windowing.registerClassExW(windowClass), 0);  // bookkeeping needs no server
    EXPECT_FALSE(windowing.isWindow(WindowHandle{0x200001}));
    EXPECT_EQ(windowing.createWindowExW(0, kClassName, u"", 0, 0, 0, 16, 16, WindowHandle{}, 0,
                                        windowing.getModuleHandleW(), nullptr),
              WindowHandle{});
    Rect rect;
    EXPECT_FALSE(windowing.getClientRect(WindowHandle{0x200001}, rect));
    WindowMessage message;
    EXPECT_FALSE(windowing.peekMessageW(message, WindowHandle{}, 0, 0, platform::kPmRemove));
    EXPECT_EQ(windowing.loadCursorW(platform::ModuleHandle{}, platform::kIdcArrow), platform::CursorHandle{});
}

}  // namespace
}  // namespace agent::testing
