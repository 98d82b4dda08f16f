// The GSF swath file library: the handle of one open file, its channel slots,
// byte-order aware item input and output, navigation and viewing geometry,
// look-up tables and tables, channel histograms, ancillary surface grids.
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

// The format version this library reads and writes, as a number and as the
// text in the prefix of the files it writes.  Files of versions 1.00 to this
// one are read.
inline constexpr float VersionNumber = 2.3f;
inline constexpr char VersionText[] = "2.3";

// The prefix that starts every file of version 1.51 or later: the magic
// letters, the writer's version text, then the component directory of a
// composite file.
inline constexpr char GSFString[] = "GSF";
inline constexpr int compositeVersionOffset = 13;   // the base component field
inline constexpr int compositeHeaderOffset = 1221;  // size of the whole prefix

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
    // Non-zero: Data holds the decoded values of line LastLineRead (a line read
    // without decoding is decoded from PixBuf when it is asked for again).
    int32_t LineDecoded;
    // Buffer of the read stream (large, so sequential reading makes few
    // system calls); freed after the stream is closed.
    unsigned char* StreamBuffer;
    // Non-zero: a write to this handle's file failed; finishing the file
    // reports it and fails.
    int32_t WriteError;
    // Non-zero on a write handle: a slot not loaded for the line takes the
    // values its stored pixels decode to, as a reader decodes them, for its
    // histogram; its Data need not hold them (a copier that reads lines with
    // GSFReadLineNoScale and hands over the stored pixels alone).
    int32_t ValuesFromStored;
    // Where the next line written past the stream goes on a write handle
    // (0 before the first): such lines are written at their place and leave
    // the stream where it stood.
    int64_t LineWriteOffset;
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
// Reading lines

// Selects the line the next read returns.  Gives the line when it lies from 0
// to NumLines - 1; otherwise CurrentLine becomes NumLines and the result is -1.
// Write handles end the program with status -1.
int GSFSetCurrentLine(_GSFType* gsf, int line);
// Moves the line read next by count lines; results as GSFSetCurrentLine.
int GSFSkipLines(_GSFType* gsf, int count);
// 1 when the stream holds a GSF file of a version this library reads, else 0;
// on success the stream is back at its start.  Byte order is found as the
// reader finds it; no handle or flag is changed.
int GSFCheckFileVersion(FILE* stream);

// ---------------------------------------------------------------------------
// Opening and reading any GSF file, plain or composite

// 0 opened; -1 the file cannot be opened; -2 an unsupported version; for a
// composite file the result of GSFOpenCompositeReadOnlyFile at the base
// component stored in the file.
int GSFOpenReadOnlyFile(_GSFType* gsf, const char* path);
// Read line CurrentLine (decoded into Data, or only its stored pixels into
// PixBuf) and advance; PixelsPerLine, or 0 at the end of the file.
int GSFReadLine(_GSFType* gsf);
int GSFReadLineNoScale(_GSFType* gsf);
// Closes a read handle, plain or composite, and frees everything it holds
// (never the handle itself).  Write handles end the program with status -1.
void GSFFinishReadingFile(_GSFType* gsf);
// Frees what one handle holds, with the out-of-range position warning.
void GSFFreeData(_GSFType* gsf);

// ---------------------------------------------------------------------------
// Writing GSF files
//
// Calling order: GSFInitNewWriteOnlyFile, a sensor preset or
// GSFCopyFileHeaders; channel definitions, LUTs, tables, metadata and flags;
// GSFOpenWriteOnlyFile; per line GSFLoadChannel, GSFLoadNavigation and the
// line settings, then GSFWriteLine; GSFFinishWritingFile.  Files are written
// as version 2.3 in the machine's byte order.

#define GSF_MAX_COMPONENTS 100

void GSFInitNewWriteOnlyFile(_GSFType* gsf, int dataType, const char* comment, int year,
                             int julianDay, int satelliteNumber, int pixelsPerLine,
                             int numNavPoints, int startNavPoint, int navPointInterval,
                             float satelliteAltitude, float spatialResolution);
