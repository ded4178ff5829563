// The software encoder class of the FFmpeg media backend answers the transform contract as the
// platform's encoder does.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "ffmpeg_pictures.h"
#include "platform/ffmpeg/ffmpeg_encoder_transform.h"
#include "platform/ffmpeg/ffmpeg_media.h"

namespace agent::platform {
namespace {

using mediatest::sampleWith;
using mediatest::videoType;

constexpr std::uint32_t kWidth = 320;
constexpr std::uint32_t kHeight = 240;
constexpr std::int64_t kFrameTicks = 333333;

class EncoderTransform : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(media_.createTransform(TransformClass::H264Encoder, encoder_), kOk);
        mediatest::requestLowLatency(*encoder_);
    }

    void setTypes(std::uint32_t width = kWidth, std::uint32_t height = kHeight) {
        ASSERT_EQ(encoder_->setOutputType(0, videoType(VideoFormat::H264, width, height), 0), kOk);
        ASSERT_EQ(encoder_->setInputType(0, videoType(VideoFormat::Nv12, width, height), 0), kOk);
    }

    HResult input(std::span<const std::uint8_t> picture, std::int64_t time) {
        const auto sample = sampleWith(media_, picture);
        sample->setSampleTime(time);
        sample->setSampleDuration(kFrameTicks);
        return encoder_->processInput(0, *sample, 0);
    }

    // One output into a caller's sample of `capacity` bytes; the sample is kept in `last_`.
    HResult output(std::uint32_t capacity = 4 * 1024 * 1024) {
        return mediatest::outputInto(*encoder_, media_, capacity, last_);
    }

    std::vector<std::uint8_t> sequenceHeader() {
        std::shared_ptr<MediaType> type;
        if (failed(encoder_->getOutputCurrentType(0, type))) return {};
        std::uint32_t size = 0;
        if (failed(type->getBlobSize(Attribute::MpegSequenceHeader, size))) return {};
        std::vector<std::uint8_t> blob(size);
        type->getBlob(Attribute::MpegSequenceHeader, blob, size);
        return blob;
    }

    static std::uint64_t frameSizeOf(MediaType& type) {
        std::uint64_t size = 0;
        type.getUint64(Attribute::FrameSize, size);
        return size;
    }

    std::uint64_t frameSize() {
        std::shared_ptr<MediaType> type;
        return succeeded(encoder_->getOutputCurrentType(0, type)) ? frameSizeOf(*type) : 0;
    }

    std::uint32_t cleanPoint() {
        std::uint32_t value = 99;
        last_->getUint32(Attribute::CleanPoint, value);
        return value;
    }

    ffmpeg::FfmpegMedia media_;
    std::shared_ptr<Transform> encoder_;
    std::shared_ptr<Sample> last_;
};

TEST_F(EncoderTransform, AnswersTypeNotSetUntilOutputThenInputTypeAreSet) {
    OutputStreamInfo info;
    std::shared_ptr<MediaType> type;
    EXPECT_EQ(encoder_->setInputType(0, videoType(VideoFormat::Nv12, kWidth, kHeight), 0), kMfTypeNotSet);
    EXPECT_EQ(encoder_->getOutputCurrentType(0, type), kMfTypeNotSet);
    EXPECT_EQ(encoder_->getOutputStreamInfo(0, info), kMfTypeNotSet);
    const auto picture = mediatest::movingPattern(kWidth, kHeight, 0);
    EXPECT_EQ(input(picture, 0), kMfTypeNotSet);

    ASSERT_EQ(encoder_->setOutputType(0, videoType(VideoFormat::H264, kWidth, kHeight), 0), kOk);
    EXPECT_EQ(encoder_->getOutputStreamInfo(0, info), kMfTypeNotSet);
    ASSERT_EQ(encoder_->setInputType(0, videoType(VideoFormat::Nv12, kWidth, kHeight), 0), kOk);
    EXPECT_EQ(encoder_->getOutputStreamInfo(0, info), kOk);
    EXPECT_EQ(info.flags & kMftOutputStreamProvidesSamples, 0u);
    EXPECT_GT(info.size, kWidth * kHeight * 3 / 2);
}

