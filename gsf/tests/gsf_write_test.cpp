// Writing GSF files: presets, the bytes written against the independent
// fixture generator, reading written files back, encoding with clamping and
// undefined float values, the per-line settings, histograms rewritten in
// place, copying files, the overwrite prompt, misuse and write failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "GSFInternal.h"
#include "gsf_fixture.h"
#include "kolv_testing.h"
#include "gsf_capture.h"

namespace {

using kolv_test::GsfFixture;
using kolv_test::GsfFixtureChannel;
using kolv_test::TempDir;

// Fed to the encoder; NaN results are checked with isnan, since NaN compares unequal to itself.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

using gsf_test::Captured;

using Handle = gsf_test::ZeroedHandle;

// Handle here is gsf_test::ZeroedHandle, not the Handle declared in gsf_test_handle.h.
Handle NewHandle() {
    return gsf_test::NewZeroedHandle();
}

// Every probe case runs this program in a process of its own through RunPath, so a library call
// that ends the program ends only the probe.
std::string Probe() {
    return GSF_WRITE_PROBE_PATH;
}

// Opening a file for writing also reports the ancillary grids that this
// machine lacks; what matters comes after those lines.
bool EndsWith(const std::string& text, const std::string& end) {
    // False when text is shorter than end, so the compare never starts before the first character;
    // "ab" does not end with "abc".
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A description the writer can reproduce: the writer's version, prefix and
// 1000 channel records, and no histograms.
GsfFixtureChannel Channel(int slot, int type, int byteSize, float max, float min,
                          const std::string& label, float wavelength, int units, int base) {
    // GsfChannel does not set wavelength, units or the base flag, so they are filled in here.
    GsfFixtureChannel c = kolv_test::GsfChannel(slot, type, byteSize, max, min, label);
    c.wavelength = wavelength;
    c.units = units;
    c.baseChannel = base;
    return c;
}

// The channels cover storage types 1 to 5 with byte sizes 1, 2, 1, 4, 2, a float channel with max
// and min both 0, and slot 999 as the last slot.
GsfFixture WriterFixture() {
    GsfFixture f;
    f.prefix = true;
    f.prefixText = "2.3";
    f.numChannels = 1000;
    f.comment = "written by the test";
    f.metadataType = 1;
    f.metadata = "metadata of the test";
    f.channels = {Channel(0, 1, 1, 330.0f, 180.0f, "scaled byte", 11.0f, 1, 1),
                  Channel(2, 2, 2, 1.0f, -1.0f, "scaled short", 0.65f, 3, 0),
                  Channel(3, 3, 1, 255.0f, 0.0f, "unscaled byte", 0.0f, 5, 0),
                  Channel(5, 4, 4, 0.0f, 0.0f, "float", -99.0f, 0, 0),
                  Channel(7, 5, 2, 65535.0f, 0.0f, "unscaled short", 3.7f, 6, 1),
                  Channel(999, 1, 1, 100.0f, 0.0f, "last slot", 0.5f, 0, 0)};
    return f;
}

// The float that the writer encodes to the fixture's stored value: the
// middle of the value's quantum, so that truncation lands on it.
float ValueFor(const GsfFixtureChannel& c, int line, int pixel) {
    // Float channels store the value itself, so the fixture's float goes through unchanged.
    if (c.storageType == 4) return kolv_test::GsfFloatValue(c, line, pixel);
    double n = kolv_test::GsfStoredValue(c, line, pixel);
    if (c.storageType == 1 || c.storageType == 2) {
        double levels = c.storageType == 1 ? 255.0 : 65535.0;
        // Worked example for slot 0 (max 330, min 180): stored 10 gives 180 + 10.5 * 150 / 255 ≈
        // 186.18, and (186.18 - 180) * 255 / 150 = 10.5 truncates back to 10.
        return static_cast<float>(c.min + (n + 0.5) * (c.max - c.min) / levels);
    }
    // Unscaled types truncate, so n + 0.25 encodes to n.
    return static_cast<float>(n + 0.25);
}

void Define(_GSFType* gsf, const GsfFixture& f) {
    // Defines the fixture's whole header on the handle; it must run before GSFOpenWriteOnlyFile,
    // which writes the header.
    GSFInitNewWriteOnlyFile(gsf, f.dataType, f.comment.c_str(), f.year, f.julianDay,
                            f.satelliteNumber, f.pixelsPerLine, f.numNavPoints, f.startNavPoint,
                            f.navPointInterval, f.altitude, f.resolution);
    for (const GsfFixtureChannel& c : f.channels) {
        GSFAddSensorChannel(gsf, c.slot, c.max, c.min, c.storageType, c.bits, c.label.c_str(),
                            c.comment.c_str(), c.wavelength, c.units);
        GSFSetBaseChannelFlag(gsf, c.slot, c.baseChannel);
    }
    gsf->MetadataType = f.metadataType;
    gsf->MetadataSize = static_cast<int32_t>(f.metadata.size());
    // The handle's Metadata buffer must hold the fixture's metadata, which is copied as raw bytes
    // without a terminator.
    memcpy(gsf->Metadata, f.metadata.data(), f.metadata.size());
    GSFSetOverwritePromptOff(gsf);
}

// Loads line `line` of the fixture's content and writes it.
void WriteFixtureLine(_GSFType* gsf, const GsfFixture& f, int line) {
    std::vector<float> values(f.pixelsPerLine);
    for (const GsfFixtureChannel& c : f.channels) {
        for (int p = 0; p < f.pixelsPerLine; ++p) values[p] = ValueFor(c, line, p);
        GSFLoadChannel(gsf, c.slot, values.data());
    }
    // Each line carries one latitude and longitude per navigation point; with numNavPoints 0 the
    // vectors are empty.
    std::vector<float> lat(f.numNavPoints), lon(f.numNavPoints);
    for (int k = 0; k < f.numNavPoints; ++k) {
        lat[k] = kolv_test::GsfNavLat(line, k);
        lon[k] = kolv_test::GsfNavLon(line, k);
    }
    GSFLoadNavigation(gsf, kolv_test::GsfScanTime(line), lat.data(), lon.data());
    GSFSetScanAltitude(gsf, kolv_test::GsfScanAltitude(line));
    GSFSetPadding(gsf, kolv_test::GsfPaddingLeft(f, line), kolv_test::GsfPaddingRight(f, line));
    GSFSetNadirLatLon(gsf, kolv_test::GsfNadirLat(line), kolv_test::GsfNadirLon(line));
    gsf->NadirPixel = kolv_test::GsfNadirPixel(f, line);
    // An ASSERT in a void helper returns only from this helper, so the caller's loop goes on
    // writing lines after a failure.
    ASSERT_EQ(GSFWriteLine(gsf), 0);
}

std::string WriteFixtureFile(const TempDir& dir, const GsfFixture& f, bool histograms) {
    std::string path = dir.file("written.gsf");
    Handle gsf = NewHandle();
    Define(gsf.get(), f);
    // The flag decides the header size, since with it on each defined channel adds a histogram
    // block.
    GSFSetHistogramFlag(gsf.get(), histograms ? 1 : 0);
    // The library's messages are captured while writing, and read and dropped afterwards, so they
    // do not reach the test log.
    Captured out;
    EXPECT_EQ(GSFOpenWriteOnlyFile(gsf.get(), path.c_str()), 0);
    for (int line = 0; line < f.lines; ++line) WriteFixtureLine(gsf.get(), f, line);
    EXPECT_EQ(GSFFinishWritingFile(gsf.get()), 0);
    out.text();
    return path;
}

// Tolerance for comparing decoded values: for slot 0 (330 to 180) it is 150 / 255 ≈ 0.588, for
// floats 0 means exact and unscaled types allow 1.
float Quantum(const GsfFixtureChannel& c) {
    if (c.storageType == 1) return (c.max - c.min) / 255.0f;
    if (c.storageType == 2) return (c.max - c.min) / 65535.0f;
    if (c.storageType == 4) return 0.0f;
    return 1.0f;
}

// Each preset must set the whole line layout, nadir and defaults; the years below check how
// two-digit years are expanded.
TEST(GsfWrite, PresetsSetTheirSensorLayout) {
    struct Case {
        const char* name;
        void (*init)(_GSFType*);
        int dataType, pixels, navPoints, firstNav, interval, satellite;
        float altitude, resolution;
    } cases[] = {
        {"LAC odd", [](_GSFType* g) { GSFInitNewAVHRRLACFile(g, 2001, 5, 15, "c"); }, 1, 2048, 51,
         24, 40, 15, 860.0f, 1100.0f},
        {"LAC even", [](_GSFType* g) { GSFInitNewAVHRRLACFile(g, 2001, 5, 14, "c"); }, 1, 2048, 51,
         24, 40, 14, 820.0f, 1100.0f},
        {"GAC odd", [](_GSFType* g) { GSFInitNewAVHRRGACFile(g, 2001, 5, 11, "c"); }, 2, 409, 51, 4,
         8, 11, 860.0f, 4000.0f},
        {"GAC even", [](_GSFType* g) { GSFInitNewAVHRRGACFile(g, 2001, 5, 12, "c"); }, 2, 409, 51,
         4, 8, 12, 820.0f, 4000.0f},
        {"MAS", [](_GSFType* g) { GSFInitNewMASFile(g, 2001, 5, "c"); }, 3, 716, 73, 0, 10, 0,
         20.0f, 50.0f},
        {"VIRS", [](_GSFType* g) { GSFInitNewVIRSFile(g, 2001, 5, "c"); }, 4, 261, 261, 0, 1, 0,
         355.0f, 2000.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Handle gsf = NewHandle();
        k.init(gsf.get());
        EXPECT_EQ(gsf->Mode, GSF_WRITE_ONLY);
        EXPECT_EQ(gsf->DataType, k.dataType);
        EXPECT_EQ(gsf->PixelsPerLine, k.pixels);
        EXPECT_EQ(gsf->NumNavPoints, k.navPoints);
        EXPECT_EQ(gsf->StartNavPoint, k.firstNav);
        EXPECT_EQ(gsf->NavPointInterval, k.interval);
        EXPECT_EQ(gsf->SatelliteNumber, k.satellite);
        EXPECT_EQ(gsf->SatelliteAltitude, k.altitude);
        EXPECT_EQ(gsf->SpatialResolution, k.resolution);
        EXPECT_EQ(gsf->JulianDay, 5);
        EXPECT_STREQ(gsf->DataComment, "c");
        EXPECT_EQ(gsf->NumChannels, 1000);
        // The line header is 32 bytes plus 8 per navigation point: 51 points give 440.
        EXPECT_EQ(gsf->LineHeaderSize, 8 * k.navPoints + 32);
        EXPECT_EQ(gsf->PaddingRight, k.pixels - 1);
        EXPECT_EQ(gsf->NadirPixel, k.pixels / 2 - 1);
        EXPECT_EQ(gsf->NadirLat, -999.0f);
        EXPECT_EQ(gsf->HistogramFlag, 1);
        EXPECT_EQ(gsf->OverwritePrompt, 1);
        EXPECT_EQ(gsf->SolarZenithChannel, -1);
    }
    // Years below 100 get 1900 added (99 gives 1999 and 0 gives 1900); 100 and 2003 stay as they
    // are.
    const int years[][2] = {{99, 1999}, {0, 1900}, {100, 100}, {2003, 2003}};
    for (const auto& y : years) {
        Handle gsf = NewHandle();
        GSFInitNewWriteOnlyFile(gsf.get(), 7, "", y[0], 1, 1, 4, 0, 0, 1, 1.0f, 1.0f);
        EXPECT_EQ(gsf->Year, y[1]) << "year " << y[0];
    }
}

// The writer's bytes are the layout that the independent generator
// assembles for the same content, in either byte order of the source
// copied from.
TEST(GsfWrite, WrittenBytesMatchTheIndependentLayout) {
    TempDir dir;
    GsfFixture f = WriterFixture();
    // Histograms off, since the fixture's layout has no histogram blocks.
    std::string path = WriteFixtureFile(dir, f, false);
    EXPECT_TRUE(kolv_test::ReadFile(path) == kolv_test::GsfFixtureBytes(f));
}

TEST(GsfWrite, CopyingAFileOfEitherByteOrderWritesTheSameBytes) {
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "foreign order source" : "own order source");
        TempDir dir;
        GsfFixture f = WriterFixture();
        // The source is written in the foreign byte order when reversed is true.
        f.reversed = reversed;
        std::string source = dir.file("source.gsf");
        kolv_test::WriteGsfFixture(source, f);
        std::string copy = dir.file("copy.gsf");
        Handle in = NewHandle(), out = NewHandle();
        Captured captured;
        ASSERT_EQ(GSFOpenReadOnlyFile(in.get(), source.c_str()), 0);
        GSFCopyFileHeaders(out.get(), in.get());
        GSFSetOverwritePromptOff(out.get());
        ASSERT_EQ(GSFOpenWriteOnlyFile(out.get(), copy.c_str()), 0);
        int lines = 0;
        // GSFReadLine returns the pixel count for each line read (see the read-back test) and 0 or
        // less at the end.
        while (GSFReadLine(in.get()) > 0) {
            GSFCopyLine(out.get(), in.get());
            EXPECT_EQ(GSFWriteLine(out.get()), 0);
            ++lines;
        }
        EXPECT_EQ(GSFFinishWritingFile(out.get()), 0);
        GSFFinishReadingFile(in.get());
        captured.text();
        EXPECT_EQ(lines, f.lines);
        // The copy is expected in the writer's own byte order whichever order the source had.
        f.reversed = false;
        EXPECT_TRUE(kolv_test::ReadFile(copy) == kolv_test::GsfFixtureBytes(f));
    }
}

// With histograms on, the file reads back with the same header, line fields
// and values, its size follows the layout, and every histogram was rewritten
// in place with the pixels of every line's valid range.
TEST(GsfWrite, WrittenFileReadsBackWithItsHistograms) {
    TempDir dir;
    GsfFixture f = WriterFixture();
    f.lines = 5;
    std::string path = WriteFixtureFile(dir, f, true);

    // The six defined channels each add a histogram block of 2 + 8 + 4 * 256 bytes to the 1000
    // channel records of 284 bytes.
    const long long records = 1000LL * 284 + 6LL * (2 + 8 + 4 * 256);
    const long long header = 1221 + 2040 + 6 + 8 + 20000 + records;
    // A line is its header (8 per navigation point plus 32) followed by each channel's pixels at
    // its byte size, with nothing between lines.
    long long lineSize = 8 * f.numNavPoints + 32;
    for (const GsfFixtureChannel& c : f.channels) lineSize += f.pixelsPerLine * c.byteSize;
    EXPECT_EQ(static_cast<long long>(std::filesystem::file_size(path)), header + 5 * lineSize);

    Handle gsf = NewHandle();
    Captured captured;
    ASSERT_EQ(GSFOpenReadOnlyFile(gsf.get(), path.c_str()), 0);
    EXPECT_EQ(gsf->NumLines, 5);
    EXPECT_EQ(gsf->HeaderSize, header);
    EXPECT_EQ(gsf->LineSize, lineSize);
    EXPECT_EQ(gsf->Year, f.year);
    EXPECT_EQ(gsf->DataType, f.dataType);
    EXPECT_EQ(gsf->SatelliteAltitude, f.altitude);
    EXPECT_STREQ(gsf->DataComment, f.comment.c_str());
    EXPECT_EQ(gsf->MetadataSize, static_cast<int>(f.metadata.size()));
    EXPECT_EQ(gsf->NumDefinedChannels, 6);
    for (int line = 0; line < 5; ++line) {
        ASSERT_EQ(GSFReadLine(gsf.get()), f.pixelsPerLine);
        EXPECT_EQ(gsf->ScanTime, kolv_test::GsfScanTime(line));
        EXPECT_EQ(gsf->ScanAltitude, kolv_test::GsfScanAltitude(line));
        EXPECT_EQ(gsf->PaddingLeft, kolv_test::GsfPaddingLeft(f, line));
        EXPECT_EQ(gsf->PaddingRight, kolv_test::GsfPaddingRight(f, line));
        EXPECT_EQ(gsf->NadirPixel, kolv_test::GsfNadirPixel(f, line));
        EXPECT_EQ(gsf->NadirLat, kolv_test::GsfNadirLat(line));
        for (int k = 0; k < f.numNavPoints; ++k)
            EXPECT_EQ(gsf->NavLongitude[k], kolv_test::GsfNavLon(line, k));
        for (const GsfFixtureChannel& c : f.channels)
            for (int p = 0; p < f.pixelsPerLine; ++p)
                EXPECT_NEAR(gsf->Channels[c.slot].Data[p], ValueFor(c, line, p), Quantum(c))
                    << "slot " << c.slot << " line " << line << " pixel " << p;
    }
    // Units 0 and no range check skip nothing: each line counts its valid
    // range in every histogram.
    long long expected = 0;
    // Each line adds PaddingRight - PaddingLeft + 1 pixels to every histogram, e.g. padding 0 to 7
    // adds 8.
    for (int line = 0; line < 5; ++line)
        expected += kolv_test::GsfPaddingRight(f, line) - kolv_test::GsfPaddingLeft(f, line) + 1;
    // Slot 5 is the float channel with max and min 0, slot 999 a scaled byte in the last slot.
    for (int slot : {5, 999}) {
        const GSFHistogram* h = gsf->Channels[slot].Histogram;
        ASSERT_NE(h, nullptr) << slot;
        long long sum = 0;
        for (int k = 0; k < h->NumBins; ++k) sum += h->Bins[k];
        EXPECT_EQ(sum, expected) << "slot " << slot;
        // Reading loads only the histogram written with each channel; no standard histogram is
        // made.
        EXPECT_EQ(gsf->Channels[slot].StandardHistogram, nullptr);
    }
    GSFFinishReadingFile(gsf.get());
    captured.text();
}

// Lines wider than the stream's buffer go to the file past the stream; the
// histograms rewritten in place between them and at the finish must land in
// their blocks and leave every line where it belongs.
TEST(GsfWrite, WideLinesBetweenHistogramRewrites) {
    TempDir dir;
    GsfFixture f = WriterFixture();
    int bytes = 0;
    for (const GsfFixtureChannel& c : f.channels) bytes += c.byteSize;
    // Worked example: the six channels take 1 + 2 + 1 + 4 + 2 + 1 = 11 bytes a pixel, so 262144 /
    // 11 + 1 = 23832 pixels, whose 262152 bytes of pixel data pass 256 KiB.
    f.pixelsPerLine = 256 * 1024 / bytes + 1;
    f.lines = 4;
    const std::string path = dir.file("wide.gsf");
    // Copied while the handle is open, before the finish, to compare with what the reader loads.
    std::vector<std::vector<int32_t>> bins;  // as the writer counted them
    {
        Handle gsf = NewHandle();
        Define(gsf.get(), f);
        GSFSetHistogramFlag(gsf.get(), 1);
        Captured out;
        const int opened = GSFOpenWriteOnlyFile(gsf.get(), path.c_str());
        int updated = 0;
        // Nothing is written after a failed open, so the asserts below report the captured
        // messages instead of a cascade of write failures.
        for (int line = 0; opened == 0 && line < f.lines; ++line) {
            WriteFixtureLine(gsf.get(), f, line);
            if (line == 1 || line == 2) updated += GSFUpdateAllHistograms(gsf.get());
        }
        for (int slot : {5, 999})
            if (opened == 0 && gsf->Channels[slot].Histogram)
                bins.emplace_back(gsf->Channels[slot].Histogram->Bins,
                                  gsf->Channels[slot].Histogram->Bins +
                                      gsf->Channels[slot].Histogram->NumBins);
        // The asserts come after the captured text is taken, so any failure shows what the library
        // printed.
        const int finished = opened == 0 ? GSFFinishWritingFile(gsf.get()) : -1;
        const std::string said = out.text();
        ASSERT_EQ(opened, 0) << said;
        EXPECT_EQ(updated, 0) << said;
        EXPECT_EQ(finished, 0) << said;
    }
    Handle gsf = NewHandle();
    Captured captured;
    const int opened = GSFOpenReadOnlyFile(gsf.get(), path.c_str());
    const std::string said = captured.text();
    ASSERT_EQ(opened, 0) << said;
    ASSERT_EQ(gsf->NumLines, f.lines);
    EXPECT_EQ(static_cast<long long>(std::filesystem::file_size(path)),
              static_cast<long long>(gsf->HeaderSize) + 4LL * gsf->LineSize);
    for (int line = 0; line < f.lines; ++line) {
        SCOPED_TRACE(line);
        ASSERT_EQ(GSFReadLine(gsf.get()), f.pixelsPerLine);
        EXPECT_EQ(gsf->ScanTime, kolv_test::GsfScanTime(line));
        EXPECT_EQ(gsf->NadirLat, kolv_test::GsfNadirLat(line));
        for (int k = 0; k < f.numNavPoints; ++k)
            EXPECT_EQ(gsf->NavLatitude[k], kolv_test::GsfNavLat(line, k));
        int wrong = 0;
        for (const GsfFixtureChannel& c : f.channels)
            for (int p = 0; p < f.pixelsPerLine; ++p)
                if (!(std::fabs(gsf->Channels[c.slot].Data[p] - ValueFor(c, line, p)) <=
                      Quantum(c)))
                    ++wrong;
        EXPECT_EQ(wrong, 0);
    }
    ASSERT_EQ(bins.size(), 2u);
    for (int k : {0, 1}) {
        const GSFHistogram* h = gsf->Channels[k == 0 ? 5 : 999].Histogram;
        ASSERT_NE(h, nullptr) << k;
        // Bins read back equal to the counts after the fourth line show that the finish rewrote
        // every block with all four lines.
        EXPECT_TRUE(std::vector<int32_t>(h->Bins, h->Bins + h->NumBins) == bins[k]) << k;
        long long sum = 0;
        for (int32_t n : bins[k]) sum += n;
        // A non-zero sum keeps two all-zero histograms from passing as equal.
        EXPECT_GT(sum, 0) << k;
    }
    // Closing may print messages too; they are captured and dropped.
    Captured closing;
    GSFFinishReadingFile(gsf.get());
    closing.text();
}

// Encoding clamps to the scale range (in Data too), stores NaN as the
// channel minimum in the integer encodings (a float channel keeps it) and
// gives defined results for infinities and values far outside every integer
// range.
TEST(GsfWrite, EncodingClampsAndDefinesEveryFloat) {
    struct Case {
        int type;
        float max, min;
        float in[8];
        uint32_t stored[8];  // floats compared by value for type 4
        float data[8];       // Data after the write
    } cases[] = {
        {1,
         100.0f,
         0.0f,
         {150, -5, kNaN, kInf, -kInf, 50, 100, 0},
         {255, 0, 0, 255, 0, 127, 255, 0},
         {100, 0, 0, 100, 0, 50, 100, 0}},
        {2,
         1.0f,
         -1.0f,
         {2, kNaN, -3, 0, 1e30f, -1e30f, 1, -1},
         {65535, 0, 0, 32767, 65535, 0, 65535, 0},
         {1, -1, -1, 0, 1, -1, 1, -1}},
        {3,
         255.0f,
         0.0f,
         {300.7f, -1, kNaN, 1e30f, -kInf, 12.9f, 255, 256},
         {44, 255, 0, 255, 0, 12, 255, 0},
         {300.7f, -1, 0, 1e30f, -kInf, 12.9f, 255, 256}},
        {5,
         65535.0f,
         0.0f,
         {70000, -2, kNaN, 65535.9f, 3.5f, kInf, 0, 1},
         {4464, 65534, 0, 65535, 3, 65535, 0, 1},
         {70000, -2, 0, 65535.9f, 3.5f, kInf, 0, 1}},
        {4,
         10.0f,
         0.0f,
         {12, -1, kNaN, 5.5f, kInf, -kInf, 10, 0},
         {0, 0, 0, 0, 0, 0, 0, 0},
         {10, 0, kNaN, 5.5f, 10, 0, 10, 0}},
        {4,
         0.0f,
         0.0f,
         {12, -1, kNaN, 5.5f, kInf, -kInf, 1e30f, 0},
         {0, 0, 0, 0, 0, 0, 0, 0},
         {12, -1, kNaN, 5.5f, kInf, -kInf, 1e30f, 0}},
    };
    TempDir dir;
    Handle gsf = NewHandle();
    // 8 pixels to match the 8 values of each case, and no navigation points.
    GSFInitNewWriteOnlyFile(gsf.get(), 7, "", 2001, 1, 1, 8, 0, 0, 1, 705.0f, 1000.0f);
    GSFSetHistogramFlag(gsf.get(), 0);
    GSFSetOverwritePromptOff(gsf.get());
    // One slot per case, slot k for case k, all six defined before the open.
    const int n = sizeof cases / sizeof cases[0];
    for (int k = 0; k < n; ++k)
        GSFAddChannel(gsf.get(), k, cases[k].max, cases[k].min, cases[k].type, 8, "c", "");
    Captured captured;
    ASSERT_EQ(GSFOpenWriteOnlyFile(gsf.get(), dir.file("e.gsf").c_str()), 0);
    for (int k = 0; k < n; ++k) GSFLoadChannel(gsf.get(), k, cases[k].in);
    ASSERT_EQ(GSFWriteLine(gsf.get()), 0);
    for (int k = 0; k < n; ++k) {
        SCOPED_TRACE("case " + std::to_string(k));
        const Case& c = cases[k];
        // PixBuf holds the encoded line in memory after GSFWriteLine, so stored bytes are checked
        // without reading the file.
        const unsigned char* stored = gsf->PixBuf[k];
        for (int p = 0; p < 8; ++p) {
            // Only float cases expect NaN in Data; the stored 4 bytes are read back as a float and
            // must be NaN too.
            if (std::isnan(c.data[p])) {
                float s;
                memcpy(&s, stored + 4 * p, 4);
                EXPECT_TRUE(std::isnan(gsf->Channels[k].Data[p])) << "pixel " << p;
                EXPECT_TRUE(std::isnan(s)) << "pixel " << p;
                continue;
            }
            EXPECT_EQ(gsf->Channels[k].Data[p], c.data[p]) << "pixel " << p;
            // Scaled byte: 50 of 0..100 gives 50 * 255 / 100 = 127.5, stored 127; out-of-range and
            // infinite values store 0 or 255 and Data is clamped to 0 or 100. Unscaled byte keeps
            // Data as loaded and stores the low 8 bits: 300.7 gives 300, stored 44, and -1 stored
            // 255.
            if (c.type == 1 || c.type == 3) {
                EXPECT_EQ(stored[p], c.stored[p]) << "pixel " << p;
            } else if (c.type == 2 || c.type == 5) {
                uint16_t s;
                memcpy(&s, stored + 2 * p, 2);
                EXPECT_EQ(s, c.stored[p]) << "pixel " << p;
            } else {
                float s;
                memcpy(&s, stored + 4 * p, 4);
                // A float channel stores its Data value: clamped to 0..10 in the first float case
                // (infinity gives 10), passed through unchanged when max and min are both 0.
                EXPECT_EQ(s, c.data[p]) << "pixel " << p;
            }
        }
    }
    EXPECT_EQ(GSFFinishWritingFile(gsf.get()), 0);
    captured.text();
}

// An unloaded slot repeats its last stored pixels (zeros before the first);
// padding, nadir pixel and altitude reset after each line, the nadir
// position stays until it is set anew.
TEST(GsfWrite, LineSettingsAndUnloadedSlots) {
    TempDir dir;
    std::string path = dir.file("l.gsf");
    Handle gsf = NewHandle();
    // 6 pixels and 2 navigation points; three slots of three storage types to see which are loaded
    // on each line.
    GSFInitNewWriteOnlyFile(gsf.get(), 7, "", 2001, 1, 1, 6, 2, 0, 5, 705.0f, 1000.0f);
    GSFAddChannel(gsf.get(), 0, 10.0f, 0.0f, GSF_UNSCALED_BYTE, 8, "loaded", "");
    GSFAddChannel(gsf.get(), 1, 10.0f, 0.0f, GSF_FLOAT, 32, "sometimes", "");
    GSFAddChannel(gsf.get(), 2, 10.0f, 0.0f, GSF_UNSCALED_SHORT, 16, "late", "");
    GSFSetOverwritePromptOff(gsf.get());
    Captured captured;
    ASSERT_EQ(GSFOpenWriteOnlyFile(gsf.get(), path.c_str()), 0);
    const float a[6] = {1, 2, 3, 4, 5, 6}, b[6] = {7, 8, 9, 10, 1, 2};
    // Line 0: slots 0 and 1, nadir position, padding and altitude set.
    GSFLoadChannel(gsf.get(), 0, a);
    GSFLoadChannel(gsf.get(), 1, a);
    GSFSetNadirLatLon(gsf.get(), 10.5f, -20.25f);
    GSFSetPadding(gsf.get(), 2, 4);
    GSFSetScanAltitude(gsf.get(), 700.0f);
    // The getters report the values set for the coming line before it is written.
    int first = 0, last = 0;
    GSFGetPadding(gsf.get(), &first, &last);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 4);
    // Before the first write the nadir pixel is -1; later lines without one read back 2, which is
    // 6 / 2 - 1.
    EXPECT_EQ(GSFGetNadirPixel(gsf.get()), -1);
    ASSERT_EQ(GSFWriteLine(gsf.get()), 0);
    // Line 1: slot 0 only, nothing else set.
    GSFLoadChannel(gsf.get(), 0, b);
    ASSERT_EQ(GSFWriteLine(gsf.get()), 0);
    // Line 2: slots 0 and 2, a nadir pixel.
    GSFLoadChannel(gsf.get(), 0, a);
    GSFLoadChannel(gsf.get(), 2, b);
    GSFSetNadirPixel(gsf.get(), 3);
    EXPECT_EQ(GSFGetNadirLat(gsf.get()), -999.0f);
    ASSERT_EQ(GSFWriteLine(gsf.get()), 0);
    EXPECT_EQ(gsf->NumLines, 3);
    EXPECT_EQ(GSFFinishWritingFile(gsf.get()), 0);

