#include "convert/downscale_bgra.h"

#include <algorithm>
#include <cstddef>

#include "convert/bgra_crop.h"
#include "convert/bilinear_halves.h"
#include "convert/bilinear_rows.h"
#include "convert/bilinear_taps.h"
#include "convert/output_size.h"

namespace agent {

namespace {

// Working memory of the resampling, kept per thread so that a frame of the same size as the
// last one allocates nothing. Only capacity carries over from one call to the next.
struct ResampleScratch {
    std::vector<BilinearTap> columns;
    std::vector<BilinearTap> rows;
    std::vector<double> interpolated[2];
};

// The two most recently interpolated source rows. Output rows walk down the source, so a
// row that is still needed is always one of the two.
class InterpolatedRows {
  public:
    InterpolatedRows(ResampleScratch& scratch, const std::uint8_t* source, std::size_t sourcePitch,
                     SimdLevel level)
        : scratch_(scratch), source_(source), sourcePitch_(sourcePitch), level_(level) {}

    // The row `index`, interpolated; never overwrites the row `keep` (the other row of the pair).
    const double* get(std::uint32_t index, std::uint32_t keep) {
        for (int slot = 0; slot < 2; ++slot)
            if (held_[slot] == index) return scratch_.interpolated[slot].data();
        const int slot = held_[0] == keep ? 1 : 0;
        interpolateRow(source_ + index * sourcePitch_, scratch_.columns, scratch_.interpolated[slot].data(),
                       level_);
        held_[slot] = index;
        return scratch_.interpolated[slot].data();
    }

  private:
    static constexpr std::int64_t kNone = -1;
    ResampleScratch& scratch_;
    const std::uint8_t* source_;
    std::size_t sourcePitch_;
    SimdLevel level_;
    std::int64_t held_[2] = {kNone, kNone};
};

void resampleBilinear(const std::uint8_t* source, std::uint32_t width, std::uint32_t height, OutputSize size,
                      std::uint8_t* out, SimdLevel level) {
    thread_local ResampleScratch scratch;
    bilinearTaps(width, size.width, scratch.columns);
    bilinearTaps(height, size.height, scratch.rows);
    const std::size_t outPitch = std::size_t{size.width} * 4;
    const std::size_t sourcePitch = std::size_t{width} * 4;
    if (allHalves(scratch.columns) && allHalves(scratch.rows)) {
        for (std::uint32_t y = 0; y < size.height; ++y) {
            const BilinearTap& tap = scratch.rows[y];
            averageRows(source + tap.first * sourcePitch, source + tap.second * sourcePitch, scratch.columns,
                        out + y * outPitch, level);
        }
        return;
    }
    for (auto& row : scratch.interpolated) row.resize(outPitch);

    InterpolatedRows rows(scratch, source, sourcePitch, level);
    for (std::uint32_t y = 0; y < size.height; ++y) {
        const BilinearTap& tap = scratch.rows[y];
        const double* upper = rows.get(tap.first, tap.second);
        const double* lower = rows.get(tap.second, tap.first);
        blendRows(upper, lower, tap.firstWeight, tap.secondWeight, outPitch, out + y * outPitch, level);
    }
}

}  // namespace

std::uint32_t completeRows(const CapturedFrame& frame) {
    if (frame.width == 0) return 0;
    const std::uint64_t rows = frame.bytes.size() / (std::uint64_t{frame.width} * 4);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(rows, frame.height));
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