TEST_F(EncoderTransform, RefusesTypesItCannotEncode) {
    struct Case {
        const char* what;
        bool output;
        MediaType type;
    };
    MediaType noRate = videoType(VideoFormat::H264, kWidth, kHeight);
    noRate.setUint64(Attribute::FrameRate, packPair(0, 1));
    MediaType narrowStride = videoType(VideoFormat::Nv12, kWidth, kHeight);
    narrowStride.setUint32(Attribute::DefaultStride, kWidth - 2);
    MediaType otherRate = videoType(VideoFormat::Nv12, kWidth, kHeight);
    otherRate.setUint64(Attribute::FrameRate, packPair(60, 1));
    const Case cases[] = {
        {"NV12 as output", true, videoType(VideoFormat::Nv12, kWidth, kHeight)},
        {"odd width", true, videoType(VideoFormat::H264, kWidth + 1, kHeight)},
        {"no picture", true, videoType(VideoFormat::H264, 0, 0)},
        {"wider than any H.264 picture", true, videoType(VideoFormat::H264, 32768, 16)},
        {"no frame rate", true, noRate},
        {"H.264 as input", false, videoType(VideoFormat::H264, kWidth, kHeight)},
        {"input of another size", false, videoType(VideoFormat::Nv12, kWidth / 2, kHeight)},
        {"input of another rate", false, otherRate},
        {"rows narrower than the picture", false, narrowStride},
    };
    for (const Case& test : cases) {
        ASSERT_EQ(encoder_->setOutputType(0, videoType(VideoFormat::H264, kWidth, kHeight), 0), kOk);
        const HResult hr =
            test.output ? encoder_->setOutputType(0, test.type, 0) : encoder_->setInputType(0, test.type, 0);
        EXPECT_EQ(hr, kMfInvalidMediaType) << test.what;
    }
}

TEST_F(EncoderTransform, TestOnlyTypesAreCheckedButNotSet) {
    EXPECT_EQ(encoder_->setOutputType(0, videoType(VideoFormat::H264, kWidth, kHeight), 0x1), kOk);
    std::shared_ptr<MediaType> type;
    EXPECT_EQ(encoder_->getOutputCurrentType(0, type), kMfTypeNotSet);
}

TEST_F(EncoderTransform, OutputTypeCarriesSpsAndPpsOnceBothTypesAreSet) {
    setTypes();
    const std::vector<std::uint8_t> header = sequenceHeader();
    ASSERT_GE(header.size(), 8u);
    EXPECT_EQ(std::vector<std::uint8_t>(header.begin(), header.begin() + 4),
              (std::vector<std::uint8_t>{0, 0, 0, 1}));
    EXPECT_EQ(mediatest::nalTypes(header), (std::vector<int>{7, 8}));
}

// The current type is read again on every key frame. Each answer is the type as it is then: what
// a caller wrote to an earlier answer is not in it, and an answer a caller still holds keeps
// what it said when the type changes.
TEST_F(EncoderTransform, CurrentTypeIsTheTypeAsItIsAtEachCall) {
    setTypes();
    const std::vector<std::uint8_t> header = sequenceHeader();
    ASSERT_FALSE(header.empty());
    EXPECT_EQ(sequenceHeader(), header) << "read again";

    std::shared_ptr<MediaType> written;
    ASSERT_EQ(encoder_->getOutputCurrentType(0, written), kOk);
    written->setUint64(Attribute::FrameSize, packPair(16, 16));
    written.reset();
    EXPECT_EQ(frameSize(), packPair(kWidth, kHeight)) << "after a written answer was let go";
    ASSERT_EQ(encoder_->getOutputCurrentType(0, written), kOk);
    written->setBlob(Attribute::MpegSequenceHeader, std::vector<std::uint8_t>{0, 0, 0, 1, 0x67});
    EXPECT_EQ(sequenceHeader(), header) << "while a written answer is held";
    written.reset();
    EXPECT_EQ(sequenceHeader(), header) << "after a written header was let go";

    std::shared_ptr<MediaType> held;
    std::shared_ptr<MediaType> other;
    ASSERT_EQ(encoder_->getOutputCurrentType(0, held), kOk);
    ASSERT_EQ(encoder_->getOutputCurrentType(0, other), kOk);
    other->setUint64(Attribute::FrameSize, packPair(16, 16));
    EXPECT_EQ(frameSizeOf(*held), packPair(kWidth, kHeight)) << "an answer is its caller's alone";

    setTypes(2 * kWidth, 2 * kHeight);
    const std::vector<std::uint8_t> larger = sequenceHeader();
    EXPECT_FALSE(larger.empty());
    EXPECT_NE(larger, header) << "the SPS holds the picture size";
    EXPECT_EQ(frameSize(), packPair(2 * kWidth, 2 * kHeight));
    EXPECT_EQ(frameSizeOf(*held), packPair(kWidth, kHeight)) << "a held answer keeps what it said";
    std::vector<std::uint8_t> heldHeader(header.size());
    std::uint32_t heldBytes = 0;
    EXPECT_EQ(held->getBlob(Attribute::MpegSequenceHeader, heldHeader, heldBytes), kOk);
    EXPECT_EQ(heldHeader, header);
}

