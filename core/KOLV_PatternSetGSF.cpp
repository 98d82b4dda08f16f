// Reading GSF image and feature files into a pattern set.  This file is
// compiled twice: into the plain core library, where such files are refused,
// and with USE_GSF into the GSF-aware core library.
#include <cstdio>

#include "KOLV_PatternSet.h"

#ifdef USE_GSF
#error "the GSF pattern-set readers are not built yet"
#else

bool KOLV_PatternSet::ReadGSFFile(const char*, bool, char*) {
    std::printf("Error:  GSF file support not built into PatternSet, rebuild with -DUSE_GSF\n");
    return false;
}

#endif
