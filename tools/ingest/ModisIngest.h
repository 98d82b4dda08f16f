// What the MODIS Level 1B ingest keeps about the input in hand: the granule
// record, the per-input flags, counts and grids, the band records, the
// resolution table that ties the swath layout to the spatial resolution, and
// the row-array allocators in which the grids live.
//
// The driver fills one ModisIngest for the whole run; the navigation repair
// (ModisNavigation.h) and the calibration (ModisCalibration.h) read and change
// it.  Everything of one input is released with ModisFreeInput; the object's
// destructor releases what is left.
#ifndef KOLV_MODIS_INGEST_H
#define KOLV_MODIS_INGEST_H

#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Constants

// Seconds per scan of the instrument, and the number of bad navigation
// points after which -check_latlon stops a run.
extern const float timePerScan;
#define LatLonErrorMax 10

// At most this many band records per input (the band table's size).
#define MODIS_MAX_BANDS 39

// ---------------------------------------------------------------------------
// Row arrays: `rows` pointers to zero-filled rows of `columns` values.  They
// end the program with status -1 when memory is exhausted (or a size is
// negative).  The deallocators accept a null array.

float** calloc2dFloat32Array(int rows, int columns);
int16_t** calloc2dInt16Array(int rows, int columns);
uint8_t** calloc2duint8Array(int rows, int columns);
void dealloc2dFloat32Array(float** array, int rows);
void dealloc2dInt16Array(int16_t** array, int rows);
void dealloc2duint8Array(uint8_t** array, int rows);

// ---------------------------------------------------------------------------
// The granule record: the first nine fields become the GSF header.

struct ModisMetadataRecord {
    int Year = 0;
    int JulianDay = 0;        // day of the year
    int SatelliteNumber = 0;  // 0 Terra, 1 Aqua, 2 other
    int PixelsPerLine = 0;
    int NumNavPts = 0;  // navigation points per navigation row
    int StartNavPoint = 0;
    int NavPointInterval = 0;
    float SatelliteAltitude = 0.0f;  // km
    float SpatialResolution = 0.0f;  // metres
    std::string ShortName;
};

// ---------------------------------------------------------------------------
// Band record: one band of the current input.

#define MODIS_REFLECTIVE 1
#define MODIS_EMISSIVE 2

struct ModisBand {
    int Kind = 0;  // MODIS_REFLECTIVE or MODIS_EMISSIVE
    float Scale = 0.0f;
    float Offset = 0.0f;
    std::string Label;      // "<name> [<wavelength>\xB5]"
    std::string SdsName;    // data set holding the band
    int SdsBandIndex = -1;  // position in a three-dimensional data set, -1: two-dimensional
    int LinesPerScan = 0;
    int PixelsPerLine = 0;
    std::vector<float> ScanData;  // LinesPerScan x PixelsPerLine calibrated values
    float Wavelength = 0.0f;      // centre wavelength, micrometres (0 when unknown)
    int BandIndex = -1;           // band-table index, -1 for a name the table lacks
    // The calibrated value of every non-negative DN (the scaled value of a
    // reflective band, before the division by the solar zenith cosine),
    // made once by the scan reader from the band's kind, scale and offset;
    // those are recorded with it so that a changed record gets a new table.
    struct DnTable {
        int Kind = 0;
        float Scale = 0.0f;
        float Offset = 0.0f;
        int BandIndex = -1;
        int Radiance = 0;
        std::vector<float> Values;  // 32768 values once made
    } Table;
};

// ---------------------------------------------------------------------------
// Resolution table

struct ModisResolutionRow {
    float SpatialResolution;
    int StartNavPoint;
    int NavPointInterval;
    int NavRowsPerScan;   // navigation rows = this x nscans
    int DataRowsPerScan;  // data rows = this x nscans
    int Is1KmData;
};

extern const ModisResolutionRow ModisResolutionTable[4];

