// The unchanged encoder and decoder components over the FFmpeg media backend: what streaming
// and render mode see on Linux.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "codec/h264_decoder.h"
#include "codec/h264_encoder.h"
#include "convert/nv12_to_bgra.h"
#include "ffmpeg_pictures.h"
#include "platform/ffmpeg/ffmpeg_media.h"

namespace agent {
namespace {

using mediatest::EncodedStream;

constexpr std::uint32_t kWidth = 640;
constexpr std::uint32_t kHeight = 360;
constexpr int kFrames = 30;
constexpr int kForcedKeyFrame = 17;

// Encoding is the slow part: the stream is made once and shared by the tests below.
class RoundTrip : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        media_ = std::make_unique<platform::ffmpeg::FfmpegMedia>();
        for (int i = 0; i < kFrames; ++i) pictures_.push_back(mediatest::movingPattern(kWidth, kHeight, i));
        stream_ = mediatest::encodeThroughComponent(*media_, kWidth, kHeight, pictures_,
                                                    {.forcedKeyFrame = kForcedKeyFrame});
    }
    static void TearDownTestSuite() { media_.reset(); }

    static inline std::unique_ptr<platform::ffmpeg::FfmpegMedia> media_;
    static inline std::vector<std::vector<std::uint8_t>> pictures_;
    static inline EncodedStream stream_;
};

TEST_F(RoundTrip, EveryFrameGivesItsAccessUnitAtOnce) {
    ASSERT_EQ(stream_.error, "");
    ASSERT_EQ(stream_.accessUnits.size(), std::size_t{kFrames});
    for (const auto& accessUnit : stream_.accessUnits) EXPECT_FALSE(accessUnit.empty());
}

TEST_F(RoundTrip, FirstAccessUnitIsAKeyFrameWithSpsAndPps) {
    ASSERT_EQ(stream_.accessUnits.size(), std::size_t{kFrames});
    EXPECT_TRUE(stream_.keyFrames[0]);
    const std::vector<int> types = mediatest::nalTypes(stream_.accessUnits[0]);
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(types[0], 7);
    EXPECT_EQ(types[1], 8);
    EXPECT_NE(std::find(types.begin(), types.end(), 5), types.end()) << "no IDR slice";
}

TEST_F(RoundTrip, OnlyTheFirstAndTheForcedFrameAreKeyFrames) {
    ASSERT_EQ(stream_.keyFrames.size(), std::size_t{kFrames});
    for (int i = 0; i < kFrames; ++i) {
        const bool expected = i == 0 || i == kForcedKeyFrame;
        EXPECT_EQ(stream_.keyFrames[i], expected) << "frame " << i;
        const std::vector<int> types = mediatest::nalTypes(stream_.accessUnits[i]);
        EXPECT_EQ(std::find(types.begin(), types.end(), 5) != types.end(), expected) << "frame " << i;
        EXPECT_EQ(std::find(types.begin(), types.end(), 7) != types.end(), expected) << "frame " << i;
    }
}

TEST_F(RoundTrip, DecodedPicturesMatchTheInput) {
    ASSERT_EQ(stream_.accessUnits.size(), std::size_t{kFrames});
    H264Decoder decoder(*media_);
    std::string error;
    ASSERT_TRUE(decoder.open(kWidth, kHeight, error)) << error;
    std::vector<std::uint8_t> image;
    std::vector<std::uint8_t> expected;
    for (int i = 0; i < kFrames; ++i) {
        // Low delay: each access unit gives its own picture back in the same call.
        ASSERT_EQ(decoder.decode(stream_.accessUnits[i], image, error), DecodeResult::Picture)
            << "frame " << i << ": " << error;
        ASSERT_EQ(image.size(), std::size_t{kWidth} * kHeight * 4);
        ASSERT_TRUE(nv12ToBgra(pictures_[i], kWidth, kHeight, expected));
        EXPECT_GT(mediatest::psnr(image, expected), 35.0) << "frame " << i;
    }
}

TEST_F(RoundTrip, FfprobeReadsTheStreamAsH264OfTheRightSizeAndCount) {
    ASSERT_EQ(stream_.accessUnits.size(), std::size_t{kFrames});
    const std::string path = ::testing::TempDir() + "ffmpeg_round_trip.h264";
    {
        std::ofstream file(path, std::ios::binary);
        for (const auto& accessUnit : stream_.accessUnits)
            file.write(reinterpret_cast<const char*>(accessUnit.data()), std::streamsize(accessUnit.size()));
    }
    if (std::system("command -v ffprobe > /dev/null 2>&1") != 0) GTEST_SKIP() << "ffprobe is not installed";
    const std::string command =
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,width,height,nb_read_frames -of csv=p=0 '" +
        path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::string(line), "h264,640,360,30\n");
}

TEST(EncoderComponentOverFfmpeg, KeyFramesFollowTheInterval) {
    platform::ffmpeg::FfmpegMedia media;
    std::vector<std::vector<std::uint8_t>> pictures;
    for (int i = 0; i < 25; ++i) pictures.push_back(mediatest::movingPattern(320, 240, i));
    // 334 ms at 30 frames per second: a key frame every 10 frames.
    const EncodedStream stream =
        mediatest::encodeThroughComponent(media, 320, 240, pictures, {.keyFrameIntervalMs = 334});
    ASSERT_EQ(stream.keyFrames.size(), pictures.size()) << stream.error;
    for (std::size_t i = 0; i < pictures.size(); ++i)
        EXPECT_EQ(stream.keyFrames[i], i % 10 == 0) << "frame " << i;
}

