// The GSF swath file library: the handle of one open file, its channel slots,
// byte-order aware item input and output, navigation and viewing geometry.
//
// Plain structures and free functions.  The caller allocates a _GSFType (it is
// large: keep it on the heap or in static storage) and passes it first to every
// call.  The library prints its messages on the standard output and ends the
// program on misuse with its own negative statuses (-1 misuse and exhausted
// memory, -3 and -8 for channel buffers that cannot be allocated).
//
// Field names of the structures are interface: the GSF programs and the
// pattern-set reader read them directly.
#ifndef KOLV_GSF_H
#define KOLV_GSF_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------------------
// Sizes and codes

#define GSF_MAX_CHANNELS 1000
#define GSF_FILENAME_SIZE 240
#define GSF_LABEL_SIZE 120
#define GSF_COMMENT_SIZE 2001
#define GSF_COMMENT_STORED 2000
#define GSF_METADATA_SIZE 20000

// Mode of a handle.
#define GSF_READ_ONLY 1
#define GSF_WRITE_ONLY 2

// Storage types of a channel's stored pixels.
#define GSF_SCALED_BYTE 1
#define GSF_SCALED_SHORT 2
#define GSF_UNSCALED_BYTE 3
#define GSF_FLOAT 4
#define GSF_UNSCALED_SHORT 5

// Units codes.
#define GSF_UNITS_NONE 0
#define GSF_UNITS_KELVIN 1
#define GSF_UNITS_PERCENT_ALBEDO 2
#define GSF_UNITS_REFLECTANCE 3
#define GSF_UNITS_CELSIUS 4
#define GSF_UNITS_LUT 5
#define GSF_UNITS_DAYTIME 6
#define GSF_UNITS_RADIANCE 7

// Metadata types.
#define GSF_METADATA_NONE 0
#define GSF_METADATA_NLAPS 1

// Sensor codes (DataType) and their labels.
#define GSF_NUM_DATA_TYPES 14
extern const char* const dataTypeLabel[GSF_NUM_DATA_TYPES];

// ---------------------------------------------------------------------------
// Records that hang off the handle.  Their operations (look-up tables and
// tables, histograms, masks) live with their own parts of the library.

// One colour look-up table entry: a colour and a label.
struct GSFLutEntry {
    unsigned char R, G, B;
    char Label[200];
};

// A colour look-up table of a file; the file's LUTs form a list.
struct GSFLut {
    int16_t NumLUTValues;
    int16_t Key;
    char Label[200];
    GSFLutEntry* Entries;
    GSFLut* Next;
};

// A named vector of floats; tables form a list.
struct GSFTable {
    int16_t Key;
    int16_t NumTableValues;
    char Label[200];
    float* Values;
    GSFTable* Next;
};

// The head of a list of tables (one per file, one per channel slot).
struct GSFTableList {
    int32_t FileOffset;
    int16_t NumTables;
    GSFTable* First;
};

// A channel histogram; allocated with malloc, Bins too.
struct GSFHistogram {
    int16_t NumBins;
    float Max;
    float Min;
    float Increment;
    float Mean;
    float StdDev;
    float Numpix;
    int32_t* Bins;
    int32_t FileOffset;
};

// A channel mask definition of the mask language (owned by its slot).
struct GSFFeatureMask;

// ---------------------------------------------------------------------------
// The channel slot

struct GSFChannel {
    int32_t Defined;      // non-zero: the slot holds a channel
    float Max, Min;       // scale range
    int32_t StorageType;  // 1-5
    int32_t Units;        // units code
    int32_t ByteSize;     // bytes per stored pixel
    int32_t Bits;         // bit depth
    int32_t LineOffset;   // offset of the channel's data in a line record
    char Label[GSF_LABEL_SIZE];
    char Comment[GSF_LABEL_SIZE];
    int32_t HistogramOn;  // a write handle keeps this channel's histogram
    GSFHistogram* Histogram;
    GSFHistogram* StandardHistogram;
    float* Data;        // the current line as floats (PixelsPerLine values)
    float* ChannelLUT;  // decoding table of a scaled channel
    float Wavelength;   // microns; 0 LUT and mask channels, -99 derived channels
    int32_t BaseChannel;
    int32_t Loaded;  // Data holds values for the line being written
    GSFFeatureMask* Mask;
    GSFTableList Tables;
};