    // The same handle is reused to read the finished file.
    ASSERT_EQ(GSFOpenReadOnlyFile(gsf.get(), path.c_str()), 0);
    struct Expected {
        int left, right, nadir;
        float lat, lon, altitude;
        const float *slot0, *slot1;
        const float* slot2;
    };
    const float zeros[6] = {0, 0, 0, 0, 0, 0};
    const Expected lines[3] = {{2, 4, -1, 10.5f, -20.25f, 700.0f, a, a, zeros},
                               {0, 5, 2, 10.5f, -20.25f, 0.0f, b, a, zeros},
                               {0, 5, 3, -999.0f, -999.0f, 0.0f, a, a, b}};
    for (int line = 0; line < 3; ++line) {
        SCOPED_TRACE("line " + std::to_string(line));
        ASSERT_EQ(GSFReadLine(gsf.get()), 6);
        const Expected& e = lines[line];
        EXPECT_EQ(gsf->PaddingLeft, e.left);
        EXPECT_EQ(gsf->PaddingRight, e.right);
        EXPECT_EQ(gsf->NadirPixel, e.nadir);
        EXPECT_EQ(gsf->NadirLat, e.lat);
        EXPECT_EQ(gsf->NadirLon, e.lon);
        EXPECT_EQ(gsf->ScanAltitude, e.altitude);
        for (int p = 0; p < 6; ++p) {
            EXPECT_EQ(gsf->Channels[0].Data[p], e.slot0[p]);
            EXPECT_EQ(gsf->Channels[1].Data[p], e.slot1[p]);
            EXPECT_EQ(gsf->Channels[2].Data[p], e.slot2[p]);
        }
    }
    GSFFinishReadingFile(gsf.get());
    captured.text();
}

