// The counters that the allocation shim (alloc_count_shim.so, preloaded into a measured program)
// keeps in a file mapped by both that program and the benchmark, so the benchmark can take the
// difference between two moments of a running program: allocations per loaded object (the
// program itself, each shared library), split into the C allocator family (malloc, calloc,
// realloc, the aligned forms) and operator new.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace bench {

inline constexpr std::uint64_t kAllocationCountersMagic = 0x414c4c4f43435431ull;  // "ALLOCCT1"
inline constexpr std::size_t kMaxObjects = 96;
inline constexpr std::size_t kObjectNameSize = 64;
// The slot for callers in no object that was loaded when the program started.
inline constexpr std::size_t kUnknownObject = kMaxObjects;

struct ObjectCounters {
    std::atomic<std::uint64_t> mallocCalls;
    std::atomic<std::uint64_t> mallocBytes;
    std::atomic<std::uint64_t> newCalls;
    std::atomic<std::uint64_t> newBytes;
};

struct AllocationCounters {
    std::uint64_t magic;
    std::uint32_t objects;  // loaded objects described below, at most kMaxObjects
    char names[kMaxObjects][kObjectNameSize];
    std::uintptr_t begin[kMaxObjects];  // executable address ranges, sorted by begin
    std::uintptr_t end[kMaxObjects];
    ObjectCounters counts[kMaxObjects + 1];
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

}  // namespace bench