// Whichever kind of item a caller writes to an answer and then lets go of, the next answer is
// the type as it was: every setter of an answer marks it as written.
TEST_F(EncoderTransform, NoKindOfWriteToALetGoAnswerReachesTheNext) {
    setTypes();
    std::shared_ptr<MediaType> type;
    ASSERT_EQ(encoder_->getOutputCurrentType(0, type), kOk);
    const AttributeStore::Items unwritten = type->items();
    type.reset();
    const struct {
        const char* kind;
        void (*write)(MediaType&);
    } writes[] = {
        {"UINT32", [](MediaType& t) { t.setUint32(Attribute::AvgBitrate, 1); }},
        {"UINT64", [](MediaType& t) { t.setUint64(Attribute::FrameSize, packPair(16, 16)); }},
        {"major type", [](MediaType& t) { t.setGuid(Attribute::MajorType, MajorType::Other); }},
        {"subtype", [](MediaType& t) { t.setGuid(Attribute::Subtype, VideoFormat::Nv12); }},
        {"blob", [](MediaType& t) { t.setBlob(Attribute::MpegSequenceHeader, Blob(5, 1)); }},
        {"string", [](MediaType& t) { t.setString(Attribute::FriendlyName, u"written"); }},
    };
    for (const auto& [kind, write] : writes) {
        ASSERT_EQ(encoder_->getOutputCurrentType(0, type), kOk);
        write(*type);
        type.reset();
        ASSERT_EQ(encoder_->getOutputCurrentType(0, type), kOk);
        EXPECT_EQ(type->items(), unwritten) << kind;
        type.reset();
    }
}

TEST_F(EncoderTransform, KeyFrameComesOutWithHeaderInFrontAndItsInputTimes) {
    setTypes();
    const auto picture = mediatest::movingPattern(kWidth, kHeight, 0);
    ASSERT_EQ(input(picture, 5000), kOk);
    ASSERT_EQ(output(), kOk);
    EXPECT_EQ(cleanPoint(), 1u);
    std::int64_t time = 0;
    std::int64_t duration = 0;
    EXPECT_EQ(last_->getSampleTime(time), kOk);
    EXPECT_EQ(last_->getSampleDuration(duration), kOk);
    EXPECT_EQ(time, 5000);
    EXPECT_EQ(duration, kFrameTicks);

    const std::vector<std::uint8_t> bytes = mediatest::bytesOf(*last_);
    const std::vector<std::uint8_t> header = sequenceHeader();
    ASSERT_GT(bytes.size(), header.size());
    EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));

    ASSERT_EQ(input(mediatest::movingPattern(kWidth, kHeight, 1), 5000 + kFrameTicks), kOk);
    ASSERT_EQ(output(), kOk);
    EXPECT_EQ(cleanPoint(), 0u);
    const std::vector<int> types = mediatest::nalTypes(mediatest::bytesOf(*last_));
    ASSERT_FALSE(types.empty());
    for (const int type : types) EXPECT_EQ(type, 1) << "only non-IDR slices";
}

