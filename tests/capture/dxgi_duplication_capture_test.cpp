#include "capture/dxgi_duplication_capture.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "fakes/fake_graphics.h"

namespace agent {
namespace {

std::vector<std::uint8_t> bytesOf(const CapturedFrame& frame) {
    return {frame.bytes.begin(), frame.bytes.end()};
}

using namespace platform;
using fakes::FakeGraphics;
using fakes::FakeTexture;

struct Selection {
    std::vector<int> outputsPerAdapter;
    std::uint32_t monitor;
    std::size_t output;   // walk-order number of the output that must be duplicated
    std::size_t adapter;  // adapter the device must be created on
};

class MonitorSelection : public ::testing::TestWithParam<Selection> {};

TEST_P(MonitorSelection, DuplicatesTheNumberedOutputOnItsAdapter) {
    const Selection& s = GetParam();
    FakeGraphics graphics(s.outputsPerAdapter);
    DxgiDuplicationCapture capture(graphics);
    std::string error = "untouched";

    ASSERT_EQ(capture.open(s.monitor, error), DuplicationOpenResult::Opened);
    EXPECT_EQ(error, "untouched");
    EXPECT_TRUE(capture.isOpen());
    ASSERT_EQ(graphics.deviceCalls.size(), 1u);
    EXPECT_EQ(graphics.deviceCalls[0].adapter, graphics.factory->adapters[s.adapter].get());
    const auto& duplicated = graphics.output(s.output).output1->devices;
    ASSERT_EQ(duplicated.size(), 1u);
    EXPECT_EQ(duplicated[0], graphics.device.get());
    EXPECT_EQ(capture.device(), graphics.device);
    EXPECT_EQ(capture.context(), graphics.context);
}

INSTANTIATE_TEST_SUITE_P(Numbers, MonitorSelection,
                         ::testing::Values(Selection{{1}, 0, 0, 0}, Selection{{1}, 1, 0, 0},
                                           Selection{{1, 1}, 2, 1, 1}, Selection{{2, 1}, 2, 1, 0},
                                           Selection{{2, 1}, 3, 2, 1}, Selection{{0, 1}, 1, 0, 1}));

TEST(DxgiOpen, NumberPastTheLastOutputLeavesTheSourceClosed) {
    FakeGraphics graphics({1, 1});
    DxgiDuplicationCapture capture(graphics);
    std::string error;

    EXPECT_EQ(capture.open(3, error), DuplicationOpenResult::Failed);
    EXPECT_EQ(error, "requested monitor not found");
    EXPECT_FALSE(capture.isOpen());
    EXPECT_TRUE(graphics.deviceCalls.empty());

    std::shared_ptr<Texture2D> texture;
    std::uint32_t width = 0, height = 0;
    EXPECT_NE(capture.acquireTexture(texture, width, height, 10, error), CaptureResult::Frame);
    EXPECT_EQ(error, "DXGI not open");
}

TEST(DxgiOpen, CreatesTheDeviceWithBgraAndVideoSupportAndAllLevels) {
    FakeGraphics graphics;
    DxgiDuplicationCapture capture(graphics);
    std::string error;

    ASSERT_EQ(capture.open(1, error), DuplicationOpenResult::Opened);
    ASSERT_EQ(graphics.deviceCalls.size(), 1u);
    EXPECT_EQ(graphics.deviceCalls[0].flags, 0x820u);
    EXPECT_EQ(graphics.deviceCalls[0].levels,
              (std::vector{FeatureLevel::Level11_1, FeatureLevel::Level11_0, FeatureLevel::Level10_1,
                           FeatureLevel::Level10_0}));
}

struct DeviceRetry {
    std::vector<HResult> results;
    std::size_t calls;
    bool opens;
};

class DeviceCreation : public ::testing::TestWithParam<DeviceRetry> {};

TEST_P(DeviceCreation, RetriesOnceWithout11_1OnlyForInvalidArg) {
    const DeviceRetry& r = GetParam();
    FakeGraphics graphics;
    graphics.deviceResults.assign(r.results.begin(), r.results.end());
    DxgiDuplicationCapture capture(graphics);
    std::string error;

    EXPECT_EQ(capture.open(1, error),
              r.opens ? DuplicationOpenResult::Opened : DuplicationOpenResult::Failed);
    ASSERT_EQ(graphics.deviceCalls.size(), r.calls);
    if (r.calls == 2) {
        EXPECT_EQ(graphics.deviceCalls[1].flags, 0x820u);
        EXPECT_EQ(graphics.deviceCalls[1].levels,
                  (std::vector{FeatureLevel::Level11_0, FeatureLevel::Level10_1, FeatureLevel::Level10_0}));
    }
    if (!r.opens) {
        EXPECT_EQ(error, "D3D11CreateDevice failed");
        EXPECT_FALSE(capture.isOpen());
    }
}

INSTANTIATE_TEST_SUITE_P(Results, DeviceCreation,
                         ::testing::Values(DeviceRetry{{kInvalidArg, kOk}, 2, true},
                                           DeviceRetry{{kInvalidArg, kInvalidArg}, 2, false},
                                           DeviceRetry{{kInvalidArg, kFail}, 2, false},
                                           DeviceRetry{{kFail}, 1, false},
                                           DeviceRetry{{kDxgiUnsupported}, 1, false}));

struct OpenFailure {
    const char* name;
    void (*script)(FakeGraphics&);
    const char* error;
    DuplicationOpenResult result = DuplicationOpenResult::Failed;
};

void PrintTo(const OpenFailure& c, std::ostream* out) {
    *out << c.name;
}

class OpenFailures : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(OpenFailures, ReportTheirTextAndLeaveTheSourceClosed) {
    FakeGraphics graphics;
    GetParam().script(graphics);
    DxgiDuplicationCapture capture(graphics);
    std::string error;

