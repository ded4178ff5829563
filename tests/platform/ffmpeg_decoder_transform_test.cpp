// The decoder class of the FFmpeg media backend answers the transform contract as the
// platform's decoder does, and survives whatever bytes it is given.
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "codec/h264_decoder.h"
#include "ffmpeg_pictures.h"
#include "platform/ffmpeg/ffmpeg_media.h"

namespace agent::platform {
namespace {

using mediatest::sampleWith;
using mediatest::videoType;

class DecoderTransform : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(media_.createTransform(TransformClass::H264Decoder, decoder_), kOk);
        mediatest::requestLowLatency(*decoder_);
    }

    static mediatest::EncodedStream encode(std::uint32_t width, std::uint32_t height,
                                           const std::vector<std::vector<std::uint8_t>>& pictures) {
        ffmpeg::FfmpegMedia media;
        return mediatest::encodeThroughComponent(media, width, height, pictures);
    }

    HResult input(std::span<const std::uint8_t> bytes) {
        return decoder_->processInput(0, *sampleWith(media_, bytes), 0);
    }

    HResult output(std::uint32_t capacity) {
        return mediatest::outputInto(*decoder_, media_, capacity, last_);
    }

    // Takes every frame ready, setting NV12 at width x height whenever the stream changes.
    // What came out is in `frames`; false when a call answered something unexpected.
    bool collect(std::uint32_t width, std::uint32_t height, std::vector<std::vector<std::uint8_t>>& frames) {
        for (int pass = 0; pass < 8; ++pass) {
            const HResult hr = output(width * height * 3 / 2);
            if (hr == kMfNeedMoreInput) return true;
            if (hr == kMfStreamChange) {
                if (failed(decoder_->setOutputType(0, videoType(VideoFormat::Nv12, width, height), 0)))
                    return false;
                continue;
            }
            if (failed(hr)) return false;
            frames.push_back(mediatest::bytesOf(*last_));
        }
        return true;
    }

    // Offers arbitrary bytes as one access unit: the decoder may take or drop them, never fail.
    void offer(std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height) {
        HResult hr = input(bytes);
        std::vector<std::vector<std::uint8_t>> frames;
        if (hr == kMfNotAccepting) {
            EXPECT_TRUE(collect(width, height, frames));
            hr = input(bytes);
        }
        EXPECT_EQ(hr, kOk);
        EXPECT_TRUE(collect(width, height, frames));
        for (const auto& frame : frames) EXPECT_EQ(frame.size(), std::size_t{width} * height * 3 / 2);
    }

    ffmpeg::FfmpegMedia media_;
    std::shared_ptr<Transform> decoder_;
    std::shared_ptr<Sample> last_;
};

TEST_F(DecoderTransform, AnswersTypeNotSetBeforeTheInputType) {
    std::shared_ptr<MediaType> type;
    OutputStreamInfo info;
    EXPECT_EQ(decoder_->getOutputAvailableType(0, 0, type), kMfTypeNotSet);
    EXPECT_EQ(decoder_->setOutputType(0, videoType(VideoFormat::Nv12, 64, 64), 0), kMfTypeNotSet);
    EXPECT_EQ(decoder_->getOutputStreamInfo(0, info), kMfTypeNotSet);
    EXPECT_EQ(output(64), kMfTypeNotSet);
    EXPECT_EQ(decoder_->setInputType(0, videoType(VideoFormat::Nv12, 64, 64), 0), kMfInvalidMediaType);
}

TEST_F(DecoderTransform, OffersNv12AtTheInputSizeOnly) {
    ASSERT_EQ(decoder_->setInputType(0, videoType(VideoFormat::H264, 640, 360), 0), kOk);
    std::shared_ptr<MediaType> type;
    ASSERT_EQ(decoder_->getOutputAvailableType(0, 0, type), kOk);
    VideoFormat subtype = VideoFormat::Other;
    std::uint64_t size = 0;
    EXPECT_EQ(type->getGuid(Attribute::Subtype, subtype), kOk);
    EXPECT_EQ(subtype, VideoFormat::Nv12);
    EXPECT_EQ(type->getUint64(Attribute::FrameSize, size), kOk);
    EXPECT_EQ(size, packPair(640, 360));
    EXPECT_EQ(decoder_->getOutputAvailableType(0, 1, type), kMfNoMoreTypes);
    EXPECT_EQ(decoder_->setOutputType(0, videoType(VideoFormat::H264, 640, 360), 0), kMfInvalidMediaType);
    EXPECT_EQ(decoder_->setOutputType(0, videoType(VideoFormat::Nv12, 641, 360), 0), kMfInvalidMediaType);
}

