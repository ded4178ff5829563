#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "codec/encoder_fixture.h"
#include "fakes/absent_media.h"
#include "fakes/fake_graphics.h"

namespace agent::testing {
namespace {

using fakes::FakeActivate;
using ::testing::ElementsAre;
using Items = pf::AttributeStore::Items;

// --- settings ---

struct SettingsCase {
    std::string name;
    std::uint32_t width, height, fps, kbps, intervalMs;
    std::uint32_t wantWidth, wantHeight, wantFps, wantGop;
};

class EncoderSettings : public EncoderTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(EncoderSettings, ReachBothMediaTypesAndTheCodecProperties) {
    const auto& c = GetParam();
    ASSERT_TRUE(encoder.open({c.width, c.height, c.fps, c.kbps, c.intervalMs}, EncoderChoice::SoftwareOnly,
                             nullptr, error));
    EXPECT_EQ(encoder.settings().width, c.wantWidth);
    EXPECT_EQ(encoder.settings().height, c.wantHeight);
    EXPECT_EQ(encoder.settings().fps, c.wantFps);
    EXPECT_EQ(encoder.gopSize(), c.wantGop);
    EXPECT_EQ(encoder.bitrate(), c.kbps * 1000);

    const std::uint32_t bitrate = c.kbps * 1000;
    const Items output{{pf::Attribute::MajorType, pf::MajorType::Video},
                       {pf::Attribute::Subtype, pf::VideoFormat::H264},
                       {pf::Attribute::FrameSize, pf::packPair(c.wantWidth, c.wantHeight)},
                       {pf::Attribute::FrameRate, pf::packPair(c.wantFps, 1)},
                       {pf::Attribute::InterlaceMode, std::uint32_t{2}},
                       {pf::Attribute::AvgBitrate, bitrate}};
    const Items input{{pf::Attribute::MajorType, pf::MajorType::Video},
                      {pf::Attribute::Subtype, pf::VideoFormat::Nv12},
                      {pf::Attribute::FrameSize, pf::packPair(c.wantWidth, c.wantHeight)},
                      {pf::Attribute::FrameRate, pf::packPair(c.wantFps, 1)},
                      {pf::Attribute::InterlaceMode, std::uint32_t{2}},
                      {pf::Attribute::DefaultStride, c.wantWidth}};
    EXPECT_THAT(software()->outputTypesSet, ElementsAre(output));
    EXPECT_THAT(software()->inputTypesSet, ElementsAre(input));
    EXPECT_THAT(software()->codecApi->values,
                ElementsAre(std::pair{pf::CodecProperty::LowLatencyMode, pf::PropertyValue{true}},
                            std::pair{pf::CodecProperty::CommonMeanBitRate, pf::PropertyValue{bitrate}},
                            std::pair{pf::CodecProperty::MpvGopSize, pf::PropertyValue{c.wantGop}}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EncoderSettings,
    ::testing::Values(SettingsCase{"OddSizeLosesItsLowestBit", 1921, 1081, 60, 12000, 750, 1920, 1080, 60,
                                   45},
                      SettingsCase{"ZeroFpsBecomesFive", 640, 360, 0, 1000, 1000, 640, 360, 5, 5},
                      SettingsCase{"FpsAbove120IsLowered", 640, 360, 240, 1000, 1000, 640, 360, 120, 120},
                      SettingsCase{"ShortIntervalGivesGopOne", 640, 360, 5, 1000, 100, 640, 360, 5, 1},
                      SettingsCase{"LongIntervalStaysExact", 1280, 720, 30, 80000, 4000, 1280, 720, 30, 120}),
    [](const auto& info) { return info.param.name; });

TEST_F(EncoderTest, OpensInTheFixedOrderAndTouchesNoErrorText) {
    software()->offerSequenceHeader({0, 0, 0, 1, 0x67, 0x42});
    ASSERT_TRUE(openDefault(EncoderChoice::SoftwareOnly));
    EXPECT_EQ(error, "untouched");
    EXPECT_TRUE(encoder.isOpen());
    EXPECT_EQ(encoder.name(), "mf-h264-software");
    EXPECT_FALSE(encoder.hardware());
    EXPECT_FALSE(encoder.hasDeviceManager());
    EXPECT_EQ(media.enumQueries.size(), 0u) << "no enumeration for a software-only open";
    EXPECT_THAT(media.log.of("software"),
                ElementsAre("getAttributes", "queryCodecApi", "setOutputType", "setInputType",
                            "beginStreaming", "startOfStream", "getOutputCurrentType"));
    EXPECT_EQ(encoder.sequenceHeader(), (Bytes{0, 0, 0, 1, 0x67, 0x42}));
}

TEST_F(EncoderTest, SynchronousTransformGetsLowLatencyOnly) {
    ASSERT_TRUE(openDefault(EncoderChoice::SoftwareOnly));
    EXPECT_EQ(software()->attributes->items(), (Items{{pf::Attribute::LowLatency, std::uint32_t{1}}}));
    EXPECT_FALSE(takesEventsOf(*software()));
}

TEST_F(EncoderTest, AsynchronousTransformIsUnlockedBeforeItsTypesAreSet) {
    software()->makeAsync(0);
    ASSERT_TRUE(openDefault(EncoderChoice::SoftwareOnly));
    EXPECT_EQ(software()->attributes->items(),
              (Items{{pf::Attribute::LowLatency, std::uint32_t{1}},
                     {pf::Attribute::TransformAsync, std::uint32_t{1}},
                     {pf::Attribute::TransformAsyncUnlock, std::uint32_t{1}}}));
    EXPECT_TRUE(takesEventsOf(*software()));
}

TEST_F(EncoderTest, RefusedAttributesAndPropertiesDoNotFailTheOpen) {
    software()->getAttributesResult = pf::kNotImpl;
    software()->codecApi->result = pf::kInvalidArg;
    EXPECT_TRUE(openDefault(EncoderChoice::SoftwareOnly));
    software()->codecApi.reset();
    EXPECT_TRUE(openDefault(EncoderChoice::SoftwareOnly));
}

struct SoftwareFailureCase {
    std::string name;
    bool refuseOutput, refuseInput;
    std::string message;
};

class SoftwareFailure : public EncoderTest, public ::testing::WithParamInterface<SoftwareFailureCase> {};

TEST_P(SoftwareFailure, EndsTheOpenWithItsMessage) {
    if (GetParam().refuseOutput) software()->outputTypeResult = pf::kMfInvalidMediaType;
    if (GetParam().refuseInput) software()->inputTypeResult = pf::kMfInvalidMediaType;
    EXPECT_FALSE(openDefault(EncoderChoice::PreferHardware));
    EXPECT_EQ(error, GetParam().message);
    EXPECT_THAT(media.log.of("software"), ::testing::Not(::testing::Contains("beginStreaming")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SoftwareFailure,
    ::testing::Values(SoftwareFailureCase{"OutputType", true, false, "SetOutputType(H264) failed"},
                      SoftwareFailureCase{"InputType", false, true, "SetInputType(NV12) failed"}),
    [](const auto& info) { return info.param.name; });

TEST_F(EncoderTest, MissingSoftwareEncoderLeavesTheEncoderClosed) {
    media.transforms.erase(pf::TransformClass::H264Encoder);
    EXPECT_FALSE(openDefault(EncoderChoice::PreferHardware));
    EXPECT_EQ(error, "Microsoft H264 encoder unavailable");
    EXPECT_FALSE(encoder.isOpen());
}

TEST(AbsentMediaEncoder, MachineWithoutCodecsCannotOpenAnEncoder) {
    fakes::AbsentMedia media;
    H264Encoder encoder{media};
    std::string error;
    EXPECT_FALSE(encoder.open({1280, 720, 60, 8000, 750}, EncoderChoice::PreferHardware,
                              std::make_shared<StubDevice>(), error));
    EXPECT_EQ(error, "Microsoft H264 encoder unavailable");
    EXPECT_FALSE(encoder.isOpen());
    EXPECT_FALSE(encoder.hardware());
}

// --- hardware discovery ---

TEST_F(EncoderTest, NoHardwareListedOpensTheSoftwareEncoder) {
    ASSERT_TRUE(openDefault(EncoderChoice::PreferHardware, device));
    EXPECT_EQ(encoder.name(), "mf-h264-software");
    EXPECT_FALSE(encoder.hardware());
    EXPECT_FALSE(encoder.hasDeviceManager()) << "the software encoder is never bound to a device";
    EXPECT_EQ(media.deviceManagersCreated, 0);
    ASSERT_EQ(media.enumQueries.size(), 1u);
    const auto& query = media.enumQueries.front();
    EXPECT_EQ(query.category, pf::TransformCategory::VideoEncoder);
    EXPECT_EQ(query.flags, 0x44u);
    EXPECT_EQ(query.input.majorType, pf::MajorType::Video);
    EXPECT_EQ(query.input.subtype, pf::VideoFormat::Nv12);
    EXPECT_EQ(query.output.majorType, pf::MajorType::Video);
    EXPECT_EQ(query.output.subtype, pf::VideoFormat::H264);
}

TEST_F(EncoderTest, FailedEnumerationOpensTheSoftwareEncoder) {
    media.addHardwareEncoder("hw", u"Vendor Encoder");
    media.enumResult = pf::kFail;
    ASSERT_TRUE(openDefault(EncoderChoice::PreferHardware));
    EXPECT_EQ(encoder.name(), "mf-h264-software");
    EXPECT_EQ(error, "untouched");
}

TEST_F(EncoderTest, FirstEncoderThatActivatesIsUsedUnderItsOwnName) {
    const auto broken = media.addHardwareEncoder("first", u"First Encoder");
    broken->activateResult = pf::kFail;
    const auto second = media.addHardwareEncoder("second", u"Second Encoder");
    const auto third = media.addHardwareEncoder("third", u"Third Encoder");

    ASSERT_TRUE(openDefault(EncoderChoice::PreferHardware));
    EXPECT_TRUE(encoder.hardware());
    EXPECT_EQ(encoder.name(), "mf-hw:Second Encoder");
    EXPECT_EQ(broken->activations, 1);
    EXPECT_EQ(second->activations, 1);
    EXPECT_EQ(third->activations, 0);
    EXPECT_EQ(media.creations[pf::TransformClass::H264Encoder], 0);
    EXPECT_THAT(media.log.of("second"), ::testing::Contains("setInputType"));
}

TEST_F(EncoderTest, NoEncoderThatActivatesOpensTheSoftwareEncoder) {
    media.addHardwareEncoder("a", u"A")->activateResult = pf::kFail;
    media.addHardwareEncoder("b", u"B")->activateResult = pf::kClassNotRegistered;
    ASSERT_TRUE(openDefault(EncoderChoice::PreferHardware));
    EXPECT_EQ(encoder.name(), "mf-h264-software");
    EXPECT_FALSE(encoder.hardware());
}

struct FriendlyNameCase {
    std::string name;
    bool hasName;
    std::u16string friendly;
    std::string expected;
};

class HardwareName : public EncoderTest, public ::testing::WithParamInterface<FriendlyNameCase> {};

TEST_P(HardwareName, FollowsTheFriendlyName) {
    const auto& c = GetParam();
    media.addHardwareEncoder("hw", nullptr);
    if (c.hasName) media.hardwareEncoders.back()->setString(pf::Attribute::FriendlyName, c.friendly);
    ASSERT_TRUE(openDefault(EncoderChoice::PreferHardware));
    EXPECT_EQ(encoder.name(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HardwareName,
    ::testing::Values(
        FriendlyNameCase{"Missing", false, u"", "mf-h264-hardware"},
        FriendlyNameCase{"Empty", true, u"", "mf-h264-hardware"},
        FriendlyNameCase{"Ascii", true, u"NVIDIA H.264 Encoder MFT", "mf-hw:NVIDIA H.264 Encoder MFT"},
        FriendlyNameCase{"NonAscii", true, u"Intel\u00AE Quick Sync Vid\u00E9o \u7F16\u7801",
                         "mf-hw:Intel\xC2\xAE Quick Sync Vid\xC3\xA9o \xE7\xBC\x96\xE7\xA0\x81"},
        FriendlyNameCase{"EndsAtItsTerminator", true, std::u16string(u"AMD\0junk", 8), "mf-hw:AMD"},
        FriendlyNameCase{"OnlyATerminator", true, std::u16string(u"\0x", 2), "mf-h264-hardware"}),
    [](const auto& info) { return info.param.name; });

// Only a hardware encoder bound to the device takes textures; the software one that stands in
// when none activates is SoftwareInstead, but open, and the error text untouched.
TEST_F(EncoderTest, OpenForTexturesCountsOnlyAHardwareEncoder) {
    ASSERT_EQ(encoder.openForTextures({640, 360, 30, 4000, 1000}, device, error),
              TextureEncoderOpening::SoftwareInstead);
    EXPECT_TRUE(encoder.isOpen());
    EXPECT_EQ(encoder.name(), "mf-h264-software");
    EXPECT_EQ(error, "untouched");

    media.addHardwareEncoder("hw", u"GPU");
    ASSERT_EQ(encoder.openForTextures({640, 360, 30, 4000, 1000}, device, error),
              TextureEncoderOpening::Hardware)
        << error;
    EXPECT_TRUE(encoder.hardware());
    EXPECT_TRUE(encoder.hasDeviceManager());
    EXPECT_EQ(encoder.name(), "mf-hw:GPU-dxgi-surface");
}

TEST_F(EncoderTest, OpenForTexturesWithNoEncoderAtAllOpensNothing) {
    media.transforms.erase(pf::TransformClass::H264Encoder);
    EXPECT_EQ(encoder.openForTextures({640, 360, 30, 4000, 1000}, device, error),
              TextureEncoderOpening::Nothing);
    EXPECT_EQ(error, "Microsoft H264 encoder unavailable");
    EXPECT_FALSE(encoder.isOpen());
}

TEST_F(EncoderTest, HardwareWithoutADeviceHasNoDeviceManager) {
    media.addHardwareEncoder("hw", u"GPU");
    ASSERT_TRUE(openDefault(EncoderChoice::PreferHardware, nullptr));
    EXPECT_TRUE(encoder.hardware());
    EXPECT_EQ(encoder.name(), "mf-hw:GPU");
    EXPECT_FALSE(encoder.hasDeviceManager());
    EXPECT_EQ(media.deviceManagersCreated, 0);
}

TEST_F(EncoderTest, HardwareWithADeviceIsBoundBeforeItsTypes) {
    const auto hw = media.addHardwareEncoder("hw", u"GPU")->transform;
    ASSERT_TRUE(openDefault(EncoderChoice::PreferHardware, device));
    EXPECT_EQ(encoder.name(), "mf-hw:GPU-dxgi-surface");
    EXPECT_TRUE(encoder.hasDeviceManager());
    ASSERT_TRUE(media.deviceManager);
    EXPECT_EQ(media.deviceManager->device, device);
    EXPECT_THAT(media.deviceManager->tokensSeen, ElementsAre(media.deviceManager->token));
    ASSERT_FALSE(hw->messages.empty());
    EXPECT_EQ(hw->messages.front().first, pf::TransformMessage::SetD3dManager);
    EXPECT_EQ(hw->messages.front().second, media.deviceManager.get());
    EXPECT_THAT(media.log.of("hw"),
                ElementsAre("getAttributes", "setD3dManager", "queryCodecApi", "setOutputType",
                            "setInputType", "beginStreaming", "startOfStream", "getOutputCurrentType"));
}

// A hardware encoder as the platform ships it: asynchronous, and answering every message with
// MF_E_TRANSFORM_ASYNC_LOCKED until MF_TRANSFORM_ASYNC_UNLOCK is set on its attributes.
class LockedTransform : public fakes::FakeTransform {
  public:
    static constexpr pf::HResult kAsyncLocked = static_cast<pf::HResult>(0xC00D6D77u);  // mferror.h

    using FakeTransform::FakeTransform;
    pf::HResult processMessage(pf::TransformMessage message, pf::DxgiDeviceManager* manager) override {
        std::uint32_t unlocked = 0;
        if (pf::failed(attributes->getUint32(pf::Attribute::TransformAsyncUnlock, unlocked)) || unlocked == 0)
            return kAsyncLocked;
        return FakeTransform::processMessage(message, manager);
    }
};

TEST_F(EncoderTest, AsynchronousHardwareIsUnlockedBeforeItIsBoundToTheDevice) {
    const auto activate = media.addHardwareEncoder("hw", u"GPU");
    const auto hw = std::make_shared<LockedTransform>(&media.log, "hw");
    hw->makeAsync(0);
    activate->transform = hw;

    ASSERT_TRUE(openDefault(EncoderChoice::PreferHardware, device));
    EXPECT_TRUE(encoder.hardware());
    EXPECT_EQ(encoder.name(), "mf-hw:GPU-dxgi-surface");
    EXPECT_TRUE(encoder.hasDeviceManager());
    EXPECT_EQ(media.creations[pf::TransformClass::H264Encoder], 0) << "no software fallback";
    EXPECT_TRUE(takesEventsOf(*hw));
}

// --- the silent software fallback ---

enum class HardwareFault { CreateManager, ResetDevice, SetManager, OutputType, InputType };

struct FallbackCase {
    std::string name;
    HardwareFault fault;
};

// Makes the hardware attempt fail at one step of its setup.
void breakHardware(fakes::FakeMedia& media, fakes::FakeTransform& hw, HardwareFault fault) {
    switch (fault) {
        case HardwareFault::CreateManager:
            media.deviceManagerResult = pf::kFail;
            break;
        case HardwareFault::ResetDevice:
            media.resetDeviceResult = pf::kInvalidArg;
            break;
        case HardwareFault::SetManager:
            hw.messageResults[pf::TransformMessage::SetD3dManager] = pf::kNotImpl;
            break;
        case HardwareFault::OutputType:
            hw.outputTypeResult = pf::kMfInvalidMediaType;
            break;
        case HardwareFault::InputType:
            hw.inputTypeResult = pf::kMfInvalidMediaType;
            break;
    }
}

class SoftwareFallback : public EncoderTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(SoftwareFallback, OpensTheSoftwareEncoderWithTheSameSettings) {
    const auto hw = media.addHardwareEncoder("hw", u"GPU")->transform;
    breakHardware(media, *hw, GetParam().fault);
    ASSERT_TRUE(encoder.open({1281, 721, 60, 8000, 750}, EncoderChoice::PreferHardware, device, error));

    EXPECT_EQ(error, "untouched");
    EXPECT_FALSE(encoder.hardware());
    EXPECT_EQ(encoder.name(), "mf-h264-software");
    EXPECT_FALSE(encoder.hasDeviceManager());
    EXPECT_EQ(media.enumQueries.size(), 1u) << "the fallback does not look for hardware again";
    EXPECT_EQ(encoder.settings().width, 1280u);
    EXPECT_EQ(encoder.settings().height, 720u);
    EXPECT_EQ(encoder.settings().fps, 60u);
    EXPECT_EQ(encoder.bitrate(), 8'000'000u);
    EXPECT_EQ(encoder.gopSize(), 45u);
    EXPECT_THAT(media.log.of("software"), ::testing::Contains("startOfStream"));
    const auto hwCalls = media.log.of("hw");
    EXPECT_THAT(hwCalls, ::testing::Not(::testing::Contains("endOfStream"))) << "released without messages";
    EXPECT_THAT(hwCalls, ::testing::Not(::testing::Contains("beginStreaming")));
}

INSTANTIATE_TEST_SUITE_P(Faults, SoftwareFallback,
                         ::testing::Values(FallbackCase{"CreateManager", HardwareFault::CreateManager},
                                           FallbackCase{"ResetDevice", HardwareFault::ResetDevice},
                                           FallbackCase{"SetManager", HardwareFault::SetManager},
                                           FallbackCase{"OutputType", HardwareFault::OutputType},
                                           FallbackCase{"InputType", HardwareFault::InputType}),
                         [](const auto& info) { return info.param.name; });

struct FallbackSettingsCase {
    std::string name;
    std::uint32_t fps, kbps, intervalMs;
    std::uint32_t wantGop, wantBitrate;
};

class FallbackSettings : public EncoderTest, public ::testing::WithParamInterface<FallbackSettingsCase> {};

// The software encoder that replaces a refusing hardware one gets what the caller asked for,
// also where a key-frame distance in frames does not convert back to whole milliseconds.
TEST_P(FallbackSettings, AreThoseTheHardwareAttemptWasGiven) {
    const auto& c = GetParam();
    media.addHardwareEncoder("hw", u"GPU")->transform->outputTypeResult = pf::kMfInvalidMediaType;
    ASSERT_TRUE(
        encoder.open({640, 360, c.fps, c.kbps, c.intervalMs}, EncoderChoice::PreferHardware, device, error));
    ASSERT_FALSE(encoder.hardware());
    EXPECT_EQ(encoder.gopSize(), c.wantGop);
    EXPECT_EQ(encoder.bitrate(), c.wantBitrate);
    EXPECT_THAT(software()->codecApi->values,
                ::testing::Contains(std::pair{pf::CodecProperty::MpvGopSize, pf::PropertyValue{c.wantGop}}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FallbackSettings,
    ::testing::Values(FallbackSettingsCase{"SevenFpsAt750Ms", 7, 4000, 750, 5, 4'000'000},
                      FallbackSettingsCase{"SixtyFpsAt333Ms", 60, 4000, 333, 19, 4'000'000},
                      FallbackSettingsCase{"SixFpsAt334Ms", 6, 4000, 334, 2, 4'000'000},
                      FallbackSettingsCase{"SaturatedBitrate", 60, 0xFFFFFFFFu, 750, 45, 0xFFFFFFFFu}),
    [](const auto& info) { return info.param.name; });

TEST_F(EncoderTest, FallbackHappensOnceAndReportsTheSoftwareFailure) {
    media.addHardwareEncoder("hw", u"GPU")->transform->outputTypeResult = pf::kFail;
    software()->outputTypeResult = pf::kFail;
    EXPECT_FALSE(openDefault(EncoderChoice::PreferHardware, device));
    EXPECT_EQ(error, "SetOutputType(H264) failed");
    EXPECT_EQ(media.enumQueries.size(), 1u);
    EXPECT_EQ(media.creations[pf::TransformClass::H264Encoder], 1);
}

TEST_F(EncoderTest, SoftwareFallbackIsNotLeftAsynchronous) {
    auto hw = media.addHardwareEncoder("hw", u"GPU")->transform;
    hw->makeAsync(0);
    hw->outputTypeResult = pf::kFail;
    software()->getAttributesResult = pf::kNotImpl;
    ASSERT_TRUE(openDefault(EncoderChoice::PreferHardware));
    EXPECT_FALSE(takesEventsOf(*software()));
}

// --- multithread protection of a device shared with a hardware encoder ---

// A capture device whose multithread protection writes into the media call log, so that it can
// be placed among the device manager's calls.
class SharedDeviceTest : public EncoderTest {
  protected:
    SharedDeviceTest() {
        multithread->log = &media.log.entries;
        sharedDevice->multithread = multithread;
    }

    std::shared_ptr<fakes::FakeMultithread> multithread = std::make_shared<fakes::FakeMultithread>();
    std::shared_ptr<fakes::FakeDevice> sharedDevice = std::make_shared<fakes::FakeDevice>();
};

struct ProtectionCase {
    std::string name;
    bool hardwareListed;
    EncoderChoice choice;
    std::optional<HardwareFault> fault;
    std::vector<bool> wantCalls;  // what the encoder asked of the device's protection
    bool wantDeviceManager;
};

class SharedDeviceProtection : public SharedDeviceTest,
                               public ::testing::WithParamInterface<ProtectionCase> {};

TEST_P(SharedDeviceProtection, IsSwitchedOnOnlyWhenAHardwareEncoderIsBoundToTheDevice) {
    const auto& c = GetParam();
    if (c.hardwareListed) {
        const auto hw = media.addHardwareEncoder("hw", u"GPU")->transform;
        if (c.fault) breakHardware(media, *hw, *c.fault);
    }
    ASSERT_TRUE(openDefault(c.choice, sharedDevice));
    EXPECT_EQ(multithread->calls, c.wantCalls);
    EXPECT_EQ(encoder.hasDeviceManager(), c.wantDeviceManager);
    EXPECT_EQ(error, "untouched");
}

// The fallback cases: protection was switched on for the hardware attempt, and the software
// encoder that replaces it is opened without a device, so it is not asked again.
INSTANTIATE_TEST_SUITE_P(
    Cases, SharedDeviceProtection,
    ::testing::Values(
        ProtectionCase{
            "HardwareBindsTheDevice", true, EncoderChoice::PreferHardware, std::nullopt, {true}, true},
        ProtectionCase{"NoHardwareListed", false, EncoderChoice::PreferHardware, std::nullopt, {}, false},
        ProtectionCase{"HardwareNotPreferred", true, EncoderChoice::SoftwareOnly, std::nullopt, {}, false},
        ProtectionCase{"ManagerRefusedThenSoftware",
                       true,
                       EncoderChoice::PreferHardware,
                       HardwareFault::SetManager,
                       {true},
                       false},
        ProtectionCase{"OutputTypeRefusedThenSoftware",
                       true,
                       EncoderChoice::PreferHardware,
                       HardwareFault::OutputType,
                       {true},
                       false}),
    [](const auto& info) { return info.param.name; });

TEST_F(SharedDeviceTest, ProtectionIsOnBeforeTheManagerTakesTheDevice) {
    media.addHardwareEncoder("hw", u"GPU");
    ASSERT_TRUE(openDefault(EncoderChoice::PreferHardware, sharedDevice));
    EXPECT_TRUE(multithread->protectedNow);
    const auto& calls = media.log.entries;
    const auto protect = std::find(calls.begin(), calls.end(), "multithread.setMultithreadProtected");
    const auto reset = std::find(calls.begin(), calls.end(), "deviceManager.resetDevice");
    ASSERT_NE(protect, calls.end());
    ASSERT_NE(reset, calls.end());
    EXPECT_LT(protect, reset);
}

TEST_F(SharedDeviceTest, ReopeningOnTheSameDeviceLeavesProtectionOn) {
    media.addHardwareEncoder("hw", u"GPU");
    ASSERT_TRUE(openDefault(EncoderChoice::PreferHardware, sharedDevice));
    encoder.close();
    ASSERT_TRUE(openDefault(EncoderChoice::PreferHardware, sharedDevice));
    EXPECT_THAT(multithread->calls, ElementsAre(true, true)) << "never switched off while the device lives";
    EXPECT_TRUE(multithread->protectedNow);
}

TEST_F(SharedDeviceTest, DeviceWithoutMultithreadProtectionIsStillBound) {
    media.addHardwareEncoder("hw", u"GPU");
    sharedDevice->multithread = nullptr;
    ASSERT_TRUE(openDefault(EncoderChoice::PreferHardware, sharedDevice));
    EXPECT_TRUE(encoder.hardware());
    EXPECT_EQ(encoder.name(), "mf-hw:GPU-dxgi-surface");
    ASSERT_TRUE(media.deviceManager);
    EXPECT_EQ(media.deviceManager->device, sharedDevice);
    EXPECT_TRUE(multithread->calls.empty());
}

// --- sequence header and closing ---

TEST_F(EncoderTest, OpenRewritesAConfigurationRecordIntoAnnexB) {
    software()->offerSequenceHeader({1, 0x42, 0, 0x1E, 0xFF, 0xE1, 0, 2, 0x67, 0x42, 1, 0, 2, 0x68, 0xCE});
    ASSERT_TRUE(openDefault(EncoderChoice::SoftwareOnly));
    EXPECT_EQ(encoder.sequenceHeader(), (Bytes{0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xCE}));
}

TEST_F(EncoderTest, RefreshKeepsTheHeaderWhenTheTypeOffersNone) {
    software()->offerSequenceHeader({0, 0, 1, 0x67, 0x42});
    ASSERT_TRUE(openDefault(EncoderChoice::SoftwareOnly));
    const Bytes held = encoder.sequenceHeader();

    software()->offerSequenceHeader({});
    encoder.refreshSequenceHeader();
    EXPECT_EQ(encoder.sequenceHeader(), held) << "an empty blob";
    software()->currentOutputType->setUint32(pf::Attribute::MpegSequenceHeader, 5);
    encoder.refreshSequenceHeader();
    EXPECT_EQ(encoder.sequenceHeader(), held) << "a value of another kind";
    software()->currentTypeResult = pf::kMfTypeNotSet;
    encoder.refreshSequenceHeader();
    EXPECT_EQ(encoder.sequenceHeader(), held) << "no current type";
}

TEST_F(EncoderTest, CloseOnANeverOpenedEncoderSendsNothing) {
    encoder.close();
    encoder.close();
    EXPECT_TRUE(media.log.entries.empty());
    EXPECT_FALSE(encoder.isOpen());
}

TEST_F(EncoderTest, CloseEndsTheStreamOnceAndKeepsNameAndSettings) {
    software()->offerSequenceHeader({0, 0, 0, 1, 0x67});
    ASSERT_TRUE(openDefault(EncoderChoice::SoftwareOnly));
    encoder.close();
    encoder.close();
    EXPECT_FALSE(encoder.isOpen());
    EXPECT_TRUE(encoder.sequenceHeader().empty());
    EXPECT_EQ(encoder.name(), "mf-h264-software");
    EXPECT_EQ(encoder.settings().width, 640u);
    const auto calls = media.log.of("software");
    ASSERT_GE(calls.size(), 2u);
    EXPECT_THAT(std::vector(calls.end() - 2, calls.end()), ElementsAre("endOfStream", "endStreaming"));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "endOfStream"), 1);
}

TEST_F(EncoderTest, ReopenEndsThePreviousTransformFirst) {
    media.addHardwareEncoder("hw", u"GPU");
    ASSERT_TRUE(openDefault(EncoderChoice::PreferHardware, device));
    ASSERT_TRUE(encoder.open({320, 240, 30, 1000, 1000}, EncoderChoice::SoftwareOnly, nullptr, error));
    EXPECT_THAT(media.log.of("hw"), ::testing::IsSupersetOf({"endOfStream", "endStreaming"}));
    EXPECT_EQ(encoder.name(), "mf-h264-software");
    EXPECT_FALSE(encoder.hasDeviceManager());
}

TEST_F(EncoderTest, DestructionReleasesWithoutMessages) {
    {
        H264Encoder scoped{media};
        ASSERT_TRUE(scoped.open({640, 360, 30, 1000, 1000}, EncoderChoice::SoftwareOnly, nullptr, error));
    }
    EXPECT_THAT(media.log.of("software"), ::testing::Not(::testing::Contains("endOfStream")));
}

}  // namespace
}  // namespace agent::testing
