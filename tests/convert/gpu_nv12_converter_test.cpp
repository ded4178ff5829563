#include "convert/gpu_nv12_converter.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "fakes/fake_graphics.h"
#include "fakes/fake_video.h"

namespace agent {
namespace {

using namespace platform;
using fakes::FakeDevice;
using fakes::FakeDeviceContext;
using fakes::FakeTexture;
using fakes::FakeVideoContext;
using fakes::FakeVideoDevice;

void expectRect(const Rect& actual, const Rect& expected) {
    EXPECT_EQ(actual.left, expected.left);
    EXPECT_EQ(actual.top, expected.top);
    EXPECT_EQ(actual.right, expected.right);
    EXPECT_EQ(actual.bottom, expected.bottom);
}

class GpuConverter : public ::testing::Test {
  protected:
    GpuConverter() {
        device->videoDevice = videoDevice;
        context->videoContext = videoContext;
    }

    bool init(std::uint32_t inW = 1921, std::uint32_t inH = 1081, std::uint32_t outW = 1280,
              std::uint32_t outH = 721) {
        return converter.init(device, context, inW, inH, outW, outH, error);
    }
    bool convert() { return converter.convert(input, output, error); }

    std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
    std::shared_ptr<FakeDeviceContext> context = std::make_shared<FakeDeviceContext>();
    std::shared_ptr<FakeVideoDevice> videoDevice = std::make_shared<FakeVideoDevice>();
    std::shared_ptr<FakeVideoContext> videoContext = std::make_shared<FakeVideoContext>();
    std::shared_ptr<Texture2D> input = FakeTexture::bgra(1921, 1081);
    std::shared_ptr<Texture2D> output;
    GpuNv12Converter converter;
    std::string error;
};

TEST_F(GpuConverter, ConvertBeforeInitAfterResetOrWithoutInputIsNotReady) {
    EXPECT_FALSE(convert());
    EXPECT_EQ(error, "GPU converter not ready");

    ASSERT_TRUE(init()) << error;
    EXPECT_FALSE(converter.convert(nullptr, output, error));
    EXPECT_EQ(error, "GPU converter not ready");

    converter.reset();
    EXPECT_FALSE(converter.ready());
    EXPECT_EQ(converter.inputWidth(), 0u);
    EXPECT_EQ(converter.outputHeight(), 0u);
    EXPECT_FALSE(convert());
    EXPECT_EQ(error, "GPU converter not ready");
    EXPECT_TRUE(videoContext->calls.empty());
}

TEST_F(GpuConverter, NullDeviceOrContextIsRefused) {
    EXPECT_FALSE(converter.init(nullptr, context, 64, 64, 64, 64, error));
    EXPECT_EQ(error, "invalid D3D11 device/context");
    error.clear();
    EXPECT_FALSE(converter.init(device, nullptr, 64, 64, 64, 64, error));
    EXPECT_EQ(error, "invalid D3D11 device/context");
    EXPECT_FALSE(converter.ready());
    EXPECT_TRUE(videoDevice->enumeratorDescs.empty());
}

TEST_F(GpuConverter, InitKeepsEvenSizesAndBuildsForThem) {
    error = "stale";
    ASSERT_TRUE(init(1921, 1081, 1281, 721));
    EXPECT_EQ(error, "");
    EXPECT_TRUE(converter.ready());
    EXPECT_EQ(converter.inputWidth(), 1920u);
    EXPECT_EQ(converter.inputHeight(), 1080u);
    EXPECT_EQ(converter.outputWidth(), 1280u);
    EXPECT_EQ(converter.outputHeight(), 720u);

    ASSERT_EQ(videoDevice->enumeratorDescs.size(), 1u);
    const VideoProcessorContentDesc& content = videoDevice->enumeratorDescs[0];
    EXPECT_EQ(content.inputFrameFormat, VideoFrameFormat::Progressive);
    EXPECT_EQ(content.inputFrameRate.numerator, 60u);
    EXPECT_EQ(content.inputFrameRate.denominator, 1u);
    EXPECT_EQ(content.inputWidth, 1920u);
    EXPECT_EQ(content.inputHeight, 1080u);
    EXPECT_EQ(content.outputFrameRate.numerator, 60u);
    EXPECT_EQ(content.outputFrameRate.denominator, 1u);
    EXPECT_EQ(content.outputWidth, 1280u);
    EXPECT_EQ(content.outputHeight, 720u);
    EXPECT_EQ(content.usage, VideoUsage::PlaybackNormal);

    ASSERT_EQ(videoDevice->processorCalls.size(), 1u);
    EXPECT_EQ(videoDevice->processorCalls[0].enumerator, videoDevice->enumerators.at(0).lock().get());
    EXPECT_EQ(videoDevice->processorCalls[0].rateConversionIndex, 0u);

    ASSERT_EQ(device->createdDescs.size(), 1u);
    const TextureDesc& nv12 = device->createdDescs[0];
    EXPECT_EQ(nv12.width, 1280u);
    EXPECT_EQ(nv12.height, 720u);
    EXPECT_EQ(nv12.format, 103u);
    EXPECT_EQ(nv12.mipLevels, 1u);
    EXPECT_EQ(nv12.arraySize, 1u);
    EXPECT_EQ(nv12.sampleCount, 1u);
    EXPECT_EQ(nv12.sampleQuality, 0u);
    EXPECT_EQ(nv12.usage, kUsageDefault);
    EXPECT_EQ(nv12.bindFlags, 0x28u);
    EXPECT_EQ(nv12.cpuAccessFlags, 0u);
    EXPECT_EQ(nv12.miscFlags, 0u);
}

TEST_F(GpuConverter, BlitReadsOnlyTheEvenPartOfTheInput) {
    ASSERT_TRUE(init(1921, 1081, 1280, 720)) << error;
    error = "stale";

    ASSERT_TRUE(convert());
    EXPECT_EQ(error, "");
    const auto& calls = videoContext->calls;
    ASSERT_EQ(calls.size(), 5u);
    const char* order[] = {"frame format", "source rect", "dest rect", "target rect", "blt"};
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].what, order[i]);
        EXPECT_EQ(calls[i].processor, videoDevice->processors.at(0).lock().get());
        EXPECT_EQ(calls[i].streamIndex, 0u);
    }
    EXPECT_EQ(calls[0].format, VideoFrameFormat::Progressive);
    for (std::size_t i = 1; i <= 3; ++i) EXPECT_TRUE(calls[i].enable);
    expectRect(calls[1].rect, {0, 0, 1920, 1080});
    expectRect(calls[2].rect, {0, 0, 1280, 720});
    expectRect(calls[3].rect, {0, 0, 1280, 720});

    const FakeVideoContext::Call& blt = calls[4];
    EXPECT_EQ(blt.outputFrame, 0u);
    ASSERT_EQ(blt.streams.size(), 1u);
    EXPECT_TRUE(blt.streams[0].enable);
    EXPECT_EQ(blt.streams[0].outputIndex, 0u);
    EXPECT_EQ(blt.streams[0].inputFrameOrField, 0u);
    ASSERT_EQ(videoDevice->inputViews.size(), 1u);
    ASSERT_EQ(videoDevice->outputViews.size(), 1u);
    // Both views are gone once convert returns.
    EXPECT_TRUE(videoDevice->inputViews[0].expired());
    EXPECT_TRUE(videoDevice->outputViews[0].expired());
}

