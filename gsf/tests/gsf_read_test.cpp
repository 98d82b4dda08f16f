// Reading GSF files of every layout from version 1.00 to 2.30 in both byte
// orders, the line cache and line selection, the version check of a stream,
// and damaged files.  The files come from the independent fixture generator.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "GSFInternal.h"
#include "GSFMask.h"
#include "gsf_fixture.h"
#include "gsf_read_handle.h"
#include "kolv_testing.h"
#include "gsf_capture.h"

namespace {

using kolv_test::GsfDamage;
using kolv_test::GsfFixture;
using kolv_test::GsfFixtureChannel;
using kolv_test::TempDir;

using gsf_test::Captured;

using Handle = gsf_test::OpenHandle;
using gsf_test::NewOpenHandle;

// Each search restarts one character past the last match, so overlapping matches all count: "aa"
// in "aaa" gives 2.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The name is reused across loop iterations, so every fixture overwrites the previous file before
// it is opened.
std::string Save(const TempDir& dir, const std::string& name, const std::string& bytes) {
    std::string path = dir.file(name);
    kolv_test::WriteFile(path, bytes);
    return path;
}

// Opens a file with its output captured.
struct Opened {
    // A calloc-zeroed handle, as the programs make it; the deleter releases whatever the open
    // attached and frees it, even when the open failed.
    Handle gsf = NewOpenHandle();
    int result = 0;
    std::string out;
};

// An offset of 0 and a size of 0 open a whole file; ComponentAtAnOffset shows that a size of 0
// reaches to the end of the file.
Opened Open(const std::string& path, long offset = 0, long size = 0) {
    Opened o;
    // Output is captured only while OpenReadOnlyFile runs, and read back before Captured goes out
    // of scope.
    Captured captured;
    o.result = OpenReadOnlyFile(o.gsf.get(), path.c_str(), offset, size);
    o.out = captured.text();
    return o;
}

// The comparisons below treat this code as hundredths of a version: 100 for version 1.00, 131 for
// 1.31.
int V(const GsfFixture& f) {
    return kolv_test::GsfVersionCode(f.version);
}

std::string Describe(const GsfFixture& f) {
    char text[64];
    snprintf(text, sizeof text, "version %.2f, %s order%s", f.version,
             f.reversed ? "foreign" : "own", f.prefix ? ", prefix" : "");
    return text;
}

// Scaled bytes (type 1) span their range in 255 steps, the other scaled types in 65535. Slot 0 of
// the current fixture, from 180 to 330, gives 150/255 per step, so a stored 255 decodes to 330.
float Step(const GsfFixtureChannel& c) {
    return (c.max - c.min) / (c.storageType == 1 ? 255.0f : 65535.0f);
}

// The value a pixel decodes to, by the storage type's decoding rule.
float Decoded(const GsfFixtureChannel& c, int line, int pixel) {
    // Types 1 and 2 are scaled by Step, types 3 and 5 decode to their integer, and type 4 to the
    // fixture's float. Any other type is expected to decode to 0, and ExpectLine checks its raw
    // bytes instead.
    uint32_t n = kolv_test::GsfStoredValue(c, line, pixel);
    switch (c.storageType) {
        case 1:
        case 2:
            return static_cast<float>(n) * Step(c) + c.min;
        case 3:
        case 5:
            return static_cast<float>(n);
        case 4:
            return kolv_test::GsfFloatValue(c, line, pixel);
        default:
            return 0.0f;
    }
}

// From 1.31 on, units are read as stored. Before that they come from the wavelength, which is
// itself stored only after 1.10: at 3.5 or more gives 1, above 0 gives 3, else 0. So a 1.20 file
// with wavelength 10.8 expects 1, and any 1.05 file expects 0.
int ExpectedUnits(const GsfFixture& f, const GsfFixtureChannel& c) {
    if (V(f) > 130) return c.units;
    float wavelength = V(f) > 110 ? c.wavelength : 0.0f;
    if (wavelength >= 3.5f) return 1;
    if (wavelength > 0.0f) return 3;
    return 0;
}

// Before 1.11 the data type is not stored and follows the line width: 2048 pixels give 1, any
// other width gives 2.
int ExpectedDataType(const GsfFixture& f) {
    if (V(f) >= 111) return f.dataType;
    return f.pixelsPerLine == 2048 ? 1 : 2;
}

// Type 3 marks slots 100 to 149 as base channels in every version. After 1.31 the stored flag is
// used; before that only slots 0 to 5 of types 1, 2 and 4 are base channels.
int ExpectedBase(const GsfFixture& f, const GsfFixtureChannel& c) {
    int type = ExpectedDataType(f);
    if (type == 3 && c.slot >= 100 && c.slot <= 149) return 1;
    if (V(f) > 131) return c.baseChannel;
    return (type == 1 || type == 2 || type == 4) && c.slot <= 5 ? 1 : 0;
}

// Keys and labels in list order, so the comparisons also check the order of the LUTs.
std::vector<std::pair<int, std::string>> Luts(_GSFType* gsf) {
    std::vector<std::pair<int, std::string>> luts;
    for (GSFLut* l = gsf->DisplayLUTs; l; l = l->Next) luts.push_back({l->Key, l->Label});
    return luts;
}

// An absent block must leave a null pointer. A present one must match bin count, limits and every
// bin exactly.
void ExpectHistogram(const GSFHistogram* h, bool present, const kolv_test::GsfFixtureHistogram& b) {
    if (!present) {
        EXPECT_EQ(h, nullptr);
        return;
    }
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->NumBins, static_cast<int>(b.bins.size()));
    EXPECT_EQ(h->Max, b.max);
    EXPECT_EQ(h->Min, b.min);
    for (size_t k = 0; k < b.bins.size(); ++k) EXPECT_EQ(h->Bins[k], b.bins[k]);
}

