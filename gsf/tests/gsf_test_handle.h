// Test handles set up the way the library's open functions leave them, so the
// channel, accessor and geometry functions can be tested on their own.
#ifndef KOLV_GSF_TEST_HANDLE_H
#define KOLV_GSF_TEST_HANDLE_H

#include <memory>

#include "GSF.h"

namespace gsf_test {

// Frees every buffer the handle holds, then the handle.
void FreeHandle(_GSFType* gsf);

struct HandleDeleter {
    void operator()(_GSFType* gsf) const { FreeHandle(gsf); }
};
using Handle = std::unique_ptr<_GSFType, HandleDeleter>;

// A write handle as initialised for a new file: 1000 slots, none defined,
// HistogramOn 1 in every slot, histograms on, not yet open on disk.
Handle NewWriteHandle(int pixels = 8);

// Gives every defined slot of a write handle its line buffers and marks it
// open, as creating the file on disk does.
void OpenForWriting(_GSFType* gsf);

// A read handle with line buffers for the given navigation layout; angles are
// computed (no angle channels), NadirPixel -1 with NadirLat/NadirLon -999.
Handle NewReadHandle(int pixels, int navPoints, int startNavPoint, int navInterval);

}  // namespace gsf_test

#endif