TEST_F(EncoderTransform, TakesNoInputWhileAnAccessUnitWaits) {
    setTypes();
    const auto picture = mediatest::movingPattern(kWidth, kHeight, 0);
    ASSERT_EQ(input(picture, 0), kOk);
    EXPECT_EQ(input(picture, kFrameTicks), kMfNotAccepting);
    EXPECT_EQ(output(), kOk);
    EXPECT_EQ(output(), kMfNeedMoreInput);
    EXPECT_EQ(input(picture, kFrameTicks), kOk);
}

TEST_F(EncoderTransform, AccessUnitWaitsForABufferLargeEnough) {
    setTypes();
    ASSERT_EQ(input(mediatest::movingPattern(kWidth, kHeight, 0), 0), kOk);
    EXPECT_EQ(output(16), kMfBufferTooSmall);
    ASSERT_EQ(output(), kOk);
    EXPECT_EQ(cleanPoint(), 1u);
    EXPECT_EQ(mediatest::nalTypes(mediatest::bytesOf(*last_)).front(), 7);
}

TEST_F(EncoderTransform, ReportedOutputSizeHoldsAKeyFrameOfNoiseAtTheHighestRate) {
    std::shared_ptr<CodecApi> codecApi = encoder_->queryCodecApi();
    ASSERT_NE(codecApi, nullptr);
    EXPECT_EQ(codecApi->setValue(CodecProperty::CommonMeanBitRate, PropertyValue{std::uint32_t{80'000'000}}),
              kOk);
    setTypes();
    OutputStreamInfo info;
    ASSERT_EQ(encoder_->getOutputStreamInfo(0, info), kOk);
    ASSERT_EQ(input(mediatest::noise(kWidth, kHeight, 7), 0), kOk);
    ASSERT_EQ(output(info.size), kOk);
    const std::size_t size = mediatest::bytesOf(*last_).size();
    EXPECT_GT(size, std::size_t{kWidth} * kHeight / 2) << "noise should hardly compress";
    EXPECT_LE(size, info.size);
}

// Without low latency the encoder may look ahead; either way of asking for it gives every
// access unit at once.
TEST(EncoderTransformLatency, LowLatencyGivesEachAccessUnitAtOnce) {
    enum class Ask { Nothing, Attribute, CodecProperty };
    for (const Ask ask : {Ask::Nothing, Ask::Attribute, Ask::CodecProperty}) {
        ffmpeg::FfmpegMedia media;
        std::shared_ptr<Transform> encoder;
        ASSERT_EQ(media.createTransform(TransformClass::H264Encoder, encoder), kOk);
        if (ask == Ask::Attribute) mediatest::requestLowLatency(*encoder);
        if (ask == Ask::CodecProperty)
            encoder->queryCodecApi()->setValue(CodecProperty::LowLatencyMode, PropertyValue{true});
        ASSERT_EQ(encoder->setOutputType(0, videoType(VideoFormat::H264, kWidth, kHeight), 0), kOk);
        ASSERT_EQ(encoder->setInputType(0, videoType(VideoFormat::Nv12, kWidth, kHeight), 0), kOk);
        const auto picture = mediatest::movingPattern(kWidth, kHeight, 0);
        ASSERT_EQ(encoder->processInput(0, *sampleWith(media, picture), 0), kOk);
        std::shared_ptr<Sample> sample;
        const HResult hr = mediatest::outputInto(*encoder, media, 4 * 1024 * 1024, sample);
        EXPECT_EQ(hr, ask == Ask::Nothing ? kMfNeedMoreInput : kOk) << int(ask);
    }
}

