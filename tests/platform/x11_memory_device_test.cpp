// The CPU device of the X11 backend: which textures it makes, how they map and copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "platform/x11/x11_graphics.h"

namespace agent::platform::x11 {
namespace {

TextureDesc desc(std::uint32_t width, std::uint32_t height, std::uint32_t format, std::uint32_t usage,
                 std::uint32_t bind, std::uint32_t cpu) {
    TextureDesc d;
    d.width = width;
    d.height = height;
    d.mipLevels = 1;
    d.arraySize = 1;
    d.format = format;
    d.usage = usage;
    d.bindFlags = bind;
    d.cpuAccessFlags = cpu;
    return d;
}

TextureDesc gpuCopy(std::uint32_t w, std::uint32_t h) {
    return desc(w, h, kFormatB8G8R8A8Unorm, kUsageDefault, kBindShaderResource | kBindRenderTarget, 0);
}
TextureDesc staging(std::uint32_t w, std::uint32_t h, std::uint32_t format = kFormatB8G8R8A8Unorm) {
    return desc(w, h, format, kUsageStaging, 0, kCpuAccessRead);
}

struct DescCase {
    const char* name;
    TextureDesc desc;
    HResult expected;
};

TextureDesc with(TextureDesc d, void (*change)(TextureDesc&)) {
    change(d);
    return d;
}

class TextureDescTest : public ::testing::TestWithParam<DescCase> {};

TEST_P(TextureDescTest, CreatesWhatDirect3DWouldAndNothingElse) {
    MemoryDevice device;
    std::shared_ptr<Texture2D> texture;
    EXPECT_EQ(device.createTexture2D(GetParam().desc, texture), GetParam().expected);
    if (GetParam().expected == kOk) {
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getDesc().width, GetParam().desc.width);
        EXPECT_EQ(texture->getDesc().format, GetParam().desc.format);
    } else {
        EXPECT_EQ(texture, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Descriptions, TextureDescTest,
    ::testing::Values(
        DescCase{"BgraCopy", gpuCopy(1921, 1081), kOk}, DescCase{"BgraStaging", staging(7, 3), kOk},
        DescCase{"Nv12Output", desc(1920, 1080, kFormatNv12, kUsageDefault, 0x28, 0), kOk},
        DescCase{"Nv12OddWidth", desc(1919, 1080, kFormatNv12, kUsageDefault, 0x28, 0), kInvalidArg},
        DescCase{"Nv12OddHeight", staging(640, 359, kFormatNv12), kInvalidArg},
        DescCase{"ZeroWidth", gpuCopy(0, 10), kInvalidArg}, DescCase{"LargestSide", staging(16384, 2), kOk},
        DescCase{"PastLargestSide", gpuCopy(16385, 2), kInvalidArg},
        DescCase{"UnknownFormat", desc(16, 16, 28, kUsageDefault, 0, 0), kInvalidArg},
        DescCase{"StagingWithBindFlags",
                 desc(16, 16, kFormatB8G8R8A8Unorm, kUsageStaging, 0x8, kCpuAccessRead), kInvalidArg},
        DescCase{"StagingWithoutCpuAccess", desc(16, 16, kFormatB8G8R8A8Unorm, kUsageStaging, 0, 0),
                 kInvalidArg},
        DescCase{"DefaultWithCpuAccess", desc(16, 16, kFormatB8G8R8A8Unorm, kUsageDefault, 0, kCpuAccessRead),
                 kInvalidArg},
        DescCase{"MipChain", with(gpuCopy(16, 16), [](TextureDesc& d) { d.mipLevels = 0; }), kInvalidArg},
        DescCase{"Multisampled", with(gpuCopy(16, 16), [](TextureDesc& d) { d.sampleCount = 4; }),
                 kInvalidArg}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MemoryDeviceContextTest, MapsOnlyStagingTexturesForReading) {
    MemoryDevice device;
    MemoryDeviceContext context;
    std::shared_ptr<Texture2D> copy, read;
    ASSERT_EQ(device.createTexture2D(gpuCopy(33, 5), copy), kOk);
    ASSERT_EQ(device.createTexture2D(staging(33, 5), read), kOk);

    MappedSubresource mapped;
    EXPECT_EQ(context.map(*copy, 0, kMapRead, 0, mapped), kInvalidArg);
    EXPECT_EQ(context.map(*read, 1, kMapRead, 0, mapped), kInvalidArg);
    EXPECT_EQ(context.map(*read, 0, 2 /* D3D11_MAP_WRITE */, 0, mapped), kInvalidArg);
    EXPECT_EQ(mapped.data, nullptr);

    ASSERT_EQ(context.map(*read, 0, kMapRead, 0, mapped), kOk);
    EXPECT_NE(mapped.data, nullptr);
    EXPECT_GE(mapped.rowPitch, 33u * 4);
    EXPECT_EQ(mapped.depthPitch, mapped.rowPitch * 5);
    context.unmap(*read, 0);
}

TEST(MemoryDeviceContextTest, MappedNv12HoldsTheChromaPlaneAfterTheLumaRows) {
    MemoryDevice device;
    MemoryDeviceContext context;
    std::shared_ptr<Texture2D> nv12;
    ASSERT_EQ(device.createTexture2D(staging(62, 10, kFormatNv12), nv12), kOk);
    MappedSubresource mapped;
    ASSERT_EQ(context.map(*nv12, 0, kMapRead, 0, mapped), kOk);
    EXPECT_GE(mapped.rowPitch, 62u);
    EXPECT_EQ(mapped.depthPitch, mapped.rowPitch * 15);
}

// The desktop image lives in memory with rows width * 4 apart; the textures the device makes
// have wider rows. A copy moves every pixel row by row and nothing of the padding.
TEST(MemoryDeviceContextTest, CopyMovesEveryRowBetweenDifferentPitches) {
    constexpr std::uint32_t w = 5, h = 3;
    std::shared_ptr<std::uint8_t[]> pixels(new std::uint8_t[w * h * 4]);
    std::iota(pixels.get(), pixels.get() + w * h * 4, std::uint8_t{1});
    MemoryTexture desktop(gpuCopy(w, h), w * 4, std::shared_ptr<std::uint8_t>(pixels, pixels.get()));

    MemoryDevice device;
    MemoryDeviceContext context;
    std::shared_ptr<Texture2D> copy, read;
    ASSERT_EQ(device.createTexture2D(gpuCopy(w, h), copy), kOk);
    ASSERT_EQ(device.createTexture2D(staging(w, h), read), kOk);
    context.copyResource(*copy, desktop);
    context.copyResource(*read, *copy);

    MappedSubresource mapped;
    ASSERT_EQ(context.map(*read, 0, kMapRead, 0, mapped), kOk);
    ASSERT_GT(mapped.rowPitch, w * 4);
    for (std::uint32_t row = 0; row < h; ++row)
        EXPECT_EQ(std::memcmp(static_cast<std::uint8_t*>(mapped.data) + row * mapped.rowPitch,
                              pixels.get() + row * w * 4, w * 4),
                  0)
            << "row " << row;
}

TEST(MemoryDeviceContextTest, CopyBetweenDifferentSizesOrFormatsDoesNothing) {
    MemoryDevice device;
    MemoryDeviceContext context;
    std::shared_ptr<Texture2D> source, wider, nv12;
    ASSERT_EQ(device.createTexture2D(staging(8, 8), source), kOk);
    ASSERT_EQ(device.createTexture2D(staging(10, 8), wider), kOk);
    ASSERT_EQ(device.createTexture2D(staging(8, 8, kFormatNv12), nv12), kOk);
    MappedSubresource mapped;
    ASSERT_EQ(context.map(*source, 0, kMapRead, 0, mapped), kOk);
    std::memset(mapped.data, 0xAB, mapped.depthPitch);

    context.copyResource(*wider, *source);
    context.copyResource(*nv12, *source);
    for (Texture2D* untouched : {wider.get(), nv12.get()}) {
        ASSERT_EQ(context.map(*untouched, 0, kMapRead, 0, mapped), kOk);
        const auto* bytes = static_cast<const std::uint8_t*>(mapped.data);
        EXPECT_EQ(std::count(bytes, bytes + mapped.depthPitch, 0), mapped.depthPitch);
    }
}

}  // namespace
}  // namespace agent::platform::x11
