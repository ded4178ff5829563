// Copies between textures of the CPU device share their memory until one side is written, and
// the grabs of the duplication never write into memory that a copy still shares: every copy
// still shows what it was copied from, though no bytes moved.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "capture/dxgi_duplication_capture.h"
#include "platform/x11/x11_display.h"
#include "platform/x11/x11_graphics.h"
#include "platform/x11_server_test.h"

namespace agent::platform::x11 {
namespace {

constexpr std::uint32_t kMapWrite = 2;  // D3D11_MAP_WRITE
constexpr std::uint32_t kCpuAccessWrite = 0x10000;

TextureDesc staging(std::uint32_t w, std::uint32_t h) {
    TextureDesc d;
    d.width = w;
    d.height = h;
    d.mipLevels = 1;
    d.arraySize = 1;
    d.format = kFormatB8G8R8A8Unorm;
    d.usage = kUsageStaging;
    d.cpuAccessFlags = kCpuAccessRead | kCpuAccessWrite;
    return d;
}

std::uint8_t* mapped(MemoryDeviceContext& context, Texture2D& texture, std::uint32_t mapType) {
    MappedSubresource m;
    EXPECT_EQ(context.map(texture, 0, mapType, 0, m), kOk);
    return static_cast<std::uint8_t*>(m.data);
}

struct WriteCase {
    const char* name;
    bool writeSource;  // otherwise the copy is written
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class SharedStorageTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(SharedStorageTest, ACopySharesTheBytesUntilEitherSideIsWritten) {
    MemoryDevice device;
    MemoryDeviceContext context;
    std::shared_ptr<Texture2D> source, copy;
    ASSERT_EQ(device.createTexture2D(staging(16, 4), source), kOk);
    ASSERT_EQ(device.createTexture2D(staging(16, 4), copy), kOk);
    std::memset(mapped(context, *source, kMapWrite), 0x11, 16 * 4 * 4);

    context.copyResource(*copy, *source);
    EXPECT_EQ(mapped(context, *copy, kMapRead), mapped(context, *source, kMapRead)) << "no bytes moved";

    Texture2D& written = GetParam().writeSource ? *source : *copy;
    Texture2D& kept = GetParam().writeSource ? *copy : *source;
    std::uint8_t* target = mapped(context, written, kMapWrite);
    EXPECT_NE(target, mapped(context, kept, kMapRead)) << "the writer got memory of its own";
    std::memset(target, 0x22, 16 * 4 * 4);
    EXPECT_EQ(mapped(context, kept, kMapRead)[63], 0x11);
    EXPECT_EQ(mapped(context, written, kMapRead)[63], 0x22);
}

INSTANTIATE_TEST_SUITE_P(Writers, SharedStorageTest,
                         ::testing::Values(WriteCase{"SourceWritten", true}, WriteCase{"CopyWritten", false}),
                         [](const auto& info) { return std::string(info.param.name); });

class X11GrabStorageTest : public testing::X11ServerTest {};

std::uint32_t firstPixel(const std::uint8_t* p) {
    return std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

TEST_F(X11GrabStorageTest, AHeldImageStaysAsItWasAndASteadyCallerUsesTwoBlocks) {
    std::shared_ptr<X11Display> display = X11Display::connect();
    ASSERT_NE(display, nullptr);
    ScreenGrabber grabber(display);
    const RootRect all{0, 0, kWidth, kHeight};
    client_->fill({0, 0, kWidth, kHeight}, 0x0000ff);
    std::shared_ptr<std::uint8_t> held = grabber.grab(all, std::nullopt).pixels;
    ASSERT_NE(held, nullptr);

    client_->fill({0, 0, kWidth, kHeight}, 0x00ff00);
    std::shared_ptr<std::uint8_t> next = grabber.grab(all, std::nullopt).pixels;
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(firstPixel(held.get()), 0x0000ffu);
    EXPECT_EQ(firstPixel(next.get()), 0x00ff00u);

    // Each image let go of after the following grab, as the duplication's copies do.
    std::set<const std::uint8_t*> blocks{held.get(), next.get()};
    for (int i = 0; i < 6; ++i) {
        held = std::move(next);
        next = grabber.grab(all, std::nullopt).pixels;
        ASSERT_NE(next, nullptr);
        blocks.insert(next.get());
    }
    EXPECT_EQ(blocks.size(), 2u);
}

// The capture source's copy texture and a read-back copy of it share the grabbed memory; the
// next acquisition must leave the read-back copy as it was.
TEST_F(X11GrabStorageTest, AReadBackCopyKeepsItsImageAcrossTheNextAcquisitions) {
    X11Graphics graphics;
    DxgiDuplicationCapture capture(graphics);
    std::string error;
    client_->fill({0, 0, kWidth, kHeight}, 0x123456);
    ASSERT_EQ(capture.open(1, error), DuplicationOpenResult::Opened) << error;
    std::shared_ptr<Texture2D> desktop;
    std::uint32_t width = 0, height = 0;
    ASSERT_EQ(capture.acquireTexture(desktop, width, height, 1000, error), CaptureResult::Frame) << error;
    TextureDesc desc = desktop->getDesc();
    desc.usage = kUsageStaging;
    desc.bindFlags = 0;
    desc.cpuAccessFlags = kCpuAccessRead;
    std::shared_ptr<Texture2D> kept;
    ASSERT_EQ(capture.device()->createTexture2D(desc, kept), kOk);
    capture.context()->copyResource(*kept, *desktop);

    for (const std::uint32_t colour : {0x654321u, 0xabcdefu, 0x0f0f0fu}) {
        client_->fill({0, 0, kWidth, kHeight}, colour);
        ASSERT_EQ(capture.acquireTexture(desktop, width, height, 5000, error), CaptureResult::Frame) << error;
        MappedSubresource before;
        ASSERT_EQ(capture.context()->map(*kept, 0, kMapRead, 0, before), kOk);
        EXPECT_EQ(firstPixel(static_cast<const std::uint8_t*>(before.data)), 0x123456u);
        capture.context()->unmap(*kept, 0);
    }
    CapturedFrame frame;
    client_->fill({0, 0, kWidth, kHeight}, 0x00aa00);
    ASSERT_EQ(capture.captureFrame(frame, 5000, error), CaptureResult::Frame) << error;
    EXPECT_EQ(firstPixel(frame.bytes.data()), 0x00aa00u);
}

// A read-back whose rows are packed is lent where the server put the image: each frame is one
// of the grabber's blocks, in turn, not a copy into memory of the source's own.
TEST_F(X11GrabStorageTest, ReadBackLendsTheGrabbedMemoryItself) {
    X11Graphics graphics;
    DxgiDuplicationCapture capture(graphics);
    std::string error;
    ASSERT_EQ(capture.open(1, error), DuplicationOpenResult::Opened) << error;
    std::vector<const std::uint8_t*> lent;
    for (const std::uint32_t colour : {0x111111u, 0x222222u, 0x333333u, 0x444444u}) {
        client_->fill({0, 0, kWidth, kHeight}, colour);
        CapturedFrame frame;
        ASSERT_EQ(capture.captureFrame(frame, 5000, error), CaptureResult::Frame) << error;
        EXPECT_EQ(firstPixel(frame.bytes.data()), colour);
        lent.push_back(frame.bytes.data());
        capture.releaseFrame();
    }
    EXPECT_NE(lent[0], lent[1]);
    EXPECT_EQ(lent[2], lent[0]);
    EXPECT_EQ(lent[3], lent[1]);
}

}  // namespace
}  // namespace agent::platform::x11
