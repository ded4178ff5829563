// The CPU video processor: BGRA to NV12 with scaling, the rectangles, the background and the
// calls it refuses, driven through the contract in the order the GPU converter uses it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/video.h"
#include "platform/x11/x11_graphics.h"

namespace agent::platform::x11 {
namespace {

TextureDesc texture(std::uint32_t w, std::uint32_t h, std::uint32_t format,
                    std::uint32_t usage = kUsageDefault,
                    std::uint32_t bind = kBindShaderResource | kBindRenderTarget) {
    TextureDesc d;
    d.width = w;
    d.height = h;
    d.mipLevels = 1;
    d.arraySize = 1;
    d.format = format;
    d.usage = usage;
    d.bindFlags = usage == kUsageStaging ? 0 : bind;
    d.cpuAccessFlags = usage == kUsageStaging ? kCpuAccessRead : 0;
    return d;
}

// Studio-range BT.601 of an 8-bit colour.
struct Yuv {
    int y, cb, cr;
};
Yuv bt601(int r, int g, int b) {
    return Yuv{static_cast<int>(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255 + 0.5),
               static_cast<int>(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255 + 0.5),
               static_cast<int>(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255 + 0.5)};
}

class MemoryVideoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        video_ = device_.queryVideoDevice();
        videoContext_ = context_.queryVideoContext();
        ASSERT_NE(video_, nullptr);
        ASSERT_NE(videoContext_, nullptr);
    }

    // A BGRA texture whose pixel (x, y) is colour(x, y) as 0xRRGGBB.
    template <typename Colour>
    std::shared_ptr<Texture2D> input(std::uint32_t w, std::uint32_t h, Colour colour) {
        std::shared_ptr<Texture2D> staging, copy;
        EXPECT_EQ(device_.createTexture2D(texture(w, h, kFormatB8G8R8A8Unorm, kUsageStaging), staging), kOk);
        EXPECT_EQ(device_.createTexture2D(texture(w, h, kFormatB8G8R8A8Unorm), copy), kOk);
        MappedSubresource m;
        EXPECT_EQ(context_.map(*staging, 0, kMapRead, 0, m), kOk);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::uint32_t rgb = colour(x, y);
                std::uint8_t* p = static_cast<std::uint8_t*>(m.data) + y * m.rowPitch + x * 4;
                p[0] = rgb & 0xff;
                p[1] = (rgb >> 8) & 0xff;
                p[2] = (rgb >> 16) & 0xff;
                p[3] = 0xff;
            }
        // Staging and default textures of one size and format copy either way on the CPU device.
        context_.copyResource(*copy, *staging);
        return copy;
    }

    HResult convert(Texture2D& in, Texture2D& out, const VideoProcessorContentDesc& desc, const Rect& source,
                    const Rect& dest, bool enable = true) {
        std::shared_ptr<VideoProcessorEnumerator> enumerator;
        std::shared_ptr<VideoProcessor> processor;
        std::shared_ptr<VideoProcessorInputView> inView;
        std::shared_ptr<VideoProcessorOutputView> outView;
        EXPECT_EQ(video_->createVideoProcessorEnumerator(desc, enumerator), kOk);
        EXPECT_EQ(video_->createVideoProcessor(*enumerator, 0, processor), kOk);
        EXPECT_EQ(video_->createVideoProcessorInputView(in, *enumerator, {}, inView), kOk);
        EXPECT_EQ(video_->createVideoProcessorOutputView(out, *enumerator, {}, outView), kOk);
        if (!processor || !inView || !outView) return kFail;
        videoContext_->videoProcessorSetStreamFrameFormat(*processor, 0, VideoFrameFormat::Progressive);
        videoContext_->videoProcessorSetStreamSourceRect(*processor, 0, true, source);
        videoContext_->videoProcessorSetStreamDestRect(*processor, 0, true, dest);
        const TextureDesc o = out.getDesc();
        videoContext_->videoProcessorSetOutputTargetRect(
            *processor, true,
            Rect{0, 0, static_cast<std::int32_t>(o.width), static_cast<std::int32_t>(o.height)});
        const VideoProcessorStream stream{enable, 0, 0, inView.get()};
        return videoContext_->videoProcessorBlt(*processor, *outView, 0, std::span(&stream, 1));
    }

    // The NV12 texture read back: Y at (x, y) and Cb, Cr of the 2 x 2 block holding it.
    struct Nv12 {
        std::vector<std::uint8_t> bytes;
        std::uint32_t pitch = 0, height = 0;
        int y(int x, int row) const { return bytes[row * pitch + x]; }
        int cb(int x, int row) const { return bytes[(height + row / 2) * pitch + x / 2 * 2]; }
        int cr(int x, int row) const { return bytes[(height + row / 2) * pitch + x / 2 * 2 + 1]; }
    };
    Nv12 readNv12(Texture2D& nv12) {
        const TextureDesc d = nv12.getDesc();
        std::shared_ptr<Texture2D> staging;
        EXPECT_EQ(device_.createTexture2D(texture(d.width, d.height, kFormatNv12, kUsageStaging), staging),
                  kOk);
        context_.copyResource(*staging, nv12);
        MappedSubresource m;
        EXPECT_EQ(context_.map(*staging, 0, kMapRead, 0, m), kOk);
        const auto* p = static_cast<const std::uint8_t*>(m.data);
        return Nv12{std::vector<std::uint8_t>(p, p + m.depthPitch), m.rowPitch, d.height};
    }

    MemoryDevice device_;
    MemoryDeviceContext context_;
    std::shared_ptr<VideoDevice> video_;
    std::shared_ptr<VideoContext> videoContext_;
};

