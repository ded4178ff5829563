// The table of a whole comparison: for each case, the median of each figure over the runs of
// each side, and the ratio media-agent / ffmpeg.
#pragma once

#include <ostream>
#include <vector>

#include "run_result.h"

namespace bench {

// Cases appear in the order of their first run.
void printSummary(const std::vector<RunResult>& runs, std::ostream& out);

}  // namespace bench