void GSFInitNewAVHRRLACFile(_GSFType* gsf, int year, int julianDay, int satelliteNumber,
                            const char* comment);
void GSFInitNewAVHRRGACFile(_GSFType* gsf, int year, int julianDay, int satelliteNumber,
                            const char* comment);
void GSFInitNewMASFile(_GSFType* gsf, int year, int julianDay, const char* comment);
void GSFInitNewVIRSFile(_GSFType* gsf, int year, int julianDay, const char* comment);

// Creates the file (asking before replacing one while the overwrite prompt is
// on; any answer but one beginning with 'y' ends the program with status 0)
// and writes prefix, header and channel records.  0, or -1 when the file
// cannot be created or written.
int GSFOpenWriteOnlyFile(_GSFType* gsf, const char* path);
// Writes one line record; 0, or -1 when the write failed (also remembered in
// the handle).
int GSFWriteLine(_GSFType* gsf);
// Rewrites the histograms, frees what the handle holds and closes the file;
// 0, or -1 when any write of the file or the close failed.
int GSFFinishWritingFile(_GSFType* gsf);

void GSFCopyFileHeaders(_GSFType* destination, _GSFType* source);
// Both need the same pixels per line and navigation points; GSFCopyLine also
// the same byte size in every slot defined in both.
void GSFCopyLine(_GSFType* destination, _GSFType* source);
void GSFCopyLineWithLoad(_GSFType* destination, _GSFType* source);

void GSFSetPadding(_GSFType* gsf, int first, int last);
void GSFGetPadding(_GSFType* gsf, int* first, int* last);
void GSFSetNadirPixel(_GSFType* gsf, int pixel);
void GSFSetNadirLatLon(_GSFType* gsf, float latitude, float longitude);
int GSFGetNadirPixel(_GSFType* gsf);
float GSFGetNadirLat(_GSFType* gsf);
float GSFGetNadirLon(_GSFType* gsf);

// ---------------------------------------------------------------------------
// Composite multi-resolution files
//
// A composite file is complete GSF files (components) one after another;
// the prefix of the first holds the directory: the base component, the
// count, and each component's offset, resolution and size.

// 1 composite, 0 plain file (base 0, count 1), -1 the file cannot be opened.
int GSFReadCompositeInfo(const char* path, int* baseComponent, int* numComponents,
                         int offsets[GSF_MAX_COMPONENTS], float resolutions[GSF_MAX_COMPONENTS],
                         int sizes[GSF_MAX_COMPONENTS]);
// The same, with *refused set to 1 when the -1 is the refusal of a path that
// is no regular file (its message printed), 0 otherwise: a program that
// would open the path again after a -1 need not have it refused twice.
int GSFReadInputCompositeInfo(const char* path, int* refused, int* baseComponent,
                              int* numComponents, int offsets[GSF_MAX_COMPONENTS],
                              float resolutions[GSF_MAX_COMPONENTS],
                              int sizes[GSF_MAX_COMPONENTS]);
int GSFReadCompositeBaseFileIndex(const char* path, int* baseComponent);
int GSFIsFileComposite(const char* path);
// Merges the inputs (plain or composite, one scene) into one composite file;
// 0, or -1 when it fails (no output is left when the inputs do not match).
int GSFCreateCompositeFile(const char* const* inputs, int numInputs, int baseFileIndex,
                           int baseComponentIndex, const char* output, int overwritePrompt);
// One path: a composite file, `baseIndex` a component index.  Several paths:
// GSF files opened as one composite, `baseIndex` the index of the base file.
// 0, or -1.
int GSFOpenCompositeReadOnlyFile(_GSFType* gsf, const char* const* paths, int numPaths,
                                 int baseIndex);
