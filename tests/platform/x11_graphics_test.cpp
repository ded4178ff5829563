// The graphics contract over a real X server: enumeration, the duplication's first image,
// Damage-driven acquisitions, time-outs, access loss and a lost connection.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "platform/x11/x11_display.h"
#include "platform/x11/x11_graphics.h"
#include "platform/x11_server_test.h"

namespace agent::platform::x11 {
namespace {

using testing::PaintRect;
using testing::ScopedDisplay;

constexpr std::uint32_t kWaitMs = 5000;  // long enough for any loaded machine; a frame comes sooner
constexpr FeatureLevel kLevels[] = {FeatureLevel::Level11_1, FeatureLevel::Level11_0, FeatureLevel::Level10_1,
                                    FeatureLevel::Level10_0};

// A desktop image read back through a staging texture, as the CPU path of the system reads it.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bgra;

    std::uint32_t rgb(std::uint32_t x, std::uint32_t y) const {
        const std::uint8_t* p = &bgra[(std::size_t{y} * width + x) * 4];
        return std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
    }
};

struct Duplication {
    std::shared_ptr<Factory1> factory;
    std::shared_ptr<Adapter> adapter;
    std::shared_ptr<Output> output;
    std::shared_ptr<Device> device;
    std::shared_ptr<DeviceContext> context;
    std::shared_ptr<OutputDuplication> duplication;

    // Acquires, reads the image back and releases the frame.
    HResult acquire(std::uint32_t timeoutMs, Image& image) {
        std::shared_ptr<Resource> resource;
        const HResult hr = duplication->acquireNextFrame(timeoutMs, resource);
        if (hr != kOk) return hr;
        std::shared_ptr<Texture2D> texture = resource->queryTexture2D();
        EXPECT_NE(texture, nullptr);
        if (texture != nullptr) image = readBack(*texture);
        EXPECT_EQ(duplication->releaseFrame(), kOk);
        return hr;
    }

    Image readBack(Texture2D& texture) {
        TextureDesc desc = texture.getDesc();
        EXPECT_EQ(desc.format, kFormatB8G8R8A8Unorm);
        desc.usage = kUsageStaging;
        desc.bindFlags = 0;
        desc.cpuAccessFlags = kCpuAccessRead;
        std::shared_ptr<Texture2D> staging;
        EXPECT_EQ(device->createTexture2D(desc, staging), kOk);
        if (staging == nullptr) return {};
        context->copyResource(*staging, texture);
        MappedSubresource mapped;
        EXPECT_EQ(context->map(*staging, 0, kMapRead, 0, mapped), kOk);
        Image image{desc.width, desc.height,
                    std::vector<std::uint8_t>(std::size_t{desc.width} * desc.height * 4)};
        for (std::uint32_t row = 0; row < desc.height; ++row)
            std::memcpy(&image.bgra[std::size_t{row} * desc.width * 4],
                        static_cast<const std::uint8_t*>(mapped.data) + std::size_t{row} * mapped.rowPitch,
                        std::size_t{desc.width} * 4);
        context->unmap(*staging, 0);
        return image;
    }
};

std::vector<X11Monitor> outputsOf(Adapter& adapter) {
    std::vector<X11Monitor> monitors;
    std::shared_ptr<Output> output;
    for (std::uint32_t i = 0; adapter.enumOutputs(i, output) == kOk; ++i)
        monitors.push_back(dynamic_cast<X11Output&>(*output).monitor());
    return monitors;
}

PaintRect paintRect(const RootRect& r) {
    return PaintRect{static_cast<std::int16_t>(r.x), static_cast<std::int16_t>(r.y),
                     static_cast<std::uint16_t>(r.width), static_cast<std::uint16_t>(r.height)};
}

class X11GraphicsTest : public testing::X11ServerTest {
  protected:
    ::testing::AssertionResult duplicate(std::uint32_t outputIndex, Duplication& d) {
        if (graphics_.createDxgiFactory1(d.factory) != kOk)
            return ::testing::AssertionFailure() << "no factory";
        if (d.factory->enumAdapters1(0, d.adapter) != kOk)
            return ::testing::AssertionFailure() << "no adapter";
        if (d.adapter->enumOutputs(outputIndex, d.output) != kOk)
            return ::testing::AssertionFailure() << "no output";
        if (graphics_.createDevice(*d.adapter, kCreateDeviceBgraSupport | kCreateDeviceVideoSupport, kLevels,
                                   d.device, d.context) != kOk)
            return ::testing::AssertionFailure() << "no device";
        std::shared_ptr<Output1> output1 = d.output->queryOutput1();
        if (output1 == nullptr) return ::testing::AssertionFailure() << "no IDXGIOutput1";
        const HResult hr = output1->duplicateOutput(*d.device, d.duplication);
        if (hr != kOk) return ::testing::AssertionFailure() << "duplicateOutput: " << std::hex << hr;
        return ::testing::AssertionSuccess();
    }