// Re-encoding copied floats: a slot redefined as floats in the copy holds
// exactly the source's decoded values.
TEST(GsfWrite, CopyLineWithLoadReencodesInTheDestinationType) {
    TempDir dir;
    GsfFixture f = WriterFixture();
    std::string source = dir.file("s.gsf"), copy = dir.file("c.gsf");
    kolv_test::WriteGsfFixture(source, f);
    Handle in = NewHandle(), out = NewHandle();
    Captured captured;
    ASSERT_EQ(GSFOpenReadOnlyFile(in.get(), source.c_str()), 0);
    GSFCopyFileHeaders(out.get(), in.get());
    // Slot 2 is a scaled short of -1..1 in the source; redefining it as floats with the same range
    // makes the copy keep the decoded values exactly.
    GSFAddChannel(out.get(), 2, 1.0f, -1.0f, GSF_FLOAT, 32, "as floats", "");
    GSFSetOverwritePromptOff(out.get());
    ASSERT_EQ(GSFOpenWriteOnlyFile(out.get(), copy.c_str()), 0);
    std::vector<std::vector<float>> decoded;
    while (GSFReadLine(in.get()) > 0) {
        // Copied before the next GSFReadLine refills the source's Data.
        decoded.emplace_back(in->Channels[2].Data, in->Channels[2].Data + f.pixelsPerLine);
        GSFCopyLineWithLoad(out.get(), in.get());
        ASSERT_EQ(GSFWriteLine(out.get()), 0);
    }
    EXPECT_EQ(GSFFinishWritingFile(out.get()), 0);
    GSFFinishReadingFile(in.get());
    ASSERT_EQ(GSFOpenReadOnlyFile(in.get(), copy.c_str()), 0);
    // The redefinition reaches the written file's channel record.
    EXPECT_EQ(in->Channels[2].StorageType, GSF_FLOAT);
    for (size_t line = 0; line < decoded.size(); ++line) {
        ASSERT_GT(GSFReadLine(in.get()), 0);
        for (int p = 0; p < f.pixelsPerLine; ++p)
            EXPECT_EQ(in->Channels[2].Data[p], decoded[line][p]);
        // Slot 0 keeps its scaled byte encoding, so it matches the fixture only to within one
        // quantum.
        EXPECT_NEAR(in->Channels[0].Data[0], ValueFor(f.channels[0], line, 0),
                    Quantum(f.channels[0]));
    }
    GSFFinishReadingFile(in.get());
    captured.text();
}

