#include "KOLV_Pages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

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
