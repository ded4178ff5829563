#include "platform/x11/memory_video_processor.h"

#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>

#include <cstring>
#include <new>

#include "platform/x11/x11_display.h"

namespace agent::platform::x11 {

namespace {

// Black in the output formats: Y 16, Cb and Cr 128 in studio range; B, G, R 0 and A 255.
constexpr std::uint8_t kBlackLuma = 16;
constexpr std::uint8_t kNeutralChroma = 128;
constexpr std::uint32_t kBlackBgra = 0xFF000000u;
// D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION; also bounds the scratch image.
constexpr std::int64_t kMaxDimension = 16384;

Rect boundsOf(const MemoryTexture& t) {
    const TextureDesc d = t.getDesc();
    return Rect{0, 0, static_cast<std::int32_t>(d.width), static_cast<std::int32_t>(d.height)};
}

std::int32_t widthOf(const Rect& r) {
    return r.right - r.left;
}
std::int32_t heightOf(const Rect& r) {
    return r.bottom - r.top;
}

std::uint8_t* pixelAt(const MemoryTexture& t, std::int32_t x, std::int32_t y, std::int32_t bytesPerPixel) {
    return t.data() + std::size_t(y) * t.rowPitch() + std::size_t(x) * bytesPerPixel;
}

// The interleaved Cb, Cr plane of an NV12 texture, which follows its luma rows.
std::uint8_t* chromaAt(const MemoryTexture& t, std::int32_t x, std::int32_t y) {
    return t.data() + std::size_t(t.getDesc().height + y / 2) * t.rowPitch() + std::size_t(x / 2) * 2;
}

}  // namespace

HResult MemoryVideoProcessor::blt(MemoryTexture& output, MemoryTexture* input) {
    const Rect target = intersect(target_.enable ? target_.rect : boundsOf(output), boundsOf(output));
    if (isEmpty(target)) return kOk;
    if (!output.makeWritable()) return kOutOfMemory;
    if (input == nullptr) {
        fillBackground(output, target);
        return kOk;
    }
    return drawStream(output, *input, target);
}

void MemoryVideoProcessor::fillBackground(MemoryTexture& output, const Rect& area) const {
    const std::int32_t width = widthOf(area);
    if (output.getDesc().format == kFormatB8G8R8A8Unorm) {
        libyuv::ARGBRect(output.data(), static_cast<int>(output.rowPitch()), area.left, area.top, width,
                         heightOf(area), kBlackBgra);
        return;
    }
    for (std::int32_t y = area.top; y < area.bottom; ++y)
        std::memset(pixelAt(output, area.left, y, 1), kBlackLuma, width);
    const std::int32_t chromaBytes = (area.right + 1) / 2 * 2 - area.left / 2 * 2;
    for (std::int32_t y = area.top / 2 * 2; y < area.bottom; y += 2)
        std::memset(chromaAt(output, area.left, y), kNeutralChroma, chromaBytes);
}

// The whole source rectangle is scaled to the whole destination rectangle; only the part of
// the result inside the target rectangle is written.
HResult MemoryVideoProcessor::drawStream(MemoryTexture& output, MemoryTexture& input, const Rect& target) {
    const Rect source = intersect(source_.enable ? source_.rect : boundsOf(input), boundsOf(input));
    const Rect dest = dest_.enable ? dest_.rect : boundsOf(output);
    if (std::int64_t{dest.right} - dest.left > kMaxDimension ||
        std::int64_t{dest.bottom} - dest.top > kMaxDimension)
        return kInvalidArg;
    const Rect visible = intersect(dest, target);
    if (!sameRect(visible, target)) fillBackground(output, target);
    if (isEmpty(source) || isEmpty(dest) || isEmpty(visible)) return kOk;

    const std::uint8_t* image = pixelAt(input, source.left, source.top, 4);
    int imagePitch = static_cast<int>(input.rowPitch());
    if (widthOf(source) != widthOf(dest) || heightOf(source) != heightOf(dest)) {
        const std::size_t bytes = std::size_t(widthOf(dest)) * heightOf(dest) * 4;
        try {
            if (scaled_.size() != bytes) scaled_.resize(bytes);
        } catch (const std::bad_alloc&) {
            return kOutOfMemory;
        }
        libyuv::ARGBScale(image, imagePitch, widthOf(source), heightOf(source), scaled_.data(),
                          widthOf(dest) * 4, widthOf(dest), heightOf(dest), libyuv::kFilterBilinear);
        image = scaled_.data();
        imagePitch = widthOf(dest) * 4;
    }
    const std::uint8_t* from =
        image + std::size_t(visible.top - dest.top) * imagePitch + (visible.left - dest.left) * 4;
    const int pitch = static_cast<int>(output.rowPitch());
    if (output.getDesc().format == kFormatB8G8R8A8Unorm) {
        libyuv::ARGBCopy(from, imagePitch, pixelAt(output, visible.left, visible.top, 4), pitch,
                         widthOf(visible), heightOf(visible));
    } else {
        libyuv::ARGBToNV12(from, imagePitch, pixelAt(output, visible.left, visible.top, 1), pitch,
                           chromaAt(output, visible.left, visible.top), pitch, widthOf(visible),
                           heightOf(visible));
    }
    return kOk;
}

}  // namespace agent::platform::x11