void ExpectHeader(const GsfFixture& f, _GSFType* gsf) {
    const int v = V(f);
    // Exact float comparisons throughout, since each value is read back from the bytes the fixture
    // wrote.
    EXPECT_EQ(gsf->Version, f.version);
    EXPECT_EQ(gsf->Mode, GSF_READ_ONLY);
    // The swap flag is 1 exactly when the fixture was written in the foreign byte order.
    EXPECT_EQ(gsf->SwapByteOrdering, f.reversed ? 1 : 0);
    EXPECT_EQ(gsf->NumChannels, kolv_test::GsfChannelRecords(f));
    EXPECT_EQ(gsf->Year, f.year);
    EXPECT_EQ(gsf->JulianDay, f.julianDay);
    EXPECT_EQ(gsf->SatelliteNumber, f.satelliteNumber);
    EXPECT_EQ(gsf->PixelsPerLine, f.pixelsPerLine);
    EXPECT_EQ(gsf->DataType, ExpectedDataType(f));
    if (v >= 111) {
        EXPECT_EQ(gsf->NumNavPoints, f.numNavPoints);
        EXPECT_EQ(gsf->StartNavPoint, f.startNavPoint);
        EXPECT_EQ(gsf->NavPointInterval, f.navPointInterval);
        EXPECT_EQ(gsf->SatelliteAltitude, f.altitude);
        EXPECT_EQ(gsf->SpatialResolution, f.resolution);
        // The stored comment is expected cut to its first 2000 characters.
        EXPECT_EQ(std::string(gsf->DataComment), f.comment.substr(0, 2000));
        std::vector<std::pair<int, std::string>> luts;
        for (const auto& l : f.luts) luts.push_back({l.key, l.label});
        EXPECT_EQ(Luts(gsf), luts);
        ASSERT_NE(gsf->DisplayLUTs, nullptr);
        EXPECT_EQ(gsf->DisplayLUTs->NumLUTValues, f.luts[0].entries);
        // A single sample entry of the first LUT is checked against the fixture's entry pattern.
        EXPECT_EQ(gsf->DisplayLUTs->Entries[3].G, 6);
        EXPECT_STREQ(gsf->DisplayLUTs->Entries[3].Label, "entry 3");
        ASSERT_NE(gsf->Tables.First, nullptr);
        EXPECT_EQ(gsf->Tables.First->Key, f.tables[0].key);
        EXPECT_EQ(gsf->Tables.First->Values[2], f.tables[0].values[2]);
    } else {
        // Older files get the layout of their sensor from the line width.
        bool lac = f.pixelsPerLine == 2048;
        // Older files get fixed navigation defaults, chosen by line width, and altitude by whether
        // the satellite number is odd.
        EXPECT_EQ(gsf->NumNavPoints, 51);
        EXPECT_EQ(gsf->StartNavPoint, lac ? 24 : 4);
        EXPECT_EQ(gsf->NavPointInterval, lac ? 40 : 8);
        EXPECT_EQ(gsf->SpatialResolution, lac ? 1.1f : 4.0f);
        EXPECT_EQ(gsf->SatelliteAltitude, f.satelliteNumber % 2 ? 860.0f : 820.0f);
        EXPECT_STREQ(gsf->DataComment, "");
        std::vector<std::pair<int, std::string>> standard = {{1, "Collapsed Classes"},
                                                             {2, "Full Classes"}};
        EXPECT_EQ(Luts(gsf), standard);
        EXPECT_EQ(gsf->NumDisplayLUTs, 2);
        EXPECT_EQ(gsf->Tables.First, nullptr);
    }
    // Angle channels exist only after 1.41; before that each one reads as -1.
    EXPECT_EQ(gsf->SolarZenithChannel, v > 141 ? f.solarZenithChannel : -1);
    EXPECT_EQ(gsf->ViewingZenithChannel, v > 141 ? f.viewingZenithChannel : -1);
    EXPECT_EQ(gsf->AzimuthChannel, v > 141 ? f.azimuthChannel : -1);
    bool angleChannels = gsf->SolarZenithChannel >= 0;
    // The SolarZenith buffer is expected to be null exactly when the file names angle channels.
    EXPECT_EQ(gsf->SolarZenith == nullptr, angleChannels);
    EXPECT_NE(gsf->Latitude, nullptr);
    EXPECT_NE(gsf->TerrainType, nullptr);
    // Metadata type and size are read only after 2.00; before that both are 0.
    EXPECT_EQ(gsf->MetadataType, v > 200 ? f.metadataType : 0);
    EXPECT_EQ(gsf->MetadataSize, v > 200 ? static_cast<int>(f.metadata.size()) : 0);
    if (v > 200) {
        EXPECT_EQ(std::string(gsf->Metadata, gsf->MetadataSize), f.metadata);
    }

    EXPECT_EQ(gsf->LineHeaderSize, kolv_test::GsfLineHeaderSize(f));
    EXPECT_EQ(gsf->LineSize, kolv_test::GsfLineSize(f));
    EXPECT_EQ(gsf->HeaderSize, kolv_test::GsfHeaderSize(f));
    EXPECT_EQ(gsf->NumLines, f.lines);
    EXPECT_EQ(gsf->CurrentLine, 0);
    EXPECT_EQ(gsf->LastLineRead, -2);

    int defined = 0;
    // Offsets walk the line after its header, and only defined channels add to the running offset.
    // With 16 pixels, a 1-byte slot 0 and a 2-byte slot 1, the offsets are H, H+16 and H+48, where
    // H is the line header size, and an undefined slot between them shares the next offset.
    int offset = gsf->LineHeaderSize;
    bool anyHistogram = false;
    for (int slot = 0; slot < gsf->NumChannels; ++slot) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        const GSFChannel* c = &gsf->Channels[slot];
        EXPECT_EQ(c->LineOffset, offset);
        const GsfFixtureChannel* fc = nullptr;
        // If the fixture lists a slot more than once, the last defined entry wins.
        for (const GsfFixtureChannel& candidate : f.channels)
            if (candidate.slot == slot && candidate.defined) fc = &candidate;
        if (!fc) {
            EXPECT_EQ(c->Defined, 0);
            EXPECT_STREQ(c->Label, "");
            EXPECT_STREQ(c->Comment, "");
            EXPECT_EQ(c->Data, nullptr);
            continue;
        }
        ++defined;
        offset += f.pixelsPerLine * fc->byteSize;
        EXPECT_NE(c->Defined, 0);
        EXPECT_EQ(c->StorageType, fc->storageType);
        EXPECT_EQ(c->ByteSize, fc->byteSize);
        EXPECT_EQ(c->Max, fc->max);
        EXPECT_EQ(c->Min, fc->min);
        // A label filling its field is cut by one character to end it.
        EXPECT_EQ(std::string(c->Label), fc->label.substr(0, 119));
        EXPECT_EQ(std::string(c->Comment), fc->comment.substr(0, 119));
        // The wavelength is stored only after 1.10, so older files read it as 0.
        EXPECT_EQ(c->Wavelength, v > 110 ? fc->wavelength : 0.0f);
        EXPECT_EQ(c->Units, ExpectedUnits(f, *fc));
        EXPECT_EQ(c->BaseChannel, ExpectedBase(f, *fc));
        // Histogram accumulation is expected to be off after an open, whatever the file holds.
        EXPECT_EQ(c->HistogramOn, 0);
        // Histogram blocks are read only after 1.20, and the handle's HistogramFlag follows
        // whether any channel's histogram was present.
        ExpectHistogram(c->Histogram, v > 120 && fc->histogram, fc->histogramBlock);
        ExpectHistogram(c->StandardHistogram, v > 120 && fc->standardHistogram,
                        fc->standardHistogramBlock);
        anyHistogram = anyHistogram || (v > 120 && fc->histogram);
        // Per-channel tables exist only after 2.10.
        EXPECT_EQ(c->Tables.NumTables, v > 210 ? static_cast<int>(fc->tables.size()) : 0);
        if (v > 210 && !fc->tables.empty()) {
            ASSERT_NE(c->Tables.First, nullptr);
            EXPECT_STREQ(c->Tables.First->Label, fc->tables[0].label.c_str());
            ASSERT_NE(c->Tables.First->Next, nullptr);
            EXPECT_EQ(c->Tables.First->Next->Values[0], fc->tables[1].values[0]);
        }
        // Only the scaled types 1 and 2 get a channel LUT.
        EXPECT_EQ(c->ChannelLUT != nullptr, fc->storageType == 1 || fc->storageType == 2);
        EXPECT_NE(c->Data, nullptr);
        EXPECT_NE(gsf->PixBuf[slot], nullptr);
    }
    EXPECT_EQ(gsf->NumDefinedChannels, defined);
    // The sum of the defined channels' widths plus the line header must equal the line size the
    // library computed.
    EXPECT_EQ(gsf->LineSize, offset);
    EXPECT_EQ(gsf->HistogramFlag, anyHistogram ? 1 : 0);
}

