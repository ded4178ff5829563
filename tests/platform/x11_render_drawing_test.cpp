#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/x11/x11_drawing.h"
#include "platform/x11/x11_windowing.h"
#include "platform/x11_render_test_client.h"
#include "platform/x11_server_test.h"

namespace agent::testing {
namespace {

using platform::D2dBitmap;
using platform::HResult;
using platform::HwndRenderTarget;
using platform::InterpolationMode;
using platform::RectF;
using platform::SizeU;
using platform::WindowHandle;

constexpr std::u16string_view kClassName = u"X11DrawingTestClass";
constexpr std::uint32_t kColour = 0xE08020;  // 0xRRGGBB
constexpr std::uint32_t kBackground = 0x336699;

std::int64_t renderLikeProc(platform::Windowing& windowing, WindowHandle window, std::uint32_t message,
                            std::uint64_t wParam, std::int64_t lParam) {
    if (message == platform::kWmEraseBackground) return 1;
    return windowing.defWindowProcW(window, message, wParam, lParam);
}

// A B, G, R, A image of one colour.
std::vector<std::uint8_t> solid(std::uint32_t width, std::uint32_t height, std::uint32_t rgb) {
    std::vector<std::uint8_t> bytes(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const std::uint32_t word = 0xFF000000u | rgb;
        std::memcpy(&bytes[i], &word, 4);
    }
    return bytes;
}

// Black top left and bottom right, white elsewhere.
std::vector<std::uint8_t> checkerboard() {
    std::vector<std::uint8_t> bytes = solid(2, 2, 0x000000);
    for (std::size_t pixel : {1, 2}) std::memset(&bytes[pixel * 4], 0xFF, 4);
    return bytes;
}

const platform::BitmapProperties kBitmapProperties{
    platform::PixelFormat{platform::kFormatB8G8R8A8Unorm, platform::AlphaMode::Ignore}, 96.0f, 96.0f};

// A parent application's window of 320 x 240 with a coloured background, and the render window
// inside it as render mode makes it: a child of the class, sized to the parent and shown.
class X11DrawingTest : public X11ServerTest {
  protected:
    static constexpr std::uint16_t kParentWidth = 320;
    static constexpr std::uint16_t kParentHeight = 240;

    void SetUp() override {
        X11ServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        parentClient = X11RenderTestClient::connect(server_->display());
        ASSERT_NE(parentClient, nullptr);
        parent = WindowHandle{parentClient->createWindow(0, 0, parentWidth(), parentHeight(), kBackground)};
        platform::WindowClass windowClass;
        windowClass.windowProc = &renderLikeProc;
        windowClass.className = std::u16string(kClassName);
        ASSERT_NE(windowing.registerClassExW(windowClass), 0);
        child = windowing.createWindowExW(platform::kWsExNoActivate, kClassName, u"",
                                          platform::kWsChild | platform::kWsVisible, 0, 0, 16, 16, parent, 0,
                                          windowing.getModuleHandleW(), nullptr);
        ASSERT_NE(child, WindowHandle{});
        ASSERT_TRUE(windowing.setWindowPos(child, WindowHandle{}, 0, 0, parentWidth(), parentHeight(),
                                           platform::kSwpShowWindow | platform::kSwpNoActivate));
        ASSERT_EQ(drawing.createFactory(platform::FactoryType::MultiThreaded, factory), platform::kOk);
    }

    virtual std::uint16_t parentWidth() const { return kParentWidth; }
    virtual std::uint16_t parentHeight() const { return kParentHeight; }

    HResult createTarget(std::shared_ptr<HwndRenderTarget>& target, SizeU size) {
        return factory->createHwndRenderTarget(platform::RenderTargetProperties{},
                                               platform::HwndRenderTargetProperties{child, size}, target);
    }
    std::shared_ptr<HwndRenderTarget> windowTarget() {
        std::shared_ptr<HwndRenderTarget> target;
        EXPECT_EQ(createTarget(target, SizeU{parentWidth(), parentHeight()}), platform::kOk);
        return target;
    }

    // One frame as the renderer draws it: clear to black, then the image into `destination`.
    HResult drawFrame(HwndRenderTarget& target, const std::vector<std::uint8_t>& image, std::uint32_t width,
                      std::uint32_t height, const RectF& destination, InterpolationMode interpolation) {
        std::shared_ptr<D2dBitmap> bitmap;
        if (const HResult hr =
                target.createBitmap(SizeU{width, height}, nullptr, 0, kBitmapProperties, bitmap);
            platform::failed(hr))
            return hr;
        if (const HResult hr = bitmap->copyFromMemory(image.data(), width * 4); platform::failed(hr))
            return hr;
        target.beginDraw();
        target.clear(platform::ColorF{0, 0, 0, 1.0f});
        target.drawBitmap(*bitmap, destination, 1.0f, interpolation);
        return target.endDraw();
    }
    HResult drawSolid(HwndRenderTarget& target, SizeU area, std::uint32_t rgb) {
        return drawFrame(target, solid(1, 1, rgb), 1, 1, RectF{0, 0, float(area.width), float(area.height)},
                         InterpolationMode::Linear);
    }