TEST(GsfWrite, OverwritePrompt) {
    const std::string prompt = "file %s exists! do you wish to overwrite? (y/n) ";
    struct Case {
        const char* input;
        bool replaced;
    } cases[] = {{"n\n", false}, {"", false}, {"Y\n", false}, {"yes\n", true}, {"y", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("answer '") + c.input + "'");
        TempDir dir;
        std::string path = dir.file("exists.gsf");
        kolv_test::WriteFile(path, "old contents");
        kolv_test::RunOptions options;
        options.input = c.input;
        // Each answer runs a probe process with the answer on its standard input.
        kolv_test::RunResult r = kolv_test::RunPath(Probe(), {"prompt", path}, options);
        EXPECT_EQ(r.status, 0);
        std::string asked = "file " + path + " exists! do you wish to overwrite? (y/n) ";
        EXPECT_NE(r.out.find(asked), std::string::npos) << r.out;
        if (c.replaced) {
            EXPECT_NE(r.out.find("finish 0"), std::string::npos) << r.out;
            EXPECT_NE(kolv_test::ReadFile(path), "old contents");
        } else {
            // After a declined answer the probe never prints its "open" line, yet exits with
            // status 0, and the old contents stay.
            EXPECT_EQ(r.out.find("open"), std::string::npos) << r.out;
            EXPECT_EQ(kolv_test::ReadFile(path), "old contents");
        }
    }
    // A new file is created without a question.
    TempDir dir;
    kolv_test::RunResult r = kolv_test::RunPath(Probe(), {"prompt", dir.file("new.gsf")});
    // The output may begin with ancillary-grid lines, so only its end is compared; the probe's own
    // newline before "open" gives the blank line.
    EXPECT_TRUE(EndsWith(r.out, "\n\nopen 0\nfinish 0\n")) << r.out;
    EXPECT_EQ(r.out.find("exists"), std::string::npos) << r.out;
}