    EXPECT_EQ(capture.open(1, error), GetParam().result);
    EXPECT_EQ(error, GetParam().error);
    EXPECT_FALSE(capture.isOpen());
    CapturedFrame frame;
    EXPECT_NE(capture.captureFrame(frame, 10, error), CaptureResult::Frame);
    EXPECT_EQ(error, "DXGI not open");
}

INSTANTIATE_TEST_SUITE_P(
    Steps, OpenFailures,
    ::testing::Values(
        OpenFailure{"factory", [](FakeGraphics& g) { g.factoryResult = kFail; }, "CreateDXGIFactory1 failed"},
        OpenFailure{"no_outputs", [](FakeGraphics& g) { g.factory->adapters.clear(); },
                    "requested monitor not found"},
        OpenFailure{
            "refused", [](FakeGraphics& g) { g.factory->adapters[0]->enumFailure = kAccessDenied; },
            "screen capture refused: the request to share the screen was declined or its dialog closed",
            DuplicationOpenResult::Refused},
        OpenFailure{"awaiting_consent",
                    [](FakeGraphics& g) { g.factory->adapters[0]->enumFailure = kPending; },
                    "waiting for the user to allow screen capture", DuplicationOpenResult::AwaitingConsent},
        OpenFailure{"enumeration", [](FakeGraphics& g) { g.factory->adapters[0]->enumFailure = kFail; },
                    "EnumOutputs failed"},
        OpenFailure{"output1", [](FakeGraphics& g) { g.output(0).output1 = nullptr; },
                    "IDXGIOutput1 unavailable"},
        OpenFailure{"duplicate", [](FakeGraphics& g) { g.output(0).output1->duplicateResult = kNotImpl; },
                    "DuplicateOutput failed"},
        OpenFailure{
            "duplicate_unsupported",
            [](FakeGraphics& g) { g.output(0).output1->duplicateResult = kDxgiUnsupported; },
            "DuplicateOutput failed: the platform cannot duplicate this desktop (DXGI_ERROR_UNSUPPORTED)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The stream's pointer choice and rate reach the factory once per open, before any output is
// walked.
TEST(DxgiOpen, AsksTheFactoryForThePointerAndTheRateOfTheRequest) {
    FakeGraphics graphics;
    DxgiDuplicationCapture capture(graphics);
    std::string error;
    graphics.factory->adapters[0]->enumFailure = kAccessDenied;
    EXPECT_EQ(capture.open(1, error, {.pointer = PointerDrawing::Draw, .maxFrameRate = 60}),
              DuplicationOpenResult::Refused);
    graphics.factory->adapters[0]->enumFailure = kOk;
    ASSERT_EQ(capture.open(1, error), DuplicationOpenResult::Opened) << error;
    EXPECT_EQ(graphics.factory->pointerRequests,
              (std::vector{DuplicatedPointer::Embedded, DuplicatedPointer::Hidden}));
    EXPECT_EQ(graphics.factory->rateRequests, (std::vector<std::uint32_t>{60, 0}));
}

class DxgiCapture : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(capture.open(1, error), DuplicationOpenResult::Opened) << error; }

    CaptureResult acquire() { return capture.acquireTexture(texture, width, height, 17, error); }

    FakeGraphics graphics;
    fakes::FakeOutputDuplication& duplication = graphics.duplication();
    DxgiDuplicationCapture capture{graphics};
    std::string error;
    std::shared_ptr<Texture2D> texture;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

TEST_F(DxgiCapture, TimeOutIsFalseWithAnEmptyTextAndHoldsNoFrame) {
    const std::vector<std::uint8_t> before{1, 2, 3, 4};
    CapturedFrame frame{before, 1, 1, "before"};
    error = "stale";

    EXPECT_EQ(capture.captureFrame(frame, 33, error), CaptureResult::NoNewFrame);
    EXPECT_EQ(error, "");
    EXPECT_EQ(bytesOf(frame), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(frame.pipeline, "before");
    EXPECT_EQ(duplication.timeouts, std::vector<std::uint32_t>{33});
    EXPECT_EQ(duplication.released, 0);
    EXPECT_TRUE(capture.isOpen());
}

TEST_F(DxgiCapture, AcquisitionFailuresHaveTheirTextsAndReleaseNothing) {
    duplication.queue(kDxgiAccessLost);
    duplication.queue(kFail);
    duplication.queue(kDxgiDeviceRemoved);

    EXPECT_EQ(acquire(), CaptureResult::AccessLost);
    EXPECT_EQ(error, "DXGI_ACCESS_LOST");
    EXPECT_EQ(acquire(), CaptureResult::Failed);
    EXPECT_EQ(error, "AcquireNextFrame failed");
    EXPECT_EQ(acquire(), CaptureResult::Failed);
    EXPECT_EQ(error, "AcquireNextFrame failed");
    EXPECT_EQ(duplication.released, 0);
    EXPECT_TRUE(capture.isOpen());  // access loss does not close the source by itself
}

TEST_F(DxgiCapture, GpuCopyHoldsTheDesktopAndIsReusedAtTheSameSize) {
    const auto desktop = FakeTexture::bgra(8, 6, 1);
    duplication.queue(desktop);
    duplication.queue(FakeTexture::bgra(8, 6, 2));
    error = "stale";

    ASSERT_EQ(acquire(), CaptureResult::Frame);
    EXPECT_EQ(error, "");
    EXPECT_EQ(width, 8u);
    EXPECT_EQ(height, 6u);
    const std::shared_ptr<Texture2D> first = texture;
    auto* copy = dynamic_cast<FakeTexture*>(first.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->pixels, desktop->pixels);
    ASSERT_EQ(graphics.context->copies.size(), 1u);
    EXPECT_EQ(graphics.context->copies[0].destination, first.get());
    EXPECT_EQ(graphics.context->copies[0].source, desktop.get());

    const TextureDesc desc = graphics.device->createdDescs.at(0);
    EXPECT_EQ(desc.width, 8u);
    EXPECT_EQ(desc.height, 6u);
    EXPECT_EQ(desc.format, kFormatB8G8R8A8Unorm);
    EXPECT_EQ(desc.mipLevels, 1u);
    EXPECT_EQ(desc.arraySize, 1u);
    EXPECT_EQ(desc.sampleCount, 1u);
    EXPECT_EQ(desc.usage, kUsageDefault);
    EXPECT_EQ(desc.bindFlags, 0x28u);
    EXPECT_EQ(desc.cpuAccessFlags, 0u);
    EXPECT_EQ(desc.miscFlags, 0u);

    ASSERT_EQ(acquire(), CaptureResult::Frame);
    EXPECT_EQ(texture, first);
    EXPECT_EQ(graphics.device->createdDescs.size(), 1u);
    EXPECT_EQ(copy->pixels[2], 2);  // overwritten by the second image
    EXPECT_EQ(duplication.acquired, 2);
    EXPECT_EQ(duplication.released, 2);
    EXPECT_FALSE(duplication.held);
}

TEST_F(DxgiCapture, ResolutionChangeMakesNewTexturesForCopyAndStaging) {
    duplication.queue(FakeTexture::bgra(8, 6));
    duplication.queue(FakeTexture::bgra(8, 6));
    duplication.queue(FakeTexture::bgra(12, 4));
    CapturedFrame frame;

    ASSERT_EQ(capture.captureFrame(frame, 17, error), CaptureResult::Frame) << error;
    ASSERT_EQ(capture.captureFrame(frame, 17, error), CaptureResult::Frame) << error;
    EXPECT_EQ(graphics.device->createdDescs.size(), 2u);  // gpu copy and staging, once each
    ASSERT_EQ(capture.captureFrame(frame, 17, error), CaptureResult::Frame) << error;

    const auto& descs = graphics.device->createdDescs;
    ASSERT_EQ(descs.size(), 4u);
    EXPECT_EQ(descs[2].usage, kUsageDefault);
    EXPECT_EQ(descs[3].usage, kUsageStaging);
    EXPECT_EQ(descs[3].width, 12u);
    EXPECT_EQ(descs[3].height, 4u);
    EXPECT_EQ(frame.width, 12u);
    EXPECT_EQ(frame.height, 4u);
    EXPECT_EQ(frame.bytes.size(), 12u * 4 * 4);
}

TEST_F(DxgiCapture, NewSizeHandsOutANewTexture) {
    duplication.queue(FakeTexture::bgra(8, 6));
    duplication.queue(FakeTexture::bgra(10, 6));

    ASSERT_EQ(acquire(), CaptureResult::Frame);
    const std::shared_ptr<Texture2D> first = texture;
    ASSERT_EQ(acquire(), CaptureResult::Frame);
    EXPECT_NE(texture, first);
    EXPECT_EQ(texture->getDesc().width, 10u);
    EXPECT_EQ(width, 10u);
}

TEST_F(DxgiCapture, ResourceThatIsNoTextureIsReleased) {
    duplication.queue(std::shared_ptr<Texture2D>{});

    EXPECT_NE(acquire(), CaptureResult::Frame);
    EXPECT_EQ(error, "desktop resource is not texture2d");
    EXPECT_EQ(duplication.released, 1);
    EXPECT_EQ(duplication.releasesWithoutFrame, 0);
}

TEST_F(DxgiCapture, FailedCopyTextureReleasesTheFrameAndIsTriedAgain) {
    graphics.device->createResults = {kOutOfMemory};
    duplication.queue(FakeTexture::bgra(8, 6));
    duplication.queue(FakeTexture::bgra(8, 6));

    EXPECT_NE(acquire(), CaptureResult::Frame);
    EXPECT_EQ(error, "CreateTexture2D(gpu-copy) failed");
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(duplication.released, 1);

    ASSERT_EQ(acquire(), CaptureResult::Frame) << error;
    EXPECT_EQ(graphics.device->createdDescs.size(), 2u);
    EXPECT_EQ(duplication.released, 2);
}

TEST_F(DxgiCapture, ReadBackSkipsWhatTheRowPitchHoldsBeyondTheRow) {
    const auto desktop = FakeTexture::bgra(5, 3, 7, 5 * 4 + 12);  // odd size, padded rows
    duplication.queue(desktop);
    CapturedFrame frame;
    error = "stale";

    ASSERT_EQ(capture.captureFrame(frame, 17, error), CaptureResult::Frame) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(frame.width, 5u);
    EXPECT_EQ(frame.height, 3u);
    EXPECT_EQ(frame.pipeline, "dxgi-native-cpu-fallback");
    std::vector<std::uint8_t> expected;
    for (std::uint8_t y = 0; y < 3; ++y)
        for (std::uint8_t x = 0; x < 5; ++x) expected.insert(expected.end(), {x, y, 7, 0xFF});
    EXPECT_EQ(bytesOf(frame), expected);

    const TextureDesc staging = graphics.device->createdDescs.at(1);
    EXPECT_EQ(staging.usage, kUsageStaging);
    EXPECT_EQ(staging.bindFlags, 0u);
    EXPECT_EQ(staging.cpuAccessFlags, 0x20000u);
    EXPECT_EQ(staging.mipLevels, 1u);
    ASSERT_EQ(graphics.context->maps.size(), 1u);
    EXPECT_EQ(graphics.context->maps[0].subresource, 0u);
    EXPECT_EQ(graphics.context->maps[0].mapType, kMapRead);
    EXPECT_EQ(graphics.context->maps[0].mapFlags, 0u);
    EXPECT_EQ(graphics.context->unmaps, 1);
}

// Packed rows need no copy: the frame is the staging texture's mapping, held until the frame is
// given back, by releaseFrame, the next capture or close.
TEST_F(DxgiCapture, PackedRowsAreLentFromTheMappingUntilGivenBack) {
    for (int i = 0; i < 3; ++i) duplication.queue(FakeTexture::bgra(4, 2, 9));
    CapturedFrame frame;

    ASSERT_EQ(capture.captureFrame(frame, 17, error), CaptureResult::Frame) << error;
    EXPECT_EQ(graphics.context->unmaps, 0);
    std::vector<std::uint8_t> expected;
    for (std::uint8_t y = 0; y < 2; ++y)
        for (std::uint8_t x = 0; x < 4; ++x) expected.insert(expected.end(), {x, y, 9, 0xFF});
    EXPECT_EQ(bytesOf(frame), expected);
    capture.releaseFrame();
    EXPECT_EQ(graphics.context->unmaps, 1);
    capture.releaseFrame();
    EXPECT_EQ(graphics.context->unmaps, 1) << "nothing was held any more";

    ASSERT_EQ(capture.captureFrame(frame, 17, error), CaptureResult::Frame) << error;
    EXPECT_EQ(capture.captureFrame(frame, 17, error), CaptureResult::Frame) << error;
    EXPECT_EQ(graphics.context->unmaps, 2) << "the next capture gives the last frame back first";
    capture.close();
    EXPECT_EQ(graphics.context->unmaps, 3);
    EXPECT_EQ(graphics.context->maps.size(), 3u);
}

struct ReadBackFailure {
    const char* name;
    std::deque<HResult> createResults;
    std::deque<HResult> mapResults;
    const char* error;
};

void PrintTo(const ReadBackFailure& c, std::ostream* out) {
    *out << c.name;
}

class ReadBackFailures : public DxgiCapture, public ::testing::WithParamInterface<ReadBackFailure> {};

TEST_P(ReadBackFailures, LeaveTheFrameUntouched) {
    graphics.device->createResults = GetParam().createResults;
    graphics.context->mapResults = GetParam().mapResults;
    duplication.queue(FakeTexture::bgra(4, 4));
    const std::vector<std::uint8_t> before{9};
    CapturedFrame frame{before, 1, 1, "before"};

    EXPECT_NE(capture.captureFrame(frame, 17, error), CaptureResult::Frame);
    EXPECT_EQ(error, GetParam().error);
    EXPECT_EQ(bytesOf(frame), std::vector<std::uint8_t>{9});
    EXPECT_EQ(frame.width, 1u);
    EXPECT_EQ(frame.pipeline, "before");
    EXPECT_EQ(duplication.released, 1);
    EXPECT_EQ(graphics.context->unmaps, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ReadBackFailures,
    ::testing::Values(ReadBackFailure{"staging", {kOk, kOutOfMemory}, {}, "CreateTexture2D(staging) failed"},
                      ReadBackFailure{"map", {}, {kDxgiDeviceRemoved}, "Map(staging) failed"},
                      ReadBackFailure{"copy", {kFail}, {}, "CreateTexture2D(gpu-copy) failed"}),
    [](const auto& info) { return std::string(info.param.name); });

// After a read-back the source holds the only references to what it made and was given.
class DxgiRelease : public ::testing::Test {
  protected:
    void SetUp() override {
        graphics.device->log = log;
        graphics.duplication().queue(FakeTexture::bgra(4, 4));
        std::string error;
        ASSERT_EQ(capture->open(1, error), DuplicationOpenResult::Opened) << error;
        CapturedFrame frame;
        ASSERT_EQ(capture->captureFrame(frame, 17, error), CaptureResult::Frame) << error;
        graphics.device->track(log, "device");
        graphics.context->track(log, "context");
        graphics.factory->track(log, "factory");
        graphics.duplication().track(log, "duplication");
        graphics.output(0).output1->duplication.reset();
        graphics.device.reset();
        graphics.context.reset();
        graphics.factory.reset();
    }

    fakes::ReleaseLog log = std::make_shared<std::vector<std::string>>();
    FakeGraphics graphics;
    std::optional<DxgiDuplicationCapture> capture{std::in_place, graphics};
};

TEST_F(DxgiRelease, CloseReleasesCopyTexturesFirstAndFactoryLast) {
    capture->close();
    EXPECT_EQ(*log, (std::vector<std::string>{"texture 0", "texture 1", "duplication", "context", "device",
                                              "factory"}));
    EXPECT_FALSE(capture->isOpen());
    EXPECT_EQ(capture->device(), nullptr);
    std::shared_ptr<Texture2D> texture;
    std::uint32_t width = 0, height = 0;
    std::string error;
    EXPECT_NE(capture->acquireTexture(texture, width, height, 17, error), CaptureResult::Frame);
    EXPECT_EQ(error, "DXGI not open");
}

TEST_F(DxgiRelease, DestructionReleasesStagingFirstAndFactoryLast) {
    capture.reset();
    EXPECT_EQ(*log, (std::vector<std::string>{"texture 1", "texture 0", "duplication", "context", "device",
                                              "factory"}));
}

TEST(DxgiReopen, OpenClosesWhatWasOpenAndDropsTheCopyTextures) {
    FakeGraphics graphics({1, 1});
    DxgiDuplicationCapture capture(graphics);
    std::string error;
    ASSERT_EQ(capture.open(1, error), DuplicationOpenResult::Opened);
    graphics.duplication(0).queue(FakeTexture::bgra(4, 4));
    std::shared_ptr<Texture2D> texture;
    std::uint32_t width = 0, height = 0;
    ASSERT_EQ(capture.acquireTexture(texture, width, height, 17, error), CaptureResult::Frame);
    const std::weak_ptr<Texture2D> firstCopy = texture;
    texture.reset();

    ASSERT_EQ(capture.open(2, error), DuplicationOpenResult::Opened);
    EXPECT_TRUE(firstCopy.expired());
    EXPECT_EQ(graphics.deviceCalls.size(), 2u);
    graphics.duplication(1).queue(FakeTexture::bgra(4, 4));
    ASSERT_EQ(capture.acquireTexture(texture, width, height, 17, error), CaptureResult::Frame);
    EXPECT_EQ(graphics.duplication(0).acquired, 1);
    EXPECT_EQ(graphics.duplication(1).acquired, 1);
}

}  // namespace
}  // namespace agent
