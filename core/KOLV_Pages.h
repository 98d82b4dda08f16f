#ifndef KOLV_PAGES_H
#define KOLV_PAGES_H

#include <cstddef>

// Hints to the system about fresh memory, for the readers and tables that
// fill hundreds of megabytes at once.  Each works on the whole pages inside
// [start, start + bytes) and changes no byte of memory; where the system does
// not offer it (an older kernel, another system) it does nothing and the
// pages come one by one as they are first written.

// The bytes a process may hold: the smaller of the machine's physical memory
// and the process's address-space limit; 0 when neither can be told.
double KOLV_MemoryBytes();

// True when tables of the given number of bytes fit in KOLV_MemoryBytes()
// (true when it cannot be told).  Larger ones are refused before they are
// made: the system would grant them and then kill the program, or the
// address-space limit would end the run only after gigabytes were touched.
bool KOLV_FitsInMemory(double bytes);

// Maps the pages in one request instead of one page fault per page.
void KOLV_PopulatePages(void* start, size_t bytes);

// Asks for 2 MB pages: far fewer page faults and address translations.
void KOLV_AdviseHugePages(void* start, size_t bytes);

// Zeroed memory for large tables read all over (at least one 2 MB page, even
// for 0 bytes), starting on a 2 MB boundary and asked for in 2 MB pages.
// Throws std::bad_alloc when refused.  Give it back with
// KOLV_FreeLargePages and the same byte count.
void* KOLV_AllocLargePages(size_t bytes);
void KOLV_FreeLargePages(void* start, size_t bytes);

#endif