void GSFInitNewCompositeFile(_GSFType* gsf, int dataType, const char* comment, int year,
                             int julianDay, int satelliteNumber, int pixelsPerLine,
                             int numNavPoints, int startNavPoint, int navPointInterval,
                             float satelliteAltitude, float spatialResolution);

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
// GSFFetchSolar for a caller that will not look at the angle values of the
// current line: the same buffers, but where the fetch would compute the
// angles and the computation can leave no trace outside the buffers (no sine,
// cosine or square root of the formulas can set the error number), it is not
// done and AnglesReady stays 0, so the next fetch computes them.  1 when the
// values were left uncomputed, 0 when this was the fetch.
int GSFFetchSolarUnlessUnused(_GSFType* gsf, float** solarZenith, float** viewingZenith,
                              float** relativeAzimuth);

// 1 (and the process-wide count raised) when the position is out of range.
int GSFBadLatLon(float latitude, float longitude);
int GSFGetBadLatLonCount(void);
void GSFClearBadLatLonCount(void);

// ---------------------------------------------------------------------------
// Colour look-up tables (LUTs) of a file
//
// Records are allocated with malloc and freed with the functions below.  Keys
// are unique within a list when LUTs are added one by one; copying and
// appending whole lists take the keys as they are.  Labels are matched
// without regard to case, the first match in list order.  A LUT or table
// added to a write handle after its file was opened on disk would not match
// the header already written: such adds end the program with status -1.

#define GSF_LUT_LABEL_SIZE 200
#define GSF_STANDARD_LUT_ENTRIES 34
#define GSF_COLLAPSED_CLASSES_KEY 1
#define GSF_FULL_CLASSES_KEY 2

// The two standard class LUTs: a label and R, G, B per class value.
extern const char* const full_class_labels[GSF_STANDARD_LUT_ENTRIES];
extern const unsigned char full_class_colors[GSF_STANDARD_LUT_ENTRIES][3];
extern const char* const collapsed_class_labels[GSF_STANDARD_LUT_ENTRIES];
extern const unsigned char collapsed_class_colors[GSF_STANDARD_LUT_ENTRIES][3];

// Entries black, labelled "None"; key 0, empty label, Next none.
GSFLut* GSFAllocateLUT(int numEntries);
void GSFDeAllocateLUT(GSFLut* lut);
// Appended at the end of the file's list; none when the key is in use.
GSFLut* GSFAddLUT(_GSFType* gsf, int key, int numEntries, const char* label);
// GSFAddLUT with the last LUT's key plus one (0 for the first LUT).
GSFLut* GSFAppendLUT(_GSFType* gsf, int numEntries, const char* label);
void GSFDeleteLUTByKey(_GSFType* gsf, int key);
void GSFDeleteLUTByLabel(_GSFType* gsf, const char* label);
void GSFLoadLUTEntry(GSFLut* lut, int index, int r, int g, int b, const char* label);
void GSFLoadLUTEntryByKey(_GSFType* gsf, int key, int index, int r, int g, int b,
                          const char* label);
void GSFLoadLUTEntryByLabel(_GSFType* gsf, const char* lutLabel, int index, int r, int g, int b,
                            const char* label);
GSFLut* GSFFetchLUTByKey(_GSFType* gsf, int key);
GSFLut* GSFFetchLUTByLabel(_GSFType* gsf, const char* label);
int GSFFetchLUTKeyByLabel(_GSFType* gsf, const char* label);  // -1 when not found
char* GSFFetchLUTLabelByKey(_GSFType* gsf, int key);
int GSFFetchNumLuts(_GSFType* gsf);
GSFLut* GSFFetchFirstLut(_GSFType* gsf);
GSFLut* GSFFetchNextLut(GSFLut* lut);
GSFLut* GSFCopyLUT(const GSFLut* lut);  // deep copy, Next none
void GSFCopyFileLUTs(_GSFType* destination, _GSFType* source);
void GSFAppendFileLUTs(_GSFType* destination, _GSFType* source);
// Reads NumDisplayLUTs LUTs at the stream position in the handle's byte
// order; gives the block size, or -1 (with a message, no LUTs kept) when the
// block is invalid or the file ends inside it.
int GSFReadLUTs(_GSFType* gsf);
// Once per file: records LUTBlockOffset and writes the block; gives the bytes
// written, 0 when nothing was written, -1 when a write failed.
int GSFWriteLUTs(_GSFType* gsf);
// Rewrites the block at LUTBlockOffset; 0 done, -1 refused or failed.
int GSFUpdateLUTs(_GSFType* gsf);
void GSFAddStandardLUTs(_GSFType* gsf);
GSFLut* GSFCreateFullStandardLUT(void);
GSFLut* GSFCreateCollapsedStandardLUT(void);
void GSFPrintLUTs(_GSFType* gsf);
void GSFFreeLUTs(_GSFType* gsf);

