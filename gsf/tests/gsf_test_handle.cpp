/*
 * Builds heap-allocated _GSFType handles filled in field by field, so tests can use a read or
 * write handle without opening a file, and tears them down again. NewWriteHandle and NewReadHandle
 * both start from a zeroed handle and CommonLineFields, then set the fields for their mode. A
 * write handle gets its per-slot line buffers only when OpenForWriting runs over its defined
 * slots, so slots must be defined before that call. FreeHandle releases each slot's buffers,
 * lookup table, histograms and tables, then the handle-wide arrays and the handle, and is the
 * deleter behind Handle.
 */
#include "gsf_test_handle.h"

#include "GSFInternal.h"

#include <cstdlib>
#include <cstring>

namespace gsf_test {

namespace {

// Returns a zero-filled array, or nullptr for a count of zero or less, so an empty layout holds no
// buffer.
float* Floats(int n) {
    return n > 0 ? static_cast<float*>(calloc(n, sizeof(float))) : nullptr;
}
unsigned char* Bytes(int n) {
    return n > 0 ? static_cast<unsigned char*>(calloc(n, 1)) : nullptr;
}

// calloc zeroes every field, so pointers never set later stay null for FreeHandle, where
// free(nullptr) does nothing.
_GSFType* NewHandle() {
    return static_cast<_GSFType*>(calloc(1, sizeof(_GSFType)));
}

// Both handle kinds start with the valid range over the whole line (8 pixels gives PaddingRight
// 7), no nadir position (-999) and all three angle channel indices -1.
void CommonLineFields(_GSFType* gsf, int pixels) {
    gsf->PixelsPerLine = static_cast<int16_t>(pixels);
    gsf->LastLineRead = -2;
    gsf->NumComponents = 1;
    gsf->PaddingRight = pixels - 1;
    gsf->NadirLat = -999.0f;
    gsf->NadirLon = -999.0f;
    gsf->SolarZenithChannel = gsf->ViewingZenithChannel = gsf->AzimuthChannel = -1;
}

}  // namespace

void FreeHandle(_GSFType* gsf) {
    if (!gsf) return;
    // With all three angle channels set, an angle array can be the same buffer as a slot's Data;
    // nulling the angle pointers when a match is found keeps the later frees of SolarZenith,
    // ViewingZenith and RelativeAzimuth from freeing that buffer again.
    bool angleChannels =
        gsf->SolarZenithChannel >= 0 && gsf->ViewingZenithChannel >= 0 && gsf->AzimuthChannel >= 0;
    for (int slot = 0; slot < GSF_MAX_CHANNELS; ++slot) {
        GSFChannel* c = &gsf->Channels[slot];
        if (angleChannels && (c->Data == gsf->SolarZenith || c->Data == gsf->ViewingZenith ||
                              c->Data == gsf->RelativeAzimuth))
            gsf->SolarZenith = gsf->ViewingZenith = gsf->RelativeAzimuth = nullptr;
        ReleaseChannelLUT(c);
        free(c->Data);
        GSFFreeHistogram(c->Histogram);
        GSFFreeHistogram(c->StandardHistogram);
        if (c->Tables.First) GSFFreeTables(&c->Tables);
        free(gsf->PixBuf[slot]);
    }
    if (gsf->DisplayLUTs) GSFFreeLUTs(gsf);
    if (gsf->Tables.First) GSFFreeTables(&gsf->Tables);
    free(gsf->OlsonEcosystem);
    free(gsf->WaterPercentage);
    free(gsf->IGBPEcosystem);
    free(gsf->TerrainType);
    free(gsf->SolarZenith);
    free(gsf->ViewingZenith);
    free(gsf->RelativeAzimuth);
    free(gsf->Latitude);
    free(gsf->Longitude);
    free(gsf->Sunglint);
    free(gsf->NavLatitude);
    free(gsf->NavLongitude);
    free(gsf);
}

Handle NewWriteHandle(int pixels) {
    _GSFType* gsf = NewHandle();
    CommonLineFields(gsf, pixels);
    gsf->Mode = GSF_WRITE_ONLY;
    gsf->Version = 2.3f;
    gsf->NumChannels = GSF_MAX_CHANNELS;
    gsf->OverwritePrompt = 1;
    gsf->HistogramFlag = 1;
    // Integer division: 8 pixels gives nadir pixel 3.
    gsf->NadirPixel = pixels / 2 - 1;
    for (int slot = 0; slot < GSF_MAX_CHANNELS; ++slot) gsf->Channels[slot].HistogramOn = 1;
    return Handle(gsf);
}

void OpenForWriting(_GSFType* gsf) {
    gsf->IsOpen = 1;
    gsf->NumDefinedChannels = 0;
    for (int slot = 0; slot < GSF_MAX_CHANNELS; ++slot) {
        GSFChannel* c = &gsf->Channels[slot];
        // Only defined slots get buffers: Data holds PixelsPerLine floats and PixBuf PixelsPerLine
        // * ByteSize bytes, e.g. 8 pixels of a 2-byte type give 16 bytes.
        if (!c->Defined) continue;
        ++gsf->NumDefinedChannels;
        c->Data = Floats(gsf->PixelsPerLine);
        gsf->PixBuf[slot] = Bytes(gsf->PixelsPerLine * c->ByteSize);
    }
}

Handle NewReadHandle(int pixels, int navPoints, int startNavPoint, int navInterval) {
    _GSFType* gsf = NewHandle();
    CommonLineFields(gsf, pixels);
    gsf->Mode = GSF_READ_ONLY;
    gsf->NumChannels = GSF_MAX_CHANNELS;
    gsf->NadirPixel = -1;
    gsf->NumNavPoints = navPoints;
    gsf->StartNavPoint = startNavPoint;
    gsf->NavPointInterval = navInterval;
    // With navPoints 0 both navigation arrays stay null; the per-pixel arrays below are sized by
    // pixels.
    gsf->NavLatitude = Floats(navPoints);
    gsf->NavLongitude = Floats(navPoints);
    gsf->Latitude = Floats(pixels);
    gsf->Longitude = Floats(pixels);
    // Angle channels are -1, so the angle arrays are separate buffers that FreeHandle frees
    // directly.
    gsf->SolarZenith = Floats(pixels);
    gsf->ViewingZenith = Floats(pixels);
    gsf->RelativeAzimuth = Floats(pixels);
    gsf->Sunglint = Floats(pixels);
    gsf->OlsonEcosystem = Bytes(pixels);
    gsf->WaterPercentage = Bytes(pixels);
    gsf->IGBPEcosystem = Bytes(pixels);
    gsf->TerrainType = Bytes(pixels);
    return Handle(gsf);
}

}  // namespace gsf_test