// With decoded false, Data is not checked, for lines read with ReadLine(..., 0), while the header
// fields and raw bytes still are.
void ExpectLine(const GsfFixture& f, _GSFType* gsf, int line, bool decoded = true) {
    SCOPED_TRACE("line " + std::to_string(line));
    const int v = V(f);
    const int pixels = f.pixelsPerLine;
    EXPECT_EQ(gsf->ScanTime, kolv_test::GsfScanTime(line));
    EXPECT_EQ(gsf->ScanAltitude, v > 130 ? kolv_test::GsfScanAltitude(line) : 0.0f);
    EXPECT_EQ(gsf->PaddingLeft, v > 200 ? kolv_test::GsfPaddingLeft(f, line) : 0);
    // Older files get default padding and nadir: for 16 pixels, PaddingRight is 15 and NadirPixel
    // is 7.
    EXPECT_EQ(gsf->PaddingRight, v > 200 ? kolv_test::GsfPaddingRight(f, line) : pixels - 1);
    EXPECT_EQ(gsf->NadirPixel, v > 200 ? kolv_test::GsfNadirPixel(f, line) : pixels / 2 - 1);
    // Nadir position is stored only after 2.20; before that it reads as -999.
    EXPECT_EQ(gsf->NadirLat, v > 220 ? kolv_test::GsfNadirLat(line) : -999.0f);
    EXPECT_EQ(gsf->NadirLon, v > 220 ? kolv_test::GsfNadirLon(line) : -999.0f);
    for (int k = 0; k < gsf->NumNavPoints; ++k) {
        EXPECT_EQ(gsf->NavLatitude[k], kolv_test::GsfNavLat(line, k)) << "point " << k;
        EXPECT_EQ(gsf->NavLongitude[k], kolv_test::GsfNavLon(line, k)) << "point " << k;
    }
    for (const GsfFixtureChannel& c : f.channels) {
        if (!c.defined) continue;
        const float* data = gsf->Channels[c.slot].Data;
        const unsigned char* raw = gsf->PixBuf[c.slot];
        int mismatches = 0;
        for (int p = 0; p < pixels; ++p) {
            if (decoded && data[p] != Decoded(c, line, p)) ++mismatches;
            // Raw bytes are compared one by one only for storage types outside 1 to 5.
            if (c.storageType < 1 || c.storageType > 5)
                for (int k = 0; k < c.byteSize; ++k)
                    if (raw[p * c.byteSize + k] != kolv_test::GsfOtherByte(c, line, p, k))
                        ++mismatches;
            // Two-byte types are compared after a memcpy into a host-order uint16, so PixBuf must
            // already hold host-order values even for foreign-order files.
            if (c.storageType == 2 || c.storageType == 5) {
                uint16_t n;
                memcpy(&n, raw + 2 * p, 2);
                if (n != kolv_test::GsfStoredValue(c, line, p)) ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0) << "slot " << c.slot;
    }
}

// Each fixture twice, own order then foreign, so every check runs on both.
std::vector<GsfFixture> BothOrders(const std::vector<GsfFixture>& fixtures) {
    std::vector<GsfFixture> all;
    for (GsfFixture f : fixtures) {
        f.reversed = false;
        all.push_back(f);
        f.reversed = true;
        all.push_back(f);
    }
    return all;
}

// Every layout, in both byte orders: header fields, derived sizes and every
// pixel of every line, then the end of the file.
TEST(GsfRead, EveryLayoutInBothOrders) {
    TempDir dir;
    std::vector<GsfFixture> fixtures = kolv_test::GsfLayoutFixtures();
    // The old layout behind a prefix is added to the regular layouts.
    fixtures.push_back(kolv_test::GsfOldBehindPrefixFixture());
    for (const GsfFixture& f : BothOrders(fixtures)) {
        SCOPED_TRACE(Describe(f));
        std::string path = Save(dir, "layout.gsf", kolv_test::GsfFixtureBytes(f));
        Opened o = Open(path);
        ASSERT_EQ(o.result, 0) << o.out;
        // Opening a foreign-order file prints the retry message exactly once, and an own-order
        // file never does.
        EXPECT_EQ(Count(o.out, "OpenReadOnlyFile: Trying another byte ordering...\n"),
                  f.reversed ? 1u : 0u)
            << o.out;
        char old[64];
        snprintf(old, sizeof old, "old version %2.4f\n", f.version);
        // Files before 1.11 print the old-version notice once.
        EXPECT_EQ(Count(o.out, old), V(f) < 111 ? 1u : 0u) << o.out;
        ExpectHeader(f, o.gsf.get());
        for (int line = 0; line < f.lines; ++line) {
            // The flags are set to 1 before each read so the test can see ReadLine clear them for
            // the new line.
            o.gsf->LatLonReady = o.gsf->AnglesReady = 1;
            ASSERT_EQ(ReadLine(o.gsf.get(), 1), f.pixelsPerLine);
            ExpectLine(f, o.gsf.get(), line);
            // A new line needs its positions and angles computed again.
            EXPECT_EQ(o.gsf->LatLonReady, 0);
            EXPECT_EQ(o.gsf->AnglesReady, 0);
            EXPECT_EQ(o.gsf->LastLineRead, line);
            EXPECT_EQ(o.gsf->CurrentLine, line + 1);
        }
        // Two reads past the end, to show the end is stable and does not fail.
        EXPECT_EQ(ReadLine(o.gsf.get(), 1), 0);
        EXPECT_EQ(ReadLine(o.gsf.get(), 1), 0);
    }
}

// Lines wider than the stream's buffer are read at their place in the file
// straight into the line buffers: every layout that can be made that wide,
// in both byte orders, gives the same fields and pixels, in order and out of
// order, decoded or not, and ends at the end of the file.
TEST(GsfRead, WideLinesInBothOrders) {
    TempDir dir;
    // The width gives a line of at least kWide + 1 bytes of pixel data: at 9 bytes per pixel,
    // 262144 / 9 + 1 = 29128 pixels, or 262152 bytes.
    const int kWide = 256 * 1024;
    std::vector<GsfFixture> wide;
    std::vector<GsfFixture> fixtures = kolv_test::GsfLayoutFixtures();
    fixtures.push_back(kolv_test::GsfOldBehindPrefixFixture());
    for (GsfFixture f : fixtures) {
        int bytes = 0;
        for (const GsfFixtureChannel& c : f.channels)
            if (c.defined) bytes += c.byteSize;
        // Layouts with fewer than 9 bytes per pixel would need more than INT16_MAX pixels (8 bytes
        // gives 32769), so they are skipped.
        if (bytes == 0 || kWide / bytes + 1 > INT16_MAX) continue;
        f.pixelsPerLine = kWide / bytes + 1;
        f.lines = 3;
        wide.push_back(f);
    }
    ASSERT_GE(wide.size(), 4u);
    for (const GsfFixture& f : BothOrders(wide)) {
        SCOPED_TRACE(Describe(f));
        Opened o = Open(Save(dir, "wide.gsf", kolv_test::GsfFixtureBytes(f)));
        ASSERT_EQ(o.result, 0) << o.out;
        _GSFType* gsf = o.gsf.get();
        for (int line = 0; line < f.lines; ++line) {
            ASSERT_EQ(ReadLine(gsf, 1), f.pixelsPerLine);
            ExpectLine(f, gsf, line);
        }
        EXPECT_EQ(ReadLine(gsf, 1), 0);
        // The lines come backwards, then one is repeated. Odd lines are decoded and even ones are
        // not, matching ExpectLine's decoded flag.
        for (int line : {2, 0, 1, 1}) {
            ASSERT_EQ(GSFSetCurrentLine(gsf, line), line);
            ASSERT_EQ(ReadLine(gsf, line % 2), f.pixelsPerLine);
            ExpectLine(f, gsf, line, line % 2 == 1);
            EXPECT_EQ(gsf->LastLineRead, line);
        }
        // The first line's time is read through the stream as before.
        gsf->ScanTime = 0.0;
        ASSERT_EQ(ReadFirstScanTime(gsf), 1);
        EXPECT_EQ(gsf->ScanTime, kolv_test::GsfScanTime(0));
    }
}

// The fixture's header sizes against the sums the format gives for files
// without a prefix, so the generator itself is held to the layout.
TEST(GsfRead, OldHeaderSizesFollowTheRecordSizes) {
    for (const GsfFixture& f : kolv_test::GsfLayoutFixtures()) {
        const int v = V(f);
        if (v > 140) continue;
        SCOPED_TRACE(Describe(f));
        // The header sum starts at 12 bytes for 1.00, 14 up to 1.10 and 2040 after. Each LUT adds
        // 204 + 203 per entry and each table 204 + 4 per value. Only versions up to 1.40 are
        // summed.
        long size = v == 100 ? 12 : v <= 110 ? 14 : 2040;
        if (v >= 111) {
            for (const auto& l : f.luts) size += 204 + 203 * l.entries;
            for (const auto& t : f.tables) size += 204 + 4 * static_cast<long>(t.values.size());
        }
        for (int slot = 0; slot < kolv_test::GsfChannelRecords(f); ++slot) {
            long h = 0;
            for (const GsfFixtureChannel& c : f.channels) {
                if (c.slot != slot) continue;
                // Each histogram block adds 4 per bin plus 10, and two flag bytes follow. Example:
                // a 1.31 channel with only a 4-bin histogram gives h = 26 + 2 = 28 and a record of
                // 272 + 28 = 300 bytes.
                if (c.histogram) h += 4 * static_cast<long>(c.histogramBlock.bins.size()) + 10;
                if (c.standardHistogram)
                    h += 4 * static_cast<long>(c.standardHistogramBlock.bins.size()) + 10;
            }
            h += 2;  // the two flag bytes
            size += v <= 110   ? 264
                    : v <= 120 ? 268
                    : v <= 130 ? 268 + h
                    : v == 131 ? 272 + h
                               : 276 + h;
        }
        EXPECT_EQ(kolv_test::GsfHeaderSize(f), size);
    }
    GsfFixture first = kolv_test::GsfLayoutFixtures().front();
    // An absolute check on the first layout (version 1.00): 12 bytes plus 20 channel records of
    // 264, and a line header of 51 navigation pairs plus 8.
    EXPECT_EQ(kolv_test::GsfHeaderSize(first), 12 + 20 * 264);
    EXPECT_EQ(kolv_test::GsfLineHeaderSize(first), 8 * 51 + 8);
}

TEST(GsfRead, ScaledByteChannelSpansItsRange) {
    TempDir dir;
    GsfFixture f = kolv_test::GsfCurrentFixture();
    Opened o = Open(Save(dir, "current.gsf", kolv_test::GsfFixtureBytes(f)));
    ASSERT_EQ(o.result, 0) << o.out;
    ASSERT_EQ(ReadLine(o.gsf.get(), 1), 16);
    // Slot 0 stores 0 at pixel 0 and 255 at pixel 15 of line 0.
    EXPECT_EQ(o.gsf->PixBuf[0][0], 0);
    EXPECT_EQ(o.gsf->PixBuf[0][15], 255);
    // Slot 0 spans 180 to 330, so stored 0 and 255 decode to its two ends.
    EXPECT_EQ(o.gsf->Channels[0].Data[0], 180.0f);
    EXPECT_EQ(o.gsf->Channels[0].Data[15], 330.0f);
}

// Scaled shorts are decoded without the table; every stored value must still
// read as exactly the table's entry.
TEST(GsfRead, ScaledShortsDecodeToTheTableEntries) {
    TempDir dir;
    GsfFixture f;
    f.pixelsPerLine = 16384;
    // 16 lines of 16384 values give 262144 stored values, enough for the seen check below to
    // require all 65536.
    f.lines = 16;  // line l holds 16384 consecutive values from l * 4099 on
    GsfFixtureChannel a;
    a.slot = 0;
    a.storageType = 2;
    a.byteSize = 2;
    a.bits = 16;
    a.min = 180.123f;
    a.max = 330.77f;
    a.pixelStep = 1;
    GsfFixtureChannel b = a;
    b.slot = 1;
    b.min = -5.5f;
    // A very wide range makes each step large, so any rounding difference from the table would
    // show.
    b.max = 1e6f;
    f.channels = {a, b};
    Opened o = Open(Save(dir, "shorts.gsf", kolv_test::GsfFixtureBytes(f)));
    ASSERT_EQ(o.result, 0) << o.out;
    for (int slot : {0, 1}) {
        std::vector<bool> seen(65536);
        ASSERT_EQ(GSFSetCurrentLine(o.gsf.get(), 0), 0);
        for (int line = 0; line < f.lines; ++line) {
            ASSERT_EQ(ReadLine(o.gsf.get(), 1), f.pixelsPerLine);
            const GSFChannel& c = o.gsf->Channels[slot];
            for (int p = 0; p < f.pixelsPerLine; ++p) {
                uint16_t n;
                memcpy(&n, o.gsf->PixBuf[slot] + 2 * p, 2);
                seen[n] = true;
                // memcmp compares bit patterns, which is stricter than ==: -0 against 0 would fail
                // here.
                ASSERT_EQ(memcmp(&c.Data[p], &c.ChannelLUT[n], 4), 0)
                    << "slot " << slot << " value " << n;
            }
        }
        for (int n = 0; n < 65536; ++n) ASSERT_TRUE(seen[n]) << n;
    }
}

TEST(GsfRead, SlotsLeftInTheHandleAreCleared) {
    TempDir dir;
    GsfFixture f = kolv_test::GsfCurrentFixture();
    std::string path = Save(dir, "current.gsf", kolv_test::GsfFixtureBytes(f));
    Handle gsf = NewOpenHandle();
    // Stale definitions are placed in slot 500 and slot 11 of a zeroed handle; the open must clear
    // both, leaving the file's 6 channels.
    gsf->Channels[500].Defined = 1;
    strcpy(gsf->Channels[500].Label, "stale");
    gsf->Channels[11].Defined = 1;
    Captured captured;
    ASSERT_EQ(OpenReadOnlyFile(gsf.get(), path.c_str(), 0, 0), 0);
    captured.text();
    EXPECT_EQ(gsf->Channels[500].Defined, 0);
    EXPECT_STREQ(gsf->Channels[500].Label, "");
    EXPECT_EQ(GSFIsChannelPresent(gsf.get(), 11), 0);
    EXPECT_EQ(GSFFetchNumberOfChannels(gsf.get()), 6);
}

// A component inside a larger file: the header and lines are found from the
// offset, and the size bounds the lines.
TEST(GsfRead, ComponentAtAnOffset) {
    TempDir dir;
    GsfFixture f = kolv_test::GsfCurrentFixture();
    f.reversed = true;
    std::string file = kolv_test::GsfFixtureBytes(f);
    // The file sits behind 100 bytes of 'x' with 50 bytes of 'y' after it, and the size passed is
    // exactly the file's length.
    std::string bytes = std::string(100, 'x') + file + std::string(50, 'y');
    std::string path = Save(dir, "component.gsf", bytes);
    Opened o = Open(path, 100, static_cast<long>(file.size()));
    ASSERT_EQ(o.result, 0) << o.out;
    EXPECT_EQ(o.gsf->FileOffset, 100);
    EXPECT_EQ(o.gsf->HeaderSize, kolv_test::GsfHeaderSize(f));
    EXPECT_EQ(o.gsf->NumLines, 3);
    // Histogram blocks are placed from the start of the component: slot 0's
    // block begins with its 4 bins, written byte-reversed.
    ASSERT_NE(o.gsf->Channels[0].Histogram, nullptr);
    // The histogram offset is relative to the component's start, so it indexes into file, not
    // bytes.
    size_t at = static_cast<size_t>(o.gsf->Channels[0].Histogram->FileOffset);
    ASSERT_LT(at + 2, file.size());
    EXPECT_EQ(file.substr(at, 2), kolv_test::ReverseItems(std::string("\x04\x00", 2), 2));
    ASSERT_EQ(GSFSetCurrentLine(o.gsf.get(), 2), 2);
    ASSERT_EQ(ReadLine(o.gsf.get(), 1), 16);
    ExpectLine(f, o.gsf.get(), 2);
    EXPECT_EQ(ReadLine(o.gsf.get(), 1), 0);

    // Without a size the component reaches to the end of the file.
    Opened rest = Open(path, 100, 0);
    ASSERT_EQ(rest.result, 0) << rest.out;
    EXPECT_EQ(rest.gsf->NumLines, 3);

    // Offset 100 plus the whole length of bytes runs past the end of the file, so the open fails
    // with -2.
    Opened beyond = Open(path, 100, static_cast<long>(bytes.size()));
    EXPECT_EQ(beyond.result, -2);
    EXPECT_NE(beyond.out.find("OpenReadOnlyFile: invalid size"), std::string::npos) << beyond.out;
}

// Replaces the handle's stream for a while: reads then go to `replacement`.
struct StreamSwap {
    // The destructor closes the replacement stream and puts the original back, so the handle's
    // deleter later closes its own stream.
    _GSFType* gsf;
    FILE* saved;
    StreamSwap(_GSFType* g, FILE* replacement) : gsf(g), saved(g->Stream) {
        gsf->Stream = replacement;
    }
    ~StreamSwap() {
        fclose(gsf->Stream);
        gsf->Stream = saved;
    }
};

// A stream that cannot seek, holding the given bytes and then its end.
FILE* PipeWith(const std::string& bytes) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    // The whole content is written before anything reads it, so it must fit in the pipe's buffer.
    EXPECT_LT(bytes.size(), 60000u);  // fits the pipe without a reader
    EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Closing the write end lets the reader see end of file once the bytes are used up.
    close(fds[1]);
    return fdopen(fds[0], "rb");
}

