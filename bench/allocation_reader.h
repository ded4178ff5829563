// Reads the counters that alloc_count_shim.so keeps for a running program (see
// allocation_counters.h) and compares two moments of them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "allocation_counters.h"

namespace bench {

struct AllocationSnapshot {
    std::array<std::uint64_t, kMaxObjects + 1> mallocCalls{};
    std::array<std::uint64_t, kMaxObjects + 1> newCalls{};
};

class AllocationReader {
  public:
    // Nothing until the program has created and described its counters file.
    static std::optional<AllocationReader> open(const std::string& path);
    ~AllocationReader();
    AllocationReader(AllocationReader&& other) noexcept;
    AllocationReader& operator=(AllocationReader&& other) noexcept;
    AllocationReader(const AllocationReader&) = delete;

    AllocationSnapshot snapshot() const;
    // The index of the program's own executable, or kUnknownObject.
    std::size_t programObject() const;
    // The objects that allocated between the two snapshots, as "name:calls-per-frame,...",
    // the busiest first.
    std::string describe(const AllocationSnapshot& from, const AllocationSnapshot& to, double frames) const;

  private:
    explicit AllocationReader(const AllocationCounters* counters) : counters_(counters) {}
    const AllocationCounters* counters_;
};

}  // namespace bench
