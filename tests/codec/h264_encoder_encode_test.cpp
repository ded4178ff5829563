#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "codec/encoder_fixture.h"

namespace agent::testing {
namespace {

using fakes::OutputStep;
using ::testing::ElementsAre;

const Bytes kHeader{0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0, 0, 0, 1, 0x68, 0xCE};

OutputStep output(Bytes bytes, bool cleanPoint = false) {
    OutputStep step;
    step.bytes = std::move(bytes);
    step.cleanPoint = cleanPoint;
    return step;
}

OutputStep answer(pf::HResult result) {
    OutputStep step;
    step.result = result;
    return step;
}

Bytes frame(std::uint8_t marker) {
    return {0, 0, 0, 1, 0x41, marker};
}

class EncodeTest : public EncoderTest {
  protected:
    void SetUp() override {
        software()->offerSequenceHeader(kHeader);
        ASSERT_TRUE(openDefault(EncoderChoice::SoftwareOnly));
    }

    // Opens a hardware encoder bound to the device, for the texture path.
    std::shared_ptr<fakes::FakeTransform> openGpu() {
        auto hw = media.addHardwareEncoder("hw", u"GPU")->transform;
        hw->offerSequenceHeader(kHeader);
        EXPECT_TRUE(encoder.open({640, 360, 60, 4000, 1000}, EncoderChoice::PreferHardware, device, error));
        return hw;
    }

    bool encode(bool forceKey = false, std::int64_t time = 0) {
        return encoder.encodeNv12(nv12, keyFrameIf(forceKey), time, accessUnit, keyFrame, error);
    }