    std::vector<std::uint32_t> shown() {
        return parentClient->pixels(static_cast<xcb_window_t>(child), parentWidth(), parentHeight());
    }

    platform::x11::X11Windowing windowing;
    platform::x11::X11Drawing drawing;
    std::shared_ptr<platform::D2dFactory> factory;
    std::unique_ptr<X11RenderTestClient> parentClient;
    WindowHandle parent{};
    WindowHandle child{};
};

// The same tests with MIT-SHM and, on a server that has none, with plain PutImage.
class X11DrawingPathTest : public X11DrawingTest, public ::testing::WithParamInterface<bool> {
  protected:
    std::vector<std::string> serverArgs() const override {
        if (GetParam()) return {};
        return {"-extension", "MIT-SHM"};
    }
};

struct Placement {
    const char* what;
    std::uint32_t imageWidth;
    std::uint32_t imageHeight;
    RectF destination;
    InterpolationMode interpolation;
    // The pixels that show the image, half open.
    int left, top, right, bottom;
};

TEST_P(X11DrawingPathTest, ShowsTheImageInsideItsRectangleAndBlackAroundIt) {
    const std::shared_ptr<HwndRenderTarget> target = windowTarget();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(static_cast<platform::x11::X11RenderTarget&>(*target).sharesMemory(), GetParam());

    using Mode = InterpolationMode;
    // The rectangles where the renderer places each image in a 320 x 240 window.
    const Placement placements[] = {
        {"fit, wider image", 160, 60, RectF{0, 60, 320, 180}, Mode::Linear, 0, 60, 320, 180},
        {"fit, taller image", 60, 160, RectF{115, 0, 205, 240}, Mode::Linear, 115, 0, 205, 240},
        {"fit, fractional edges", 7, 3, RectF{0, 51.428571f, 320, 188.571429f}, Mode::Linear, 0, 51, 320,
         189},
        {"centre, smaller image", 160, 60, RectF{80, 90, 240, 150}, Mode::NearestNeighbor, 80, 90, 240, 150},
        {"centre, squeezed", 400, 100, RectF{0, 70, 320, 170}, Mode::NearestNeighbor, 0, 70, 320, 170},
        {"stretch", 64, 48, RectF{0, 0, 320, 240}, Mode::Linear, 0, 0, 320, 240},
    };
    for (const Placement& p : placements) {
        ASSERT_EQ(drawFrame(*target, solid(p.imageWidth, p.imageHeight, kColour), p.imageWidth, p.imageHeight,
                            p.destination, p.interpolation),
                  platform::kOk)
            << p.what;
        const std::vector<std::uint32_t> pixels = shown();
        ASSERT_EQ(pixels.size(), std::size_t{kParentWidth} * kParentHeight);
        int wrong = 0;
        for (int y = 0; y < kParentHeight; ++y)
            for (int x = 0; x < kParentWidth; ++x) {
                const bool inside = x >= p.left && x < p.right && y >= p.top && y < p.bottom;
                const std::uint32_t pixel = pixels[std::size_t(y) * kParentWidth + x];
                if (pixel != (inside ? kColour : 0u) && wrong++ < 3)
                    ADD_FAILURE() << p.what << ": pixel " << x << "," << y << " is " << std::hex << pixel;
            }
        EXPECT_EQ(wrong, 0) << p.what;
    }
}

TEST_P(X11DrawingPathTest, NearestSamplingKeepsTheCheckerboardsBlocksAndLinearBlendsThem) {
    const std::shared_ptr<HwndRenderTarget> target = windowTarget();
    ASSERT_NE(target, nullptr);
    auto channelAt = [](const std::vector<std::uint32_t>& pixels, int x, int y) {
        return pixels[std::size_t(y) * kParentWidth + x] & 0xFF;
    };

    ASSERT_EQ(
        drawFrame(*target, checkerboard(), 2, 2, RectF{0, 0, 64, 64}, InterpolationMode::NearestNeighbor),
        platform::kOk);
    const std::vector<std::uint32_t> nearest = shown();
    ASSERT_FALSE(nearest.empty());
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool white = (x >= 32) != (y >= 32);
            ASSERT_EQ(nearest[std::size_t(y) * kParentWidth + x], white ? 0xFFFFFFu : 0u) << x << "," << y;
        }

