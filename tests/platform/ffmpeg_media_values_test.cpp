// The memory buffers, samples and sequence-header conversion of the FFmpeg media backend.
#include <gtest/gtest.h>

#include "ffmpeg_pictures.h"
#include "platform/ffmpeg/ffmpeg_encoder_session.h"
#include "platform/ffmpeg/ffmpeg_media.h"

namespace agent::platform::ffmpeg {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(FfmpegMemoryBuffer, CurrentLengthStaysWithinTheMaximum) {
    FfmpegMedia media;
    std::shared_ptr<MediaBuffer> buffer;
    ASSERT_EQ(media.createMemoryBuffer(16, buffer), kOk);
    std::uint32_t length = 99;
    EXPECT_EQ(buffer->getCurrentLength(length), kOk);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(buffer->setCurrentLength(16), kOk);
    EXPECT_EQ(buffer->setCurrentLength(17), kInvalidArg);
    EXPECT_EQ(buffer->getCurrentLength(length), kOk);
    EXPECT_EQ(length, 16u);
}

TEST(FfmpegSample, JoinsItsBuffersIntoOneContiguousBuffer) {
    FfmpegMedia media;
    std::shared_ptr<Sample> sample = mediatest::sampleWith(media, Bytes{1, 2, 3});
    std::shared_ptr<Sample> other = mediatest::sampleWith(media, Bytes{4, 5});
    std::shared_ptr<MediaBuffer> second;
    ASSERT_EQ(other->getBufferByIndex(0, second), kOk);
    ASSERT_EQ(sample->addBuffer(second), kOk);

    EXPECT_EQ(mediatest::bytesOf(*sample), (Bytes{1, 2, 3, 4, 5}));
    std::uint32_t count = 0;
    EXPECT_EQ(sample->getBufferCount(count), kOk);
    EXPECT_EQ(count, 1u) << "the joined buffer replaces the parts";
}

TEST(FfmpegSample, AnswersLikeAnEmptyPlatformSample) {
    FfmpegMedia media;
    std::shared_ptr<Sample> sample;
    ASSERT_EQ(media.createSample(sample), kOk);
    std::shared_ptr<MediaBuffer> buffer;
    std::int64_t value = 0;
    EXPECT_EQ(sample->convertToContiguousBuffer(buffer), kUnexpected);
    EXPECT_EQ(sample->getBufferByIndex(0, buffer), kInvalidArg);
    EXPECT_EQ(sample->getSampleTime(value), kMfNoSampleTimestamp);
    EXPECT_EQ(sample->getSampleDuration(value), kMfNoSampleDuration);
    EXPECT_EQ(sample->setSampleTime(-5), kOk);
    EXPECT_EQ(sample->getSampleTime(value), kOk);
    EXPECT_EQ(value, -5);
}

TEST(FfmpegMedia, HasNoDirect3dSurfaces) {
    FfmpegMedia media;
    std::shared_ptr<MediaBuffer> buffer;
    EXPECT_EQ(media.createDxgiSurfaceBuffer(nullptr, 0, false, buffer), kNotImpl);
    EXPECT_EQ(buffer, nullptr);
}

TEST(AnnexBExtradata, GivesSpsAndPpsBehindStartCodes) {
    const Bytes sps{0x67, 0x42, 0xC0, 0x1E};
    const Bytes pps{0x68, 0xCE, 0x3C};
    const Bytes annexB{0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0, 0, 0, 1, 0x68, 0xCE, 0x3C};
    const Bytes record{1,    0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0,    4,    0x67,
                       0x42, 0xC0, 0x1E, 1,    0,    3,    0x68, 0xCE, 0x3C};
    struct Case {
        const char* what;
        Bytes extradata;
        Bytes expected;
    };
    const Case cases[] = {
        {"already Annex B", annexB, annexB},
        {"three-byte start code", Bytes{0, 0, 1, 0x67, 1}, Bytes{0, 0, 1, 0x67, 1}},
        {"decoder configuration record", record, annexB},
        {"record cut inside the PPS", Bytes(record.begin(), record.end() - 1), {}},
        {"record without a PPS count", Bytes(record.begin(), record.begin() + 12),
         Bytes(annexB.begin(), annexB.begin() + 8)},
        {"record with an empty SPS", Bytes{1, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0, 0, 0}, {}},
        {"neither", Bytes{2, 3, 4, 5, 6, 7, 8}, {}},
        {"nothing", {}, {}},
    };
    for (const Case& test : cases) EXPECT_EQ(annexBExtradata(test.extradata), test.expected) << test.what;
}

TEST(AnnexBExtradata, FirstNalTypeNeedsAStartCode) {
    EXPECT_EQ(firstNalType(Bytes{0, 0, 0, 1, 0x67}), 7);
    EXPECT_EQ(firstNalType(Bytes{0, 0, 1, 0x65, 0}), 5);
    EXPECT_EQ(firstNalType(Bytes{0, 0, 0, 1}), -1);
    EXPECT_EQ(firstNalType(Bytes{1, 0x67}), -1);
}

}  // namespace
}  // namespace agent::platform::ffmpeg