// An encoder that looks ahead holds pictures; the drain gives out every one of them, each once.
TEST(EncoderTransformLatency, DrainGivesOutEveryHeldPicture) {
    constexpr int kPictures = 12;
    ffmpeg::FfmpegMedia media;
    std::shared_ptr<Transform> encoder;
    ASSERT_EQ(media.createTransform(TransformClass::H264Encoder, encoder), kOk);
    ASSERT_EQ(encoder->setOutputType(0, videoType(VideoFormat::H264, kWidth, kHeight), 0), kOk);
    ASSERT_EQ(encoder->setInputType(0, videoType(VideoFormat::Nv12, kWidth, kHeight), 0), kOk);
    std::vector<std::int64_t> times;
    std::shared_ptr<Sample> sample;
    const auto takeOutputs = [&] {
        while (mediatest::outputInto(*encoder, media, 4 * 1024 * 1024, sample) == kOk) {
            std::int64_t time = -1;
            sample->getSampleTime(time);
            times.push_back(time);
        }
    };
    for (int k = 0; k < kPictures; ++k) {
        const auto input = sampleWith(media, mediatest::movingPattern(kWidth, kHeight, k));
        input->setSampleTime(k * kFrameTicks);
        input->setSampleDuration(kFrameTicks);
        HResult hr = encoder->processInput(0, *input, 0);
        if (hr == kMfNotAccepting) {
            takeOutputs();
            hr = encoder->processInput(0, *input, 0);
        }
        ASSERT_EQ(hr, kOk) << k;
        takeOutputs();
    }
    const std::size_t beforeDrain = times.size();
    EXPECT_LT(beforeDrain, std::size_t{kPictures}) << "the encoder held none";
    ASSERT_EQ(encoder->processMessage(TransformMessage::CommandDrain, nullptr), kOk);
    takeOutputs();
    std::ranges::sort(times);
    std::vector<std::int64_t> expected;
    for (int k = 0; k < kPictures; ++k) expected.push_back(k * kFrameTicks);
    EXPECT_EQ(times, expected);
}

// An encoder that takes no NV12 (here x264's RGB flavour) gets each picture converted to its own
// format; what it makes still decodes to the picture.
TEST(EncoderTransformConversion, EncoderWithoutNv12InputGetsConvertedPictures) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264rgb");
    if (codec == nullptr) GTEST_SKIP() << "libx264rgb is not in this libavcodec";
    ffmpeg::FfmpegMedia media;
    const auto encoder = std::make_shared<ffmpeg::FfmpegEncoderTransform>(*codec);
    ASSERT_EQ(encoder->setOutputType(0, videoType(VideoFormat::H264, kWidth, kHeight), 0), kOk);
    ASSERT_EQ(encoder->setInputType(0, videoType(VideoFormat::Nv12, kWidth, kHeight), 0), kOk);
    const auto picture = mediatest::movingPattern(kWidth, kHeight, 0);
    ASSERT_EQ(encoder->processInput(0, *sampleWith(media, picture), 0), kOk);
    ASSERT_EQ(encoder->processMessage(TransformMessage::CommandDrain, nullptr), kOk);
    std::shared_ptr<Sample> encoded;
    ASSERT_EQ(mediatest::outputInto(*encoder, media, 4 * 1024 * 1024, encoded), kOk);

    std::shared_ptr<Transform> decoder;
    ASSERT_EQ(media.createTransform(TransformClass::H264Decoder, decoder), kOk);
    ASSERT_EQ(decoder->setInputType(0, videoType(VideoFormat::H264, kWidth, kHeight), 0), kOk);
    ASSERT_EQ(decoder->processInput(0, *encoded, 0), kOk);
    ASSERT_EQ(decoder->processMessage(TransformMessage::CommandDrain, nullptr), kOk);
    std::shared_ptr<Sample> decoded;
    ASSERT_EQ(mediatest::outputInto(*decoder, media, kWidth * kHeight * 3 / 2, decoded), kMfStreamChange);
    ASSERT_EQ(decoder->setOutputType(0, videoType(VideoFormat::Nv12, kWidth, kHeight), 0), kOk);
    ASSERT_EQ(mediatest::outputInto(*decoder, media, kWidth * kHeight * 3 / 2, decoded), kOk);
    EXPECT_GT(mediatest::psnr(mediatest::bytesOf(*decoded), picture), 38.0);
}

TEST_F(EncoderTransform, CodecPropertiesRefuseValuesOfTheWrongKind) {
    std::shared_ptr<CodecApi> codecApi = encoder_->queryCodecApi();
    ASSERT_NE(codecApi, nullptr);
    EXPECT_EQ(codecApi->setValue(CodecProperty::MpvGopSize, PropertyValue{true}), kInvalidArg);
    EXPECT_EQ(codecApi->setValue(CodecProperty::CommonMeanBitRate, PropertyValue{false}), kInvalidArg);
    EXPECT_EQ(codecApi->setValue(CodecProperty::LowLatencyMode, PropertyValue{true}), kOk);
    EXPECT_EQ(codecApi->setValue(CodecProperty::VideoForceKeyFrame, PropertyValue{std::uint32_t{1}}), kOk);
}