VideoProcessorContentDesc content(std::uint32_t inW, std::uint32_t inH, std::uint32_t outW,
                                  std::uint32_t outH) {
    return VideoProcessorContentDesc{VideoFrameFormat::Progressive, {60, 1}, inW, inH, {60, 1}, outW, outH,
                                     VideoUsage::PlaybackNormal};
}

void expectNear(int actual, int expected, const char* what, int x, int y) {
    EXPECT_LE(std::abs(actual - expected), 2) << what << " at " << x << "," << y;
}

TEST_F(MemoryVideoTest, ConvertsColoursToStudioRangeBt601) {
    const std::uint32_t colours[] = {0xffffff, 0x000000, 0xff0000, 0x00ff00, 0x0000ff, 0x808080};
    auto in = input(12, 2, [&](std::uint32_t x, std::uint32_t) { return colours[x / 2]; });
    std::shared_ptr<Texture2D> out;
    ASSERT_EQ(device_.createTexture2D(texture(12, 2, kFormatNv12), out), kOk);
    ASSERT_EQ(convert(*in, *out, content(12, 2, 12, 2), {0, 0, 12, 2}, {0, 0, 12, 2}), kOk);

    const Nv12 nv12 = readNv12(*out);
    for (int i = 0; i < 6; ++i) {
        const std::uint32_t c = colours[i];
        const Yuv e = bt601(c >> 16, (c >> 8) & 0xff, c & 0xff);
        expectNear(nv12.y(i * 2, 1), e.y, "Y", i * 2, 1);
        expectNear(nv12.cb(i * 2, 0), e.cb, "Cb", i * 2, 0);
        expectNear(nv12.cr(i * 2, 0), e.cr, "Cr", i * 2, 0);
    }
}

TEST_F(MemoryVideoTest, ScalesTheSourceRectangleOntoTheDestination) {
    // Red left half and blue right half of the even part; the odd last column is left out.
    auto in = input(65, 33, [](std::uint32_t x, std::uint32_t) {
        return x == 64 ? 0x00ff00u : x < 32 ? 0xff0000u : 0x0000ffu;
    });
    std::shared_ptr<Texture2D> out;
    ASSERT_EQ(device_.createTexture2D(texture(32, 16, kFormatNv12), out), kOk);
    ASSERT_EQ(convert(*in, *out, content(64, 32, 32, 16), {0, 0, 64, 32}, {0, 0, 32, 16}), kOk);

    const Nv12 nv12 = readNv12(*out);
    const Yuv red = bt601(255, 0, 0), blue = bt601(0, 0, 255);
    for (int y : {0, 7, 15}) {
        expectNear(nv12.y(0, y), red.y, "red Y", 0, y);
        expectNear(nv12.y(13, y), red.y, "red Y", 13, y);
        expectNear(nv12.y(18, y), blue.y, "blue Y", 18, y);
        expectNear(nv12.y(31, y), blue.y, "blue Y", 31, y);
        expectNear(nv12.cr(2, y), red.cr, "red Cr", 2, y);
        expectNear(nv12.cb(30, y), blue.cb, "blue Cb", 30, y);
    }
}