TEST(EncoderComponentOverFfmpeg, MeanBitRateBoundsTheStream) {
    platform::ffmpeg::FfmpegMedia media;
    std::vector<std::vector<std::uint8_t>> pictures;
    for (int i = 0; i < 60; ++i) pictures.push_back(mediatest::noise(320, 240, unsigned(i)));
    const auto bytes = [&](std::uint32_t kbps) {
        const EncodedStream stream =
            mediatest::encodeThroughComponent(media, 320, 240, pictures, {.kbps = kbps});
        std::size_t total = 0;
        for (const auto& accessUnit : stream.accessUnits) total += accessUnit.size();
        return stream.accessUnits.size() == pictures.size() ? total : 0;
    };
    // Two seconds of noise, which takes whatever rate it is given.
    const std::size_t low = bytes(500);
    const std::size_t high = bytes(2000);
    const std::size_t lowTarget = 2 * 500'000 / 8;
    EXPECT_GT(low, lowTarget / 2);
    EXPECT_LT(low, 2 * lowTarget) << "the first key frame may take a one-second buffer, no more";
    EXPECT_GT(high, 2 * low);
}

TEST(FfmpegMediaClasses, MissingSoftwareEncoderIsAnUnregisteredClass) {
    platform::ffmpeg::FfmpegMedia media("libx264-not-installed");
    std::shared_ptr<platform::Transform> transform;
    EXPECT_EQ(media.createTransform(platform::TransformClass::H264Encoder, transform),
              platform::kClassNotRegistered);
    EXPECT_EQ(transform, nullptr);

    H264Encoder encoder(media);
    std::string error;
    EXPECT_FALSE(
        encoder.open({kWidth, kHeight, 30, 4000, 1000}, EncoderChoice::SoftwareOnly, nullptr, error));
    EXPECT_EQ(error, "Microsoft H264 encoder unavailable");
}

TEST(FfmpegMediaClasses, HardwareEnumerationListsOnlyEncodersThatOpen) {
    platform::ffmpeg::FfmpegMedia media;
    const platform::RegisterTypeInfo input{platform::MajorType::Video, platform::VideoFormat::Nv12};
    const platform::RegisterTypeInfo output{platform::MajorType::Video, platform::VideoFormat::H264};
    std::vector<std::shared_ptr<platform::Activate>> activates;
    ASSERT_EQ(media.enumTransforms(platform::TransformCategory::VideoEncoder,
                                   platform::kMftEnumFlagHardware | platform::kMftEnumFlagSortAndFilter,
                                   &input, &output, activates),
              platform::kOk);
    for (const auto& activate : activates) {
        std::u16string name;
        EXPECT_EQ(activate->getAllocatedString(platform::Attribute::FriendlyName, name), platform::kOk);
        EXPECT_FALSE(name.empty());
        std::shared_ptr<platform::Transform> transform;
        ASSERT_EQ(activate->activateObject(transform), platform::kOk);
        EXPECT_EQ(transform->setOutputType(0, mediatest::videoType(platform::VideoFormat::H264, 640, 360), 0),
                  platform::kOk);
        EXPECT_EQ(transform->setInputType(0, mediatest::videoType(platform::VideoFormat::Nv12, 640, 360), 0),
                  platform::kOk);
    }

    H264Encoder encoder(media);
    std::string error;
    ASSERT_TRUE(
        encoder.open({kWidth, kHeight, 30, 4000, 1000}, EncoderChoice::PreferHardware, nullptr, error))
        << error;
    if (activates.empty()) {
        EXPECT_FALSE(encoder.hardware());
        EXPECT_EQ(encoder.name(), "mf-h264-software");
    } else {
        EXPECT_TRUE(encoder.hardware());
        EXPECT_EQ(encoder.name().rfind("mf-hw:", 0), 0u) << encoder.name();
    }
}

TEST(FfmpegMediaClasses, OnlyHardwareVideoEncodersAreListed) {
    platform::ffmpeg::FfmpegMedia media;
    const platform::RegisterTypeInfo nv12{platform::MajorType::Video, platform::VideoFormat::Nv12};
    std::vector<std::shared_ptr<platform::Activate>> activates(1);
    EXPECT_EQ(media.enumTransforms(platform::TransformCategory::VideoDecoder, platform::kMftEnumFlagHardware,
                                   nullptr, nullptr, activates),
              platform::kOk);
    EXPECT_TRUE(activates.empty());
    activates.resize(1);
    // NV12 as the output of an encoder is no H.264 encoder.
    EXPECT_EQ(media.enumTransforms(platform::TransformCategory::VideoEncoder, platform::kMftEnumFlagHardware,
                                   nullptr, &nv12, activates),
              platform::kOk);
    EXPECT_TRUE(activates.empty());
}

}  // namespace
}  // namespace agent
