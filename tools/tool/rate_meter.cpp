#include "tool/rate_meter.h"

#include <algorithm>

namespace agent::tool {

void RateMeter::add(Clock::time_point when, std::uint64_t bytes) {
    arrivals_.push_back({when, bytes});
}

Rates RateMeter::rates(Clock::time_point now) {
    while (!arrivals_.empty() && arrivals_.front().when < now - window_) arrivals_.pop_front();
    if (arrivals_.size() < 2) return {};
    // The first arrival opens the span; the frames and bytes counted are those after it.
    const std::chrono::duration<double> span = now - arrivals_.front().when;
    if (span.count() <= 0) return {};
    std::uint64_t bytes = 0;
    for (auto it = arrivals_.begin() + 1; it != arrivals_.end(); ++it) bytes += it->bytes;
    const double frames = static_cast<double>(arrivals_.size() - 1);
    return {frames / span.count(), static_cast<double>(bytes) * 8 / span.count()};
}

}  // namespace agent::tool
