#include "codec/h264_decoder.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "convert/nv12_to_bgra.h"
#include "fakes/fake_media.h"

namespace agent {
namespace {

namespace pf = agent::platform;
using Bytes = std::vector<std::uint8_t>;
using fakes::OutputStep;

constexpr std::uint32_t kWidth = 64;
constexpr std::uint32_t kHeight = 48;

// A packed NV12 frame whose bytes tell frames apart by `seed`.
Bytes nv12Frame(std::uint32_t width, std::uint32_t height, int seed) {
    Bytes frame(std::size_t{width} * height * 3 / 2);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 13 + seed * 37);
    return frame;
}

Bytes bgraOf(const Bytes& nv12, std::uint32_t width, std::uint32_t height) {
    Bytes bgra;
    EXPECT_TRUE(nv12ToBgra(nv12, width, height, bgra));
    return bgra;
}

std::shared_ptr<pf::MediaType> offeredType(pf::VideoFormat subtype) {
    auto type = std::make_shared<pf::MediaType>();
    type->setGuid(pf::Attribute::MajorType, pf::MajorType::Video);
    type->setGuid(pf::Attribute::Subtype, subtype);
    return type;
}

OutputStep bytesStep(Bytes bytes) {
    OutputStep step;
    step.bytes = std::move(bytes);
    return step;
}
OutputStep frameStep(int seed) {
    return bytesStep(nv12Frame(kWidth, kHeight, seed));
}
OutputStep resultStep(pf::HResult result) {
    OutputStep step;
    step.result = result;
    return step;
}

class DecoderTest : public ::testing::Test {
  protected:
    DecoderTest() { transform()->availableOutputTypes = {offeredType(pf::VideoFormat::Nv12)}; }

    std::shared_ptr<fakes::FakeTransform> transform() {
        return media.transforms[pf::TransformClass::H264Decoder];
    }

    void openSmall() { ASSERT_TRUE(decoder.open(kWidth, kHeight, error)) << error; }
    DecodeResult decodeOne() { return decoder.decode(accessUnit, image, error); }

    std::vector<std::string> calls() { return media.log.of("decoder"); }