// ---------------------------------------------------------------------------
// The handle of one open file or of one component of a composite file

struct _GSFType {
    char FileName[GSF_FILENAME_SIZE];
    int16_t DataType;
    int16_t Year;
    int16_t JulianDay;
    int16_t SatelliteNumber;
    float Version;
    int16_t PixelsPerLine;
    int16_t NumChannels;
    int32_t NumNavPoints;
    int32_t NavPointInterval;
    int32_t StartNavPoint;
    float SatelliteAltitude;  // km
    float SpatialResolution;  // metres
    char DataComment[GSF_COMMENT_SIZE];
    char Metadata[GSF_METADATA_SIZE];
    int32_t MetadataType;
    int32_t MetadataSize;
    int16_t NumDisplayLUTs;
    GSFLut* DisplayLUTs;
    GSFTableList Tables;
    int16_t SolarZenithChannel;  // slot holding the angle, -1 when computed
    int16_t ViewingZenithChannel;
    int16_t AzimuthChannel;
    GSFChannel Channels[GSF_MAX_CHANNELS];
    float* SolarZenith;  // per-pixel angles of the current line
    float* ViewingZenith;
    float* RelativeAzimuth;
    float* Latitude;  // per-pixel position of the current line
    float* Longitude;
    float* Sunglint;
    unsigned char* OlsonEcosystem;
    unsigned char* WaterPercentage;
    unsigned char* IGBPEcosystem;
    unsigned char* TerrainType;
    FILE* Stream;
    double ScanTime;     // hours of the day, UTC
    float ScanAltitude;  // km, 0: use SatelliteAltitude
    int32_t LineHeaderSize;
    int32_t LineSize;
    int32_t HeaderSize;
    int32_t LUTBlockOffset;
    int32_t CurrentLine;   // line read or written next
    int32_t LastLineRead;  // line whose record is in the buffers, -2 none
    float* NavLatitude;    // the line's navigation points
    float* NavLongitude;
    int32_t NumLines;
    unsigned char* PixBuf[GSF_MAX_CHANNELS];  // per slot: stored pixels of the line
    int32_t Mode;                             // GSF_READ_ONLY or GSF_WRITE_ONLY
    int32_t NumDefinedChannels;
    int32_t IsOpen;  // a write handle is open on disk and not yet finished
    int32_t OverwritePrompt;
    int32_t LatLonReady;
    int32_t AnglesReady;
    int32_t HistogramFlag;
    int32_t PaddingLeft;
    int32_t PaddingRight;
    int32_t NadirPixel;  // -1: NadirLat and NadirLon give the nadir
    float NadirLat;      // -999 when unset
    float NadirLon;
    int32_t FileOffset;  // start of this file or component on disk
    int32_t BaseComponent;
    int32_t ResampleMode;
    int32_t ResampleFactor;
    int32_t IsComponent;
    int32_t NumComponents;
    _GSFType* GSFComponent;
    // Non-zero: items of this handle's file are read and written byte-reversed.
    int32_t SwapByteOrdering;
};

// ---------------------------------------------------------------------------
// Byte order and item input and output

// Process-wide byte-order flag, for code that keeps no handle (0 at start).
// Handles carry their own flag (_GSFType::SwapByteOrdering).
extern int SwapByteOrdering;

// Sets the process-wide flag to 0.
void CheckByteOrder(void);

// Reverses the bytes of each of `itemCount` items of `itemSize` bytes.
void SwapItemBytes(void* buffer, size_t itemSize, size_t itemCount);

