// The encoder reads an NV12 picture in place when it is given the picture's owner: the stream
// is the same as from a copied picture, and the owner is let go of by the time the input call
// returns, so the buffer pool can hand it out for the next picture.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "ffmpeg_pictures.h"
#include "platform/ffmpeg/ffmpeg_encoder_session.h"
#include "platform/ffmpeg/ffmpeg_media.h"

namespace agent::platform::ffmpeg {
namespace {

constexpr std::uint32_t kWidth = 320;
constexpr std::uint32_t kHeight = 240;
constexpr int kFrames = 12;

using Stream = std::vector<std::vector<std::uint8_t>>;

Stream encode(bool lend) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (codec == nullptr) return {};
    EncoderSettings settings;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.bitrate = 2'000'000;
    settings.lowLatency = true;
    EncoderSession session;
    EXPECT_EQ(session.open(*codec, settings), 0);
    Stream stream;
    for (int i = 0; i < kFrames; ++i) {
        auto picture =
            std::make_shared<std::vector<std::uint8_t>>(mediatest::movingPattern(kWidth, kHeight, i));
        const std::weak_ptr<std::vector<std::uint8_t>> watch = picture;
        std::shared_ptr<const void> owner = lend ? picture : nullptr;
        EXPECT_EQ(session.send(picture->data(), kWidth, i, i == 5, std::move(owner)), 0);
        picture.reset();
        EXPECT_TRUE(watch.expired()) << "frame " << i << ": the encoder let go of the picture";
        while (session.receive() == 0) {
            const AVPacket& packet = session.packet();
            stream.emplace_back(packet.data, packet.data + packet.size);
            session.releasePacket();
        }
    }
    return stream;
}

TEST(EncoderLending, ALentPictureEncodesAsACopiedOne) {
    const Stream copied = encode(false);
    if (copied.empty()) GTEST_SKIP() << "no libx264";
    EXPECT_EQ(copied.size(), std::size_t{kFrames});
    EXPECT_EQ(encode(true), copied);
}

TEST(EncoderLending, TheInputBufferIsFreeForTheNextPictureOnceInputReturns) {
    FfmpegMedia media;
    std::shared_ptr<Transform> encoder;
    ASSERT_EQ(media.createTransform(TransformClass::H264Encoder, encoder), kOk);
    mediatest::requestLowLatency(*encoder);
    ASSERT_EQ(encoder->setOutputType(0, mediatest::videoType(VideoFormat::H264, kWidth, kHeight), 0), kOk);
    ASSERT_EQ(encoder->setInputType(0, mediatest::videoType(VideoFormat::Nv12, kWidth, kHeight), 0), kOk);

    const auto picture = mediatest::movingPattern(kWidth, kHeight, 0);
    std::shared_ptr<Sample> sample = mediatest::sampleWith(media, picture);
    std::shared_ptr<MediaBuffer> input;
    ASSERT_EQ(sample->getBufferByIndex(0, input), kOk);
    const MediaBuffer* used = input.get();
    ASSERT_EQ(encoder->processInput(0, *sample, 0), kOk);
    input.reset();
    sample.reset();

    std::shared_ptr<MediaBuffer> next;
    ASSERT_EQ(media.createMemoryBuffer(static_cast<std::uint32_t>(picture.size()), next), kOk);
    EXPECT_EQ(next.get(), used);
}

}  // namespace
}  // namespace agent::platform::ffmpeg
