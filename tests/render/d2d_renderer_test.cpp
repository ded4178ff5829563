#include "render/d2d_renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_drawing.h"
#include "fakes/fake_windowing.h"
#include "render/render_window.h"

namespace agent {
namespace {

using fakes::FakeD2dFactory;
using fakes::FakeHwndRenderTarget;
using platform::WindowHandle;

std::vector<std::uint8_t> image(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> bytes(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return bytes;
}

// A renderer attached as render mode attaches it: a child window inside a parent of the given
// client size, and a factory.
class RendererTest : public ::testing::Test {
  protected:
    void attach(std::int32_t parentWidth, std::int32_t parentHeight) {
        windowing.registerClassExW(renderWindowClass(windowing));
        parent = windowing.addForeignWindow(parentWidth, parentHeight);
        renderer.setParentWindow(parent);
        child = createRenderWindow(windowing, parent);
        renderer.setRenderWindow(child);
        std::shared_ptr<platform::D2dFactory> factory;
        ASSERT_EQ(drawing.createFactory(platform::FactoryType::MultiThreaded, factory), platform::kOk);
        renderer.setFactory(factory);
        renderer.syncWindow(WindowSizing::Always);
    }

    DrawResult drawImage(std::uint32_t width, std::uint32_t height) {
        const std::vector<std::uint8_t> bytes = image(width, height);
        return renderer.draw(bytes, width, height, error);
    }

    std::shared_ptr<FakeD2dFactory> factory() const { return drawing.lastFactory(); }
    std::shared_ptr<FakeHwndRenderTarget> target() const { return factory()->lastTarget(); }
    void resizeParent(std::int32_t width, std::int32_t height) {
        windowing.windows[parent].client = platform::Rect{0, 0, width, height};
    }

    fakes::FakeWindowing windowing;
    fakes::FakeDrawing drawing;
    D2dRenderer renderer{windowing};
    WindowHandle parent{};
    WindowHandle child{};  // the render window
    std::string error = "earlier text";
};

struct Placement {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t mode;
    platform::RectF expected;
    platform::InterpolationMode interpolation;
};

class PlacementTest : public RendererTest, public ::testing::WithParamInterface<Placement> {};

TEST_P(PlacementTest, PlacesTheImageByScaleModeInTheWholeWindow) {
    const Placement& placement = GetParam();
    attach(1000, 1000);
    renderer.setScaleMode(ScaleMode{placement.mode});

    ASSERT_EQ(drawImage(placement.width, placement.height), DrawResult::Drawn);
    EXPECT_EQ(error, "");
    ASSERT_EQ(target()->draws.size(), 1u);
    const auto& draw = target()->draws[0];
    EXPECT_NEAR(draw.destination.left, placement.expected.left, 1e-3);
    EXPECT_NEAR(draw.destination.top, placement.expected.top, 1e-3);
    EXPECT_NEAR(draw.destination.right, placement.expected.right, 1e-3);
    EXPECT_NEAR(draw.destination.bottom, placement.expected.bottom, 1e-3);
    EXPECT_EQ(draw.interpolation, placement.interpolation);
    EXPECT_EQ(draw.opacity, 1.0f);
    EXPECT_EQ(draw.bitmap, target()->lastBitmap().get());
    EXPECT_EQ(target()->calls, (std::vector<std::string>{"begin", "clear", "draw", "end"}));
    ASSERT_EQ(target()->clears.size(), 1u);
    const auto& black = target()->clears[0];
    EXPECT_EQ(std::vector<float>({black.r, black.g, black.b, black.a}), std::vector<float>({0, 0, 0, 1}));
}

using Mode = platform::InterpolationMode;
INSTANTIATE_TEST_SUITE_P(
    Window1000x1000, PlacementTest,
    ::testing::Values(Placement{1920, 1080, 0, {0, 218.75f, 1000, 781.25f}, Mode::Linear},
                      Placement{1920, 1080, 2, {0, 0, 1000, 1000}, Mode::NearestNeighbor},
                      Placement{1920, 1080, 1, {0, 0, 1000, 1000}, Mode::Linear},
                      Placement{640, 480, 0, {0, 125, 1000, 875}, Mode::Linear},
                      Placement{640, 480, 2, {180, 260, 820, 740}, Mode::NearestNeighbor},
                      Placement{480, 640, 0, {125, 0, 875, 1000}, Mode::Linear},
                      Placement{640, 480, 1, {0, 0, 1000, 1000}, Mode::Linear},
                      Placement{640, 480, 7, {0, 0, 1000, 1000}, Mode::Linear}));

TEST_F(RendererTest, CreatesTargetAndBitmapAsTheWindowAndImageNeedAndCopiesTheImage) {
    attach(800, 600);
    const std::vector<std::uint8_t> bytes = image(64, 32);
    ASSERT_EQ(renderer.draw(bytes, 64, 32, error), DrawResult::Drawn);

    ASSERT_EQ(factory()->targets.size(), 1u);
    const auto& properties = target()->properties;
    EXPECT_EQ(properties.type, 0u);
    EXPECT_EQ(properties.pixelFormat.format, platform::kFormatUnknown);
    EXPECT_EQ(properties.pixelFormat.alphaMode, platform::AlphaMode::Unknown);
    EXPECT_EQ(properties.dpiX, 0.0f);
    EXPECT_EQ(properties.dpiY, 0.0f);
    EXPECT_EQ(properties.usage, 0u);
    EXPECT_EQ(properties.minLevel, 0u);
    EXPECT_EQ(target()->windowProperties.window, child);
    EXPECT_EQ(target()->windowProperties.pixelSize.width, 800u);
    EXPECT_EQ(target()->windowProperties.pixelSize.height, 600u);
    EXPECT_EQ(target()->windowProperties.presentOptions, platform::kPresentOptionsNone);

    ASSERT_EQ(target()->bitmapRequests.size(), 1u);
    const auto& request = target()->bitmapRequests[0];
    EXPECT_EQ(request.size.width, 64u);
    EXPECT_EQ(request.size.height, 32u);
    EXPECT_EQ(request.source, nullptr);
    EXPECT_EQ(request.pitch, 0u);
    EXPECT_EQ(request.properties.pixelFormat.format, platform::kFormatB8G8R8A8Unorm);
    EXPECT_EQ(request.properties.pixelFormat.alphaMode, platform::AlphaMode::Ignore);
    EXPECT_EQ(request.properties.dpiX, 96.0f);
    EXPECT_EQ(request.properties.dpiY, 96.0f);

    EXPECT_EQ(target()->lastBitmap()->pitches, std::vector<std::uint32_t>{256});
    EXPECT_EQ(target()->lastBitmap()->pixels, bytes);
}

TEST_F(RendererTest, ZeroSizedParentGivesOnePixelWindowAndTarget) {
    attach(0, 0);
    ASSERT_EQ(windowing.windowPositions.size(), 1u);
    EXPECT_EQ(windowing.windowPositions[0].width, 1);
    EXPECT_EQ(windowing.windowPositions[0].height, 1);

    ASSERT_EQ(drawImage(16, 16), DrawResult::Drawn);
    EXPECT_EQ(target()->windowProperties.pixelSize.width, 1u);
    EXPECT_EQ(target()->windowProperties.pixelSize.height, 1u);
}

TEST_F(RendererTest, SyncWindowMovesTheWindowOnlyWhenForcedOrTheParentChanged) {
    attach(640, 360);
    ASSERT_EQ(windowing.windowPositions.size(), 1u);
    const auto& first = windowing.windowPositions[0];
    EXPECT_EQ(first.window, child);
    EXPECT_EQ(first.insertAfter, WindowHandle{});
    EXPECT_EQ(first.x, 0);
    EXPECT_EQ(first.y, 0);
    EXPECT_EQ(first.width, 640);
    EXPECT_EQ(first.height, 360);
    EXPECT_EQ(first.flags, platform::kSwpShowWindow | platform::kSwpNoActivate);

    renderer.syncWindow(WindowSizing::WhenParentChanged);
    EXPECT_EQ(windowing.windowPositions.size(), 1u);

    resizeParent(700, 360);
    renderer.syncWindow(WindowSizing::WhenParentChanged);
    ASSERT_EQ(windowing.windowPositions.size(), 2u);
    EXPECT_EQ(windowing.windowPositions[1].width, 700);

    renderer.syncWindow(WindowSizing::Always);
    EXPECT_EQ(windowing.windowPositions.size(), 3u);
}

TEST_F(RendererTest, SyncWindowDispatchesTheRenderWindowsMessagesOnly) {
    attach(640, 360);
    windowing.post(child, platform::kWmEraseBackground);
    windowing.post(parent, 0x0200);
    windowing.post(child, 0x0200);

    renderer.syncWindow(WindowSizing::WhenParentChanged);

    EXPECT_EQ(windowing.pending(child), 0u);
    EXPECT_EQ(windowing.pending(parent), 1u);
    ASSERT_EQ(windowing.dispatched.size(), 2u);
    EXPECT_EQ(windowing.translated.size(), 2u);
    // The class's procedure answers the erase itself and leaves the rest to the default.
    EXPECT_EQ(windowing.dispatchAnswers,
              (std::vector<std::int64_t>{1, fakes::FakeWindowing::kDefaultAnswer}));
}

TEST_F(RendererTest, ParentResizeResizesTheTargetInPlace) {
    attach(640, 360);
    ASSERT_EQ(drawImage(32, 32), DrawResult::Drawn);
    resizeParent(800, 450);
    ASSERT_EQ(drawImage(32, 32), DrawResult::Drawn);

    EXPECT_EQ(factory()->targets.size(), 1u);
    ASSERT_EQ(target()->resizes.size(), 1u);
    EXPECT_EQ(target()->resizes[0].width, 800u);
    EXPECT_EQ(target()->resizes[0].height, 450u);
    EXPECT_EQ(target()->bitmapRequests.size(), 1u);
}

TEST_F(RendererTest, NewImageSizeRecreatesOnlyTheBitmap) {
    attach(640, 360);
    ASSERT_EQ(drawImage(64, 48), DrawResult::Drawn);
    ASSERT_EQ(drawImage(64, 48), DrawResult::Drawn);
    renderer.setScaleMode(ScaleMode::Center);
    ASSERT_EQ(drawImage(64, 48), DrawResult::Drawn);
    EXPECT_EQ(target()->bitmapRequests.size(), 1u);

    ASSERT_EQ(drawImage(32, 24), DrawResult::Drawn);
    EXPECT_EQ(factory()->targets.size(), 1u);
    EXPECT_TRUE(target()->resizes.empty());
    ASSERT_EQ(target()->bitmapRequests.size(), 2u);
    EXPECT_EQ(target()->bitmapRequests[1].size.width, 32u);
    EXPECT_EQ(target()->bitmapRequests[1].size.height, 24u);
    EXPECT_EQ(drawing.history->log.back(), "release bitmap");
}

TEST_F(RendererTest, LostTargetIsDroppedAndRebuiltOnTheNextFrame) {
    attach(640, 360);
    ASSERT_EQ(drawImage(32, 32), DrawResult::Drawn);
    error = "kept";
    target()->endDrawResults.push_back(platform::kD2dRecreateTarget);
    drawing.history->log.clear();

    EXPECT_EQ(drawImage(32, 32), DrawResult::TargetRecreated);
    EXPECT_EQ(error, "kept");
    EXPECT_EQ(drawing.history->log, (std::vector<std::string>{"release bitmap", "release target"}));
    EXPECT_EQ(factory()->lastTarget(), nullptr);

    ASSERT_EQ(drawImage(32, 32), DrawResult::Drawn);
    EXPECT_EQ(error, "");
    EXPECT_EQ(factory()->targets.size(), 2u);
    EXPECT_EQ(target()->bitmapRequests.size(), 1u);
    EXPECT_EQ(target()->draws.size(), 1u);
}

TEST_F(RendererTest, NothingToDrawOnOrNothingToDrawLeavesTheTextAlone) {
    const std::vector<std::uint8_t> bytes = image(8, 8);
    EXPECT_EQ(renderer.draw(bytes, 8, 8, error), DrawResult::NothingToDraw);
    EXPECT_EQ(error, "earlier text");

    attach(640, 360);
    EXPECT_EQ(renderer.draw({}, 8, 8, error), DrawResult::NothingToDraw);
    // An image smaller than its announced size is not read past its end.
    EXPECT_EQ(renderer.draw(std::span(bytes).first(8 * 8 * 4 - 1), 8, 8, error), DrawResult::NothingToDraw);
    EXPECT_EQ(renderer.draw(bytes, 0, 8, error), DrawResult::NothingToDraw);
    EXPECT_EQ(error, "earlier text");
    EXPECT_TRUE(factory()->targets.empty());
}

TEST_F(RendererTest, FailedTargetCreationIsReported) {
    attach(640, 360);
    factory()->createTargetResult = platform::kFail;
    EXPECT_EQ(drawImage(8, 8), DrawResult::Failed);
    EXPECT_EQ(error, "CreateHwndRenderTarget failed");

    factory()->createTargetResult = platform::kOk;
    EXPECT_EQ(drawImage(8, 8), DrawResult::Drawn);
}

TEST_F(RendererTest, FailedBitmapStepsAreReportedAndKeepTheTarget) {
    attach(640, 360);
    ASSERT_EQ(drawImage(8, 8), DrawResult::Drawn);

    target()->createBitmapResult = platform::kOutOfMemory;
    EXPECT_EQ(drawImage(16, 16), DrawResult::Failed);
    EXPECT_EQ(error, "CreateBitmap persistent surface failed");
    EXPECT_EQ(target()->lastBitmap(), nullptr);

    target()->createBitmapResult = platform::kOk;
    target()->bitmapCopyResult = platform::kInvalidArg;
    EXPECT_EQ(drawImage(16, 16), DrawResult::Failed);
    EXPECT_EQ(error, "CopyFromMemory persistent surface failed");
    EXPECT_EQ(factory()->targets.size(), 1u);
    EXPECT_EQ(target()->draws.size(), 1u);
}

TEST_F(RendererTest, FailedEndDrawIsReportedAndKeepsTargetAndBitmap) {
    attach(640, 360);
    ASSERT_EQ(drawImage(8, 8), DrawResult::Drawn);
    target()->endDrawResults.push_back(platform::kFail);

    EXPECT_EQ(drawImage(8, 8), DrawResult::Failed);
    EXPECT_EQ(error, "D2D EndDraw failed");

    ASSERT_EQ(drawImage(8, 8), DrawResult::Drawn);
    EXPECT_EQ(factory()->targets.size(), 1u);
    EXPECT_EQ(target()->bitmapRequests.size(), 1u);
    EXPECT_EQ(error, "");
}

TEST_F(RendererTest, ResetReleasesInOrderAndDestroysTheRenderWindow) {
    attach(640, 360);
    ASSERT_EQ(drawImage(8, 8), DrawResult::Drawn);
    drawing.history->log.clear();

    renderer.reset();

    EXPECT_EQ(drawing.history->log,
              (std::vector<std::string>{"release bitmap", "release target", "release factory"}));
    EXPECT_EQ(windowing.destroyed, std::vector<WindowHandle>{child});
    EXPECT_EQ(renderer.parentWindow(), WindowHandle{});
    const std::size_t moves = windowing.windowPositions.size();
    renderer.syncWindow(WindowSizing::Always);
    EXPECT_EQ(windowing.windowPositions.size(), moves) << "no render window is left to move";
    EXPECT_EQ(drawImage(8, 8), DrawResult::NothingToDraw);
    EXPECT_EQ(error, "");

    renderer.reset();
    EXPECT_EQ(windowing.destroyed.size(), 1u);
}

TEST_F(RendererTest, DestructionReleasesInOrderAndLeavesTheWindow) {
    {
        D2dRenderer scoped{windowing};
        parent = windowing.addForeignWindow(100, 100);
        scoped.setParentWindow(parent);
        scoped.setRenderWindow(createRenderWindow(windowing, parent));
        std::shared_ptr<platform::D2dFactory> made;
        drawing.createFactory(platform::FactoryType::MultiThreaded, made);
        scoped.setFactory(std::move(made));
        const std::vector<std::uint8_t> bytes = image(8, 8);
        ASSERT_EQ(scoped.draw(bytes, 8, 8, error), DrawResult::Drawn);
        drawing.history->log.clear();
    }
    EXPECT_EQ(drawing.history->log,
              (std::vector<std::string>{"release bitmap", "release target", "release factory"}));
    EXPECT_TRUE(windowing.destroyed.empty());
}

}  // namespace
}  // namespace agent