// Reads itemCount items into buffer and returns the count read (as fread
// does); with the flag set, every one of the itemCount items wider than one
// byte is then byte-reversed, also after a short read.
size_t GSFRead(void* buffer, size_t itemSize, size_t itemCount, FILE* stream);
size_t GSFRead(_GSFType* gsf, void* buffer, size_t itemSize, size_t itemCount);
void checkRead(int swap, void* buffer, size_t itemSize, size_t itemCount, FILE* stream);

// Writes itemCount items and returns the count written; with the flag set the
// items are written byte-reversed.  The caller's buffer is never changed.
size_t GSFWrite(const void* buffer, size_t itemSize, size_t itemCount, FILE* stream);
size_t GSFWrite(_GSFType* gsf, const void* buffer, size_t itemSize, size_t itemCount);

// ---------------------------------------------------------------------------
// Channel definition (write handles, before the file is opened on disk)

void GSFAddChannel(_GSFType* gsf, int slot, float max, float min, int storageType, int bits,
                   const char* label, const char* comment);
void GSFAddSensorChannel(_GSFType* gsf, int slot, float max, float min, int storageType, int bits,
                         const char* label, const char* comment, float wavelength, int units);
void GSFAddSensorBaseChannel(_GSFType* gsf, int slot, float max, float min, int storageType,
                             int bits, const char* label, const char* comment, float wavelength,
                             int units);
void GSFAddSpecialChannel(_GSFType* gsf, int slot, float max, float min, int storageType, int bits,
                          const char* label, const char* comment);
void GSFAddLUTChannel(_GSFType* gsf, int slot, float max, float min, int storageType, int bits,
                      const char* label, const char* comment);
// The handle owns the mask from then on.
void GSFAddMaskChannel(_GSFType* gsf, GSFFeatureMask* mask, int slot, float max, float min,
                       int storageType, int bits, const char* label, const char* comment);
void GSFAddStandardAVHRRChannels(_GSFType* gsf, int storageType);
void GSFAddStandardVIRSChannels(_GSFType* gsf, int storageType);
void GSFDeleteChannel(_GSFType* gsf, int slot);

// Copies PixelsPerLine values into the slot's Data for the next line written
// (write handles open on disk).
void GSFLoadChannel(_GSFType* gsf, int slot, const float* values);

// Frees a histogram with its bins.
void GSFFreeHistogram(GSFHistogram* histogram);

// ---------------------------------------------------------------------------
// Accessors and setters

void GSFSetChannelWavelength(_GSFType* gsf, int slot, float wavelength);
void GSFSetBaseChannelFlag(_GSFType* gsf, int slot, int flag);
int GSFGetBaseChannelFlag(_GSFType* gsf, int slot);
void GSFSetUnits(_GSFType* gsf, int slot, int units);
int GSFFetchUnits(_GSFType* gsf, int slot);
int GSFFetchDataType(_GSFType* gsf);
float GSFFetchChannelWavelength(_GSFType* gsf, int slot);
char* GSFFetchChannelLabel(_GSFType* gsf, int slot);
char* GSFFetchChannelComment(_GSFType* gsf, int slot);
float GSFFetchChannelMax(_GSFType* gsf, int slot);
float GSFFetchChannelMin(_GSFType* gsf, int slot);
int GSFFetchChannelByteSize(_GSFType* gsf, int slot);
int GSFFetchChannelType(_GSFType* gsf, int slot);
unsigned char* GSFFetchRawChannelPixels(_GSFType* gsf, int slot);
float* GSFFetchChannel(_GSFType* gsf, int slot);
int GSFIsChannelPresent(_GSFType* gsf, int slot);
int GSFFetchNumberOfChannels(_GSFType* gsf);
int GSFFetchNumberOfLines(_GSFType* gsf);
int GSFFetchNumberOfPixels(_GSFType* gsf);
int GSFFetchCurrentLineNumber(_GSFType* gsf);
double GSFFetchCurrentScanTime(_GSFType* gsf);
void GSFFetchNonInterpolatedNavigation(_GSFType* gsf, float** latitudes, float** longitudes);
void GSFFetchNavigation(_GSFType* gsf, float** latitudes, float** longitudes);
void GSFFetchSolar(_GSFType* gsf, float** solarZenith, float** viewingZenith,
                   float** relativeAzimuth);
