// An allocation counter to preload into a measured program (LD_PRELOAD=alloc_count_shim.so,
// ALLOC_COUNT_FILE=<path>). It takes the C allocator's entry points and operator new, counts
// each call by the loaded object that made it (the return address, looked up in the executable
// ranges of the objects loaded at start-up) and forwards to glibc's own allocator. The counters
// live in <path>, mapped shared, laid out as AllocationCounters, so that another process can
// read them while the program runs. Frees are not counted. Without ALLOC_COUNT_FILE it only
// forwards.
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "allocation_counters.h"

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

namespace {

using bench::AllocationCounters;

AllocationCounters* counters = nullptr;

const char* baseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

int describeObject(dl_phdr_info* info, std::size_t, void* data) {
    auto* c = static_cast<AllocationCounters*>(data);
    for (int i = 0; i < info->dlpi_phnum && c->objects < bench::kMaxObjects; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD || (header.p_flags & PF_X) == 0) continue;
        const std::uint32_t slot = c->objects++;
        const char* name = info->dlpi_name[0] != '\0' ? baseName(info->dlpi_name) : "(program)";
        std::strncpy(c->names[slot], name, bench::kObjectNameSize - 1);
        c->begin[slot] = info->dlpi_addr + header.p_vaddr;
        c->end[slot] = c->begin[slot] + header.p_memsz;
    }
    return 0;
}

// Insertion sort of the ranges by start; a few dozen entries.
void sortRanges(AllocationCounters& c) {
    for (std::uint32_t i = 1; i < c.objects; ++i)
        for (std::uint32_t j = i; j > 0 && c.begin[j - 1] > c.begin[j]; --j) {
            std::swap(c.begin[j - 1], c.begin[j]);
            std::swap(c.end[j - 1], c.end[j]);
            char name[bench::kObjectNameSize];
            std::memcpy(name, c.names[j - 1], sizeof name);
            std::memcpy(c.names[j - 1], c.names[j], sizeof name);
            std::memcpy(c.names[j], name, sizeof name);
        }
}

__attribute__((constructor)) void mapCounters() {
    const char* path = std::getenv("ALLOC_COUNT_FILE");
    if (path == nullptr) return;
    const int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    void* mapped = MAP_FAILED;
    if (ftruncate(fd, sizeof(AllocationCounters)) == 0)
        mapped = mmap(nullptr, sizeof(AllocationCounters), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (mapped == MAP_FAILED) return;
    auto* c = static_cast<AllocationCounters*>(mapped);
    dl_iterate_phdr(describeObject, c);
    sortRanges(*c);
    c->magic = bench::kAllocationCountersMagic;
    counters = c;
}

std::size_t objectOf(std::uintptr_t address) {
    const AllocationCounters& c = *counters;
    const std::uintptr_t* first = c.begin;
    const std::uintptr_t* last = c.begin + c.objects;
    const std::uintptr_t* after = std::upper_bound(first, last, address);
    if (after == first) return bench::kUnknownObject;
    const std::size_t slot = static_cast<std::size_t>(after - first) - 1;
    return address < c.end[slot] ? slot : bench::kUnknownObject;
}

void countMalloc(void* caller, std::size_t bytes) {
    if (counters == nullptr) return;
    bench::ObjectCounters& slot = counters->counts[objectOf(reinterpret_cast<std::uintptr_t>(caller))];
    slot.mallocCalls.fetch_add(1, std::memory_order_relaxed);
    slot.mallocBytes.fetch_add(bytes, std::memory_order_relaxed);
}

void countNew(void* caller, std::size_t bytes) {
    if (counters == nullptr) return;
    bench::ObjectCounters& slot = counters->counts[objectOf(reinterpret_cast<std::uintptr_t>(caller))];
    slot.newCalls.fetch_add(1, std::memory_order_relaxed);
    slot.newBytes.fetch_add(bytes, std::memory_order_relaxed);
}

void* newOrThrow(std::size_t size) {
    for (;;) {
        if (void* p = __libc_malloc(size == 0 ? 1 : size)) return p;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

}  // namespace

#define CALLER __builtin_return_address(0)

extern "C" {

void* malloc(std::size_t size) {
    countMalloc(CALLER, size);
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
    countMalloc(CALLER, count * size);
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size) {
    if (size != 0) countMalloc(CALLER, size);
    return __libc_realloc(pointer, size);
}

void free(void* pointer) {
    __libc_free(pointer);
}

void* memalign(std::size_t alignment, std::size_t size) {
    countMalloc(CALLER, size);
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
    countMalloc(CALLER, size);
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    countMalloc(CALLER, size);
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *result = p;
    return 0;
}

}  // extern "C"

void* operator new(std::size_t size) {
    countNew(CALLER, size);
    return newOrThrow(size);
}

void* operator new[](std::size_t size) {
    countNew(CALLER, size);
    return newOrThrow(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    countNew(CALLER, size);
    return __libc_malloc(size == 0 ? 1 : size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    countNew(CALLER, size);
    return __libc_malloc(size == 0 ? 1 : size);
}

void operator delete(void* pointer) noexcept {
    __libc_free(pointer);
}

void operator delete[](void* pointer) noexcept {
    __libc_free(pointer);
}

void operator delete(void* pointer, std::size_t) noexcept {
    __libc_free(pointer);
}

void operator delete[](void* pointer, std::size_t) noexcept {
    __libc_free(pointer);
}