TEST_F(GpuConverter, ViewsAreMadeOnTheInputAndTheOutputTexture) {
    ASSERT_TRUE(init()) << error;
    ASSERT_TRUE(convert()) << error;
    const auto* enumerator = videoDevice->enumerators.at(0).lock().get();

    ASSERT_EQ(videoDevice->inputViewCalls.size(), 1u);
    const auto& in = videoDevice->inputViewCalls[0];
    EXPECT_EQ(in.texture, input.get());
    EXPECT_EQ(in.enumerator, enumerator);
    EXPECT_EQ(in.desc.fourCC, 0u);
    EXPECT_EQ(in.desc.viewDimension, kVpivDimensionTexture2D);
    EXPECT_EQ(in.desc.mipSlice, 0u);
    EXPECT_EQ(in.desc.arraySlice, 0u);

    ASSERT_EQ(videoDevice->outputViewCalls.size(), 1u);
    const auto& out = videoDevice->outputViewCalls[0];
    EXPECT_EQ(out.texture, output.get());
    EXPECT_EQ(out.enumerator, enumerator);
    EXPECT_EQ(out.desc.viewDimension, kVpovDimensionTexture2D);
    EXPECT_EQ(out.desc.mipSlice, 0u);

    const FakeVideoContext::Call& blt = videoContext->calls.back();
    EXPECT_EQ(blt.streams.at(0).inputSurface, in.view);
    EXPECT_EQ(blt.outputView, out.view);
    EXPECT_EQ(output.get(), device->created.at(0).lock().get());
}

