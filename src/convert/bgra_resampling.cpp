#include "convert/bgra_resampling.h"

#include "convert/bilinear_rows.h"

namespace agent {

void BgraResampling::plan(const std::uint8_t* source, std::uint32_t sourceWidth, std::uint32_t sourceHeight,
                          OutputSize size, SimdLevel level) {
    source_ = source;
    sourcePitch_ = std::size_t{sourceWidth} * 4;
    size_ = size;
    level_ = level;
    bilinearTaps(sourceWidth, size.width, columns_);
    bilinearTaps(sourceHeight, size.height, rows_);
    halves_ = allHalves(columns_) && allHalves(rows_);
}

// Only capacity carries over from one producer to the next on the same thread.
BgraResampling::RowProducer::RowProducer(const BgraResampling& plan) : plan_(plan) {
    thread_local std::vector<double> scratch[2];
    rows_ = scratch;
    if (plan.halves_) return;
    for (int slot = 0; slot < 2; ++slot) rows_[slot].resize(std::size_t{plan.size_.width} * 4);
}

// Never overwrites the row `keep`, the other row of the pair being blended.
const double* BgraResampling::RowProducer::interpolated(std::uint32_t sourceRow, std::uint32_t keep) {
    for (int slot = 0; slot < 2; ++slot)
        if (held_[slot] == sourceRow) return rows_[slot].data();
    const int slot = held_[0] == keep ? 1 : 0;
    interpolateRow(plan_.source_ + sourceRow * plan_.sourcePitch_, plan_.columns_, rows_[slot].data(),
                   plan_.level_);
    held_[slot] = sourceRow;
    return rows_[slot].data();
}

void BgraResampling::RowProducer::produce(std::uint32_t first, std::uint32_t end, std::uint8_t* picture) {
    const BgraResampling& p = plan_;
    const std::size_t outPitch = std::size_t{p.size_.width} * 4;
    for (std::uint32_t y = first; y < end; ++y) {
        const BilinearTap& tap = p.rows_[y];
        std::uint8_t* out = picture + y * outPitch;
        if (p.halves_) {
            averageRows(p.source_ + tap.first * p.sourcePitch_, p.source_ + tap.second * p.sourcePitch_,
                        p.columns_, out, p.level_);
            continue;
        }
        const double* upper = interpolated(tap.first, tap.second);
        const double* lower = interpolated(tap.second, tap.first);
        blendRows(upper, lower, tap.firstWeight, tap.secondWeight, outPitch, out, p.level_);
    }
}

}  // namespace agent
