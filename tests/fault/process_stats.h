// What the kernel says about a running process: resident memory now and at its peak, threads
// and open file descriptors. Linux only (/proc).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace agent::fault {

struct ProcessStats {
    std::uint64_t residentKiB = 0;      // VmRSS
    std::uint64_t peakResidentKiB = 0;  // VmHWM: the most it was ever resident
    std::uint32_t threads = 0;
    std::uint32_t openFds = 0;
};

// Nothing once the process has gone.
std::optional<ProcessStats> sampleProcess(pid_t pid);

}  // namespace agent::fault