GSFHistogram* GSFFetchChannelHistogram(_GSFType* gsf, int slot);
GSFHistogram* GSFFetchChannelHistogam(_GSFType* gsf, int slot);
GSFHistogram* GSFFetchStandardHistogram(_GSFType* gsf, int slot);

// First slot whose label equals / begins with / contains the text, or -1.
int GSFFindChannelIndexByLabel(_GSFType* gsf, const char* label);
int GSFFindChannelIndexByStartOfLabel(_GSFType* gsf, const char* label);
int GSFFindChannelIndexBySubstringOfLabel(_GSFType* gsf, const char* label);

void GSFSetOverwritePromptOff(_GSFType* gsf);
void GSFSetOverwritePromptOn(_GSFType* gsf);

// ---------------------------------------------------------------------------
// Metadata

// Reads the file at path into Metadata; returns its length, 0 when it cannot
// be opened, -1 when it is longer than GSF_METADATA_SIZE bytes.
int GSFLoadMetadata(_GSFType* gsf, const char* path, int type);
void GSFPrintMetadata(_GSFType* gsf);

// ---------------------------------------------------------------------------
// Printing

void PrintHeader(_GSFType* gsf, FILE* stream);
void GSFPrintHeader(_GSFType* gsf, FILE* stream);
void GSFPrintChannelInfo(_GSFType* gsf, FILE* stream);
void GSFPrintHeaderInfo(_GSFType* gsf, FILE* stream);

// Messages of the feature and mask language: the first two on the standard
// output, printError on the standard error stream followed, when errno is set,
// by "system error code: <description>\n"; errno is cleared afterwards.
void printCriticalInfo(const char* text);
void printInfo(const char* text);
void printError(const char* text);

// ---------------------------------------------------------------------------
// Navigation and viewing geometry (all angles in degrees)

#define GSF_DEGREES_PER_RADIAN 57.29577951
#define GSF_EARTH_RADIUS 6371.03
#define GSF_MISSING_POSITION -9999.0f
#define GSF_DAYS_IN_TABLES 366

// Indexed by day of year - 1.
extern const float declination[GSF_DAYS_IN_TABLES];
extern const float delon[GSF_DAYS_IN_TABLES];

void GSFLoadNavigation(_GSFType* gsf, double scanTime, const float* latitudes,
                       const float* longitudes);
void GSFCopyNavigation(_GSFType* destination, _GSFType* source);
void GSFSetScanAltitude(_GSFType* gsf, float altitude);
void GSFSetSolarChannels(_GSFType* gsf, int solarZenith, int viewingZenith, int azimuth);
void GSFInterpolateLatLong(_GSFType* gsf);
void GSFCalculateAngles(_GSFType* gsf);
void GSFCalculateLineOfAngles(_GSFType* gsf, float nadirLat, float nadirLon);
void GSFCalculateOneAngle(_GSFType* gsf, float latitude, float longitude, float* solarZenith,
                          float* viewingZenith, float* relativeAzimuth);
void GSF_UTILCalculateAngle(float latitude, float longitude, float altitude, int day,
                            float nadirLat, float nadirLon, double scanTime, float* solarZenith,
                            float* viewingZenith, float* relativeAzimuth);

// 1 (and the process-wide count raised) when the position is out of range.
int GSFBadLatLon(float latitude, float longitude);
int GSFGetBadLatLonCount(void);
void GSFClearBadLatLonCount(void);

#endif
