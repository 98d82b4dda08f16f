// The GSF file, plain or composite: opened as every GSF program opens it and
// read through, every line with its channels, navigation and viewing angles;
// and the composite directory with every component opened at its own
// resolution, as gsf_to_arff opens one.  A file the library refuses by
// ending the program (a newer version, a component that does not open) is a
// refusal like any other.
#include <cstring>

#include "GSF.h"
#include "kolv_fuzz.h"

namespace {

// The library keeps several megabytes in a handle: one for the process.
_GSFType gHandle;

// The files the library loads once per process are loaded before any input,
// so that no guarded call owns them.
void LoadOnce() {
    static bool loaded = false;
    if (loaded) return;
    loaded = true;
    GSFAncillaryReadFiles();
}

// Navigation and viewing angles cost far more per pixel than reading does,
// and a small file without channels can declare millions of pixels: they
// are made for lines up to this many pixels in all.  Every line is still
// read and decoded.
const size_t kGeometryPixels = size_t(1) << 20;

void ReadEveryLine(_GSFType* gsf) {
    const int pixels = GSFFetchNumberOfPixels(gsf);
    const size_t n = pixels > 0 ? static_cast<size_t>(pixels) : 0;
    size_t geometryPixels = 0;
    for (int slot = 0; slot < GSF_MAX_CHANNELS; ++slot) {
        if (!GSFIsChannelPresent(gsf, slot)) continue;
        for (GSFHistogram* h : {GSFFetchChannelHistogram(gsf, slot),
                                GSFFetchStandardHistogram(gsf, slot)}) {
            if (!h || h->NumBins <= 0) continue;
            int sum = 0;
            for (int b = 0; b < h->NumBins; ++b) sum ^= h->Bins[b];
            float keep = static_cast<float>(sum);
            KOLV_FuzzTouch(&keep, 1);
        }
    }
    GSFSetCurrentLine(gsf, 0);
    while (GSFReadLine(gsf) > 0) {
        for (int slot = 0; slot < GSF_MAX_CHANNELS; ++slot)
            if (GSFIsChannelPresent(gsf, slot)) KOLV_FuzzTouch(GSFFetchChannel(gsf, slot), n);
        geometryPixels += n;
        if (geometryPixels <= kGeometryPixels) {
            float *latitudes = nullptr, *longitudes = nullptr;
            GSFFetchNavigation(gsf, &latitudes, &longitudes);
            if (latitudes) KOLV_FuzzTouch(latitudes, n);
            if (longitudes) KOLV_FuzzTouch(longitudes, n);
            float *solarZenith = nullptr, *viewingZenith = nullptr, *azimuth = nullptr;
            GSFFetchSolar(gsf, &solarZenith, &viewingZenith, &azimuth);
            for (const float* angles : {solarZenith, viewingZenith, azimuth})
                if (angles) KOLV_FuzzTouch(angles, n);
        }
        const float scanTime = static_cast<float>(GSFFetchCurrentScanTime(gsf));
        KOLV_FuzzTouch(&scanTime, 1);
    }
}

// Opens with `open` and, when it succeeds, reads the file through and closes
// it.
template <typename Open>
void OpenAndRead(Open open) {
    const bool returned = KOLV_FuzzCall([&] {
        if (open(&gHandle) != 0) return;
        ReadEveryLine(&gHandle);
        GSFFinishReadingFile(&gHandle);
    });
    // After an end of the program the handle points at released memory.
    if (!returned) std::memset(&gHandle, 0, sizeof gHandle);
}

}  // namespace

int KOLV_FuzzGsfFile(const uint8_t* data, size_t size) {
    LoadOnce();
    const char* path = KOLV_FuzzFile(data, size);
    OpenAndRead([&](_GSFType* gsf) { return GSFOpenReadOnlyFile(gsf, path); });
    return 0;
}

int KOLV_FuzzGsfComposite(const uint8_t* data, size_t size) {
    LoadOnce();
    const char* path = KOLV_FuzzFile(data, size);
    int base = 0, count = 0, offsets[GSF_MAX_COMPONENTS], sizes[GSF_MAX_COMPONENTS];
    float resolutions[GSF_MAX_COMPONENTS];
    int kind = -1;
    if (!KOLV_FuzzCall([&] {
            kind = GSFReadCompositeInfo(path, &base, &count, offsets, resolutions, sizes);
            int fileBase = 0;
            GSFReadCompositeBaseFileIndex(path, &fileBase);
            GSFIsFileComposite(path);
        }) ||
        kind != 1)
        return 0;
    // gsf_to_arff opens the component it is given, by default the base one.
    // Every open opens all components, so a few choices stand for the rest:
    // the base, the first and the last, and one beyond either end.
    const int choices[] = {base, 0, count - 1, -1, count};
    for (size_t i = 0; i < sizeof choices / sizeof choices[0]; ++i) {
        bool seen = false;
        for (size_t j = 0; j < i; ++j) seen = seen || choices[j] == choices[i];
        if (seen) continue;
        const char* names[1] = {path};
        OpenAndRead(
            [&](_GSFType* gsf) { return GSFOpenCompositeReadOnlyFile(gsf, names, 1, choices[i]); });
    }
    return 0;
}
