// The part of a run that is measured, the same for both sides: it opens `warmup` seconds after
// the first frame has arrived (so start-up, encoder set-up and its first frames are left out)
// and closes `seconds` later. At each edge it samples the child's CPU time and, when the child
// runs under the allocation shim, its allocation counters; at the close also its peak resident
// memory. Frames are counted by their arrival at this side of the pipe.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "allocation_reader.h"
#include "measured_child.h"
#include "run_result.h"

namespace bench {

class MeasurementWindow {
  public:
    using Clock = std::chrono::steady_clock;

    // `allocationFile` empty: no allocation counts.
    MeasurementWindow(MeasuredChild& child, double warmupSeconds, double seconds, std::string allocationFile);

    // Marks the arrival of one frame; true when it falls inside the window.
    bool frame(Clock::time_point now);
    // Takes the samples that are due by `now`; true once the window has closed.
    bool advance(Clock::time_point now);
    bool open() const { return begin_.has_value() && !end_.has_value(); }
    // How long a wait for output may last before advance() has to run again.
    int pollTimeoutMs(Clock::time_point now) const;

    // Window, frame count, CPU, memory and allocation figures.
    void fill(RunResult& result, double fps) const;

  private:
    double sinceFirst(Clock::time_point now) const;

    MeasuredChild& child_;
    double warmup_;
    double seconds_;
    std::string allocationFile_;
    std::optional<Clock::time_point> first_;
    std::optional<Clock::time_point> begin_;
    std::optional<Clock::time_point> end_;
    double cpuBegin_ = 0;
    double cpuEnd_ = 0;
    double peakResident_ = 0;
    std::uint64_t frames_ = 0;
    std::optional<AllocationReader> allocations_;
    AllocationSnapshot allocationsBegin_;
    AllocationSnapshot allocationsEnd_;
};

}  // namespace bench