    fakes::FakeMedia media;
    H264Decoder decoder{media};
    std::string error = "untouched";
    Bytes image = {1, 2, 3};
    const Bytes accessUnit = {0, 0, 0, 1, 0x65, 0x88, 0x84};
};

TEST_F(DecoderTest, OddSizeOpensEvenTypesAndYieldsImagesOfThatSize) {
    ASSERT_TRUE(decoder.open(1921, 1081, error));
    EXPECT_EQ(decoder.width(), 1920u);
    EXPECT_EQ(decoder.height(), 1080u);

    ASSERT_EQ(transform()->inputTypesSet.size(), 1u);
    const pf::AttributeStore::Items expectedInput = {
        {pf::Attribute::MajorType, pf::MajorType::Video},
        {pf::Attribute::Subtype, pf::VideoFormat::H264},
        {pf::Attribute::FrameSize, pf::packPair(1920, 1080)},
    };
    EXPECT_EQ(transform()->inputTypesSet[0], expectedInput);
    ASSERT_EQ(transform()->outputTypesSet.size(), 1u);
    EXPECT_EQ(transform()->outputTypesSet[0].at(pf::Attribute::FrameSize),
              pf::AttributeValue(pf::packPair(1920, 1080)));
    std::uint32_t lowLatency = 0;
    EXPECT_EQ(transform()->attributes->getUint32(pf::Attribute::LowLatency, lowLatency), pf::kOk);
    EXPECT_EQ(lowLatency, 1u);
    EXPECT_EQ(calls(), (std::vector<std::string>{"getAttributes", "setInputType", "getOutputAvailableType",
                                                 "setOutputType", "beginStreaming", "startOfStream"}));

    const Bytes frame = nv12Frame(1920, 1080, 1);
    transform()->producedByInput.push_back({bytesStep(frame)});
    ASSERT_EQ(decodeOne(), DecodeResult::Picture);
    EXPECT_EQ(image.size(), 1920u * 1080u * 4u);
    EXPECT_EQ(image, bgraOf(frame, 1920, 1080));
    EXPECT_EQ(error, "untouched");
}

TEST_F(DecoderTest, ConvertsWithTheChromaPlaneAfterTheLumaPlane) {
    openSmall();
    Bytes red(kWidth * kHeight * 3 / 2, 81);
    for (std::size_t i = kWidth * kHeight; i < red.size(); i += 2) {
        red[i] = 90;
        red[i + 1] = 240;
    }
    transform()->producedByInput.push_back({bytesStep(red)});
    ASSERT_EQ(decodeOne(), DecodeResult::Picture);
    ASSERT_EQ(image.size(), kWidth * kHeight * 4);
    for (std::size_t i = 0; i < image.size(); i += 4)
        ASSERT_EQ(Bytes(image.begin() + i, image.begin() + i + 4), (Bytes{0, 0, 255, 255}))
            << "pixel " << i / 4;
}

TEST_F(DecoderTest, SubmitsTheAccessUnitAsOneBufferOfItsSize) {
    openSmall();
    media.memoryBufferSizes.clear();
    decodeOne();
    ASSERT_EQ(transform()->inputs.size(), 1u);
    EXPECT_EQ(transform()->inputs[0].bufferCount, 1u);
    EXPECT_EQ(transform()->inputs[0].bytes, accessUnit);
    EXPECT_EQ(transform()->inputs[0].time, -1);
    EXPECT_EQ(transform()->inputs[0].duration, -1);
    ASSERT_FALSE(media.memoryBufferSizes.empty());
    EXPECT_EQ(media.memoryBufferSizes[0], accessUnit.size());
}

TEST_F(DecoderTest, NoFrameYetLeavesErrorAndImageUntouched) {
    openSmall();
    EXPECT_EQ(decodeOne(), DecodeResult::NoPictureYet);
    EXPECT_EQ(decodeOne(), DecodeResult::NoPictureYet);
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(image, (Bytes{1, 2, 3}));
    EXPECT_EQ(transform()->processOutputCalls, 2);
}

TEST_F(DecoderTest, OneDrainConvertsAtMostEightFramesAndKeepsTheNewest) {
    openSmall();
    std::vector<OutputStep> ready;
    for (int seed = 1; seed <= 10; ++seed) ready.push_back(frameStep(seed));
    transform()->producedByInput.push_back(std::move(ready));

    ASSERT_EQ(decodeOne(), DecodeResult::Picture);
    EXPECT_EQ(transform()->processOutputCalls, 8);
    EXPECT_EQ(image, bgraOf(nv12Frame(kWidth, kHeight, 8), kWidth, kHeight));

    ASSERT_EQ(decodeOne(), DecodeResult::Picture);
    EXPECT_EQ(image, bgraOf(nv12Frame(kWidth, kHeight, 10), kWidth, kHeight));
}

TEST_F(DecoderTest, StreamChangeReselectsNv12AtTheOpenedSizeAndCountsAsAPass) {
    openSmall();
    std::vector<OutputStep> ready{resultStep(pf::kMfStreamChange)};
    for (int seed = 1; seed <= 8; ++seed) ready.push_back(frameStep(seed));
    transform()->producedByInput.push_back(std::move(ready));
    // After the change the decoder offers a padded size first in another format.
    transform()->availableOutputTypes = {offeredType(pf::VideoFormat::Other),
                                         offeredType(pf::VideoFormat::Nv12)};
    transform()->availableOutputTypes[1]->setUint64(pf::Attribute::FrameSize, pf::packPair(kWidth, 64));

    ASSERT_EQ(decodeOne(), DecodeResult::Picture);
    EXPECT_EQ(transform()->processOutputCalls, 8);
    EXPECT_EQ(image, bgraOf(nv12Frame(kWidth, kHeight, 7), kWidth, kHeight));
    ASSERT_EQ(transform()->outputTypesSet.size(), 2u);
    const auto& reselected = transform()->outputTypesSet[1];
    EXPECT_EQ(reselected.at(pf::Attribute::Subtype), pf::AttributeValue(pf::VideoFormat::Nv12));
    EXPECT_EQ(reselected.at(pf::Attribute::FrameSize), pf::AttributeValue(pf::packPair(kWidth, kHeight)));
}

TEST_F(DecoderTest, FramesDrainedBeforeANotAcceptingRetryAreLost) {
    openSmall();
    transform()->outputs = {frameStep(1), frameStep(2)};
    transform()->inputResults = {pf::kMfNotAccepting};
    transform()->producedByInput.push_back({frameStep(3)});

    ASSERT_EQ(decodeOne(), DecodeResult::Picture);
    EXPECT_EQ(image, bgraOf(nv12Frame(kWidth, kHeight, 3), kWidth, kHeight));
    ASSERT_EQ(transform()->inputs.size(), 2u);
    EXPECT_EQ(transform()->inputs[1].bytes, accessUnit);
    EXPECT_EQ(error, "untouched");
}

TEST_F(DecoderTest, RetryThatYieldsNothingLeavesTheImageAsItWas) {
    openSmall();
    transform()->outputs = {frameStep(1), frameStep(2)};
    transform()->inputResults = {pf::kMfNotAccepting};

    EXPECT_EQ(decodeOne(), DecodeResult::NoPictureYet);
    EXPECT_EQ(image, (Bytes{1, 2, 3}));
    EXPECT_EQ(transform()->inputs.size(), 2u);
    EXPECT_TRUE(transform()->outputs.empty());
    EXPECT_EQ(error, "untouched");
}

TEST_F(DecoderTest, RefusedInputIsReported) {
    const std::vector<std::deque<pf::HResult>> refusals = {{pf::kFail},
                                                           {pf::kMfNotAccepting, pf::kMfNotAccepting}};
    for (const auto& results : refusals) {
        openSmall();
        transform()->inputResults = results;
        error = "untouched";
        EXPECT_EQ(decodeOne(), DecodeResult::Failed);
        EXPECT_EQ(error, "decoder ProcessInput failed");
        EXPECT_EQ(image, (Bytes{1, 2, 3}));
    }
}

TEST_F(DecoderTest, ShortOutputBufferIsSkippedWithoutEndingTheDrain) {
    openSmall();
    OutputStep shortFrame = frameStep(2);
    shortFrame.bytes.pop_back();
    transform()->producedByInput.push_back({shortFrame});
    EXPECT_EQ(decodeOne(), DecodeResult::NoPictureYet);
    EXPECT_EQ(image, (Bytes{1, 2, 3}));

    transform()->producedByInput.push_back({frameStep(1), shortFrame});
    ASSERT_EQ(decodeOne(), DecodeResult::Picture);
    EXPECT_EQ(image, bgraOf(nv12Frame(kWidth, kHeight, 1), kWidth, kHeight));
    EXPECT_EQ(transform()->processOutputCalls, 5);  // 2 for the first, 3 for the second
    EXPECT_EQ(error, "untouched");
}

TEST_F(DecoderTest, OtherOutputFailureEndsTheDrainButEarlierFramesCount) {
    openSmall();
    transform()->producedByInput.push_back({frameStep(1), resultStep(pf::kFail), frameStep(2)});
    ASSERT_EQ(decodeOne(), DecodeResult::Picture);
    EXPECT_EQ(image, bgraOf(nv12Frame(kWidth, kHeight, 1), kWidth, kHeight));
    EXPECT_EQ(transform()->processOutputCalls, 2);
    EXPECT_EQ(error, "untouched");
}

TEST_F(DecoderTest, FailedStreamInfoLeavesTheImageAndTakesNoOutput) {
    openSmall();
    transform()->streamInfoResult = pf::kFail;
    transform()->producedByInput.push_back({frameStep(1)});
    EXPECT_EQ(decodeOne(), DecodeResult::NoPictureYet);
    EXPECT_EQ(image, (Bytes{1, 2, 3}));
    EXPECT_EQ(transform()->processOutputCalls, 0);
}

TEST_F(DecoderTest, OutputBuffersHoldAFrameOrWhatTheDecoderAsksFor) {
    openSmall();
    transform()->streamInfo.size = 100;
    decodeOne();
    transform()->streamInfo.size = 1'000'000;
    decodeOne();
    EXPECT_EQ(transform()->outputBufferMaxLengths,
              (std::vector<std::uint32_t>{kWidth * kHeight * 3 / 2, 1'000'000}));
}

struct OutputSearch {
    const char* name;
    std::vector<pf::VideoFormat> offered;
    std::map<std::uint32_t, pf::HResult> failures;
    std::deque<pf::HResult> setResults;
    bool opens;
    std::vector<std::uint32_t> indicesTried;
};

class OutputTypeSearch : public DecoderTest, public ::testing::WithParamInterface<OutputSearch> {};

TEST_P(OutputTypeSearch, TakesTheFirstAcceptedNv12TypeAmongThirtyTwo) {
    const OutputSearch& search = GetParam();
    transform()->availableOutputTypes.clear();
    for (pf::VideoFormat format : search.offered)
        transform()->availableOutputTypes.push_back(offeredType(format));
    transform()->availableTypeResults = search.failures;
    transform()->outputTypeResults = search.setResults;

    EXPECT_EQ(decoder.open(kWidth, kHeight, error), search.opens);
    EXPECT_EQ(transform()->availableTypeIndices, search.indicesTried);
    EXPECT_EQ(error, search.opens ? "untouched" : "decoder NV12 output unavailable");
    // A transform without its types stays held until the next open or close.
    EXPECT_TRUE(decoder.isOpen());
}

std::vector<std::uint32_t> indices(std::uint32_t count) {
    std::vector<std::uint32_t> all(count);
    for (std::uint32_t i = 0; i < count; ++i) all[i] = i;
    return all;
}

using pf::VideoFormat;
INSTANTIATE_TEST_SUITE_P(
    Decoder, OutputTypeSearch,
    ::testing::Values(
        OutputSearch{"AfterOtherFormats",
                     {VideoFormat::Other, VideoFormat::H264, VideoFormat::Nv12},
                     {},
                     {},
                     true,
                     {0, 1, 2}},
        OutputSearch{
            "PastFailedIndices", {VideoFormat::Nv12, VideoFormat::Nv12}, {{0, pf::kFail}}, {}, true, {0, 1}},
        OutputSearch{
            "PastARefusedType", {VideoFormat::Nv12, VideoFormat::Nv12}, {}, {pf::kFail}, true, {0, 1}},
        OutputSearch{"EndOfListFails", {VideoFormat::Other}, {}, {}, false, {0, 1}},
        OutputSearch{"NoMoreTypesEndsAtOnce",
                     {VideoFormat::Other, VideoFormat::Nv12},
                     {{0, pf::kMfNoMoreTypes}},
                     {},
                     false,
                     {0}},
        OutputSearch{"AtMostThirtyTwoTries",
                     std::vector<VideoFormat>(40, VideoFormat::Other),
                     {},
                     {},
                     false,
                     indices(32)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DecoderTest, MissingDecoderClassFailsAndHoldsNothing) {
    media.transforms.erase(pf::TransformClass::H264Decoder);
    EXPECT_FALSE(decoder.open(kWidth, kHeight, error));
    EXPECT_EQ(error, "Microsoft H264 decoder unavailable");
    EXPECT_FALSE(decoder.isOpen());
    EXPECT_EQ(decodeOne(), DecodeResult::Failed);
    EXPECT_EQ(error, "decoder not open");
}

TEST_F(DecoderTest, RefusedInputTypeFailsAndHoldsTheTransform) {
    transform()->inputTypeResult = pf::kMfInvalidMediaType;
    EXPECT_FALSE(decoder.open(kWidth, kHeight, error));
    EXPECT_EQ(error, "decoder SetInputType failed");
    EXPECT_TRUE(decoder.isOpen());
    decoder.close();
    EXPECT_FALSE(decoder.isOpen());
}

TEST_F(DecoderTest, MissingAttributeStoreOnlyLosesLowLatency) {
    transform()->getAttributesResult = pf::kNotImpl;
    EXPECT_TRUE(decoder.open(kWidth, kHeight, error));
}

TEST_F(DecoderTest, AbsurdSizeFailsWithoutCreatingOrAllocating) {
    EXPECT_FALSE(decoder.open(65535, 65535, error));
    EXPECT_EQ(error, "decoder frame size unsupported");
    EXPECT_FALSE(decoder.isOpen());
    EXPECT_EQ(media.creations[pf::TransformClass::H264Decoder], 0);
    EXPECT_TRUE(media.memoryBufferSizes.empty());

    // The largest picture H.264 defines still opens; one pixel row more does not.
    EXPECT_TRUE(decoder.open(8192, 4352, error));
    EXPECT_FALSE(decoder.open(8192, 4354, error));
    EXPECT_FALSE(decoder.open(16386, 16, error));
}

TEST_F(DecoderTest, ReopenEndsAndReleasesThePreviousTransformFirst) {
    openSmall();
    const auto first = transform();
    const auto second = media.makeTransform("second");
    second->availableOutputTypes = {offeredType(pf::VideoFormat::Nv12)};
    media.transforms[pf::TransformClass::H264Decoder] = second;
    media.log.entries.clear();

    ASSERT_TRUE(decoder.open(1280, 720, error));
    EXPECT_EQ(media.log.entries.at(0), "decoder.endOfStream");
    EXPECT_EQ(media.log.entries.at(1), "decoder.endStreaming");
    EXPECT_EQ(media.log.entries.at(2), "media.createTransform");
    EXPECT_EQ(first.use_count(), 1);
    EXPECT_EQ(second->inputTypesSet.at(0).at(pf::Attribute::FrameSize),
              pf::AttributeValue(pf::packPair(1280, 720)));
}

TEST_F(DecoderTest, CloseEndsTheStreamWithoutDrainingAndKeepsTheSize) {
    decoder.close();
    EXPECT_TRUE(media.log.entries.empty());

    openSmall();
    media.log.entries.clear();
    decoder.close();
    EXPECT_EQ(calls(), (std::vector<std::string>{"endOfStream", "endStreaming"}));
    EXPECT_FALSE(decoder.isOpen());
    EXPECT_EQ(transform().use_count(), 2);  // the map's and this expression's
    EXPECT_EQ(decoder.width(), kWidth);
    EXPECT_EQ(decodeOne(), DecodeResult::Failed);
    EXPECT_EQ(error, "decoder not open");

    decoder.close();
    EXPECT_EQ(calls().size(), 2u);
    openSmall();
    EXPECT_EQ(media.creations[pf::TransformClass::H264Decoder], 2);
}

TEST_F(DecoderTest, DestructionReleasesWithoutNotifying) {
    {
        H264Decoder scoped{media};
        ASSERT_TRUE(scoped.open(kWidth, kHeight, error));
        media.log.entries.clear();
    }
    EXPECT_TRUE(media.log.entries.empty());
    EXPECT_EQ(transform().use_count(), 2);
}

}  // namespace
}  // namespace agent