    ASSERT_EQ(drawFrame(*target, checkerboard(), 2, 2, RectF{0, 0, 64, 64}, InterpolationMode::Linear),
              platform::kOk);
    const std::vector<std::uint32_t> linear = shown();
    ASSERT_FALSE(linear.empty());
    // The corners keep their source pixel; the middle of an edge and the centre are mixtures.
    EXPECT_EQ(channelAt(linear, 0, 0), 0u);
    EXPECT_EQ(channelAt(linear, 63, 0), 255u);
    EXPECT_EQ(channelAt(linear, 0, 63), 255u);
    EXPECT_EQ(channelAt(linear, 63, 63), 0u);
    EXPECT_NEAR(channelAt(linear, 32, 0), 135, 10);
    EXPECT_NEAR(channelAt(linear, 32, 32), 127, 10);
    for (int x = 16; x < 48; ++x) EXPECT_LE(channelAt(linear, x, 0), channelAt(linear, x + 1, 0)) << x;
}

TEST_P(X11DrawingPathTest, TheServerNeverClearsTheRenderWindow) {
    const std::shared_ptr<HwndRenderTarget> target = windowTarget();
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(drawSolid(*target, SizeU{kParentWidth, kParentHeight}, kColour), platform::kOk);
    parentClient->clear(static_cast<xcb_window_t>(child), false);
    const std::vector<std::uint32_t> pixels = shown();
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(pixels.front(), kColour);
    EXPECT_EQ(pixels.back(), kColour);
}

INSTANTIATE_TEST_SUITE_P(Present, X11DrawingPathTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "SharedMemory" : "PlainPutImage";
                         });

TEST_F(X11DrawingTest, AnEmptyPixelSizeTakesTheWindowsAndResizeChangesWhatIsPut) {
    std::shared_ptr<HwndRenderTarget> target;
    ASSERT_EQ(createTarget(target, SizeU{}), platform::kOk);
    auto& x11Target = static_cast<platform::x11::X11RenderTarget&>(*target);
    EXPECT_EQ(x11Target.pixelSize().width, kParentWidth);
    EXPECT_EQ(x11Target.pixelSize().height, kParentHeight);
    ASSERT_EQ(drawSolid(*target, SizeU{kParentWidth, kParentHeight}, 0x000000), platform::kOk);

    ASSERT_EQ(target->resize(SizeU{100, 50}), platform::kOk);
    ASSERT_EQ(drawSolid(*target, SizeU{100, 50}, kColour), platform::kOk);
    const std::vector<std::uint32_t> pixels = shown();
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(pixels[49 * kParentWidth + 99], kColour);
    EXPECT_EQ(pixels[49 * kParentWidth + 100], 0u);  // beyond the target: the earlier frame
    EXPECT_EQ(pixels[50 * kParentWidth + 99], 0u);

    EXPECT_EQ(target->resize(SizeU{0, 50}), platform::kInvalidArg);
    EXPECT_EQ(target->resize(SizeU{platform::x11::X11RenderTarget::kMaxSide + 1, 50}),
              platform::kD2dMaxTextureSizeExceeded);
    EXPECT_EQ(x11Target.pixelSize().width, 100u);
}

TEST_F(X11DrawingTest, TargetsAreMadeOnlyForWindowsWithBgraPixels) {
    const xcb_window_t gone = parentClient->createWindow(0, 0, 8, 8);
    parentClient->destroy(gone);
    const platform::PixelFormat bgra{platform::kFormatB8G8R8A8Unorm, platform::AlphaMode::Ignore};
    const struct {
        const char* what;
        WindowHandle window;
        SizeU size;
        platform::PixelFormat format;
        HResult expected;
    } cases[] = {
        {"the render window", child, SizeU{320, 240}, bgra, platform::kOk},
        {"a destroyed window", WindowHandle{gone}, SizeU{8, 8}, bgra, platform::kInvalidWindowHandle},
        {"a pixmap", WindowHandle{parentClient->createPixmap()}, SizeU{8, 8}, bgra,
         platform::kInvalidWindowHandle},
        {"no X id", WindowHandle{0xFFFFFFFFFFFFull}, SizeU{8, 8}, bgra, platform::kInvalidWindowHandle},
        {"straight alpha",
         child,
         SizeU{8, 8},
         {platform::kFormatB8G8R8A8Unorm, platform::AlphaMode::Straight},
         platform::kD2dUnsupportedPixelFormat},
        {"another format",
         child,
         SizeU{8, 8},
         {platform::kFormatNv12, platform::AlphaMode::Ignore},
         platform::kD2dUnsupportedPixelFormat},
        {"too wide", child, SizeU{platform::x11::X11RenderTarget::kMaxSide + 1, 8}, bgra,
         platform::kD2dMaxTextureSizeExceeded},
    };
    for (const auto& c : cases) {
        platform::RenderTargetProperties properties;
        properties.pixelFormat = c.format;
        std::shared_ptr<HwndRenderTarget> target;
        EXPECT_EQ(factory->createHwndRenderTarget(
                      properties, platform::HwndRenderTargetProperties{c.window, c.size}, target),
                  c.expected)
            << c.what;
        EXPECT_EQ(target != nullptr, c.expected == platform::kOk) << c.what;
    }
}

