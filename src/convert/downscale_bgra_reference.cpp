#include "convert/downscale_bgra_reference.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "convert/bgra_crop.h"
#include "convert/downscale_bgra.h"
#include "convert/output_size.h"

namespace agent {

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
