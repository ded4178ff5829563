#include "measurement_window.h"

#include <algorithm>
#include <cmath>

namespace bench {

MeasurementWindow::MeasurementWindow(MeasuredChild& child, double warmupSeconds, double seconds,
                                     std::string allocationFile)
    : child_(child), warmup_(warmupSeconds), seconds_(seconds), allocationFile_(std::move(allocationFile)) {}

double MeasurementWindow::sinceFirst(Clock::time_point now) const {
    return std::chrono::duration<double>(now - *first_).count();
}

bool MeasurementWindow::frame(Clock::time_point now) {
    if (!first_) first_ = now;
    advance(now);
    if (!open()) return false;
    ++frames_;
    return true;
}

bool MeasurementWindow::advance(Clock::time_point now) {
    if (!first_ || end_) return end_.has_value();
    if (!begin_ && sinceFirst(now) >= warmup_) {
        begin_ = now;
        cpuBegin_ = child_.cpuSeconds().value_or(0);
        if (!allocationFile_.empty()) allocations_ = AllocationReader::open(allocationFile_);
        if (allocations_) allocationsBegin_ = allocations_->snapshot();
    }
    if (begin_ && sinceFirst(now) >= warmup_ + seconds_) {
        end_ = now;
        cpuEnd_ = child_.cpuSeconds().value_or(cpuBegin_);
        peakResident_ = child_.peakResidentMiB().value_or(0);
        if (allocations_) allocationsEnd_ = allocations_->snapshot();
    }
    return end_.has_value();
}

int MeasurementWindow::pollTimeoutMs(Clock::time_point now) const {
    if (!first_) return 50;
    const double edge = begin_ ? warmup_ + seconds_ : warmup_;
    const double left = edge - sinceFirst(now);
    return std::clamp(static_cast<int>(std::ceil(left * 1000)), 0, 50);
}

void MeasurementWindow::fill(RunResult& result, double fps) const {
    if (!begin_ || !end_) return;
    result.windowSeconds = std::chrono::duration<double>(*end_ - *begin_).count();
    result.expectedFrames = std::round(fps * result.windowSeconds);
    result.deliveredFrames = static_cast<double>(frames_);
    result.freshFrames = result.deliveredFrames;
    result.cpuSeconds = cpuEnd_ - cpuBegin_;
    result.peakResidentMiB = peakResident_;
    if (!allocations_ || frames_ == 0) return;
    const double frames = static_cast<double>(frames_);
    double news = 0, programMallocs = 0, libraryMallocs = 0;
    const std::size_t program = allocations_->programObject();
    for (std::size_t i = 0; i <= kMaxObjects; ++i) {
        news += static_cast<double>(allocationsEnd_.newCalls[i] - allocationsBegin_.newCalls[i]);
        const auto mallocs =
            static_cast<double>(allocationsEnd_.mallocCalls[i] - allocationsBegin_.mallocCalls[i]);
        (i == program ? programMallocs : libraryMallocs) += mallocs;
    }
    result.newPerFrame = news / frames;
    result.programMallocPerFrame = programMallocs / frames;
    result.libraryMallocPerFrame = libraryMallocs / frames;
    result.note += (result.note.empty() ? "" : " ") + std::string("allocations=") +
                   allocations_->describe(allocationsBegin_, allocationsEnd_, frames);
}

}  // namespace bench