TEST(GsfReadLines, SequentialReadingNeverSeeks) {
    TempDir dir;
    GsfFixture f = kolv_test::GsfCurrentFixture();
    f.lines = 6;
    f.reversed = true;
    Opened o = Open(Save(dir, "current.gsf", kolv_test::GsfFixtureBytes(f)));
    ASSERT_EQ(o.result, 0) << o.out;
    ASSERT_EQ(ReadLine(o.gsf.get(), 1), 16);
    // From here on the stream cannot seek: lines 1 to 5 must come in order.
    std::string rest;
    for (int line = 1; line < f.lines; ++line) rest += kolv_test::GsfLineBytes(f, line);
    StreamSwap swap(o.gsf.get(), PipeWith(rest));
    for (int line = 1; line < f.lines; ++line) {
        ASSERT_EQ(ReadLine(o.gsf.get(), 1), 16);
        ExpectLine(f, o.gsf.get(), line);
    }
    EXPECT_EQ(ReadLine(o.gsf.get(), 1), 0);
}

TEST(GsfReadLines, RereadingTheLineInTheBuffersDoesNoIO) {
    TempDir dir;
    GsfFixture f = kolv_test::GsfCurrentFixture();
    Opened o = Open(Save(dir, "current.gsf", kolv_test::GsfFixtureBytes(f)));
    ASSERT_EQ(o.result, 0) << o.out;
    _GSFType* gsf = o.gsf.get();
    ASSERT_EQ(ReadLine(gsf, 1), 16);
    // Line 1 read without decoding: only the stored pixels are filled.
    ASSERT_EQ(ReadLine(gsf, 0), 16);
    EXPECT_EQ(
        gsf->Channels[0].Data[0],
        kolv_test::GsfStoredValue(f.channels[0], 0, 0) * ((330.0f - 180.0f) / 255.0f) + 180.0f);
    gsf->LatLonReady = gsf->AnglesReady = 1;
    // An empty pipe, so any real I/O from here on would fail.
    StreamSwap swap(gsf, PipeWith(""));
    ASSERT_EQ(GSFSetCurrentLine(gsf, 1), 1);
    // Served from the buffers, and decoded from them now that it is asked for.
    ASSERT_EQ(ReadLine(gsf, 1), 16);
    ExpectLine(f, gsf, 1, true);
    // LatLonReady stays 1, because the line in the buffers did not change.
    EXPECT_EQ(gsf->LatLonReady, 1);
    EXPECT_EQ(gsf->CurrentLine, 2);
    EXPECT_EQ(gsf->LastLineRead, 1);
    ASSERT_EQ(GSFSkipLines(gsf, -1), 1);
    ASSERT_EQ(ReadLine(gsf, 1), 16);
    ExpectLine(f, gsf, 1, true);
    // Any other line needs the stream, which has nothing: a line the header
    // counts that cannot be read ends the program.
    GSFRecoverableSection section;
    const std::string out =
        kolv_test::Captured([&] { EXPECT_THROW(ReadLine(gsf, 1), GSFRecoverableEnd); });
    EXPECT_NE(out.find("GSFReadLine: Error: cannot read line 3 of "), std::string::npos) << out;
}

