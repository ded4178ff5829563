// The bilinear resampling of one packed BGRA image to a smaller picture, planned once per frame
// and then produced in stretches of output rows, by one thread or by several at once.
//
// Thread rules: plan() runs on one thread while nobody produces from the plan. After it the plan
// is only read, so threads may produce rows from it at the same time, each with a RowProducer of
// its own and each writing rows that no other one writes, as long as the plan, the source and
// the picture outlive them. A RowProducer works in per-thread scratch: one at a time per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "convert/bilinear_rows.h"
#include "convert/output_size.h"
#include "convert/simd_level.h"

namespace agent {

class BgraResampling {
  public:
    // `source` holds sourceHeight complete rows of sourceWidth x 4 bytes (both at least 1) and is
    // kept by pointer; `size` (both at least 1) is the picture. Allocates only for a picture
    // larger than any planned on this object before.
    void plan(const std::uint8_t* source, std::uint32_t sourceWidth, std::uint32_t sourceHeight,
              OutputSize size, SimdLevel level);

    OutputSize size() const { return size_; }

    // Output rows of one plan on the thread that made the producer.
    class RowProducer {
      public:
        explicit RowProducer(const BgraResampling& plan);

        // Rows [first, end) of the picture, end at most its height, each row y written at byte
        // y x width x 4 of `picture`. The two source rows interpolated last are kept, so calls
        // that walk down the picture interpolate each source row once.
        void produce(std::uint32_t first, std::uint32_t end, std::uint8_t* picture);

      private:
        const double* interpolated(std::uint32_t sourceRow, std::uint32_t keep);

        static constexpr std::int64_t kNone = -1;
        const BgraResampling& plan_;
        std::vector<double>* rows_;  // this thread's two interpolated rows
        std::int64_t held_[2] = {kNone, kNone};
    };

  private:
    const std::uint8_t* source_ = nullptr;
    std::size_t sourcePitch_ = 0;
    OutputSize size_;
    SimdLevel level_ = SimdLevel::Scalar;
    bool halves_ = false;  // every weight is one half: integer averages, no interpolated rows
    std::vector<BilinearTap> columns_;
    std::vector<BilinearTap> rows_;
};

}  // namespace agent
