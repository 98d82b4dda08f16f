#include "KOLV_Pages.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

const size_t kLargePage = size_t(2) << 20;

// The length of a large-page block of `bytes` bytes: whole pages, one at
// least.
size_t LargeLength(size_t bytes) {
    if (bytes > SIZE_MAX - kLargePage) throw std::bad_alloc();
    return bytes == 0 ? kLargePage : (bytes + kLargePage - 1) / kLargePage * kLargePage;
}

// The whole pages of `size` bytes inside [start, start + bytes); false when
// there is none.
bool WholePages(void* start, size_t bytes, uintptr_t size, uintptr_t* from, uintptr_t* to) {
    *from = (reinterpret_cast<uintptr_t>(start) + size - 1) & ~(size - 1);
    *to = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(size - 1);
    return *to > *from;
}

}  // namespace

void KOLV_PopulatePages(void* start, size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    static const long page = sysconf(_SC_PAGESIZE);
    uintptr_t from, to;
    if (page > 1 && WholePages(start, bytes, uintptr_t(page), &from, &to))
        madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)start;
    (void)bytes;
#endif
}

void KOLV_AdviseHugePages(void* start, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    uintptr_t from, to;
    if (WholePages(start, bytes, uintptr_t(2) << 20, &from, &to))
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)start;
    (void)bytes;
#endif
}

void* KOLV_AllocLargePages(size_t bytes) {
    const size_t length = LargeLength(bytes);
#if defined(__linux__)
    // One page more than needed is mapped, and what lies outside the aligned
    // block is given back at once, so the block alone is unmapped later.
    if (length > SIZE_MAX - kLargePage) throw std::bad_alloc();
    void* map = mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) throw std::bad_alloc();
    unsigned char* first = static_cast<unsigned char*>(map);
    const size_t head = (kLargePage - reinterpret_cast<uintptr_t>(first) % kLargePage) % kLargePage;
    if (head > 0) munmap(first, head);
    munmap(first + head + length, kLargePage - head);
    void* start = first + head;
#else
    void* start = std::aligned_alloc(kLargePage, length);
    if (!start) throw std::bad_alloc();
    std::memset(start, 0, length);
#endif
    KOLV_AdviseHugePages(start, length);
    return start;
}

void KOLV_FreeLargePages(void* start, size_t bytes) {
    if (!start) return;
#if defined(__linux__)
    munmap(start, LargeLength(bytes));
#else
    (void)bytes;
    std::free(start);
#endif
}

double KOLV_MemoryBytes() {
    double bytes = 0.0;
#if defined(__linux__)
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && pageSize > 0) bytes = double(pages) * double(pageSize);
    // Under an address-space limit (ulimit -v) the allocation fails at the
    // limit, long before physical memory runs out.
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const double space = double(limit.rlim_cur);
        if (bytes == 0.0 || space < bytes) bytes = space;
    }
#endif
    return bytes;
}

bool KOLV_FitsInMemory(double bytes) {
    const double memory = KOLV_MemoryBytes();
    if (memory <= 0.0) return true;  // unknown: let allocation decide
    return bytes <= memory;
}