TEST(GsfReadLines, LinesInAnyOrder) {
    TempDir dir;
    // A 1.18 layout in foreign order, read in scattered order with one line repeated.
    GsfFixture f = kolv_test::GsfLayoutFixtures()[2];  // version 1.18
    f.lines = 5;
    f.reversed = true;
    Opened o = Open(Save(dir, "old.gsf", kolv_test::GsfFixtureBytes(f)));
    ASSERT_EQ(o.result, 0) << o.out;
    for (int line : {3, 0, 1, 4, 2, 2}) {
        ASSERT_EQ(GSFSetCurrentLine(o.gsf.get(), line), line);
        ASSERT_EQ(ReadLine(o.gsf.get(), 1), f.pixelsPerLine);
        ExpectLine(f, o.gsf.get(), line);
    }
}

TEST(GsfReadLines, SelectingLinesOutsideTheFile) {
    TempDir dir;
    GsfFixture f = kolv_test::GsfCurrentFixture();
    Opened o = Open(Save(dir, "current.gsf", kolv_test::GsfFixtureBytes(f)));
    ASSERT_EQ(o.result, 0) << o.out;
    _GSFType* gsf = o.gsf.get();
    struct Case {
        const char* what;
        int start;
        bool skip;
        int argument;
        int result;
    };
    const Case cases[] = {
        {"set to the last line", 0, false, 2, 2},
        {"set to NumLines", 0, false, 3, -1},
        {"set below 0", 1, false, -1, -1},
        {"skip forward", 0, true, 2, 2},
        {"skip back", 2, true, -2, 0},
        {"skip past the end", 1, true, 2, -1},
        {"skip before the start", 1, true, -2, -1},
        {"skip by the largest count", 2, true, INT_MAX, -1},
        {"skip by the smallest count", 2, true, INT_MIN, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // CurrentLine is set directly, so each case starts where it says.
        gsf->CurrentLine = c.start;
        int result = c.skip ? GSFSkipLines(gsf, c.argument) : GSFSetCurrentLine(gsf, c.argument);
        EXPECT_EQ(result, c.result);
        // A rejected selection leaves CurrentLine at NumLines (3), so the following reads return
        // 0.
        EXPECT_EQ(gsf->CurrentLine, c.result >= 0 ? c.result : 3);
        if (c.result < 0) {
            // Past the end every read gives 0 and the line stays.
            EXPECT_EQ(ReadLine(gsf, 1), 0);
            EXPECT_EQ(ReadLine(gsf, 1), 0);
            EXPECT_EQ(gsf->CurrentLine, 3);
        }
    }
}

// A trailing partial record is no line; a file cut after the open gives a
// short read, which returns 0 and leaves no half-read line behind.
TEST(GsfReadLines, PartialRecordsAreNeverReturned) {
    TempDir dir;
    std::string path =
        Save(dir, "partial.gsf", kolv_test::GsfDamagedBytes(GsfDamage::TruncatedLine, true));
    Opened o = Open(path);
    ASSERT_EQ(o.result, 0) << o.out;
    EXPECT_EQ(o.gsf->NumLines, 3);
    // The partial record is not a selectable line.
    ASSERT_EQ(GSFSetCurrentLine(o.gsf.get(), 3), -1);
    EXPECT_EQ(ReadLine(o.gsf.get(), 1), 0);

    // Lines wider than the stream's buffer, so the cut is not buffered yet.
    GsfFixture f = kolv_test::GsfCurrentFixture();
    // 32000 pixels make a line wider than the stream's buffer, so the cut made after the open is
    // not yet buffered.
    f.pixelsPerLine = 32000;
    std::string whole = kolv_test::GsfFixtureBytes(f);
    std::string file = Save(dir, "cut.gsf", whole);
    Opened cut = Open(file);
    ASSERT_EQ(cut.result, 0) << cut.out;
    _GSFType* gsf = cut.gsf.get();
    ASSERT_EQ(ReadLine(gsf, 1), 32000);
    size_t line1End = kolv_test::GsfHeaderSize(f) + 2 * kolv_test::GsfLineSize(f);
    std::filesystem::resize_file(file, line1End - 10);
    {
        // A line cut after the open is a read failure, never the end of the
        // file: the program ends with the reason.
        GSFRecoverableSection section;
        const std::string out =
            kolv_test::Captured([&] { EXPECT_THROW(ReadLine(gsf, 1), GSFRecoverableEnd); });
        EXPECT_EQ(out, "GSFReadLine: Error: cannot read line 2 of " + std::to_string(f.lines) +
                           " of file " + file + ": the file ends early\n");
    }
    EXPECT_EQ(gsf->CurrentLine, 1);
    EXPECT_NE(gsf->LastLineRead, 1);
    // With the file whole again the same line reads from its start.
    kolv_test::WriteFile(file, whole);
    ASSERT_EQ(ReadLine(gsf, 1), 32000);
    ExpectLine(f, gsf, 1);
    ASSERT_EQ(ReadLine(gsf, 1), 32000);
    ExpectLine(f, gsf, 2);
}

struct DamageCase {
    GsfDamage damage;
    int result;
    const char* message;
};

TEST(GsfReadDamage, DamagedFilesFailTheOpenWithAMessage) {
    const DamageCase cases[] = {
        {GsfDamage::TruncatedPrefix, -2, "OpenReadOnlyFile: invalid or truncated header in file"},
        {GsfDamage::TruncatedHeader, -2, "OpenReadOnlyFile: invalid or truncated header in file"},
        {GsfDamage::TruncatedChannels, -2, "OpenReadOnlyFile: invalid or truncated header in file"},
        {GsfDamage::TruncatedLine, 0, ""},
        {GsfDamage::ChannelsAbove1000, -2, "OpenReadOnlyFile: invalid channel count 1001 in file"},
        {GsfDamage::NegativeChannels, -2, "OpenReadOnlyFile: invalid channel count -1 in file"},
        {GsfDamage::ZeroPixels, -2, "OpenReadOnlyFile: invalid pixels per line 0 in file"},
        {GsfDamage::NegativeNavPoints, -2, "invalid navigation point count -3 in file"},
        {GsfDamage::TooManyNavPoints, -2, "invalid navigation point count 40000 in file"},
        {GsfDamage::NegativeLutCount, -2, "OpenReadOnlyFile: invalid LUT count -1 in file"},
        {GsfDamage::LutsBeyondFile, -2, "GSFReadLUTs: error: invalid or truncated LUT block"},
        {GsfDamage::NegativeTableCount, -2, "OpenReadOnlyFile: invalid table count -2 in file"},
        {GsfDamage::NegativeChannelTables, -2, "invalid channel table count -1 in file"},
        {GsfDamage::MetadataTooLarge, -2, "OpenReadOnlyFile: invalid metadata size 20001 in file"},
        {GsfDamage::ByteSizeMismatch, -2, "OpenReadOnlyFile: invalid channel byte size 2 in file"},
        {GsfDamage::BadHistogramFlag, -2, "OpenReadOnlyFile: invalid histogram flag 2 in file"},
        {GsfDamage::AngleChannelOutside, -2,
         "OpenReadOnlyFile: invalid angle channel 1000 in file"},
        {GsfDamage::Version231, -2,
         "OpenReadOnlyFile: Trying another byte ordering...\nOpenReadOnlyFile: unsupported data "
         "type\n"},
        {GsfDamage::VersionBelowOne, -2,
         "OpenReadOnlyFile: Trying another byte ordering...\nOpenReadOnlyFile: unsupported data "
         "type\n"},
        {GsfDamage::VersionNaN, -2,
         "OpenReadOnlyFile: Trying another byte ordering...\nOpenReadOnlyFile: unsupported data "
         "type\n"},
    };
    TempDir dir;
    // TruncatedLine opens with 0, and its empty message is found at position 0 of any output.
    for (const DamageCase& c : cases) {
        for (bool reversed : {false, true}) {
            SCOPED_TRACE(std::string(kolv_test::GsfDamageName(c.damage)) +
                         (reversed ? ", foreign order" : ", own order"));
            std::string path =
                Save(dir, "damaged.gsf", kolv_test::GsfDamagedBytes(c.damage, reversed));
            Opened o = Open(path);
            EXPECT_EQ(o.result, c.result) << o.out;
            EXPECT_NE(o.out.find(c.message), std::string::npos) << o.out;
            // A failed open leaves no stream, LUTs, line buffers or histograms, and ReadLine
            // returns 0.
            if (c.result != 0) {
                // Nothing stays open or allocated, and the handle reads nothing.
                EXPECT_EQ(o.gsf->Stream, nullptr);
                EXPECT_EQ(o.gsf->DisplayLUTs, nullptr);
                EXPECT_EQ(o.gsf->Channels[0].Data, nullptr);
                EXPECT_EQ(o.gsf->Channels[0].Histogram, nullptr);
                EXPECT_EQ(ReadLine(o.gsf.get(), 1), 0);
            }
        }
    }
}

TEST(GsfReadDamage, FilesThatCannotBeOpened) {
    TempDir dir;
    std::string missing = dir.file("missing.gsf");
    Opened o = Open(missing);
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.out, "OpenReadOnlyFile: cannot open file " + missing + "\n");

    // A name the handle cannot keep whole is refused rather than cut.
    std::string longName = dir.file(std::string(240, 'n'));
    Opened tooLong = Open(longName);
    EXPECT_EQ(tooLong.result, -1);
    EXPECT_EQ(tooLong.out, "OpenReadOnlyFile: file name too long: " + longName + "\n");
}

