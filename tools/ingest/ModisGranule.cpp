/*
 * Allocates and frees the row-pointer arrays that hold an input's navigation, flags and
 * geolocation, and derives the navigation grid from the spatial resolution. ModisApplyResolution
 * looks up the resolution row, checks the scan and frame counts, and sets the point and row
 * counts. ModisAllocateNavigation then sizes its buffers from NavRows, DataRows and NumNavPts, so
 * it must run after that. ModisFreeInput frees with those same counts before clearing them,
 * readying the ingest for the next input; the destructor calls it too.
 */
#include "ModisIngest.h"

#include <cstdio>
#include <cstdlib>

const float timePerScan = 1.477145f;

namespace {

// A granule has a few hundred scans of at most a few thousand frames; counts
// far beyond that come from a damaged file.
const int kMaxScans = 100000;
const int kMaxFrames = 100000;

// Never returns null: a negative size or a failed allocation prints a message and ends the program
// with exit(-1). The pointer array and each row get one extra zeroed element, so zero rows still
// gives a one-slot array. dim2Message is a printf format that takes the row index.
template <typename T>
T** Calloc2d(int rows, int columns, const char* dim1Message, const char* dim2Message) {
    if (rows < 0 || columns < 0) {
        printf("%s\n", dim1Message);
        exit(-1);
    }
    T** array = static_cast<T**>(calloc(static_cast<size_t>(rows) + 1, sizeof(T*)));
    if (!array) {
        printf("%s\n", dim1Message);
        exit(-1);
    }
    for (int r = 0; r < rows; ++r) {
        array[r] = static_cast<T*>(calloc(static_cast<size_t>(columns) + 1, sizeof(T)));
        if (!array[r]) {
            printf(dim2Message, r);
            exit(-1);
        }
    }
    return array;
}

template <typename T>
void Dealloc2d(T** array, int rows) {
    if (!array) return;
    for (int r = 0; r < rows; ++r) free(array[r]);
    free(array);
}

}  // namespace

float** calloc2dFloat32Array(int rows, int columns) {
    return Calloc2d<float>(rows, columns, "calloc2dFloatArray cannot calloc for dim1",
                           "calloc2dFloatArray cannot calloc element %d for dim2\n");
}

int16_t** calloc2dInt16Array(int rows, int columns) {
    return Calloc2d<int16_t>(rows, columns, "calloc2dFloatArray cannot calloc for dim1",
                             "calloc2dFloatArray cannot calloc element %d for dim2\n");
}

uint8_t** calloc2duint8Array(int rows, int columns) {
    return Calloc2d<uint8_t>(rows, columns, "calloc2duint8Array cannot calloc for dim1",
                             "calloc2duint8Array cannot calloc element %d for dim2\n");
}

void dealloc2dFloat32Array(float** array, int rows) {
    Dealloc2d(array, rows);
}
void dealloc2dInt16Array(int16_t** array, int rows) {
    Dealloc2d(array, rows);
}
void dealloc2duint8Array(uint8_t** array, int rows) {
    Dealloc2d(array, rows);
}

// Found by exact float equality in ModisFindResolution. A resolution not listed here makes
// ModisApplyResolution fail.
const ModisResolutionRow ModisResolutionTable[4] = {
    {1000.0f, 2, 5, 2, 10, 1},
    {500.0f, 0, 2, 10, 20, 0},
    {250.0f, 0, 4, 10, 40, 0},
    {5000.0f, 0, 1, 2, 2, 1},
};

const ModisResolutionRow* ModisFindResolution(float spatialResolution) {
    for (const ModisResolutionRow& row : ModisResolutionTable)
        if (row.SpatialResolution == spatialResolution) return &row;
    return nullptr;
}

// Example: at 1000 m with 1354 frames, not subsetted, this gives 1354/5+1 = 271 points, and 270
// when subsetted. At 500 and 250 m there is one point per frame. Any other resolution gives -1.
int ModisNumNavPts(float spatialResolution, int maxEvFrames, int subsetted) {
    if (spatialResolution == 1000.0f || spatialResolution == 5000.0f)
        return subsetted ? maxEvFrames / 5 : maxEvFrames / 5 + 1;
    if (spatialResolution == 500.0f || spatialResolution == 250.0f) return maxEvFrames;
    return -1;
}

// An unknown resolution returns -1 without a message, so the caller must print one. The bounds on
// nscans and Max_EV_frames keep the row counts, which are per-scan counts times nscans, and the
// point counts small.
int ModisApplyResolution(ModisIngest& in) {
    ModisMetadataRecord& md = in.ModisMetadata;
    const ModisResolutionRow* row = ModisFindResolution(md.SpatialResolution);
    if (!row) return -1;
    if (in.nscans < 1 || in.nscans > kMaxScans) {
        printf("error: scan count %d out of range\n", in.nscans);
        return -1;
    }
    if (in.Max_EV_frames < 1 || in.Max_EV_frames > kMaxFrames) {
        printf("error: earth view frame count %d out of range\n", in.Max_EV_frames);
        return -1;
    }
    md.NumNavPts = ModisNumNavPts(md.SpatialResolution, in.Max_EV_frames, in.SubsettedData);
    md.StartNavPoint = row->StartNavPoint;
    md.NavPointInterval = row->NavPointInterval;
    in.NavRows = row->NavRowsPerScan * in.nscans;
    in.DataRows = row->DataRowsPerScan * in.nscans;
    in.Is1KmData = row->Is1KmData;
    return 0;
}

// Overwrites the buffer pointers without freeing them. Call it only on a fresh or freed ingest,
// after ModisApplyResolution has set the counts.
void ModisAllocateNavigation(ModisIngest& in) {
    int points = in.ModisMetadata.NumNavPts;
    in.LatBuffer = calloc2dFloat32Array(in.NavRows, points);
    in.LonBuffer = calloc2dFloat32Array(in.NavRows, points);
    in.gflags = calloc2duint8Array(in.NavRows, points);
    in.Lat = calloc2dFloat32Array(in.DataRows, points);
    in.Lon = calloc2dFloat32Array(in.DataRows, points);
}

// Frees using the current NavRows and DataRows, so these must not change between allocation and
// here. SolarZenith is freed with NavRows rows. Zeroing the counts and pointers makes a second
// call harmless.
void ModisFreeInput(ModisIngest& in) {
    dealloc2dFloat32Array(in.LatBuffer, in.NavRows);
    dealloc2dFloat32Array(in.LonBuffer, in.NavRows);
    dealloc2duint8Array(in.gflags, in.NavRows);
    dealloc2dInt16Array(in.SolarZenith, in.NavRows);
    dealloc2dFloat32Array(in.Lat, in.DataRows);
    dealloc2dFloat32Array(in.Lon, in.DataRows);
    in.LatBuffer = in.LonBuffer = in.Lat = in.Lon = nullptr;
    in.gflags = nullptr;
    in.SolarZenith = nullptr;
    in.SolarZenithScaleFactor = 0.0;
    in.ModisBands.clear();
    in.CurrentBandCount = 0;
    in.startTime.clear();
    in.ModisMetadata = ModisMetadataRecord();
    in.DBdata = in.SubsettedData = in.Is1KmData = 0;
    in.MissingGflags = in.MissingSolarZenith = in.MissingLevel1BMetadata = 0;
    in.nscans = in.Max_EV_frames = 0;
    in.EarthSunDistance = 0.0f;
    in.NavRows = in.DataRows = 0;
    in.timePerPixel = 0.0f;
    in.CosineCache.clear();
}

ModisIngest::~ModisIngest() {
    ModisFreeInput(*this);
}