    // The duplication of the monitor with this rectangle.
    ::testing::AssertionResult duplicateMonitor(const PaintRect& rect, Duplication& d) {
        const std::vector<PaintRect> listed = client_->monitors();
        std::uint32_t index = 0;
        while (index < listed.size() && !(listed[index] == rect)) ++index;
        if (index == listed.size()) return ::testing::AssertionFailure() << "no monitor with that rectangle";
        return duplicate(index, d);
    }

    X11Graphics graphics_;
};

TEST_F(X11GraphicsTest, TheDisplayIsOneAdapterWithTheScreenAsItsOutput) {
    std::shared_ptr<Factory1> factory;
    ASSERT_EQ(graphics_.createDxgiFactory1(factory), kOk);
    std::shared_ptr<Adapter> adapter, second;
    ASSERT_EQ(factory->enumAdapters1(0, adapter), kOk);
    EXPECT_EQ(factory->enumAdapters1(1, second), kDxgiNotFound);

    const std::vector<X11Monitor> outputs = outputsOf(*adapter);
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].rect, (RootRect{0, 0, kWidth, kHeight}));
    EXPECT_NE(outputs[0].name, XCB_ATOM_NONE) << "the output should be Xvfb's RandR monitor";
    std::shared_ptr<Output> pastLast;
    EXPECT_EQ(adapter->enumOutputs(1, pastLast), kDxgiNotFound);
}

TEST_F(X11GraphicsTest, OutputsAreTheRandrMonitorsInRandrOrder) {
    ASSERT_TRUE(client_->setMonitor("left", {0, 0, 640, 720}));
    ASSERT_TRUE(client_->setMonitor("right", {640, 0, 640, 720}));
    const std::vector<PaintRect> listed = client_->monitors();
    ASSERT_GE(listed.size(), 2u);

    std::shared_ptr<Factory1> factory;
    std::shared_ptr<Adapter> adapter;
    ASSERT_EQ(graphics_.createDxgiFactory1(factory), kOk);
    ASSERT_EQ(factory->enumAdapters1(0, adapter), kOk);
    std::vector<PaintRect> outputs;
    for (const X11Monitor& m : outputsOf(*adapter)) outputs.push_back(paintRect(m.rect));
    EXPECT_EQ(outputs, listed);
}

TEST_F(X11GraphicsTest, TheRootWindowIsTheOutputWhenRandrListsNoMonitor) {
    ASSERT_TRUE(client_->disableOutput());
    ASSERT_TRUE(client_->monitors().empty()) << "the test needs RandR to list no monitor";

    Duplication d;
    ASSERT_TRUE(duplicate(0, d));
    const X11Monitor& monitor = dynamic_cast<X11Output&>(*d.output).monitor();
    EXPECT_EQ(monitor.name, XCB_ATOM_NONE);
    EXPECT_EQ(monitor.rect, (RootRect{0, 0, kWidth, kHeight}));
    std::shared_ptr<Output> pastLast;
    EXPECT_EQ(d.adapter->enumOutputs(1, pastLast), kDxgiNotFound);
    Image image;
    EXPECT_EQ(d.acquire(0, image), kOk);
    EXPECT_EQ(image.width, kWidth);
}

// The same images with MIT-SHM and without it, where the plain GetImage path takes over.
struct GrabCase {
    const char* name;
    std::vector<std::string> serverArgs;
    bool sharedMemory;
};

void PrintTo(const GrabCase& c, std::ostream* os) {
    *os << c.name;
}

class X11DuplicationImageTest : public X11GraphicsTest, public ::testing::WithParamInterface<GrabCase> {
  protected:
    std::vector<std::string> serverArgs() const override { return GetParam().serverArgs; }
};