// The row of a resolution, or null for one the table lacks.
const ModisResolutionRow* ModisFindResolution(float spatialResolution);

// Navigation points per navigation row: frames/5 for a subset product,
// frames/5 + 1 at 1000 and 5000 metres, frames at 500 and 250 metres; -1 for
// a resolution the table lacks.
int ModisNumNavPts(float spatialResolution, int maxEvFrames, int subsetted);

// ---------------------------------------------------------------------------
// The ingest state

struct ModisIngest {
    ModisIngest() = default;
    ~ModisIngest();
    ModisIngest(const ModisIngest&) = delete;
    ModisIngest& operator=(const ModisIngest&) = delete;

    ModisMetadataRecord ModisMetadata;

    // Per-input flags.
    int DBdata = 0;
    int SubsettedData = 0;
    int Is1KmData = 0;
    int MissingGflags = 0;
    int MissingSolarZenith = 0;
    int MissingLevel1BMetadata = 0;

    // Per-input counts.
    int nscans = 0;
    int Max_EV_frames = 0;
    float EarthSunDistance = 0.0f;
    int NavRows = 0;            // navigation rows (from the resolution table)
    int DataRows = 0;           // data rows
    float timePerPixel = 0.0f;  // seconds: timePerScan / PixelsPerLine

    std::vector<double> startTime;  // per scan, hours of the day

    // Grids (row arrays).  LatBuffer, LonBuffer, gflags and SolarZenith have
    // NavRows rows, Lat and Lon DataRows rows; all have NumNavPts columns.
    float** LatBuffer = nullptr;
    float** LonBuffer = nullptr;
    float** Lat = nullptr;
    float** Lon = nullptr;
    uint8_t** gflags = nullptr;
    int16_t** SolarZenith = nullptr;
    double SolarZenithScaleFactor = 0.0;

    std::vector<ModisBand> ModisBands;
    int CurrentBandCount = 0;

    // For the whole run: radiance output in place of reflectance and
    // brightness temperature.
    int radianceOnlyFlag = 0;

    // Scan buffers, kept for the whole run and grown for wider bands.
    std::vector<int16_t> RawLine;
    std::vector<int16_t> Ch20RawLine;
    std::vector<int16_t> Ch31RawLine;
    std::vector<float> Ch20Reflectance;

    // Solar zenith cosines of recently calibrated data lines, shared by every
    // reflective band of a scan.  Each entry holds the inputs it was computed
    // from (grid row or navigation, time, sizes), so that a stale entry can
    // never be taken.
    struct CosineLine {
        std::vector<unsigned char> Key;
        std::vector<double> Cosines;
    };
    std::vector<CosineLine> CosineCache;

    // For the 3.75 um reflectance: band 31's brightness temperature and the
    // band 20 black-body radiance at that temperature for every non-negative
    // band 31 DN, made for the scale and offset recorded with them.
    struct Band31Table {
        float Scale = 0.0f;
        float Offset = 0.0f;
        std::vector<float> Temperature;
        std::vector<float> BlackBody;
    } Ch31Table;

    // Tests only: calibrate every pixel with the expressions themselves, not
    // through the per-band tables and the shared cosines.
    int DirectCalibration = 0;
};

// Sets start, interval, navigation points, row counts and Is1KmData from
// SpatialResolution, nscans, Max_EV_frames and SubsettedData.  -1 (nothing
// printed) for a resolution the table lacks; -1 with a message for a scan or
// frame count that no granule has.
int ModisApplyResolution(ModisIngest& ingest);

// Allocates LatBuffer, LonBuffer, gflags (navigation rows) and Lat, Lon (data
// rows) for the layout set by ModisApplyResolution.
void ModisAllocateNavigation(ModisIngest& ingest);

// Frees the grids and band records and clears the per-input flags and counts,
// ready for the next input; radianceOnlyFlag and the scan buffers stay.
void ModisFreeInput(ModisIngest& ingest);

#endif