TEST_F(MemoryVideoTest, TheTargetOutsideTheDestinationIsBlack) {
    auto in = input(8, 8, [](std::uint32_t, std::uint32_t) { return 0xffffffu; });
    std::shared_ptr<Texture2D> out;
    ASSERT_EQ(device_.createTexture2D(texture(16, 8, kFormatNv12), out), kOk);
    ASSERT_EQ(convert(*in, *out, content(8, 8, 16, 8), {0, 0, 8, 8}, {4, 0, 12, 8}), kOk);
    const Nv12 nv12 = readNv12(*out);
    for (int y : {0, 7}) {
        EXPECT_EQ(nv12.y(3, y), 16);
        EXPECT_EQ(nv12.cb(2, y), 128);
        expectNear(nv12.y(4, y), 235, "Y", 4, y);
        expectNear(nv12.y(11, y), 235, "Y", 11, y);
        EXPECT_EQ(nv12.y(12, y), 16);
        EXPECT_EQ(nv12.cr(14, y), 128);
    }
}

TEST_F(MemoryVideoTest, ADisabledStreamLeavesOnlyTheBackground) {
    auto in = input(8, 8, [](std::uint32_t, std::uint32_t) { return 0xffffffu; });
    std::shared_ptr<Texture2D> out;
    ASSERT_EQ(device_.createTexture2D(texture(8, 8, kFormatNv12), out), kOk);
    ASSERT_EQ(convert(*in, *out, content(8, 8, 8, 8), {0, 0, 8, 8}, {0, 0, 8, 8}), kOk);
    ASSERT_EQ(convert(*in, *out, content(8, 8, 8, 8), {0, 0, 8, 8}, {0, 0, 8, 8}, false), kOk);
    const Nv12 nv12 = readNv12(*out);
    EXPECT_EQ(nv12.y(5, 5), 16);
    EXPECT_EQ(nv12.cr(5, 5), 128);
}

TEST_F(MemoryVideoTest, RefusesWhatTheVideoProcessorWouldRefuse) {
    std::shared_ptr<VideoProcessorEnumerator> enumerator;
    EXPECT_EQ(video_->createVideoProcessorEnumerator(content(0, 8, 8, 8), enumerator), kInvalidArg);
    EXPECT_EQ(video_->createVideoProcessorEnumerator(content(8, 8, 8, 16385), enumerator), kInvalidArg);
    ASSERT_EQ(video_->createVideoProcessorEnumerator(content(8, 8, 8, 8), enumerator), kOk);
    std::shared_ptr<VideoProcessor> processor;
    EXPECT_EQ(video_->createVideoProcessor(*enumerator, 1, processor), kInvalidArg);
    ASSERT_EQ(video_->createVideoProcessor(*enumerator, 0, processor), kOk);

    std::shared_ptr<Texture2D> bgra, nv12, notTarget;
    ASSERT_EQ(device_.createTexture2D(texture(8, 8, kFormatB8G8R8A8Unorm), bgra), kOk);
    ASSERT_EQ(device_.createTexture2D(texture(8, 8, kFormatNv12), nv12), kOk);
    ASSERT_EQ(
        device_.createTexture2D(texture(8, 8, kFormatNv12, kUsageDefault, kBindShaderResource), notTarget),
        kOk);
    std::shared_ptr<VideoProcessorInputView> inView;
    std::shared_ptr<VideoProcessorOutputView> outView;
    EXPECT_EQ(video_->createVideoProcessorInputView(*nv12, *enumerator, {}, inView), kInvalidArg);
    EXPECT_EQ(video_->createVideoProcessorInputView(*bgra, *enumerator, {0, 1, 1, 0}, inView), kInvalidArg);
    EXPECT_EQ(video_->createVideoProcessorOutputView(*notTarget, *enumerator, {}, outView), kInvalidArg);
    ASSERT_EQ(video_->createVideoProcessorInputView(*bgra, *enumerator, {}, inView), kOk);
    ASSERT_EQ(video_->createVideoProcessorOutputView(*nv12, *enumerator, {}, outView), kOk);

    const VideoProcessorStream two[] = {{true, 0, 0, inView.get()}, {true, 0, 0, inView.get()}};
    EXPECT_EQ(videoContext_->videoProcessorBlt(*processor, *outView, 0, two), kInvalidArg);
    const VideoProcessorStream noInput{true, 0, 0, nullptr};
    EXPECT_EQ(videoContext_->videoProcessorBlt(*processor, *outView, 0, std::span(&noInput, 1)), kInvalidArg);
    videoContext_->videoProcessorSetStreamDestRect(*processor, 0, true, Rect{0, 0, 1 << 20, 8});
    EXPECT_EQ(videoContext_->videoProcessorBlt(*processor, *outView, 0, std::span(two, 1)), kInvalidArg);
    EXPECT_EQ(device_.queryVideoDevice(), video_) << "one video device per device";
}

}  // namespace
}  // namespace agent::platform::x11