TEST_F(DecoderTransform, SignalsAStreamChangeWhenTheFormatIsFirstKnownAndWhenItChanges) {
    const auto first = encode(320, 240, {mediatest::movingPattern(320, 240, 0)});
    const auto second = encode(160, 128, {mediatest::movingPattern(160, 128, 0)});
    ASSERT_EQ(first.accessUnits.size(), 1u) << first.error;
    ASSERT_EQ(second.accessUnits.size(), 1u) << second.error;
    ASSERT_EQ(decoder_->setInputType(0, videoType(VideoFormat::H264, 320, 240), 0), kOk);
    ASSERT_EQ(decoder_->setOutputType(0, videoType(VideoFormat::Nv12, 320, 240), 0), kOk);

    ASSERT_EQ(input(first.accessUnits[0]), kOk);
    EXPECT_EQ(output(320 * 240 * 3 / 2), kMfStreamChange);
    EXPECT_EQ(output(320 * 240 * 3 / 2), kMfTypeNotSet) << "the output type must be set again";
    EXPECT_EQ(input(first.accessUnits[0]), kMfNotAccepting) << "a frame is waiting";
    ASSERT_EQ(decoder_->setOutputType(0, videoType(VideoFormat::Nv12, 320, 240), 0), kOk);
    EXPECT_EQ(output(16), kMfBufferTooSmall);
    ASSERT_EQ(output(320 * 240 * 3 / 2), kOk);
    EXPECT_EQ(output(320 * 240 * 3 / 2), kMfNeedMoreInput);

    ASSERT_EQ(input(second.accessUnits[0]), kOk);
    EXPECT_EQ(output(320 * 240 * 3 / 2), kMfStreamChange);
    std::shared_ptr<MediaType> type;
    ASSERT_EQ(decoder_->getOutputAvailableType(0, 0, type), kOk);
    std::uint64_t size = 0;
    EXPECT_EQ(type->getUint64(Attribute::FrameSize, size), kOk);
    EXPECT_EQ(size, packPair(160, 128));
}

TEST_F(DecoderTransform, ScalesAStreamOfAnotherSizeToTheOutputType) {
    // 1282 wide into 1280: stripes that change only from row to row keep their rows when
    // scaled across.
    const auto picture = mediatest::horizontalStripes(1282, 720);
    const auto stream = encode(1282, 720, {picture});
    ASSERT_EQ(stream.accessUnits.size(), 1u) << stream.error;
    ASSERT_EQ(decoder_->setInputType(0, videoType(VideoFormat::H264, 1280, 720), 0), kOk);
    ASSERT_EQ(input(stream.accessUnits[0]), kOk);
    std::vector<std::vector<std::uint8_t>> frames;
    ASSERT_TRUE(collect(1280, 720, frames));
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].size(), 1280u * 720 * 3 / 2);
    const auto expected = mediatest::horizontalStripes(1280, 720);
    EXPECT_GT(mediatest::psnr(frames[0], expected), 38.0);
}

TEST_F(DecoderTransform, SurvivesRandomBytesAndStillDecodesAfterThem) {
    const auto stream = encode(320, 240, {mediatest::movingPattern(320, 240, 0)});
    ASSERT_EQ(stream.accessUnits.size(), 1u) << stream.error;
    ASSERT_EQ(decoder_->setInputType(0, videoType(VideoFormat::H264, 320, 240), 0), kOk);
    std::mt19937 random(20240611);
    for (int i = 0; i < 300; ++i) {
        std::vector<std::uint8_t> bytes(random() % 4096);
        for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
        // Start codes and NAL headers make the decoder parse deeper than plain noise would.
        if (i % 2 == 0 && bytes.size() > 5) {
            bytes[0] = bytes[1] = bytes[2] = 0;
            bytes[3] = 1;
            bytes[4] = static_cast<std::uint8_t>(0x60 | (1 + random() % 8));
        }
        offer(bytes, 320, 240);
    }
    ASSERT_EQ(input(stream.accessUnits[0]), kOk);
    std::vector<std::vector<std::uint8_t>> frames;
    ASSERT_TRUE(collect(320, 240, frames));
    ASSERT_FALSE(frames.empty());
    EXPECT_GT(mediatest::psnr(frames.back(), mediatest::movingPattern(320, 240, 0)), 35.0);
}