TEST(GsfWrite, PromptOffReplacesAndMissingDirectoryFails) {
    TempDir dir;
    std::string path = dir.file("exists.gsf");
    kolv_test::WriteFile(path, "old contents");
    Handle gsf = NewHandle();
    GSFInitNewWriteOnlyFile(gsf.get(), 7, "", 2001, 1, 1, 4, 0, 0, 1, 705.0f, 1000.0f);
    GSFSetOverwritePromptOff(gsf.get());
    Captured captured;
    ASSERT_EQ(GSFOpenWriteOnlyFile(gsf.get(), path.c_str()), 0);
    EXPECT_EQ(GSFFinishWritingFile(gsf.get()), 0);
    // No question asked (the first open of a process may report the
    // ancillary grids).
    EXPECT_EQ(captured.text().find("exists"), std::string::npos);
    // With no channel defined there are no histogram blocks and no lines: the file is just the
    // fixed part and the 1000 channel records.
    EXPECT_EQ(std::filesystem::file_size(path), 1221u + 2040 + 6 + 8 + 20000 + 1000 * 284);

    std::string missing = dir.file("no/such/dir/x.gsf");
    GSFInitNewWriteOnlyFile(gsf.get(), 7, "", 2001, 1, 1, 4, 0, 0, 1, 705.0f, 1000.0f);
    Captured again;
    // A missing directory fails with -1 and one message instead of ending the program, and the
    // handle stays closed.
    EXPECT_EQ(GSFOpenWriteOnlyFile(gsf.get(), missing.c_str()), -1);
    EXPECT_EQ(again.text(), "GSFOpenWriteOnlyFile: cannot open file " + missing + "\n");
    EXPECT_EQ(gsf->IsOpen, 0);
    // Finishing a handle that never opened returns -1.
    EXPECT_EQ(GSFFinishWritingFile(gsf.get()), -1);
}

