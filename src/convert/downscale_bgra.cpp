#include "convert/downscale_bgra.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "convert/bgra_resampling.h"
#include "convert/output_size.h"

namespace agent {

namespace {

// The plan keeps its taps' capacity per thread, so a frame of the same size as the last one
// allocates nothing.
void resampleBilinear(const std::uint8_t* source, std::uint32_t width, std::uint32_t height, OutputSize size,
                      std::uint8_t* out, SimdLevel level) {
    thread_local BgraResampling resampling;
    resampling.plan(source, width, height, size, level);
    BgraResampling::RowProducer(resampling).produce(0, size.height, out);
}

}  // namespace

std::uint32_t completeRows(const CapturedFrame& frame) {
    if (frame.width == 0) return 0;
    const std::uint64_t rows = frame.bytes.size() / (std::uint64_t{frame.width} * 4);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(rows, frame.height));
}

void cropBgra(const std::uint8_t* source, std::uint32_t sourceWidth, std::uint32_t width,
              std::uint32_t height, std::vector<std::uint8_t>& out) {
    const std::size_t rowBytes = std::size_t{width} * 4;
    const std::size_t sourcePitch = std::size_t{sourceWidth} * 4;
    out.resize(rowBytes * height);
    if (rowBytes == 0 || height == 0) return;
    if (rowBytes == sourcePitch) {
        std::memcpy(out.data(), source, rowBytes * height);
        return;
    }
    for (std::size_t row = 0; row < height; ++row)
        std::memcpy(out.data() + row * rowBytes, source + row * sourcePitch, rowBytes);
}

void downscaleBgra(const CapturedFrame& frame, std::uint32_t targetWidth, std::vector<std::uint8_t>& out,
                   std::uint32_t& outWidth, std::uint32_t& outHeight, SimdLevel level) {
    const std::uint32_t height = completeRows(frame);
    const OutputSize size = outputSize(frame.width, height, targetWidth);
    if (resamplesTo(frame.width, targetWidth) && height != 0) {
        out.resize(std::size_t{size.width} * size.height * 4);
        resampleBilinear(frame.bytes.data(), frame.width, height, size, out.data(), level);
    } else {
        cropBgra(frame.bytes.data(), frame.width, size.width, size.height, out);
    }
    outWidth = size.width;
    outHeight = size.height;
}

void downscaleBgra(const CapturedFrame& frame, std::uint32_t targetWidth, std::vector<std::uint8_t>& out,
                   std::uint32_t& outWidth, std::uint32_t& outHeight) {
    downscaleBgra(frame, targetWidth, out, outWidth, outHeight, bestSimdLevel());
}

}  // namespace agent