TEST_F(EncoderTransform, ShortInputIsRefused) {
    setTypes();
    const auto picture = mediatest::movingPattern(kWidth, kHeight, 0);
    EXPECT_EQ(input(std::span(picture).first(picture.size() - 1), 0), kInvalidArg);
    EXPECT_EQ(output(), kMfNeedMoreInput);
}

// Rows wider than the picture: only `width` bytes of each row are the picture.
TEST_F(EncoderTransform, HonoursTheInputRowPitch) {
    constexpr std::uint32_t kPitch = kWidth + 64;
    ASSERT_EQ(encoder_->setOutputType(0, videoType(VideoFormat::H264, kWidth, kHeight), 0), kOk);
    MediaType inputType = videoType(VideoFormat::Nv12, kWidth, kHeight);
    inputType.setUint32(Attribute::DefaultStride, kPitch);
    ASSERT_EQ(encoder_->setInputType(0, inputType, 0), kOk);

    const auto picture = mediatest::movingPattern(kWidth, kHeight, 0);
    std::vector<std::uint8_t> padded(std::size_t{kPitch} * kHeight * 3 / 2, 255);
    for (std::uint32_t row = 0; row < kHeight * 3 / 2; ++row)
        std::memcpy(padded.data() + std::size_t{row} * kPitch, picture.data() + std::size_t{row} * kWidth,
                    kWidth);
    ASSERT_EQ(input(padded, 0), kOk);
    ASSERT_EQ(output(), kOk);
    const std::vector<std::uint8_t> accessUnit = mediatest::bytesOf(*last_);

    std::shared_ptr<Transform> decoder;
    ASSERT_EQ(media_.createTransform(TransformClass::H264Decoder, decoder), kOk);
    ASSERT_EQ(decoder->setInputType(0, videoType(VideoFormat::H264, kWidth, kHeight), 0), kOk);
    ASSERT_EQ(decoder->processInput(0, *sampleWith(media_, accessUnit), 0), kOk);
    std::shared_ptr<Sample> decoded;
    ASSERT_EQ(mediatest::outputInto(*decoder, media_, kWidth * kHeight * 3 / 2, decoded), kMfStreamChange);
    ASSERT_EQ(decoder->setOutputType(0, videoType(VideoFormat::Nv12, kWidth, kHeight), 0), kOk);
    ASSERT_EQ(mediatest::outputInto(*decoder, media_, kWidth * kHeight * 3 / 2, decoded), kOk);
    EXPECT_GT(mediatest::psnr(mediatest::bytesOf(*decoded), picture), 38.0);
}

TEST_F(EncoderTransform, DrainGivesOutWhatIsLeftThenTakesInputAgain) {
    setTypes();
    const auto picture = mediatest::movingPattern(kWidth, kHeight, 0);
    ASSERT_EQ(input(picture, 0), kOk);
    EXPECT_EQ(encoder_->processMessage(TransformMessage::CommandDrain, nullptr), kOk);
    EXPECT_EQ(input(picture, kFrameTicks), kMfNotAccepting);
    EXPECT_EQ(output(), kOk);
    EXPECT_EQ(output(), kMfNeedMoreInput);
    EXPECT_EQ(input(picture, kFrameTicks), kOk);
    ASSERT_EQ(output(), kOk);
    EXPECT_EQ(cleanPoint(), 1u) << "a drained encoder starts a new stream";
}

TEST_F(EncoderTransform, BindsNoDirect3dDevice) {
    EXPECT_EQ(encoder_->processMessage(TransformMessage::SetD3dManager, nullptr), kOk);
    std::uint32_t token = 0;
    std::shared_ptr<DxgiDeviceManager> manager;
    EXPECT_EQ(media_.createDxgiDeviceManager(token, manager), kNotImpl);
    EXPECT_EQ(encoder_->queryMediaEventGenerator(), nullptr);
}

}  // namespace
}  // namespace agent::platform
