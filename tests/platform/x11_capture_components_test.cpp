// The system's own capture sources and GPU converter, unchanged, over the X11 backend and a
// real X server: what the Linux program does when it streams a monitor.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "capture/dxgi_duplication_capture.h"
#include "capture/gdi_capture.h"
#include "convert/gpu_nv12_converter.h"
#include "platform/x11/x11_desktop.h"
#include "platform/x11/x11_graphics.h"
#include "platform/x11_server_test.h"

namespace agent {
namespace {

std::uint32_t rgbAt(const CapturedFrame& frame, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &frame.bytes[(std::size_t{y} * frame.width + x) * 4];
    return std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

class X11CaptureComponentsTest : public testing::X11ServerTest {
  protected:
    platform::x11::X11Graphics graphics_;
    platform::x11::X11Desktop desktop_;
};

TEST_F(X11CaptureComponentsTest, DesktopDuplicationReadsTheMonitorBackAndWaitsForChanges) {
    client_->fill({0, 0, kWidth, kHeight}, 0x102030);
    client_->fill({640, 360, 8, 8}, 0xf0e0d0);
    DxgiDuplicationCapture capture(graphics_);
    std::string error;
    ASSERT_EQ(capture.open(1, error), DuplicationOpenResult::Opened) << error;

    CapturedFrame frame;
    ASSERT_EQ(capture.captureFrame(frame, 1000, error), CaptureResult::Frame) << error;
    EXPECT_EQ(frame.width, kWidth);
    EXPECT_EQ(frame.height, kHeight);
    EXPECT_EQ(frame.bytes.size(), std::size_t{kWidth} * kHeight * 4);
    EXPECT_EQ(frame.pipeline, "dxgi-native-cpu-fallback");
    EXPECT_EQ(rgbAt(frame, 640, 360), 0xf0e0d0u);
    EXPECT_EQ(rgbAt(frame, 639, 360), 0x102030u);

    error = "stale";
    EXPECT_EQ(capture.captureFrame(frame, 50, error), CaptureResult::NoNewFrame);
    EXPECT_EQ(error, "") << "a static screen is a time-out, not a failure";

    client_->fill({0, 0, 4, 4}, 0xffffff);
    ASSERT_EQ(capture.captureFrame(frame, 5000, error), CaptureResult::Frame) << error;
    EXPECT_EQ(rgbAt(frame, 3, 3), 0xffffffu);

    ASSERT_TRUE(client_->resizeScreen(1024, 600));
    EXPECT_EQ(capture.captureFrame(frame, 5000, error), CaptureResult::AccessLost);
    EXPECT_EQ(error, "DXGI_ACCESS_LOST");

    ASSERT_EQ(capture.open(0, error), DuplicationOpenResult::Opened) << error;
    ASSERT_EQ(capture.captureFrame(frame, 1000, error), CaptureResult::Frame) << error;
    EXPECT_EQ(frame.width, 1024u);
    EXPECT_EQ(frame.height, 600u);
    EXPECT_EQ(capture.open(2, error), DuplicationOpenResult::Failed);
    EXPECT_EQ(error, "requested monitor not found");
}

TEST_F(X11CaptureComponentsTest, TheGpuConverterScalesTheDesktopTextureToNv12) {
    client_->fill({0, 0, kWidth, kHeight}, 0xffffff);
    client_->fill({0, 0, kWidth / 2, kHeight}, 0x000000);
    DxgiDuplicationCapture capture(graphics_);
    std::string error;
    ASSERT_EQ(capture.open(1, error), DuplicationOpenResult::Opened) << error;
    std::shared_ptr<platform::Texture2D> desktop;
    std::uint32_t width = 0, height = 0;
    ASSERT_EQ(capture.acquireTexture(desktop, width, height, 1000, error), CaptureResult::Frame) << error;

    GpuNv12Converter converter;
    ASSERT_TRUE(converter.init(capture.device(), capture.context(), width, height, 640, 360, error)) << error;
    std::shared_ptr<platform::Texture2D> nv12;
    ASSERT_TRUE(converter.convert(desktop, nv12, error)) << error;
    EXPECT_EQ(nv12->getDesc().width, 640u);
    EXPECT_EQ(nv12->getDesc().format, platform::kFormatNv12);

    platform::TextureDesc desc = nv12->getDesc();
    desc.usage = platform::kUsageStaging;
    desc.bindFlags = 0;
    desc.cpuAccessFlags = platform::kCpuAccessRead;
    std::shared_ptr<platform::Texture2D> staging;
    ASSERT_EQ(capture.device()->createTexture2D(desc, staging), platform::kOk);
    capture.context()->copyResource(*staging, *nv12);
    platform::MappedSubresource mapped;
    ASSERT_EQ(capture.context()->map(*staging, 0, platform::kMapRead, 0, mapped), platform::kOk);
    const auto* luma = static_cast<const std::uint8_t*>(mapped.data);
    EXPECT_LE(std::abs(luma[100 * mapped.rowPitch + 100] - 16), 2) << "black half";
    EXPECT_LE(std::abs(luma[100 * mapped.rowPitch + 500] - 235), 2) << "white half";
    capture.context()->unmap(*staging, 0);
}

TEST_F(X11CaptureComponentsTest, GdiCaptureCopiesTheMonitorWithThePointerAtItsHotspot) {
    const std::vector<std::uint32_t> pointer(9, 0xff00ff00);  // an opaque green 3 x 3 square
    ASSERT_TRUE(client_->setRootCursor(pointer, 3, 3, 2, 1));
    client_->warpPointer(100, 50);
    client_->fill({0, 0, kWidth, kHeight}, 0x000000);

    GdiCapture capture(desktop_);
    std::string error;
    ASSERT_EQ(capture.open(1, error), GdiOpenResult::Opened);
    CapturedFrame frame;
    ASSERT_EQ(capture.captureFrame(frame, PointerDrawing::Omit, error), CaptureResult::Frame) << error;
    EXPECT_EQ(frame.pipeline, "gdi-native");
    EXPECT_EQ(frame.width, kWidth);
    EXPECT_EQ(rgbAt(frame, 99, 50), 0u) << "no pointer unless asked for";

    ASSERT_EQ(capture.captureFrame(frame, PointerDrawing::Draw, error), CaptureResult::Frame) << error;
    EXPECT_EQ(rgbAt(frame, 98, 49), 0x00ff00u) << "the pointer's top left corner";
    EXPECT_EQ(rgbAt(frame, 100, 51), 0x00ff00u) << "its bottom right corner";
    EXPECT_EQ(rgbAt(frame, 101, 50), 0u);
    EXPECT_EQ(rgbAt(frame, 97, 50), 0u);
    EXPECT_EQ(rgbAt(frame, 99, 48), 0u);

    EXPECT_EQ(capture.open(2, error), GdiOpenResult::MonitorNotFound);
    EXPECT_EQ(error, "requested GDI monitor not found");
}

}  // namespace
}  // namespace agent