// ---------------------------------------------------------------------------
// Tables: named vectors of floats, one list per file and one per slot

GSFTable* GSFAllocateTable(int numValues);  // values 0, key 0, Next none
void GSFDeAllocateTable(GSFTable* table);
// Appended at the end; none when the key is in use.  A list whose block is
// already in a file (FileOffset set) takes no new table: status -1.
GSFTable* GSFAddTable(GSFTableList* list, int key, int numValues, const char* label);
void GSFDeleteTableByKey(GSFTableList* list, int key);
void GSFDeleteTableByLabel(GSFTableList* list, const char* label);
void GSFLoadTableEntryByKey(GSFTableList* list, int key, int index, float value);
void GSFLoadTableEntryByLabel(GSFTableList* list, const char* label, int index, float value);
void GSFLoadTableByKey(GSFTableList* list, int key, const float* values);
void GSFLoadTableByLabel(GSFTableList* list, const char* label, const float* values);
GSFTable* GSFFetchTableByKey(GSFTableList* list, int key);
GSFTable* GSFFetchTableByLabel(GSFTableList* list, const char* label);
int GSFFetchTableKeyByLabel(GSFTableList* list, const char* label);  // -1 when not found
char* GSFFetchTableLabelByKey(GSFTableList* list, int key);
GSFTable* GSFCopyTable(const GSFTable* table);  // deep copy, Next none
void GSFCopyTableList(GSFTableList* destination, const GSFTableList* source);
void GSFAppendTableList(GSFTableList* destination, const GSFTableList* source);
void GSFCopyFileTables(_GSFType* destination, _GSFType* source);
void GSFAppendFileTables(_GSFType* destination, _GSFType* source);
// The stream forms use the process-wide byte-order flag, the handle forms the
// handle's stream and its own order.  Reading gives the block size, or -1
// (with a message, no tables kept) for an invalid or truncated block; writing
// gives the bytes written, 0 when nothing was written, -1 on a failed write;
// updating gives 0, or -1 when refused or failed.
int GSFReadTables(FILE* stream, GSFTableList* list);
int GSFReadTables(_GSFType* gsf, GSFTableList* list);
int GSFWriteTables(FILE* stream, GSFTableList* list);
int GSFWriteTables(_GSFType* gsf, GSFTableList* list);
int GSFUpdateTables(FILE* stream, GSFTableList* list);
int GSFUpdateTables(_GSFType* gsf, GSFTableList* list);
void GSFAddTestTables(_GSFType* gsf);
void GSFPrintTables(GSFTableList* list);
void GSFFreeTables(GSFTableList* list);

// ---------------------------------------------------------------------------
// Channel histograms

// Bin count of every channel histogram created from then on, and the count
// kept for standard histograms (process-wide, 256 at start).
extern int16_t NumHistogramBins;
extern int16_t NumStandardHistogramBins;

// Empty range (Max minus the largest float, Min the largest float), zero
// bins; malloc'd with its bins.  1 to 32767 bins.
GSFHistogram* GSFCreateHistogram(int numBins);
// Frees a histogram with its bins.
void GSFFreeHistogram(GSFHistogram* histogram);
void GSFCreateChannelHistograms(_GSFType* gsf);
void GSFFreeChannelHistograms(_GSFType* gsf);
void GSFIncrementHistogram(_GSFType* gsf, int slot);
void GSFIncrementChannelHistograms(_GSFType* gsf);
void GSFRescaleHistogram(GSFHistogram* histogram, float newMax, float newMin);
void GSFSetHistogramBins(int numBins);
void GSFSetStandardHistogramBins(int numBins);
void GSFLoadStandardHistogram(_GSFType* gsf, int slot, int numBins, float max, float min,
                              const int32_t* counts);