TEST_F(DecoderTransform, SurvivesTruncatedAndDamagedAccessUnits) {
    std::vector<std::vector<std::uint8_t>> pictures;
    for (int i = 0; i < 4; ++i) pictures.push_back(mediatest::movingPattern(320, 240, i));
    const auto stream = encode(320, 240, pictures);
    ASSERT_EQ(stream.accessUnits.size(), 4u) << stream.error;
    ASSERT_EQ(decoder_->setInputType(0, videoType(VideoFormat::H264, 320, 240), 0), kOk);
    std::mt19937 random(7);
    for (const auto& accessUnit : stream.accessUnits) {
        for (std::size_t cut = 1; cut < accessUnit.size(); cut += 1 + accessUnit.size() / 40)
            offer(std::span(accessUnit).first(cut), 320, 240);
        for (int flips = 0; flips < 20; ++flips) {
            std::vector<std::uint8_t> damaged = accessUnit;
            for (int bit = 0; bit < 8; ++bit)
                damaged[random() % damaged.size()] ^= std::uint8_t(1u << (random() % 8));
            offer(damaged, 320, 240);
        }
    }
}

// Found by fuzzing: 21 bytes (parameter sets and a slice) whose picture is far wider than 16384
// pixels but small in area. The picture is dropped instead of being announced in a type that no
// owner could set, which would hold up every later input.
TEST_F(DecoderTransform, DropsAPictureWiderThanAnyOutputType) {
    static constexpr std::array<std::uint8_t, 21> kWide{0x00, 0x00, 0x01, 0x67, 0x0a, 0x42, 0xc0,
                                                        0xda, 0x00, 0x11, 0x00, 0x00, 0x01, 0x68,
                                                        0xc8, 0x00, 0x00, 0x01, 0x65, 0x88, 0x82};
    ASSERT_EQ(decoder_->setInputType(0, videoType(VideoFormat::H264, 64, 48), 0), kOk);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(input(kWide), kOk) << "round " << round << ": the decoder still holds a picture";
        for (int pass = 0; pass < 4; ++pass) {
            const HResult hr = output(64 * 48 * 3 / 2);
            if (hr == kMfNeedMoreInput) break;
            ASSERT_EQ(hr, kMfStreamChange);
            std::shared_ptr<MediaType> offered;
            ASSERT_EQ(decoder_->getOutputAvailableType(0, 0, offered), kOk);
            ASSERT_EQ(decoder_->setOutputType(0, *offered, 0), kOk) << "a type offered and then refused";
        }
    }
}

TEST_F(DecoderTransform, EmptyInputIsTakenAndEndsNothing) {
    const auto stream = encode(320, 240, {mediatest::movingPattern(320, 240, 0)});
    ASSERT_EQ(stream.accessUnits.size(), 1u) << stream.error;
    ASSERT_EQ(decoder_->setInputType(0, videoType(VideoFormat::H264, 320, 240), 0), kOk);
    EXPECT_EQ(input({}), kOk);
    EXPECT_EQ(input(stream.accessUnits[0]), kOk);
    std::vector<std::vector<std::uint8_t>> frames;
    ASSERT_TRUE(collect(320, 240, frames));
    EXPECT_EQ(frames.size(), 1u);
}

// The render path: the decoder component fed noise must neither crash nor stop decoding.
TEST(DecoderComponentOverFfmpeg, RandomBytesThenARealStream) {
    ffmpeg::FfmpegMedia media;
    const auto stream =
        mediatest::encodeThroughComponent(media, 320, 240, {mediatest::movingPattern(320, 240, 0)});
    ASSERT_EQ(stream.accessUnits.size(), 1u) << stream.error;
    H264Decoder decoder(media);
    std::string error;
    ASSERT_TRUE(decoder.open(320, 240, error)) << error;
    std::mt19937 random(99);
    std::vector<std::uint8_t> image;
    for (int i = 0; i < 100; ++i) {
        std::vector<std::uint8_t> bytes(1 + random() % 2048);
        for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
        EXPECT_NE(decoder.decode(bytes, image, error), DecodeResult::Failed) << error;
    }
    EXPECT_EQ(decoder.decode(stream.accessUnits[0], image, error), DecodeResult::Picture) << error;
    EXPECT_EQ(image.size(), 320u * 240 * 4);
}

}  // namespace
}  // namespace agent::platform
