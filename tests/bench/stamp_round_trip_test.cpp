// The whole way a stamp travels on the agent's side of the benchmark, but for the screen and
// the pipe: a 3840x2160 screen, the agent's downscale and conversion, libx264 at 12 Mbit/s
// (as both sides are set up) and the benchmark's own decoder.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <memory>
#include <vector>

#include "frame_stamp.h"
#include "h264_picture_decoder.h"
#include "stamped_screen.h"

namespace bench {
namespace {

constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;
constexpr int kFrames = 6;

struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
    void operator()(AVFrame* f) const { av_frame_free(&f); }
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// libx264 set up as the benchmark sets up both sides, writing Annex B access units.
class X264 {
  public:
    bool open() {
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (codec == nullptr) return false;
        context_.reset(avcodec_alloc_context3(codec));
        context_->width = kWidth;
        context_->height = kHeight;
        context_->pix_fmt = AV_PIX_FMT_YUV420P;
        context_->time_base = {1, 60};
        context_->bit_rate = 12'000'000;
        context_->gop_size = 240;
        context_->max_b_frames = 0;
        context_->thread_count = 1;
        av_opt_set(context_->priv_data, "preset", "ultrafast", 0);
        av_opt_set(context_->priv_data, "tune", "zerolatency", 0);
        frame_.reset(av_frame_alloc());
        packet_.reset(av_packet_alloc());
        frame_->format = AV_PIX_FMT_YUV420P;
        frame_->width = kWidth;
        frame_->height = kHeight;
        return avcodec_open2(context_.get(), codec, nullptr) == 0 &&
               av_frame_get_buffer(frame_.get(), 0) == 0;
    }

    // One NV12 picture in; the access units that come out go to `units`.
    void encode(const std::vector<std::uint8_t>& nv12, std::int64_t pts,
                std::vector<std::vector<std::uint8_t>>& units) {
        ASSERT_EQ(av_frame_make_writable(frame_.get()), 0);
        for (std::uint32_t y = 0; y < kHeight; ++y)
            std::copy_n(nv12.data() + std::size_t{y} * kWidth, kWidth,
                        frame_->data[0] + y * frame_->linesize[0]);
        const std::uint8_t* chroma = nv12.data() + std::size_t{kWidth} * kHeight;
        for (std::uint32_t y = 0; y < kHeight / 2; ++y)
            for (std::uint32_t x = 0; x < kWidth / 2; ++x) {
                frame_->data[1][y * frame_->linesize[1] + x] = chroma[std::size_t{y} * kWidth + 2 * x];
                frame_->data[2][y * frame_->linesize[2] + x] = chroma[std::size_t{y} * kWidth + 2 * x + 1];
            }
        frame_->pts = pts;
        ASSERT_EQ(avcodec_send_frame(context_.get(), frame_.get()), 0);
        while (avcodec_receive_packet(context_.get(), packet_.get()) == 0) {
            units.emplace_back(packet_->data, packet_->data + packet_->size);
            av_packet_unref(packet_.get());
        }
    }

  private:
    std::unique_ptr<AVCodecContext, CodecFree> context_;
    std::unique_ptr<AVFrame, CodecFree> frame_;
    std::unique_ptr<AVPacket, CodecFree> packet_;
};

TEST(StampRoundTrip, SurvivesTheAgentsScaleAndH264At12Mbits) {
    X264 encoder;
    if (!encoder.open()) GTEST_SKIP() << "this libavcodec has no libx264";
    std::vector<std::vector<std::uint8_t>> units;
    std::vector<std::uint64_t> painted;
    for (int i = 0; i < kFrames; ++i) {
        painted.push_back(0x12'3456'7890ull + 16'667ull * static_cast<std::uint64_t>(i));
        // A new random screen each frame: nothing about the background helps the encoder.
        const test::Picture picture = test::agentPicture(
            test::stampedScreen(3840, 2160, painted.back(), static_cast<std::uint32_t>(i)));
        ASSERT_EQ(picture.width, kWidth);
        ASSERT_EQ(picture.height, kHeight);
        encoder.encode(picture.nv12, i, units);
    }
    ASSERT_EQ(units.size(), static_cast<std::size_t>(kFrames));

    H264PictureDecoder decoder;
    std::vector<std::int64_t> tags;
    const auto check = [&](std::int64_t tag, const LumaView& luma) {
        tags.push_back(tag);
        const StampReading reading = readStamp(luma, 3840, 2160);
        ASSERT_EQ(reading.outcome, StampOutcome::Read) << "frame " << tag;
        EXPECT_EQ(reading.paintMicros, painted[static_cast<std::size_t>(tag)]) << "frame " << tag;
    };
    for (std::size_t i = 0; i < units.size(); ++i)
        EXPECT_TRUE(decoder.decode(units[i], static_cast<std::int64_t>(i), check));
    decoder.drain(check);
    EXPECT_EQ(tags, (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace bench
