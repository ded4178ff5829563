#include "convert/reference_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "convert/bgra_to_nv12.h"
#include "convert/downscale_bgra.h"
#include "convert/nv12_to_bgra.h"
#include "convert/output_size.h"
#include "platform/frame_format.h"

namespace agent {

void bgraToNv12Reference(std::span<const std::uint8_t> bgra, std::uint32_t width, std::uint32_t height,
                         std::vector<std::uint8_t>& nv12) {
    if (!bgraImageAddressable(width, height)) return nv12.clear();
    const std::size_t w = platform::evenDown(width);
    const std::size_t h = platform::evenDown(height);
    nv12.resize(w * h * 3 / 2);
    if (w == 0 || h == 0) return;
    // A 2-row band that the input does not hold completely reads as black.
    const std::size_t bands = bgra.size() / (w * 4 * 2);
    auto sample = [&](std::size_t x, std::size_t y, int channel) -> std::int32_t {
        return y / 2 < bands ? bgra[(y * w + x) * 4 + channel] : 0;
    };

    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            const std::int32_t b = sample(x, y, 0), g = sample(x, y, 1), r = sample(x, y, 2);
            const std::int32_t luma = ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
            nv12[y * w + x] = static_cast<std::uint8_t>(std::min(luma, 255));
        }
    }

    std::uint8_t* chroma = nv12.data() + w * h;
    for (std::size_t m = 0; m < h / 2; ++m) {
        for (std::size_t k = 0; k < w / 2; ++k) {
            std::int32_t cbSum = 0, crSum = 0;
            for (std::size_t y = 2 * m; y < 2 * m + 2; ++y) {
                for (std::size_t x = 2 * k; x < 2 * k + 2; ++x) {
                    const std::int32_t b = sample(x, y, 0), g = sample(x, y, 1), r = sample(x, y, 2);
                    cbSum += ((112 * b - 74 * g - 38 * r + 128) >> 8) + 128;
                    crSum += ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
                }
            }
            chroma[m * w + 2 * k] = static_cast<std::uint8_t>(std::clamp(cbSum / 4, 0, 255));
            chroma[m * w + 2 * k + 1] = static_cast<std::uint8_t>(std::clamp(crSum / 4, 0, 255));
        }
    }
}

bool nv12ToBgraReference(std::span<const std::uint8_t> nv12, std::uint32_t width, std::uint32_t height,
                         std::vector<std::uint8_t>& bgra) {
    if (!nv12ToBgraAccepts(nv12.size(), width, height)) return false;
    const std::size_t w = width, h = height;
    bgra.resize(w * h * 4);
    const std::uint8_t* chroma = nv12.data() + w * h;
    auto toByte = [](std::int32_t v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            const std::int32_t luma = nv12[y * w + x];
            const std::int32_t cb = chroma[(y / 2) * w + (x & ~std::size_t{1})];
            const std::int32_t cr = chroma[(y / 2) * w + (x & ~std::size_t{1}) + 1];
            const std::int32_t c = std::max(luma - 16, 0), d = cb - 128, e = cr - 128;
            std::uint8_t* pixel = bgra.data() + (y * w + x) * 4;
            pixel[0] = toByte((298 * c + 516 * d + 128) >> 8);
            pixel[1] = toByte((298 * c - 100 * d - 208 * e + 128) >> 8);
            pixel[2] = toByte((298 * c + 409 * e + 128) >> 8);
            pixel[3] = 255;
        }
    }
    return true;
}

namespace {

// The source position of an output position's centre, split into the two neighbouring
// indices (limited to the image) and the weight of the second one. The weight comes from the
// unlimited position, so at an edge both indices can be the same.
struct SourcePosition {
    std::size_t first;
    std::size_t second;
    double fraction;
};

SourcePosition sourcePosition(std::uint32_t outIndex, std::uint32_t inSize, std::uint32_t outSize) {
    const double position = (outIndex + 0.5) * inSize / outSize - 0.5;
    const double whole = std::floor(position);
    const double last = inSize - 1.0;
    const auto first = static_cast<std::size_t>(std::max(std::min(whole, last), 0.0));
    return {first, std::min<std::size_t>(first + 1, inSize - 1), position - whole};
}

std::uint8_t roundToByte(double value) {
    return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0, 255.0));
}

void resampleBilinear(const std::uint8_t* source, std::uint32_t width, std::uint32_t height,
                      std::uint32_t outWidth, std::uint32_t outHeight, std::uint8_t* out) {
    auto at = [&](std::size_t x, std::size_t y, int channel) -> double {
        return source[(y * width + x) * 4 + channel];
    };
    for (std::uint32_t y = 0; y < outHeight; ++y) {
        const SourcePosition sy = sourcePosition(y, height, outHeight);
        for (std::uint32_t x = 0; x < outWidth; ++x) {
            const SourcePosition sx = sourcePosition(x, width, outWidth);
            for (int c = 0; c < 4; ++c) {
                const double top =
                    at(sx.first, sy.first, c) * (1 - sx.fraction) + at(sx.second, sy.first, c) * sx.fraction;
                const double bottom = at(sx.first, sy.second, c) * (1 - sx.fraction) +
                                      at(sx.second, sy.second, c) * sx.fraction;
                const double value = top * (1 - sy.fraction) + bottom * sy.fraction;
                out[(std::size_t{y} * outWidth + x) * 4 + c] = roundToByte(value);
            }
        }
    }
}

}  // namespace

void downscaleBgraReference(const CapturedFrame& frame, std::uint32_t targetWidth,
                            std::vector<std::uint8_t>& out, std::uint32_t& outWidth,
                            std::uint32_t& outHeight) {
    const std::uint32_t height = completeRows(frame);
    const OutputSize size = outputSize(frame.width, height, targetWidth);
    if (resamplesTo(frame.width, targetWidth) && height != 0) {
        out.resize(std::size_t{size.width} * size.height * 4);
        resampleBilinear(frame.bytes.data(), frame.width, height, size.width, size.height, out.data());
    } else {
        cropBgra(frame.bytes.data(), frame.width, size.width, size.height, out);
    }
    outWidth = size.width;
    outHeight = size.height;
}

}  // namespace agent