TEST_P(X11DuplicationImageTest, FirstAcquisitionDeliversTheCurrentImageAtOnce) {
    client_->fill({0, 0, kWidth, kHeight}, 0x112233);
    client_->fill({100, 50, 20, 10}, 0xff8000);
    Duplication d;
    ASSERT_TRUE(duplicate(0, d));

    Image image;
    ASSERT_EQ(d.acquire(0, image), kOk);
    ASSERT_EQ(image.width, kWidth);
    ASSERT_EQ(image.height, kHeight);
    EXPECT_EQ(image.bgra[0], 0x33);  // B, G, R in memory order
    EXPECT_EQ(image.bgra[1], 0x22);
    EXPECT_EQ(image.bgra[2], 0x11);
    EXPECT_EQ(image.rgb(100, 50), 0xff8000u);
    EXPECT_EQ(image.rgb(119, 59), 0xff8000u);
    EXPECT_EQ(image.rgb(120, 59), 0x112233u);
    EXPECT_EQ(image.rgb(kWidth - 1, kHeight - 1), 0x112233u);
}

TEST_P(X11DuplicationImageTest, PaintingMakesTheNextAcquisitionDeliverItInPlace) {
    client_->fill({0, 0, kWidth, kHeight}, 0x000000);
    Duplication d;
    ASSERT_TRUE(duplicate(0, d));
    Image image;
    ASSERT_EQ(d.acquire(0, image), kOk);

    client_->fill({300, 200, 40, 30}, 0x00ff00);
    ASSERT_EQ(d.acquire(kWaitMs, image), kOk);
    EXPECT_EQ(image.rgb(300, 200), 0x00ff00u);
    EXPECT_EQ(image.rgb(339, 229), 0x00ff00u);
    EXPECT_EQ(image.rgb(299, 200), 0u);
    EXPECT_EQ(image.rgb(340, 200), 0u);
    EXPECT_EQ(image.rgb(300, 230), 0u);

    // The same place painted again is reported again.
    client_->fill({300, 200, 40, 30}, 0x0000ff);
    ASSERT_EQ(d.acquire(kWaitMs, image), kOk);
    EXPECT_EQ(image.rgb(320, 210), 0x0000ffu);
}