TEST_F(X11DrawingTest, BitmapsTakeTheirPixelsRowByRowAtAnyPitch) {
    const std::shared_ptr<HwndRenderTarget> target = windowTarget();
    ASSERT_NE(target, nullptr);
    // Two rows of two pixels, each row followed by 8 bytes of padding that must not show.
    std::vector<std::uint8_t> padded(2 * 16, 0x77);
    const std::uint32_t rgb[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t word = 0xFF000000u | rgb[i];
        std::memcpy(&padded[(i / 2) * 16 + (i % 2) * 4], &word, 4);
    }
    std::shared_ptr<D2dBitmap> bitmap;
    ASSERT_EQ(target->createBitmap(SizeU{2, 2}, padded.data(), 16, kBitmapProperties, bitmap), platform::kOk);
    target->beginDraw();
    target->clear(platform::ColorF{0, 0, 0, 1.0f});
    target->drawBitmap(*bitmap, RectF{0, 0, 2, 2}, 1.0f, InterpolationMode::NearestNeighbor);
    ASSERT_EQ(target->endDraw(), platform::kOk);
    const std::vector<std::uint32_t> pixels = shown();
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(pixels[0], rgb[0]);
    EXPECT_EQ(pixels[1], rgb[1]);
    EXPECT_EQ(pixels[kParentWidth], rgb[2]);
    EXPECT_EQ(pixels[kParentWidth + 1], rgb[3]);

    EXPECT_EQ(bitmap->copyFromMemory(padded.data(), 7), platform::kInvalidArg);
    EXPECT_EQ(bitmap->copyFromMemory(nullptr, 16), platform::kInvalidArg);
}

TEST_F(X11DrawingTest, BitmapsOfUnsupportedFormatOrSizeAreRefused) {
    const std::shared_ptr<HwndRenderTarget> target = windowTarget();
    ASSERT_NE(target, nullptr);
    const std::vector<std::uint8_t> pixels(64, 0);
    const struct {
        const char* what;
        SizeU size;
        const void* source;
        std::uint32_t pitch;
        platform::PixelFormat format;
        HResult expected;
    } cases[] = {
        {"the target's own format", SizeU{4, 4}, nullptr, 0, {}, platform::kOk},
        {"premultiplied",
         SizeU{4, 4},
         nullptr,
         0,
         {platform::kFormatB8G8R8A8Unorm, platform::AlphaMode::Premultiplied},
         platform::kOk},
        {"straight alpha",
         SizeU{4, 4},
         nullptr,
         0,
         {platform::kFormatB8G8R8A8Unorm, platform::AlphaMode::Straight},
         platform::kD2dUnsupportedPixelFormat},
        {"NV12",
         SizeU{4, 4},
         nullptr,
         0,
         {platform::kFormatNv12, platform::AlphaMode::Ignore},
         platform::kD2dUnsupportedPixelFormat},
        {"empty", SizeU{0, 4}, nullptr, 0, kBitmapProperties.pixelFormat, platform::kInvalidArg},
        {"too tall", SizeU{4, platform::x11::X11RenderTarget::kMaxSide + 1}, nullptr, 0,
         kBitmapProperties.pixelFormat, platform::kD2dMaxTextureSizeExceeded},
        {"initial data with a short pitch", SizeU{4, 4}, pixels.data(), 15, kBitmapProperties.pixelFormat,
         platform::kInvalidArg},
    };
    for (const auto& c : cases) {
        std::shared_ptr<D2dBitmap> bitmap;
        const platform::BitmapProperties properties{c.format, 96.0f, 96.0f};
        EXPECT_EQ(target->createBitmap(c.size, c.source, c.pitch, properties, bitmap), c.expected) << c.what;
        EXPECT_EQ(bitmap != nullptr, c.expected == platform::kOk) << c.what;
    }
}

