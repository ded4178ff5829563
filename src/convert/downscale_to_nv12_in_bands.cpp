#include "convert/downscale_to_nv12_in_bands.h"

#include <algorithm>
#include <cstddef>

#include "convert/bgra_resampling.h"
#include "convert/bgra_to_nv12.h"
#include "convert/downscale_bgra.h"
#include "convert/output_size.h"
#include "platform/frame_format.h"

namespace agent {

namespace {

// Rows resampled and then converted at a time: at 1920 wide their BGRA, their NV12 and the two
// interpolated source rows take some 220 KB, which stays in a core's own cache between the two.
constexpr std::uint32_t kRowsPerStretch = 8;

struct Band {
    const BgraResampling& resampling;
    std::uint32_t first;
    std::uint32_t end;
    std::vector<std::uint8_t>& bgra;
    std::vector<std::uint8_t>& nv12;
    SimdLevel level;

    void operator()() const {
        const OutputSize size = resampling.size();
        BgraResampling::RowProducer rows(resampling);
        for (std::uint32_t y = first; y < end; y += kRowsPerStretch) {
            const std::uint32_t stretchEnd = std::min(end, y + kRowsPerStretch);
            rows.produce(y, stretchEnd, bgra.data());
            bgraToNv12Rows(bgra, size.width, size.height, y, stretchEnd, nv12, level);
        }
    }
};

}  // namespace

std::uint32_t middleBandRow(std::uint32_t height) {
    return height / 4 * 2;
}

void downscaleToNv12InBands(const CapturedFrame& frame, std::uint32_t targetWidth, BandWorker& worker,
                            std::vector<std::uint8_t>& bgra, std::vector<std::uint8_t>& nv12,
                            std::uint32_t& outWidth, std::uint32_t& outHeight, std::uint32_t splitRow,
                            SimdLevel level) {
    const std::uint32_t height = completeRows(frame);
    const OutputSize size = outputSize(frame.width, height, targetWidth);
    if (!resamplesTo(frame.width, targetWidth) || height == 0) {
        downscaleBgra(frame, targetWidth, bgra, outWidth, outHeight, level);
        bgraToNv12(bgra, outWidth, outHeight, nv12, level);
        return;
    }
    // The tap plan is read by both threads and rewritten only between frames.
    thread_local BgraResampling resampling;
    resampling.plan(frame.bytes.data(), frame.width, height, size, level);
    bgra.resize(std::size_t{size.width} * size.height * 4);
    nv12.resize(std::size_t{size.width} * size.height * 3 / 2);
    const std::uint32_t split = std::min(platform::evenDown(splitRow), size.height);
    Band lower{resampling, split, size.height, bgra, nv12, level};
    worker.run(lower, Band{resampling, 0, split, bgra, nv12, level});
    outWidth = size.width;
    outHeight = size.height;
}

void downscaleToNv12InBands(const CapturedFrame& frame, std::uint32_t targetWidth, BandWorker& worker,
                            std::vector<std::uint8_t>& bgra, std::vector<std::uint8_t>& nv12,
                            std::uint32_t& outWidth, std::uint32_t& outHeight) {
    const std::uint32_t height = outputSize(frame.width, completeRows(frame), targetWidth).height;
    downscaleToNv12InBands(frame, targetWidth, worker, bgra, nv12, outWidth, outHeight, middleBandRow(height),
                           bestSimdLevel());
}

}  // namespace agent