TEST(GsfWrite, FailedWritesFailTheFile) {
    // A file that may not grow past its header: the line writes fail and
    // the finish reports it.
    TempDir dir;
    // The probe limits file size to 320000 bytes with SIGXFSZ ignored, so writes past it fail
    // instead of ending the process; the 307275-byte header without histograms fits, but 400 lines
    // of 96 bytes need 38400 more.
    kolv_test::RunResult r = kolv_test::RunPath(Probe(), {"file_size_limit", dir.file("f.gsf")});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("open 0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("GSFFinishWritingFile: Error: cannot write file " + dir.file("f.gsf") +
                         "\nfinish -1\n"),
              std::string::npos)
        << r.out;
    // A merge that cannot write its output ends the program and leaves no
    // partial composite under the output's name.
    r = kolv_test::RunPath(Probe(), {"composite_size_limit", dir.file("c.gsf")});
    // The merge ends the probe with status 255, removes its output name and leaves its inputs in
    // place.
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find("GSFCreateCompositeFile: Error:  write error copying files\n"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir.file("c.gsf")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("c.gsf.b")));
    // A device that takes no bytes fails the header.
    if (std::filesystem::exists("/dev/full")) {
        Handle gsf = NewHandle();
        GSFInitNewWriteOnlyFile(gsf.get(), 7, "", 2001, 1, 1, 4, 0, 0, 1, 705.0f, 1000.0f);
        GSFSetOverwritePromptOff(gsf.get());
        Captured captured;
        EXPECT_EQ(GSFOpenWriteOnlyFile(gsf.get(), "/dev/full"), -1);
        EXPECT_EQ(captured.text(), "GSFOpenWriteOnlyFile: cannot write file /dev/full\n");
        // A failed header write leaves no stream open.
        EXPECT_EQ(gsf->Stream, nullptr);
        EXPECT_EQ(gsf->Channels[0].Data, nullptr);
    }
}

