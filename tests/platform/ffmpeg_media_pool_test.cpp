// The FFmpeg media backend hands out again the samples and memory buffers that nobody holds any
// more, and a reused one answers exactly as a new one does.
#include <gtest/gtest.h>

#include <set>

#include "platform/ffmpeg/ffmpeg_media.h"

namespace agent::platform::ffmpeg {
namespace {

std::shared_ptr<Sample> newSample(FfmpegMedia& media) {
    std::shared_ptr<Sample> sample;
    EXPECT_EQ(media.createSample(sample), kOk);
    return sample;
}

std::shared_ptr<MediaBuffer> newBuffer(FfmpegMedia& media, std::uint32_t maxLength) {
    std::shared_ptr<MediaBuffer> buffer;
    EXPECT_EQ(media.createMemoryBuffer(maxLength, buffer), kOk);
    return buffer;
}

TEST(FfmpegMediaPool, AReleasedSampleComesBackAsANewOne) {
    FfmpegMedia media;
    std::shared_ptr<Sample> sample = newSample(media);
    sample->addBuffer(newBuffer(media, 64));
    sample->setSampleTime(7);
    sample->setSampleDuration(3);
    sample->setUint32(Attribute::CleanPoint, 1);
    sample->setUint64(Attribute::FrameSize, 9);
    const Sample* first = sample.get();
    sample.reset();

    sample = newSample(media);
    EXPECT_EQ(sample.get(), first) << "reused, not allocated";
    std::uint32_t count = 9, flag = 9;
    std::uint64_t size = 0;
    std::int64_t time = 0;
    EXPECT_EQ(sample->getBufferCount(count), kOk);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(sample->getSampleTime(time), kMfNoSampleTimestamp);
    EXPECT_EQ(sample->getSampleDuration(time), kMfNoSampleDuration);
    EXPECT_EQ(sample->getUint32(Attribute::CleanPoint, flag), kMfAttributeNotFound);
    EXPECT_EQ(sample->getUint64(Attribute::FrameSize, size), kMfAttributeNotFound);
    EXPECT_TRUE(sample->items().empty());
}

TEST(FfmpegMediaPool, HeldObjectsAreNeverHandedOutTwice) {
    FfmpegMedia media;
    std::vector<std::shared_ptr<Sample>> samples;
    std::vector<std::shared_ptr<MediaBuffer>> buffers;
    std::set<const void*> distinct;
    for (int i = 0; i < 12; ++i) {  // more than the pool keeps
        samples.push_back(newSample(media));
        buffers.push_back(newBuffer(media, 32));
        distinct.insert(samples.back().get());
        distinct.insert(buffers.back().get());
    }
    EXPECT_EQ(distinct.size(), 24u);
}

struct BufferCase {
    const char* name;
    std::uint32_t kept;       // the maximum length of the released buffer
    std::uint32_t requested;  // the next request
    bool reused;
};

void PrintTo(const BufferCase& c, std::ostream* os) {
    *os << c.name;
}

class FfmpegMediaPoolBuffers : public ::testing::TestWithParam<BufferCase> {};

TEST_P(FfmpegMediaPoolBuffers, AReleasedBufferLargeEnoughServesTheNextRequestEmpty) {
    const BufferCase& c = GetParam();
    FfmpegMedia media;
    std::shared_ptr<MediaBuffer> buffer = newBuffer(media, c.kept);
    buffer->setCurrentLength(c.kept);
    const MediaBuffer* first = buffer.get();
    // Released through the sample that held it, as an encoded frame's buffers are.
    std::shared_ptr<Sample> sample = newSample(media);
    sample->addBuffer(std::move(buffer));
    sample.reset();

    buffer = newBuffer(media, c.requested);
    EXPECT_EQ(buffer.get() == first, c.reused);
    std::uint32_t length = 99, maxLength = 0;
    EXPECT_EQ(buffer->getCurrentLength(length), kOk);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(buffer->getMaxLength(maxLength), kOk);
    EXPECT_EQ(maxLength, c.requested);
    EXPECT_EQ(buffer->setCurrentLength(c.requested + 1), kInvalidArg) << "the request is the limit";
}

INSTANTIATE_TEST_SUITE_P(Sizes, FfmpegMediaPoolBuffers,
                         ::testing::Values(BufferCase{"SameSize", 4096, 4096, true},
                                           BufferCase{"Smaller", 4096, 100, true},
                                           BufferCase{"Larger", 100, 4096, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace agent::platform::ffmpeg