TEST(GsfReadMask, ChannelMaskIsReadInEitherByteOrder) {
    // The mask record stays big-endian in a file of either order.
    TempDir dir;
    for (bool reversed : {false, true}) {
        GsfFixture f = kolv_test::GsfMaskFixture();
        f.reversed = reversed;
        std::string path = Save(dir, "mask.gsf", kolv_test::GsfFixtureBytes(f));
        Opened o = Open(path);
        ASSERT_EQ(o.result, 0) << o.out;
        const int slot = f.channels[0].slot;
        const GSFFeatureMask* mask = o.gsf->Channels[slot].Mask;
        ASSERT_NE(mask, nullptr);
        EXPECT_STREQ(mask->Name, "cloud");
        EXPECT_STREQ(mask->Label, "Cloud mask");
        ASSERT_EQ(mask->ClassifierCount, 1);
        const GSFFeatureClassifier* c = mask->ClassifierEntries.Head;
        EXPECT_EQ(c->Level, 50);
        ASSERT_EQ(c->ClassifierByteCount, 4);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(c->Data), 4),
                  std::string("\x01\x02\x03\x04", 4));
        // Only the masked slot may carry a mask.
        for (int other = 0; other < o.gsf->NumChannels; ++other)
            EXPECT_EQ(o.gsf->Channels[other].Mask != nullptr, other == slot) << other;
        // The records after the mask read as they were written.
        EXPECT_EQ(o.gsf->HeaderSize, kolv_test::GsfHeaderSize(f));
        for (const GsfFixtureChannel& fc : f.channels) {
            // Labels of 120 characters or more are cut on reading (see ExpectHeader), so only
            // shorter ones are compared exactly.
            if (fc.defined && fc.label.size() < 120) {
                EXPECT_STREQ(o.gsf->Channels[fc.slot].Label, fc.label.c_str());
            }
        }
    }
}

