#include "allocation_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace bench {

std::optional<AllocationReader> AllocationReader::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    void* mapped = MAP_FAILED;
    if (fstat(fd, &info) == 0 && static_cast<std::size_t>(info.st_size) >= sizeof(AllocationCounters))
        mapped = mmap(nullptr, sizeof(AllocationCounters), PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (mapped == MAP_FAILED) return std::nullopt;
    const auto* counters = static_cast<const AllocationCounters*>(mapped);
    if (counters->magic != kAllocationCountersMagic) {
        munmap(mapped, sizeof(AllocationCounters));
        return std::nullopt;
    }
    return AllocationReader(counters);
}

AllocationReader::AllocationReader(AllocationReader&& other) noexcept : counters_(other.counters_) {
    other.counters_ = nullptr;
}

AllocationReader& AllocationReader::operator=(AllocationReader&& other) noexcept {
    std::swap(counters_, other.counters_);
    return *this;
}

AllocationReader::~AllocationReader() {
    if (counters_ != nullptr) munmap(const_cast<AllocationCounters*>(counters_), sizeof(AllocationCounters));
}

AllocationSnapshot AllocationReader::snapshot() const {
    AllocationSnapshot s;
    for (std::size_t i = 0; i <= kMaxObjects; ++i) {
        s.mallocCalls[i] = counters_->counts[i].mallocCalls.load(std::memory_order_relaxed);
        s.newCalls[i] = counters_->counts[i].newCalls.load(std::memory_order_relaxed);
    }
    return s;
}

std::size_t AllocationReader::programObject() const {
    for (std::size_t i = 0; i < counters_->objects; ++i)
        if (std::strcmp(counters_->names[i], "(program)") == 0) return i;
    return kUnknownObject;
}

std::string AllocationReader::describe(const AllocationSnapshot& from, const AllocationSnapshot& to,
                                       double frames) const {
    struct Entry {
        std::string name;
        double mallocs;
        double news;
    };
    std::vector<Entry> entries;
    for (std::size_t i = 0; i <= kMaxObjects; ++i) {
        const double mallocs = static_cast<double>(to.mallocCalls[i] - from.mallocCalls[i]) / frames;
        const double news = static_cast<double>(to.newCalls[i] - from.newCalls[i]) / frames;
        if (mallocs == 0 && news == 0) continue;
        entries.push_back({i == kUnknownObject ? "(unknown)" : counters_->names[i], mallocs, news});
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.mallocs + a.news > b.mallocs + b.news; });
    std::string text;
    for (const Entry& e : entries) {
        char item[160];
        std::snprintf(item, sizeof item, "%s%s:malloc=%.2f/new=%.2f", text.empty() ? "" : ",", e.name.c_str(),
                      e.mallocs, e.news);
        text += item;
    }
    return text.empty() ? "none" : text;
}

}  // namespace bench