TEST_F(X11DrawingTest, DrawingOutOfOrderOrWithAnotherTargetsBitmapFailsAtEndDraw) {
    const std::shared_ptr<HwndRenderTarget> target = windowTarget();
    const std::shared_ptr<HwndRenderTarget> other = windowTarget();
    ASSERT_NE(target, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(target->endDraw(), platform::kD2dWrongState);

    std::shared_ptr<D2dBitmap> foreign;
    ASSERT_EQ(other->createBitmap(SizeU{1, 1}, nullptr, 0, kBitmapProperties, foreign), platform::kOk);
    target->beginDraw();
    target->drawBitmap(*foreign, RectF{0, 0, 10, 10}, 1.0f, InterpolationMode::Linear);
    EXPECT_EQ(target->endDraw(), platform::kD2dWrongResourceDomain);

    target->beginDraw();
    target->beginDraw();
    EXPECT_EQ(target->endDraw(), platform::kD2dWrongState);
    EXPECT_EQ(drawSolid(*target, SizeU{kParentWidth, kParentHeight}, kColour), platform::kOk);
}

TEST_F(X11DrawingTest, AfterTheParentHasGoneFramesFailWithoutAskingToRebuild) {
    const std::shared_ptr<HwndRenderTarget> target = windowTarget();
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(drawSolid(*target, SizeU{kParentWidth, kParentHeight}, kColour), platform::kOk);

    parentClient->destroy(static_cast<xcb_window_t>(parent));
    // The renderer's steps from then on: the sizes it asks for count as 1 x 1.
    platform::Rect area;
    EXPECT_FALSE(windowing.getClientRect(parent, area));
    EXPECT_FALSE(windowing.setWindowPos(child, WindowHandle{}, 0, 0, 1, 1, platform::kSwpShowWindow));
    EXPECT_FALSE(windowing.getClientRect(child, area));
    EXPECT_EQ(target->resize(SizeU{1, 1}), platform::kOk);
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(drawSolid(*target, SizeU{1, 1}, kColour), platform::kInvalidWindowHandle) << frame;

    std::shared_ptr<HwndRenderTarget> again;
    EXPECT_EQ(createTarget(again, SizeU{1, 1}), platform::kInvalidWindowHandle);
    EXPECT_EQ(again, nullptr);
}

TEST_F(X11DrawingTest, ALostServerFailsTheFrameAndNewTargets) {
    const std::shared_ptr<HwndRenderTarget> target = windowTarget();
    ASSERT_NE(target, nullptr);
    server_->stop();
    EXPECT_EQ(drawSolid(*target, SizeU{kParentWidth, kParentHeight}, kColour), platform::kFail);
    std::shared_ptr<HwndRenderTarget> again;
    EXPECT_EQ(createTarget(again, SizeU{8, 8}), platform::kFail);
}

// Without MIT-SHM an image larger than the largest request goes in bands; this one needs two.
class X11DrawingBandsTest : public X11DrawingTest {
  protected:
    std::string screen() const override { return "2048x2100x24"; }
    std::vector<std::string> serverArgs() const override { return {"-extension", "MIT-SHM"}; }
    std::uint16_t parentWidth() const override { return 2048; }
    std::uint16_t parentHeight() const override { return 2100; }
};

TEST_F(X11DrawingBandsTest, AnImageBeyondOneRequestArrivesWhole) {
    const std::shared_ptr<HwndRenderTarget> target = windowTarget();
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(
        drawFrame(*target, solid(1, 1, kColour), 1, 1, RectF{0, 1000, 2048, 2100}, InterpolationMode::Linear),
        platform::kOk);
    const xcb_window_t window = static_cast<xcb_window_t>(child);
    const std::vector<std::uint32_t> top = parentClient->pixels(window, 2048, 1, 0, 999);
    const std::vector<std::uint32_t> bottom = parentClient->pixels(window, 2048, 1, 0, 2099);
    ASSERT_EQ(top.size(), 2048u);
    ASSERT_EQ(bottom.size(), 2048u);
    EXPECT_EQ(top.front(), 0u);
    EXPECT_EQ(bottom.front(), kColour);
    EXPECT_EQ(bottom.back(), kColour);
}

TEST(X11DrawingWithoutServer, TheFactoryIsNotThere) {
    ScopedDisplay noDisplay(std::nullopt);
    platform::x11::X11Drawing drawing;
    std::shared_ptr<platform::D2dFactory> factory;
    EXPECT_EQ(drawing.createFactory(platform::FactoryType::MultiThreaded, factory),
              platform::kClassNotRegistered);
    EXPECT_EQ(factory, nullptr);
}

}  // namespace
}  // namespace agent::testing