TEST_P(X11DuplicationImageTest, GrabberSharesMemoryWithTheServerWhenItCan) {
    std::shared_ptr<X11Display> display = X11Display::connect();
    ASSERT_NE(display, nullptr);
    client_->fill({0, 0, kWidth, kHeight}, 0x445566);
    client_->fill({-5, -5, 10, 10}, 0xabcdef);
    ScreenGrabber grabber(display);
    std::shared_ptr<std::uint8_t> pixels = grabber.grab(RootRect{3, 2, 3, 2}, std::nullopt).pixels;
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(grabber.sharesMemory(), GetParam().sharedMemory);
    // Columns 3 to 5 of rows 2 and 3: the painted square ends after column 4.
    const std::uint32_t expected[] = {0xabcdef, 0xabcdef, 0x445566};
    for (std::size_t i = 0; i < 6; ++i) {
        const std::uint8_t* p = pixels.get() + i * 4;
        EXPECT_EQ(std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0], expected[i % 3])
            << "pixel " << i;
    }
    const GrabbedImage past = grabber.grab(RootRect{kWidth - 2, 0, 4, 4}, std::nullopt);
    EXPECT_EQ(past.outcome, Answered::Error) << "a rectangle past the root is refused";
    EXPECT_EQ(past.pixels, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Grabs, X11DuplicationImageTest,
                         ::testing::Values(GrabCase{"SharedMemory", {}, true},
                                           GrabCase{"PlainGetImage", {"-extension", "MIT-SHM"}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(X11GraphicsTest, AStaticScreenTimesOut) {
    Duplication d;
    ASSERT_TRUE(duplicate(0, d));
    Image image;
    ASSERT_EQ(d.acquire(0, image), kOk);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(d.acquire(100, image), kDxgiWaitTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_EQ(d.acquire(0, image), kDxgiWaitTimeout);
}

TEST_F(X11GraphicsTest, DamageOnAnotherMonitorDoesNotWakeTheDuplication) {
    ASSERT_TRUE(client_->setMonitor("left", {0, 0, 640, 720}));
    ASSERT_TRUE(client_->setMonitor("right", {640, 0, 640, 720}));
    Duplication d;
    ASSERT_TRUE(duplicateMonitor({0, 0, 640, 720}, d));
    Image image;
    ASSERT_EQ(d.acquire(0, image), kOk);
    EXPECT_EQ(image.width, 640u);

    client_->fill({700, 100, 50, 50}, 0xff0000);
    EXPECT_EQ(d.acquire(200, image), kDxgiWaitTimeout);
    client_->fill({600, 100, 50, 50}, 0xff0000);  // straddles both monitors
    ASSERT_EQ(d.acquire(kWaitMs, image), kOk);
    EXPECT_EQ(image.rgb(639, 120), 0xff0000u);
}

TEST_F(X11GraphicsTest, ResizingTheScreenIsAccessLostUntilANewDuplication) {
    Duplication d;
    ASSERT_TRUE(duplicate(0, d));
    Image image;
    ASSERT_EQ(d.acquire(0, image), kOk);

    ASSERT_TRUE(client_->resizeScreen(640, 480));
    EXPECT_EQ(d.acquire(kWaitMs, image), kDxgiAccessLost);
    EXPECT_EQ(d.acquire(0, image), kDxgiAccessLost);

    Duplication again;
    ASSERT_TRUE(duplicate(0, again));
    ASSERT_EQ(again.acquire(0, image), kOk);
    EXPECT_EQ(image.width, 640u);
    EXPECT_EQ(image.height, 480u);
}

// The server sends no event when a client gives a monitor another rectangle; the duplication
// finds out by reading the monitor list again while it waits, even with nothing drawn.
TEST_F(X11GraphicsTest, ARedefinedMonitorIsAccessLostWithoutAnEvent) {
    ASSERT_TRUE(client_->setMonitor("left", {0, 0, 640, 720}));
    Duplication d;
    ASSERT_TRUE(duplicateMonitor({0, 0, 640, 720}, d));
    Image image;
    ASSERT_EQ(d.acquire(0, image), kOk);

    ASSERT_TRUE(client_->setMonitor("left", {0, 0, 320, 240}));
    EXPECT_EQ(d.acquire(kWaitMs, image), kDxgiAccessLost);
    EXPECT_EQ(d.acquire(0, image), kDxgiAccessLost);
}

TEST_F(X11GraphicsTest, AMonitorChangeElsewhereKeepsTheDuplication) {
    Duplication d;
    ASSERT_TRUE(duplicate(0, d));
    Image image;
    ASSERT_EQ(d.acquire(0, image), kOk);

    ASSERT_TRUE(client_->setMonitor("extra", {0, 0, 100, 100}));
    EXPECT_EQ(d.acquire(200, image), kDxgiWaitTimeout);
    client_->fill({10, 10, 10, 10}, 0x123456);
    ASSERT_EQ(d.acquire(kWaitMs, image), kOk);
    EXPECT_EQ(image.rgb(15, 15), 0x123456u);
}

TEST_F(X11GraphicsTest, AMonitorChangedBeforeDuplicationIsLostAtOnce) {
    Duplication d;
    ASSERT_EQ(graphics_.createDxgiFactory1(d.factory), kOk);
    ASSERT_EQ(d.factory->enumAdapters1(0, d.adapter), kOk);
    ASSERT_EQ(d.adapter->enumOutputs(0, d.output), kOk);
    ASSERT_TRUE(client_->resizeScreen(800, 600));

    ASSERT_EQ(graphics_.createDevice(*d.adapter, 0, kLevels, d.device, d.context), kOk);
    ASSERT_EQ(d.output->queryOutput1()->duplicateOutput(*d.device, d.duplication), kOk);
    Image image;
    EXPECT_EQ(d.acquire(0, image), kDxgiAccessLost);
}

TEST_F(X11GraphicsTest, ALostConnectionIsAFailure) {
    Duplication d;
    ASSERT_TRUE(duplicate(0, d));
    Image image;
    ASSERT_EQ(d.acquire(0, image), kOk);

    server_->stop();
    const HResult hr = d.acquire(kWaitMs, image);
    EXPECT_TRUE(failed(hr));
    EXPECT_NE(hr, kDxgiWaitTimeout);
    EXPECT_NE(hr, kDxgiAccessLost);
}

// A server that answers nobody (stopped, or grabbed by another client) never keeps a call: the
// caller's thread must get back to its own flags. Far beyond any time-out used here, so that
// only a wait on the server itself can exceed it.
constexpr auto kCallBound = std::chrono::seconds(2);

using Clock = std::chrono::steady_clock;

class X11SilentServerTest : public X11GraphicsTest, public ::testing::WithParamInterface<testing::Silence> {};

// The first acquisition grabs at once; later ones wait for Damage and read the monitor list
// once a second: each of these waits on the server. They time out while it is silent, and fail
// once it has been silent for long; when it answers again, so does the duplication.
TEST_P(X11SilentServerTest, AcquisitionsComeBackWhileTheServerIsSilentAndWorkAfterwards) {
    client_->fill({0, 0, kWidth, kHeight}, 0x112233);
    Duplication d;
    ASSERT_TRUE(duplicate(0, d));
    silence(GetParam());

    Image image;
    auto start = Clock::now();
    EXPECT_EQ(d.acquire(0, image), kDxgiWaitTimeout) << "the first grab";
    EXPECT_LT(Clock::now() - start, kCallBound);

    bool failedAtLast = false;
    for (const auto end = Clock::now() + 5 * kCallBound; !failedAtLast && Clock::now() < end;) {
        start = Clock::now();
        const HResult hr = d.acquire(100, image);
        EXPECT_LT(Clock::now() - start, kCallBound);
        failedAtLast = hr == kFail;
        if (!failedAtLast) {
            ASSERT_EQ(hr, kDxgiWaitTimeout);
        }
    }
    EXPECT_TRUE(failedAtLast) << "a server silent for long is a failure";

    speakAgain();
    ASSERT_EQ(d.acquire(kWaitMs, image), kOk) << "the image that was due";
    EXPECT_EQ(image.rgb(10, 10), 0x112233u);
    client_->fill({0, 0, 20, 20}, 0x445566);
    ASSERT_EQ(d.acquire(kWaitMs, image), kOk);
    EXPECT_EQ(image.rgb(10, 10), 0x445566u);
    EXPECT_EQ(image.rgb(30, 30), 0x112233u);
}

TEST_P(X11SilentServerTest, OpeningComesBackWithAFailureWhileTheServerIsSilent) {
    Duplication d;
    ASSERT_EQ(graphics_.createDxgiFactory1(d.factory), kOk);
    ASSERT_EQ(d.factory->enumAdapters1(0, d.adapter), kOk);
    ASSERT_EQ(d.adapter->enumOutputs(0, d.output), kOk);
    ASSERT_EQ(graphics_.createDevice(*d.adapter, 0, kLevels, d.device, d.context), kOk);
    silence(GetParam());

    auto start = Clock::now();
    EXPECT_TRUE(failed(d.output->queryOutput1()->duplicateOutput(*d.device, d.duplication)));
    EXPECT_LT(Clock::now() - start, kCallBound);
    start = Clock::now();
    std::shared_ptr<Factory1> another;
    EXPECT_TRUE(failed(graphics_.createDxgiFactory1(another)));
    EXPECT_LT(Clock::now() - start, kCallBound);

    speakAgain();
    EXPECT_EQ(d.output->queryOutput1()->duplicateOutput(*d.device, d.duplication), kOk);
}

INSTANTIATE_TEST_SUITE_P(Silences, X11SilentServerTest,
                         ::testing::Values(testing::Silence::kStopped, testing::Silence::kGrabbed),
                         [](const auto& info) { return testing::silenceName(info.param); });

struct PlacementCase {
    const char* name;
    PaintRect monitor;
    HResult duplicated;
};

class X11MonitorPlacementTest : public X11GraphicsTest,
                                public ::testing::WithParamInterface<PlacementCase> {};

// The server has pixels only inside the root window, so a monitor that reaches past it cannot
// be duplicated (and the system's GDI fallback gets its turn).
TEST_P(X11MonitorPlacementTest, OnlyAMonitorInsideTheRootWindowIsDuplicated) {
    ASSERT_TRUE(client_->setMonitor("placed", GetParam().monitor));
    Duplication d;
    const bool opened = duplicateMonitor(GetParam().monitor, d);
    ASSERT_NE(d.output, nullptr) << "the monitor is an output";
    if (GetParam().duplicated != kOk) {
        EXPECT_FALSE(opened);
        EXPECT_EQ(d.output->queryOutput1()->duplicateOutput(*d.device, d.duplication), GetParam().duplicated);
        EXPECT_EQ(d.duplication, nullptr);
        return;
    }
    ASSERT_TRUE(opened);
    Image image;
    ASSERT_EQ(d.acquire(0, image), kOk);
    EXPECT_EQ(image.width, GetParam().monitor.width);
}

INSTANTIATE_TEST_SUITE_P(
    Table, X11MonitorPlacementTest,
    ::testing::Values(PlacementCase{"Inside", {640, 360, 640, 360}, kOk},
                      PlacementCase{"PastTheRightEdge", {960, 0, 640, 360}, kDxgiUnsupported},
                      PlacementCase{"PastTheBottomEdge", {0, 600, 640, 360}, kDxgiUnsupported},
                      PlacementCase{"LeftOfTheOrigin", {-100, 0, 640, 360}, kDxgiUnsupported},
                      PlacementCase{"WhollyOutside", {2000, 2000, 320, 240}, kDxgiUnsupported}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(X11GraphicsTest, FramesAreAcquiredAndReleasedInTurn) {
    Duplication d;
    ASSERT_TRUE(duplicate(0, d));
    EXPECT_EQ(d.duplication->releaseFrame(), kDxgiInvalidCall);
    std::shared_ptr<Resource> held, second;
    ASSERT_EQ(d.duplication->acquireNextFrame(0, held), kOk);
    EXPECT_EQ(d.duplication->acquireNextFrame(0, second), kDxgiInvalidCall);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(d.duplication->releaseFrame(), kOk);
    EXPECT_EQ(d.duplication->releaseFrame(), kDxgiInvalidCall);
}

TEST_F(X11GraphicsTest, ForeignObjectsAreInvalidArguments) {
    struct ForeignDevice : Device {
        HResult createTexture2D(const TextureDesc&, std::shared_ptr<Texture2D>&) override { return kOk; }
        std::shared_ptr<VideoDevice> queryVideoDevice() override { return nullptr; }
        std::shared_ptr<Multithread> queryMultithread() override { return nullptr; }
    } foreignDevice;
    struct ForeignAdapter : Adapter {
        HResult enumOutputs(std::uint32_t, std::shared_ptr<Output>&) override { return kDxgiNotFound; }
    } foreignAdapter;

    Duplication d;
    ASSERT_TRUE(duplicate(0, d));
    std::shared_ptr<OutputDuplication> duplication;
    EXPECT_EQ(d.output->queryOutput1()->duplicateOutput(foreignDevice, duplication), kInvalidArg);
    std::shared_ptr<Device> device;
    std::shared_ptr<DeviceContext> context;
    EXPECT_EQ(graphics_.createDevice(foreignAdapter, 0, kLevels, device, context), kInvalidArg);
    const FeatureLevel unknown[] = {static_cast<FeatureLevel>(0x9300)};
    EXPECT_EQ(graphics_.createDevice(*d.adapter, 0, unknown, device, context), kInvalidArg);
}

class X11SixteenBitTest : public X11GraphicsTest {
  protected:
    std::string screen() const override { return "640x480x16"; }
};

TEST_F(X11SixteenBitTest, AScreenWhosePixelsAreNotBgraCannotBeDuplicated) {
    Duplication d;
    ASSERT_EQ(graphics_.createDxgiFactory1(d.factory), kOk);
    ASSERT_EQ(d.factory->enumAdapters1(0, d.adapter), kOk);
    ASSERT_EQ(d.adapter->enumOutputs(0, d.output), kOk);
    ASSERT_EQ(graphics_.createDevice(*d.adapter, 0, kLevels, d.device, d.context), kOk);
    EXPECT_EQ(d.output->queryOutput1()->duplicateOutput(*d.device, d.duplication), kDxgiUnsupported);
}

// ":65533" names a display no server of this machine uses; Xvfb -displayfd counts up from 0.
constexpr const char* kNobodyThere = ":65533";

TEST(X11GraphicsWithoutServerTest, NoDisplayFailsAsAMissingComponent) {
    X11Graphics graphics;
    for (const std::optional<std::string>& display :
         {std::optional<std::string>{}, std::optional<std::string>{""}, std::optional<std::string>{":"},
          std::optional<std::string>{kNobodyThere}}) {
        ScopedDisplay scoped(display);
        std::shared_ptr<Factory1> factory;
        EXPECT_EQ(graphics.createDxgiFactory1(factory), kClassNotRegistered) << display.value_or("(unset)");
        EXPECT_EQ(factory, nullptr);
    }
}

}  // namespace
}  // namespace agent::platform::x11