TEST(GsfWrite, MisuseEndsTheProgram) {
    struct Case {
        const char* name;
        const char* message;
    } cases[] = {
        {"open_read_handle",
         "GSFOpenWriteOnlyFileHist can only be used on a write only GSF file initialized with "
         "GSFInitNewWriteOnlyFile\n"},
        {"write_before_open", "GSFWriteLine: Error: GSF file  is not open for writing\n"},
        {"open_twice", "GSFOpenWriteOnlyFile: Error: GSF file %s is already open for writing\n"},
        {"write_on_read", "GSFWriteLine can only be used on a write only GSF file\n"},
        {"finish_write_on_read",
         "GSFFinishWritingFile can only be used on a write only GSF file\n"},
        {"finish_read_on_write", "GSFFinishReadingFile can only be used on a read only GSF file\n"},
        {"copy_other_layout",
         "GSFCopyLine: Error: GSF files %s.other and %s differ in their line layout\n"},
        {"read_composite_without_components", "GSFReadLine: Error NULL GSFComponent\n"},
        {"read_noscale_composite_without_components",
         "GSFReadLineNoScale: Error NULL GSFComponent\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string path = dir.file("m.gsf");
        kolv_test::RunResult r = kolv_test::RunPath(Probe(), {c.name, path});
        EXPECT_EQ(r.status, 255);
        std::string message = c.message;
        // Each %s in the expected message becomes the temporary path; messages without one stay as
        // they are.
        for (size_t at; (at = message.find("%s")) != std::string::npos;)
            message.replace(at, 2, path);
        // rfind from position 0 is a prefix test: the output must start with the probe's own first
        // line.
        EXPECT_EQ(r.out.rfind(std::string("probe ") + c.name + "\n", 0), 0u) << r.out;
        // The library's message must be the last output, so the probe never reached its "survived"
        // line.
        EXPECT_TRUE(EndsWith(r.out, "\n" + message)) << r.out;
    }
}

}  // namespace