// Runs the separate read probe, which ends the process in these cases, with the data directory
// pointed at an empty temporary directory.
kolv_test::RunResult Probe(const std::vector<std::string>& args, const TempDir& dir) {
    kolv_test::RunOptions options;
    // No ancillary grids: their absence is reported but does not matter.
    options.env["GSF_DATA_DIR"] = dir.path();
    options.unsetEnv = {"EPA_DATA_DIR", "CC_DATA_DIR"};
    return kolv_test::RunPath(GSF_READ_PROBE_PATH, args, options);
}

TEST(GsfReadProbe, NewerLibraryNeededEndsTheProgram) {
    TempDir dir;
    for (bool reversed : {false, true}) {
        std::string path = Save(dir, "newer.gsf",
                                kolv_test::GsfDamagedBytes(GsfDamage::PrefixVersion24, reversed));
        kolv_test::RunResult r = Probe({"open", path}, dir);
        // The library ends the probe with status 255, and its message goes to stdout after the
        // probe's own line.
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out,
                  "probe open\nGSFOpen: Error: GSF Library version 2.4 or higher needed to open "
                  "file\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST(GsfReadProbe, ReadsAFileThrough) {
    TempDir dir;
    GsfFixture f = kolv_test::GsfCurrentFixture();
    f.reversed = true;
    std::string path = Save(dir, "current.gsf", kolv_test::GsfFixtureBytes(f));
    kolv_test::RunResult r = Probe({"open", path}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Count(r.out, "OpenReadOnlyFile: Trying another byte ordering...\n"), 1u) << r.out;
    EXPECT_NE(r.out.find("result 0\nlines read 3 of 3\n"), std::string::npos) << r.out;
}

TEST(GsfReadProbe, ReadingAWriteHandleEndsTheProgram) {
    TempDir dir;
    const std::pair<const char*, const char*> cases[] = {
        {"readline_on_write", "GSFReadLine can only be used on a read only GSF file\n"},
        {"setline_on_write", "GSFSetCurrentLine can only be used on a read only GSF file\n"},
        {"skiplines_on_write", "CSkipLines can only be used on a read only GSF file\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        kolv_test::RunResult r = Probe({c.first}, dir);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, std::string("probe ") + c.first + "\n" + c.second);
    }
}

// GSFCheckFileVersion on streams of several kinds; a stream it accepts is
// back at its start.
TEST(GsfCheckFileVersion, VersionsAndByteOrders) {
    struct Case {
        const char* what;
        std::string bytes;
        int result;
        std::string out;
    };
    // Picks the layout by exact float version and writes it with one line; if no version matches,
    // the bytes are empty.
    auto layout = [](float version, bool reversed) {
        for (GsfFixture f : kolv_test::GsfLayoutFixtures()) {
            if (f.version != version) continue;
            f.reversed = reversed;
            f.lines = 1;
            return kolv_test::GsfFixtureBytes(f);
        }
        return std::string();
    };
    GsfFixture current = kolv_test::GsfCurrentFixture();
    current.reversed = true;
    // Own order prints minor version 30, while the foreign-order file prints 3 before trying the
    // other order; the expected text records each.
    const Case cases[] = {
        {"current, own order", layout(2.30f, false), 1, "Major version 2 Minor version 30\n"},
        {"current, foreign order", kolv_test::GsfFixtureBytes(current), 1,
         "Major version 2 Minor version 3\nGSFCheckFileVersion: Trying another byte "
         "ordering...\n"},
        {"1.51 behind its prefix", layout(1.51f, false), 1, "Major version 1 Minor version 51\n"},
        {"1.00 without a prefix", layout(1.00f, false), 1, ""},
        {"1.18 foreign order", layout(1.18f, true), 1,
         "GSFCheckFileVersion: Trying another byte ordering...\n"},
        {"2.31", kolv_test::GsfDamagedBytes(GsfDamage::Version231, false), 0,
         "Major version 2 Minor version 3\nGSFCheckFileVersion: Trying another byte "
         "ordering...\nGSFCheckFileVersion: unsupported data type\n"},
        {"prefix of 2.4", kolv_test::GsfDamagedBytes(GsfDamage::PrefixVersion24, false), 0,
         "Major version 2 Minor version 4\nGSFCheckFileVersion: unsupported data type\n"},
        {"empty", "", 0, "GSFCheckFileVersion: unsupported data type\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FILE* stream = tmpfile();
        ASSERT_NE(stream, nullptr);
        fwrite(c.bytes.data(), 1, c.bytes.size(), stream);
        rewind(stream);
        Captured captured;
        int result = GSFCheckFileVersion(stream);
        EXPECT_EQ(captured.text(), c.out);
        EXPECT_EQ(result, c.result);
        // An accepted stream must be back at offset 0, ready to be read from the start.
        if (result == 1) {
            EXPECT_EQ(ftell(stream), 0);
        }
        fclose(stream);
    }
}

}  // namespace
