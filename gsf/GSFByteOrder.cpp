// Items of a GSF file are stored in the byte order of the machine that wrote
// them; a reader of the other order reverses each item by its own width.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "GSFInternal.h"

int SwapByteOrdering = 0;

namespace {

// Swapped writes go through one buffer that only grows, so writing a line does
// not allocate per item.  It lives until the process ends.
unsigned char* gScratch = nullptr;
size_t gScratchSize = 0;

size_t ReadItems(int swap, void* buffer, size_t itemSize, size_t itemCount, FILE* stream) {
    size_t got = fread(buffer, itemSize, itemCount, stream);
    // The whole requested count is reversed, also after a short read: the
    // caller's buffer holds itemCount items either way.
    if (swap && itemSize > 1) SwapItemBytes(buffer, itemSize, itemCount);
    return got;
}

size_t WriteItems(int swap, const void* buffer, size_t itemSize, size_t itemCount, FILE* stream) {
    if (!swap || itemSize < 2) return fwrite(buffer, itemSize, itemCount, stream);
    if (itemCount > SIZE_MAX / itemSize) FatalExit(-1, "GSFWrite: cannot allocate memory");
    size_t bytes = itemSize * itemCount;
    if (bytes > gScratchSize) {
        free(gScratch);
        gScratchSize = 0;
        gScratch = static_cast<unsigned char*>(malloc(bytes));
        if (!gScratch) FatalExit(-1, "GSFWrite: cannot allocate memory");
        gScratchSize = bytes;
    }
    if (bytes > 0) memcpy(gScratch, buffer, bytes);
    SwapItemBytes(gScratch, itemSize, itemCount);
    return fwrite(gScratch, itemSize, itemCount, stream);
}

}  // namespace

void ForgetReleasedWriteBuffer(GSFReleasedTest released) {
    ForgetReleasedBuffer(&gScratch, &gScratchSize, released);
}

void CheckByteOrder(void) {
    SwapByteOrdering = 0;
}

void SwapItemBytes(void* buffer, size_t itemSize, size_t itemCount) {
    unsigned char* item = static_cast<unsigned char*>(buffer);
    for (size_t i = 0; i < itemCount; ++i, item += itemSize) {
        for (size_t k = 0; k < itemSize / 2; ++k) {
            unsigned char t = item[k];
            item[k] = item[itemSize - 1 - k];
            item[itemSize - 1 - k] = t;
        }
    }
}

size_t GSFRead(void* buffer, size_t itemSize, size_t itemCount, FILE* stream) {
    return ReadItems(SwapByteOrdering, buffer, itemSize, itemCount, stream);
}

size_t GSFRead(_GSFType* gsf, void* buffer, size_t itemSize, size_t itemCount) {
    return ReadItems(gsf->SwapByteOrdering, buffer, itemSize, itemCount, gsf->Stream);
}

void checkRead(int swap, void* buffer, size_t itemSize, size_t itemCount, FILE* stream) {
    ReadItems(swap, buffer, itemSize, itemCount, stream);
}

size_t GSFWrite(const void* buffer, size_t itemSize, size_t itemCount, FILE* stream) {
    return WriteItems(SwapByteOrdering, buffer, itemSize, itemCount, stream);
}

size_t GSFWrite(_GSFType* gsf, const void* buffer, size_t itemSize, size_t itemCount) {
    return WriteItems(gsf->SwapByteOrdering, buffer, itemSize, itemCount, gsf->Stream);
}
