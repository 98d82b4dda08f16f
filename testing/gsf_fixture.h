// Synthetic GSF swath files for the reader's tests, assembled byte by byte
// from the file layout with kolv_test::ByteWriter.  Nothing here uses the GSF
// library: a reader tested with these files is not tested against itself.
//
// A GsfFixture describes one file.  Fields that the layout of its version
// does not hold are not written (a version 1.00 file always has 20 channel
// records and 51 navigation points per line, whatever the description says),
// and every count is written as given, so a damaged file is described by
// giving a count a bad value.  Line contents follow from the line, slot and
// pixel numbers through the Gsf*Value functions below, so a test can tell
// what any pixel of any line should read as.
#ifndef KOLV_GSF_FIXTURE_H
#define KOLV_GSF_FIXTURE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "feature_fixture.h"

namespace kolv_test {

// ---------------------------------------------------------------------------
// Mask records and classifier training files, big-endian on every machine
// (the three integers after a training file's header little-endian).  Counts
// can be written wrong on purpose to describe damaged records.

struct GsfMaskClassifier {
    FeatureFixture header;  // a header of version above 1.10 is followed by the level
    std::optional<int32_t> byteCount;  // written instead of data.size()
    int32_t type = 1, level = 50;
    std::string data = std::string("\x01\x02\x03\x04", 4);
};

struct GsfMask {
    std::optional<int32_t> classifierCount;  // written instead of classifiers.size()
    std::string identifier = "GSF_MASK";
    int32_t index = 0;
    std::string version = "1.2";  // programs above 1.00, mask type above 1.10
    std::string date = "12:00:00  Monday Jan 01 2001";
    std::string name = "cloud", label = "Cloud mask";
    std::vector<FeatureCommand> conditions, preFilters, postFilters, title, comments;
    std::vector<std::string> preProgram, postProgram;
    std::optional<int32_t> preLineCount;  // written instead of preProgram.size()
    int32_t maskType = 0;
    std::vector<GsfMaskClassifier> classifiers;
};

// A classifier entry whose header describes no features, with 4 data bytes.
GsfMaskClassifier GsfSimpleClassifier();
// The mask of GsfMaskRecord: one simple classifier, no lists, no programs.
GsfMask GsfSimpleMask();
std::string GsfMaskRecordBytes(const GsfMask& m);
std::string GsfTrainingFileBytes(const GsfMaskClassifier& c);

struct GsfFixtureLut {
    int16_t key = 0;
    std::string label;
    int16_t entries = 0;  // entry i: colour (i, 2i, 3i) mod 256, label "entry <i>"
};

struct GsfFixtureTable {
    int16_t key = 0;
    std::string label;
    std::vector<float> values;
};

struct GsfFixtureHistogram {
    float max = 0.0f, min = 0.0f;
    std::vector<int32_t> bins;  // NumBins is their count
};

struct GsfFixtureChannel {
    int slot = 0;
    int32_t defined = 1;
    float max = 1.0f, min = 0.0f;
    int32_t storageType = 1;
    int32_t byteSize = 1;
    int32_t bits = 8;
    std::string label;  // written into 120 bytes; 120 characters leave no NUL
    std::string comment;
    float wavelength = 0.0f;              // versions above 1.10
    int32_t units = 0;                    // above 1.30
    int32_t baseChannel = 0;              // above 1.31
    bool mask = false;                    // above 1.40: a mask record instead of the 32-bit 0
    std::optional<std::string> maskBytes;  // that record, when not GsfMaskRecord()
    std::vector<GsfFixtureTable> tables;  // above 2.10
    std::optional<int> tableCount;        // the count written, when not tables.size()
    bool histogram = false;               // above 1.20
    bool standardHistogram = false;
    GsfFixtureHistogram histogramBlock;
    GsfFixtureHistogram standardHistogramBlock;
    // Stored values of storage types 2 and 5 step by this much from pixel to
    // pixel; 0: a pattern that reaches 0 and 65535 within 16 pixels.
    uint32_t pixelStep = 0;
    std::optional<int> histogramFlag;  // the first flag byte, when not from `histogram`
};

struct GsfFixture {
    float version = 2.3f;
    bool reversed = false;  // written as a machine of the other byte order would
    bool prefix = false;    // the 1221-byte prefix in front of the header
    std::string prefixText = "2.3";
    int16_t numChannels = 12;  // channel records (versions above 1.00)
    int16_t year = 2001, julianDay = 172, satelliteNumber = 14, pixelsPerLine = 16;
    int32_t numNavPoints = 3, startNavPoint = 2, navPointInterval = 6;  // 1.11 on
    int16_t dataType = 7;
    float altitude = 705.0f, resolution = 1000.0f;
    std::string comment;  // written into 2000 bytes
    std::vector<GsfFixtureLut> luts;
    std::vector<GsfFixtureTable> tables;
    std::optional<int> lutCount, tableCount;  // the counts written, when not the sizes
    int16_t solarZenithChannel = -1, viewingZenithChannel = -1, azimuthChannel = -1;  // above 1.41
    int32_t metadataType = 0;                                                         // above 2.00
    std::string metadata;                     // written into 20000 bytes
    std::optional<int> metadataSize;          // the size written, when not metadata.size()
    std::vector<GsfFixtureChannel> channels;  // slots in any order; others undefined
    int lines = 3;
    int trailingBytes = 0;  // a partial line record after the last whole one
};

// Version as whole hundredths, as the file layout counts it (2.3 -> 230).
int GsfVersionCode(float version);

// Navigation points per line and channel records of the fixture's layout.
int GsfNavPoints(const GsfFixture& f);
int GsfChannelRecords(const GsfFixture& f);

// The whole file, and its parts: the prefix with header and channel records,
// and one line record.
std::string GsfFixtureBytes(const GsfFixture& f);

// Two plain files one after another, the first one's prefix turned into the
// directory of a composite of both with the given base component.
std::string GsfCompositeBytes(const GsfFixture& a, const GsfFixture& b, int base);
std::string GsfHeaderBytes(const GsfFixture& f);
std::string GsfLineBytes(const GsfFixture& f, int line);
// Writes the file line by line (large files are never held whole).
void WriteGsfFixture(const std::string& path, const GsfFixture& f);

// A look-up-table file of the combiner: two tables with comments and blank
// lines among them, CR LF line ends, one entry without a label and the last
// line without a line end.
inline constexpr char kGsfLutTwoTables[] =
    "# surface types\n"
    "Surface\n0 1\n2\n"
    "0 0 1 0 : water\n"
    "\n"
    "# land next\r\n"
    "1 1 0 1 :: land\r\n"
    "\n"
    "Grey levels\n0 100\n3\n"
    "100.4 50 0 2: top\n"
    "0 0 0 0\n"
    "20 20 20 1 :mid";

// Sizes of the layout as the format defines them.
int GsfLineHeaderSize(const GsfFixture& f);
int GsfLineSize(const GsfFixture& f);
// Bytes of prefix, header and channel records (where the first line starts).
long GsfHeaderSize(const GsfFixture& f);

// Contents of line `line`.
double GsfScanTime(int line);
float GsfScanAltitude(int line);
int32_t GsfPaddingLeft(const GsfFixture& f, int line);
int32_t GsfPaddingRight(const GsfFixture& f, int line);
int32_t GsfNadirPixel(const GsfFixture& f, int line);
float GsfNadirLat(int line);
float GsfNadirLon(int line);
float GsfNavLat(int line, int point);
float GsfNavLon(int line, int point);
// Stored value of a pixel of storage types 1, 2, 3 and 5 (0-255 or 0-65535).
// A channel of `byteSize` bytes per pixel and 8 bits per byte, commented
// "comment of <label>".
GsfFixtureChannel GsfChannel(int slot, int storageType, int byteSize, float max, float min,
                             const std::string& label);

uint32_t GsfStoredValue(const GsfFixtureChannel& c, int line, int pixel);
// Value of a pixel of storage type 4.
float GsfFloatValue(const GsfFixtureChannel& c, int line, int pixel);
// Byte k of a pixel of any other storage type.
uint8_t GsfOtherByte(const GsfFixtureChannel& c, int line, int pixel, int k);

// A mask record (big-endian on every machine) with one classifier entry,
// as a channel record carries it.
std::string GsfMaskRecord();

// One file per distinct layout between versions 1.00 and 2.30, in the
// machine's own byte order: each holds every storage type, undefined slots
// with leftover labels, a label without NUL, and whatever LUTs, tables,
// histograms, angle channels and metadata its version can carry.
std::vector<GsfFixture> GsfLayoutFixtures();
// The newest layout with everything it can hold, behind the prefix.
GsfFixture GsfCurrentFixture();
// A version 1.18 file behind a composite prefix.
GsfFixture GsfOldBehindPrefixFixture();
// A current file whose slot 1 carries a mask record.
GsfFixture GsfMaskFixture();
// A MODIS 250 m-like swath: 38 scaled 16-bit channels of 5416 pixels.
GsfFixture GsfSwathFixture(int lines);

// Damaged files, built from the current layout in the given byte order.
enum class GsfDamage {
    TruncatedPrefix,        // the file ends inside the prefix
    TruncatedHeader,        // ends inside the header fields
    TruncatedChannels,      // ends inside the channel records
    TruncatedLine,          // a partial line record after the whole ones
    ChannelsAbove1000,      // NumChannels 1001
    NegativeChannels,       // NumChannels -1
    ZeroPixels,             // PixelsPerLine 0
    NegativeNavPoints,      // NumNavPoints -3
    TooManyNavPoints,       // NumNavPoints 40000
    NegativeLutCount,       // NumDisplayLUTs -1
    LutsBeyondFile,         // NumDisplayLUTs 30000
    NegativeTableCount,     // NumTables -2
    NegativeChannelTables,  // a channel's NumTables -1
    MetadataTooLarge,       // MetadataSize 20001
    ByteSizeMismatch,       // a float channel with ByteSize 2
    BadHistogramFlag,       // a histogram flag byte 2
    AngleChannelOutside,    // SolarZenithChannel 1000
    PrefixVersion24,        // the prefix text "2.4"
    Version231,             // Version 2.31
    VersionBelowOne,        // Version 0.5
    VersionNaN,             // Version NaN
};
std::vector<GsfDamage> GsfAllDamages();
const char* GsfDamageName(GsfDamage damage);
std::string GsfDamagedBytes(GsfDamage damage, bool reversed);

}  // namespace kolv_test

#endif