TEST_F(GpuConverter, TwoConvertsHandOutTheSameTexture) {
    ASSERT_TRUE(init()) << error;
    ASSERT_TRUE(convert()) << error;
    const std::shared_ptr<Texture2D> first = output;
    output.reset();
    ASSERT_TRUE(convert()) << error;
    EXPECT_EQ(output, first);
    EXPECT_EQ(device->createdDescs.size(), 1u);
    EXPECT_EQ(videoDevice->enumeratorDescs.size(), 1u);
    EXPECT_EQ(videoDevice->inputViews.size(), 2u);
}

struct ConvertFailure {
    const char* name;
    std::deque<HResult> FakeVideoDevice::*viewResults;
    bool blitFails;
    const char* error;
};

void PrintTo(const ConvertFailure& c, std::ostream* out) {
    *out << c.name;
}

class ConvertFailures : public GpuConverter, public ::testing::WithParamInterface<ConvertFailure> {};

TEST_P(ConvertFailures, ReportTheirTextReleaseTheViewsAndStayReady) {
    ASSERT_TRUE(init()) << error;
    if (GetParam().viewResults) ((*videoDevice).*(GetParam().viewResults)).push_back(kOutOfMemory);
    if (GetParam().blitFails) videoContext->bltResults.push_back(kFail);

    EXPECT_FALSE(convert());
    EXPECT_EQ(error, GetParam().error);
    EXPECT_EQ(output, nullptr);
    EXPECT_TRUE(converter.ready());
    for (const auto& view : videoDevice->inputViews) EXPECT_TRUE(view.expired());
    for (const auto& view : videoDevice->outputViews) EXPECT_TRUE(view.expired());

    ASSERT_TRUE(convert()) << error;
    EXPECT_NE(output, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Steps, ConvertFailures,
                         ::testing::Values(ConvertFailure{"input_view", &FakeVideoDevice::inputViewResults,
                                                          false, "CreateVideoProcessorInputView failed"},
                                           ConvertFailure{"output_view", &FakeVideoDevice::outputViewResults,
                                                          false, "CreateVideoProcessorOutputView failed"},
                                           ConvertFailure{"blit", nullptr, true,
                                                          "VideoProcessorBlt BGRA->NV12 failed"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct InitFailure {
    const char* name;
    void (*script)(FakeDevice&, FakeDeviceContext&, FakeVideoDevice&);
    const char* error;
};

void PrintTo(const InitFailure& c, std::ostream* out) {
    *out << c.name;
}

class InitFailures : public GpuConverter, public ::testing::WithParamInterface<InitFailure> {};

TEST_P(InitFailures, ReportTheirTextAndLeaveTheConverterNotReady) {
    GetParam().script(*device, *context, *videoDevice);

    EXPECT_FALSE(init());
    EXPECT_EQ(error, GetParam().error);
    EXPECT_FALSE(converter.ready());
    EXPECT_FALSE(convert());
    EXPECT_EQ(error, "GPU converter not ready");
}

INSTANTIATE_TEST_SUITE_P(
    Steps, InitFailures,
    ::testing::Values(
        InitFailure{"video_device",
                    [](FakeDevice& d, FakeDeviceContext&, FakeVideoDevice&) { d.videoDevice = nullptr; },
                    "ID3D11VideoDevice unavailable"},
        InitFailure{"video_context",
                    [](FakeDevice&, FakeDeviceContext& c, FakeVideoDevice&) { c.videoContext = nullptr; },
                    "ID3D11VideoContext unavailable"},
        InitFailure{
            "enumerator",
            [](FakeDevice&, FakeDeviceContext&, FakeVideoDevice& v) { v.enumeratorResults = {kInvalidArg}; },
            "CreateVideoProcessorEnumerator failed"},
        InitFailure{"processor",
                    [](FakeDevice&, FakeDeviceContext&, FakeVideoDevice& v) { v.processorResults = {kFail}; },
                    "CreateVideoProcessor failed"},
        InitFailure{
            "nv12_texture",
            [](FakeDevice& d, FakeDeviceContext&, FakeVideoDevice&) { d.createResults = {kInvalidArg}; },
            "CreateTexture2D(NV12) failed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GpuConverter, InitAgainAfterAFailureBuildsAfresh) {
    device->createResults = {kInvalidArg};
    ASSERT_FALSE(init());
    ASSERT_TRUE(init()) << error;
    EXPECT_TRUE(converter.ready());
    EXPECT_EQ(videoDevice->enumeratorDescs.size(), 2u);
    EXPECT_TRUE(videoDevice->enumerators[0].expired());
}

// prepare builds only for sizes it is not ready for, as they are kept: rounded down to even.
TEST_F(GpuConverter, PrepareBuildsOnlyForOtherSizes) {
    auto prepare = [&](std::uint32_t inW, std::uint32_t inH, std::uint32_t outW, std::uint32_t outH) {
        return converter.prepare(device, context, inW, inH, outW, outH, error);
    };
    ASSERT_TRUE(prepare(1921, 1081, 1280, 721)) << error;
    ASSERT_TRUE(prepare(1920, 1080, 1281, 720)) << error;  // the same even sizes
    EXPECT_EQ(videoDevice->enumeratorDescs.size(), 1u);
    ASSERT_TRUE(prepare(1920, 1080, 640, 360)) << error;
    EXPECT_EQ(videoDevice->enumeratorDescs.size(), 2u);
    converter.reset();
    ASSERT_TRUE(prepare(1920, 1080, 640, 360)) << error;
    EXPECT_EQ(videoDevice->enumeratorDescs.size(), 3u) << "a reset converter is built again";
}

// After init the converter holds the only references, as a COM object's interfaces share one
// count; the log then shows the order of release.
class GpuConverterRelease : public ::testing::Test {
  protected:
    void SetUp() override {
        auto device = std::make_shared<FakeDevice>();
        auto context = std::make_shared<FakeDeviceContext>();
        auto videoDevice = std::make_shared<FakeVideoDevice>();
        auto videoContext = std::make_shared<FakeVideoContext>();
        device->log = log;
        videoDevice->log = log;
        device->track(log, "device");
        context->track(log, "context");
        videoDevice->track(log, "video device");
        videoContext->track(log, "video context");
        device->videoDevice = videoDevice;
        context->videoContext = videoContext;
        std::string error;
        ASSERT_TRUE(converter->init(device, context, 64, 48, 32, 24, error)) << error;
        device->videoDevice.reset();
        context->videoContext.reset();
    }

    fakes::ReleaseLog log = std::make_shared<std::vector<std::string>>();
    std::optional<GpuNv12Converter> converter{std::in_place};
    const std::vector<std::string> order{"texture 0",    "processor", "enumerator", "video context",
                                         "video device", "context",   "device"};
};

TEST_F(GpuConverterRelease, ResetReleasesOutputFirstAndDeviceLast) {
    converter->reset();
    EXPECT_EQ(*log, order);
    EXPECT_FALSE(converter->ready());
}

TEST_F(GpuConverterRelease, DestructionReleasesOutputFirstAndDeviceLast) {
    EXPECT_TRUE(log->empty());
    converter.reset();
    EXPECT_EQ(*log, order);
}

}  // namespace
}  // namespace agent