// The destination must have as many bins as the source.
void GSFCopyHistogram(GSFHistogram* destination, const GSFHistogram* source);
// Reads a block at the stream position (its FileOffset recorded); none, with
// a message, when the block is invalid or the file ends inside it.
GSFHistogram* GSFReadHistogram(_GSFType* gsf);
// Writes the block at the stream position and records its FileOffset; 0, or
// -1 when a write failed.
int GSFWriteHistogram(_GSFType* gsf, GSFHistogram* histogram);
// With HistogramFlag set, rewrites a written block in place; 0, or -1 when a
// write failed.
int GSFUpdateHistogram(_GSFType* gsf, GSFHistogram* histogram);
int GSFUpdateAllHistograms(_GSFType* gsf);
void GSFPrintHistograms(_GSFType* gsf);
void GSFSetHistogramFlag(_GSFType* gsf, int flag);

// ---------------------------------------------------------------------------
// Ancillary surface grids and sunglint
//
// Four global grids of 1080 rows (row 0 the northern edge) by 2160 columns of
// bytes, 1/6 degree per cell, found under GSF_DATA_DIR/epa/, EPA_DATA_DIR/,
// CC_DATA_DIR/epa/ or the built-in directory.  Two separately loaded sets:
// the GSFAncillary functions and the older set of the feature language.  A
// missing grid is reported when loading; fetching a value from it ends the
// program with status -1.  255 marks an invalid position.

#define GSF_ANCILLARY_ROWS 1080
#define GSF_ANCILLARY_COLUMNS 2160
#define GSF_NUM_ANCILLARY_GRIDS 4
#define GSF_ANCILLARY_DIR "/usr/local/gsfdata/epa/"
#define GSF_OLSON_ECOSYSTEM 0
#define GSF_WATER_PERCENTAGE 1
#define GSF_IGBP_ECOSYSTEM 2
#define GSF_TERRAIN_TYPE 3

extern const char* const ancillary_epa_filenames[GSF_NUM_ANCILLARY_GRIDS];

void GSFAncillaryReadFiles(void);
unsigned char GSFAncillaryFetchPixelOlsonEcosystem(float latitude, float longitude);
unsigned char GSFAncillaryFetchPixelWaterPercentage(float latitude, float longitude);
unsigned char GSFAncillaryFetchPixelIGBPEcosystem(float latitude, float longitude);
unsigned char GSFAncillaryFetchPixelTerrainType(float latitude, float longitude);
float GSFAncillaryFetchPixelSunglint(float solarZenith, float viewingZenith, float relativeAzimuth);
unsigned char* GSFAncillaryFetchOlsonEcosystem(_GSFType* gsf);
unsigned char* GSFAncillaryFetchWaterPercentage(_GSFType* gsf);
unsigned char* GSFAncillaryFetchIGBPEcosystem(_GSFType* gsf);
unsigned char* GSFAncillaryFetchTerrainType(_GSFType* gsf);
float* GSFAncillaryFetchSunglint(_GSFType* gsf);

// The older set; its messages go through printError.
void AncillaryReadFiles(void);
unsigned char FetchAncillary(int grid, float latitude, float longitude);
void GSFInitializeOlsonEcosystem(const char* path);
void GSFInitializeTerrain(const char* path);
unsigned char FetchEPA(float latitude, float longitude, int grid);
unsigned char FetchOlsonEcosystem(float latitude, float longitude);
unsigned char FetchTerrain(float latitude, float longitude);
float ComputeSunglint(float solarZenith, float viewingZenith, float relativeAzimuth);

#endif