    Bytes nv12 = Bytes(640 * 360 * 3 / 2, 0x80);
    Bytes accessUnit = {0xAA, 0xBB};
    bool keyFrame = true;
};

// --- closed and unavailable paths ---

TEST_F(EncoderTest, ClosedEncoderReportsItAndReturnsNothing) {
    Bytes unit{1, 2, 3};
    bool key = true;
    EXPECT_FALSE(encoder.encodeNv12(Bytes(16), KeyFrameRequest::None, 0, unit, key, error));
    EXPECT_EQ(error, "encoder closed");
    EXPECT_TRUE(unit.empty());
    EXPECT_FALSE(key);
}

TEST_F(EncodeTest, TexturePathNeedsABoundHardwareEncoder) {
    const auto texture = std::make_shared<StubTexture>();
    EXPECT_FALSE(encoder.encodeTexture(texture, KeyFrameRequest::None, 0, accessUnit, keyFrame, error))
        << "software encoder";
    EXPECT_EQ(error, "GPU encoder path unavailable");
    EXPECT_TRUE(accessUnit.empty());
    EXPECT_FALSE(keyFrame);

    media.addHardwareEncoder("hw", u"GPU");
    ASSERT_TRUE(openDefault(EncoderChoice::PreferHardware, nullptr));
    error.clear();
    EXPECT_FALSE(encoder.encodeTexture(texture, KeyFrameRequest::None, 0, accessUnit, keyFrame, error))
        << "no device manager";
    EXPECT_EQ(error, "GPU encoder path unavailable");

    ASSERT_TRUE(openDefault(EncoderChoice::PreferHardware, device));
    error.clear();
    EXPECT_FALSE(encoder.encodeTexture(nullptr, KeyFrameRequest::None, 0, accessUnit, keyFrame, error))
        << "no texture";
    EXPECT_EQ(error, "GPU encoder path unavailable");
    EXPECT_TRUE(media.surfaceRequests.empty());
}

// --- the memory path ---

TEST_F(EncodeTest, CopiesTheFrameOnceAndReturnsWhatCameOut) {
    nv12[0] = 0x10;
    nv12.back() = 0xF0;
    software()->producedByInput = {{output(frame(1))}};
    ASSERT_TRUE(encode(false, 123456));
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(accessUnit, frame(1));
    EXPECT_FALSE(keyFrame);
    ASSERT_EQ(software()->inputs.size(), 1u);
    const auto& input = software()->inputs.front();
    EXPECT_EQ(input.bytes, nv12);
    EXPECT_EQ(input.bufferCount, 1u);
    EXPECT_EQ(input.time, 123456);
    EXPECT_EQ(media.memoryBufferSizes.front(), nv12.size());
}

TEST_F(EncodeTest, SuccessMayReturnAnEmptyAccessUnit) {
    EXPECT_TRUE(encode());
    EXPECT_TRUE(accessUnit.empty());
    EXPECT_FALSE(keyFrame);
    EXPECT_EQ(error, "untouched");
}

struct DurationCase {
    std::uint32_t fps;
    std::int64_t duration;
};

class SampleDuration : public EncoderTest, public ::testing::WithParamInterface<DurationCase> {};

TEST_P(SampleDuration, IsTenMillionOverFps) {
    ASSERT_TRUE(
        encoder.open({64, 64, GetParam().fps, 1000, 1000}, EncoderChoice::SoftwareOnly, nullptr, error));
    Bytes unit;
    bool key = false;
    ASSERT_TRUE(encoder.encodeNv12(Bytes(64 * 64 * 3 / 2), KeyFrameRequest::None, 0, unit, key, error));
    ASSERT_EQ(software()->inputs.size(), 1u);
    EXPECT_EQ(software()->inputs.front().duration, GetParam().duration);
}

INSTANTIATE_TEST_SUITE_P(Rates, SampleDuration,
                         ::testing::Values(DurationCase{30, 333333}, DurationCase{60, 166666},
                                           DurationCase{7, 1428571}));

TEST_F(EncodeTest, ForcedKeyFrameIsAskedOfTheCodec) {
    software()->codecApi->values.clear();
    ASSERT_TRUE(encode(true));
    EXPECT_THAT(software()->codecApi->values,
                ElementsAre(std::pair{pf::CodecProperty::VideoForceKeyFrame, pf::PropertyValue{true}}));
    software()->codecApi->result = pf::kNotImpl;
    EXPECT_TRUE(encode(true)) << "a refused request is not a failure";
}

TEST_F(EncodeTest, MemoryBufferFailureIsReported) {
    media.memoryBufferResult = pf::kOutOfMemory;
    EXPECT_FALSE(encode());
    EXPECT_EQ(error, "MFCreateMemoryBuffer failed");
    EXPECT_TRUE(software()->inputs.empty());
}

TEST_F(EncodeTest, RefusedInputIsReportedWithoutARetry) {
    software()->inputResults = {pf::kFail};
    EXPECT_FALSE(encode());
    EXPECT_EQ(error, "H264 ProcessInput failed");
    EXPECT_EQ(software()->inputs.size(), 1u);
    EXPECT_TRUE(encoder.isOpen());
}

TEST_F(EncodeTest, NotAcceptingDrainsThenOffersTheSameFrameOnce) {
    software()->outputs = {output(frame(1))};
    software()->inputResults = {pf::kMfNotAccepting};
    software()->producedByInput = {{output(frame(2))}};
    ASSERT_TRUE(encode(false, 99));
    EXPECT_EQ(accessUnit, (Bytes{0, 0, 0, 1, 0x41, 1, 0, 0, 0, 1, 0x41, 2}));
    ASSERT_EQ(software()->inputs.size(), 2u);
    EXPECT_EQ(software()->inputs[1].bytes, nv12);
    EXPECT_EQ(software()->inputs[1].time, 99);
}

TEST_F(EncodeTest, NotAcceptingTwiceFailsAfterOneRetry) {
    software()->outputs = {output(frame(1))};
    software()->inputResults = {pf::kMfNotAccepting, pf::kMfNotAccepting};
    EXPECT_FALSE(encode());
    EXPECT_EQ(error, "H264 ProcessInput failed");
    EXPECT_EQ(software()->inputs.size(), 2u);
}

TEST_F(EncodeTest, ReleasesEverythingItCreated) {
    software()->streamInfo.flags = pf::kMftOutputStreamProvidesSamples;
    software()->producedByInput = {{output(frame(1)), output(frame(2))}};
    ASSERT_TRUE(encode());
    for (const auto& buffer : media.memoryBuffers) EXPECT_TRUE(buffer.expired());
    ASSERT_EQ(software()->samplesHandedOut.size(), 2u);
    for (const auto& sample : software()->samplesHandedOut) EXPECT_TRUE(sample.expired());
}

// --- the drain ---

TEST_F(EncodeTest, TakesAtMostEightOutputsPerDrain) {
    std::vector<OutputStep> ten;
    for (std::uint8_t i = 1; i <= 10; ++i) ten.push_back(output({i}));
    software()->producedByInput = {ten};
    ASSERT_TRUE(encode());
    EXPECT_EQ(accessUnit, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(software()->processOutputCalls, 8);
    ASSERT_TRUE(encode());
    EXPECT_EQ(accessUnit, (Bytes{9, 10})) << "the rest comes with the next call";
}

TEST_F(EncodeTest, StreamChangeRefreshesTheHeaderAndCountsAsATry) {
    const Bytes newHeader{0, 0, 0, 1, 0x67, 0x64, 0, 0, 0, 1, 0x68, 0xEE};
    OutputStep change = answer(pf::kMfStreamChange);
    change.before = [&] { software()->offerSequenceHeader(newHeader); };
    std::vector<OutputStep> steps{change};
    for (std::uint8_t i = 1; i <= 8; ++i) steps.push_back(output({i}));
    software()->producedByInput = {steps};

    ASSERT_TRUE(encode());
    EXPECT_EQ(encoder.sequenceHeader(), newHeader);
    EXPECT_EQ(accessUnit, (Bytes{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(software()->processOutputCalls, 8);
}

TEST_F(EncodeTest, OtherOutputFailureEndsTheDrainKeepingWhatCameBefore) {
    software()->producedByInput = {{output(frame(1)), answer(pf::kFail), output(frame(2))}};
    ASSERT_TRUE(encode());
    EXPECT_EQ(accessUnit, frame(1));
    EXPECT_EQ(error, "untouched");
}

TEST_F(EncodeTest, FailedStreamInfoMeansNoOutputButNoFailure) {
    software()->streamInfoResult = pf::kFail;
    software()->producedByInput = {{output(frame(1))}};
    ASSERT_TRUE(encode());
    EXPECT_TRUE(accessUnit.empty());
    EXPECT_EQ(software()->processOutputCalls, 0);
}

TEST_F(EncodeTest, OutputRecordWithoutASampleAddsNothing) {
    OutputStep empty;
    empty.noSample = true;
    empty.withEvents = true;
    software()->streamInfo.flags = pf::kMftOutputStreamProvidesSamples;
    software()->producedByInput = {{empty, output(frame(3))}};
    ASSERT_TRUE(encode());
    EXPECT_EQ(accessUnit, frame(3));
}

struct OutputBufferCase {
    std::uint32_t reported;
    std::uint32_t expected;
};

class OwnOutputSamples : public EncodeTest, public ::testing::WithParamInterface<OutputBufferCase> {};

TEST_P(OwnOutputSamples, HoldAtLeastTwoMebibytes) {
    software()->streamInfo.size = GetParam().reported;
    software()->producedByInput = {{output(frame(1))}};
    ASSERT_TRUE(encode());
    EXPECT_THAT(software()->outputSamplePassed, ElementsAre(true, true));
    EXPECT_THAT(software()->outputBufferMaxLengths, ElementsAre(GetParam().expected, GetParam().expected));
    EXPECT_EQ(accessUnit, frame(1));
}

INSTANTIATE_TEST_SUITE_P(Sizes, OwnOutputSamples,
                         ::testing::Values(OutputBufferCase{0, 2097152}, OutputBufferCase{4096, 2097152},
                                           OutputBufferCase{3145728, 3145728}));

TEST_F(EncodeTest, ProvidedSamplesAreTakenWithoutPassingOne) {
    software()->streamInfo.flags = pf::kMftOutputStreamProvidesSamples;
    software()->producedByInput = {{output(frame(1), true)}};
    ASSERT_TRUE(encode());
    EXPECT_THAT(software()->outputSamplePassed, ElementsAre(false, false));
    EXPECT_TRUE(keyFrame);
    EXPECT_EQ(accessUnit.size(), kHeader.size() + frame(1).size());
}

TEST_F(EncodeTest, AnOutputFailingInTheOwnSampleEndsNothingElse) {
    media.sampleResult = pf::kOutOfMemory;
    EXPECT_FALSE(encode()) << "without an input sample the frame cannot be offered";
    EXPECT_EQ(error, "H264 ProcessInput failed");
}

// --- key frames and the sequence header ---

enum class Path { Memory, Texture };

struct KeyFrameCase {
    std::string name;
    Path path;
    bool cleanPoint;
    Bytes out;
    Bytes expected;
};

Bytes withHeader(const Bytes& unit) {
    Bytes all = kHeader;
    all.insert(all.end(), unit.begin(), unit.end());
    return all;
}

Bytes headerInside() {
    Bytes unit{0, 0, 1, 0x09, 0xF0};
    unit.insert(unit.end(), kHeader.begin(), kHeader.end());
    unit.insert(unit.end(), {0, 0, 1, 0x65, 0x88});
    return unit;
}

Bytes headerInsideWithoutStartCode() {
    Bytes unit{0x09, 0xF0};
    unit.insert(unit.end(), kHeader.begin(), kHeader.end());
    return unit;
}

class KeyFrameRule : public EncodeTest, public ::testing::WithParamInterface<KeyFrameCase> {};

TEST_P(KeyFrameRule, PutsTheHeaderInFrontOnlyWhenItIsMissing) {
    const auto& c = GetParam();
    Bytes unit;
    bool key = false;
    if (c.path == Path::Memory) {
        software()->producedByInput = {{output(c.out, c.cleanPoint)}};
        ASSERT_TRUE(encoder.encodeNv12(nv12, KeyFrameRequest::None, 0, unit, key, error));
    } else {
        auto hw = openGpu();
        hw->producedByInput = {{output(c.out, c.cleanPoint)}};
        ASSERT_TRUE(encoder.encodeTexture(std::make_shared<StubTexture>(), KeyFrameRequest::None, 0, unit,
                                          key, error));
    }
    EXPECT_EQ(key, c.cleanPoint);
    EXPECT_EQ(unit, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyFrameRule,
    ::testing::Values(
        KeyFrameCase{"MemoryKeyWithoutHeader", Path::Memory, true, frame(5), withHeader(frame(5))},
        KeyFrameCase{"MemoryKeyHoldingHeader", Path::Memory, true, headerInside(), headerInside()},
        KeyFrameCase{"MemoryKeyWithoutStartCode", Path::Memory, true, headerInsideWithoutStartCode(),
                     withHeader(headerInsideWithoutStartCode())},
        KeyFrameCase{"MemoryKeyShorterThanHeader", Path::Memory, true, Bytes{0, 0, 1, 0x65},
                     withHeader({0, 0, 1, 0x65})},
        KeyFrameCase{"MemoryNotKey", Path::Memory, false, frame(5), frame(5)},
        KeyFrameCase{"TextureKeyWithoutHeader", Path::Texture, true, frame(6), withHeader(frame(6))},
        KeyFrameCase{"TextureKeyHoldingHeader", Path::Texture, true, headerInside(), headerInside()},
        KeyFrameCase{"TextureKeyWithoutStartCode", Path::Texture, true, headerInsideWithoutStartCode(),
                     headerInsideWithoutStartCode()},
        KeyFrameCase{"TextureNotKey", Path::Texture, false, frame(6), frame(6)}),
    [](const auto& info) { return info.param.name; });

TEST_F(EncodeTest, KeyFrameUsesTheHeaderTheTransformOffersNow) {
    const Bytes later{0, 0, 0, 1, 0x67, 0x4D, 0, 0, 0, 1, 0x68, 0xAB};
    software()->offerSequenceHeader(later);
    software()->producedByInput = {{output(frame(7), true)}};
    ASSERT_TRUE(encode());
    Bytes expected = later;
    const Bytes unit = frame(7);
    expected.insert(expected.end(), unit.begin(), unit.end());
    EXPECT_EQ(accessUnit, expected);
}

// Every key frame reads the header again, into what the previous one left: a header that changed
// since then replaces it whatever its form and length, an unchanged one gives the same bytes, and
// a type that offers none (an empty blob) leaves the last one in place.
TEST_F(EncodeTest, EachKeyFrameCarriesTheHeaderOfferedAtThatFrame) {
    const Bytes record{1, 0x64, 0,    0x28, 0xFF, 0xE1, 0, 6,    0x67, 0x64,
                       0, 0x28, 0xAC, 0xD9, 1,    0,    3, 0x68, 0xEB, 0xE3};
    const Bytes fromRecord{0, 0, 0, 1, 0x67, 0x64, 0, 0x28, 0xAC, 0xD9, 0, 0, 0, 1, 0x68, 0xEB, 0xE3};
    const Bytes shortAnnexB{0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0xCE};
    const struct {
        Bytes offered;
        Bytes carried;
    } keyFrames[] = {
        {record, fromRecord},       {record, fromRecord},   {shortAnnexB, shortAnnexB},
        {shortAnnexB, shortAnnexB}, {Bytes{}, shortAnnexB}, {record, fromRecord},
    };
    for (std::size_t i = 0; i < std::size(keyFrames); ++i) {
        software()->offerSequenceHeader(keyFrames[i].offered);
        const Bytes unit = frame(static_cast<std::uint8_t>(i));
        software()->producedByInput = {{output(unit, true)}};
        ASSERT_TRUE(encode());
        Bytes expected = keyFrames[i].carried;
        expected.insert(expected.end(), unit.begin(), unit.end());
        EXPECT_EQ(accessUnit, expected) << "key frame " << i;
        EXPECT_EQ(encoder.sequenceHeader(), keyFrames[i].carried) << "key frame " << i;
    }
}

TEST_F(EncoderTest, KeyFrameWithoutAnyHeaderIsLeftAlone) {
    ASSERT_TRUE(openDefault(EncoderChoice::SoftwareOnly));
    software()->producedByInput = {{output(frame(8), true)}};
    Bytes unit;
    bool key = false;
    ASSERT_TRUE(encoder.encodeNv12(Bytes(640 * 360 * 3 / 2), KeyFrameRequest::None, 0, unit, key, error));
    EXPECT_TRUE(key);
    EXPECT_EQ(unit, frame(8));
}

TEST_F(EncodeTest, AccessUnitKeepsItsCapacityFromCallToCall) {
    accessUnit.reserve(1 << 16);
    const auto* storage = accessUnit.data();
    software()->producedByInput = {{output(frame(1), true)}, {output(frame(2))}};
    ASSERT_TRUE(encode());
    ASSERT_TRUE(encode());
    EXPECT_EQ(accessUnit, frame(2));
    EXPECT_EQ(accessUnit.data(), storage);
}

// --- the texture path ---

TEST_F(EncodeTest, TexturePathWrapsTheTextureWithoutACopy) {
    auto hw = openGpu();
    hw->producedByInput = {{output(frame(1))}};
    const auto texture = std::make_shared<StubTexture>();
    error = "stale";
    ASSERT_TRUE(encoder.encodeTexture(texture, KeyFrameRequest::None, 4242, accessUnit, keyFrame, error));
    EXPECT_EQ(error, "") << "the texture path empties the error text on success";
    EXPECT_EQ(accessUnit, frame(1));
    ASSERT_EQ(media.surfaceRequests.size(), 1u);
    EXPECT_EQ(media.surfaceRequests[0].texture, texture);
    EXPECT_EQ(media.surfaceRequests[0].subresource, 0u);
    EXPECT_FALSE(media.surfaceRequests[0].bottomUp);
    ASSERT_EQ(hw->inputs.size(), 1u);
    EXPECT_EQ(hw->inputs[0].texture, texture);
    EXPECT_EQ(hw->inputs[0].surfaceLengthSets, 0);
    EXPECT_EQ(hw->inputs[0].time, 4242);
    EXPECT_EQ(hw->inputs[0].duration, 166666);
    EXPECT_THAT(media.memoryBufferSizes, ::testing::Each(2097152u))
        << "only the drain's output buffers: no input copy";
}

TEST_F(EncodeTest, TexturePathFailures) {
    auto hw = openGpu();
    const auto texture = std::make_shared<StubTexture>();
    media.surfaceBufferResult = pf::kInvalidArg;
    EXPECT_FALSE(encoder.encodeTexture(texture, KeyFrameRequest::None, 0, accessUnit, keyFrame, error));
    EXPECT_EQ(error, "MFCreateDXGISurfaceBuffer failed");

    media.surfaceBufferResult = pf::kOk;
    hw->inputResults = {pf::kMfNotAccepting, pf::kMfNotAccepting};
    EXPECT_FALSE(encoder.encodeTexture(texture, KeyFrameRequest::None, 0, accessUnit, keyFrame, error));
    EXPECT_EQ(error, "H264 GPU ProcessInput failed");
    EXPECT_EQ(hw->inputs.size(), 2u);
}

// --- asynchronous transforms ---

TEST_F(EncoderTest, SynchronousEncoderTakesNoEvents) {
    ASSERT_TRUE(openDefault(EncoderChoice::SoftwareOnly));
    Bytes unit;
    bool key = false;
    ASSERT_TRUE(encoder.encodeNv12(Bytes(640 * 360 * 3 / 2), KeyFrameRequest::None, 0, unit, key, error));
    EXPECT_EQ(software()->eventGeneratorQueries, 0);
}

TEST_F(EncoderTest, AsynchronousEncoderPumpsAroundEveryInput) {
    software()->makeAsync(4);
    ASSERT_TRUE(openDefault(EncoderChoice::SoftwareOnly));
    Bytes unit;
    bool key = false;
    ASSERT_TRUE(encoder.encodeNv12(Bytes(640 * 360 * 3 / 2), KeyFrameRequest::None, 0, unit, key, error));
    ASSERT_TRUE(encoder.encodeNv12(Bytes(640 * 360 * 3 / 2), KeyFrameRequest::None, 1, unit, key, error));
    EXPECT_EQ(software()->eventGeneratorQueries, 1);
    EXPECT_EQ(software()->eventGenerator->handedOut, 4);
    encoder.close();
    ASSERT_TRUE(openDefault(EncoderChoice::SoftwareOnly));
    ASSERT_TRUE(encoder.encodeNv12(Bytes(640 * 360 * 3 / 2), KeyFrameRequest::None, 2, unit, key, error));
    EXPECT_EQ(software()->eventGeneratorQueries, 2) << "close releases the generator";
}

}  // namespace
}  // namespace agent::testing
