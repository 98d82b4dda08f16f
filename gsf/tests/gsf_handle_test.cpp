// Channel slots of a handle: definition, deletion, loading, accessors, label
// look-ups, metadata, printouts, the message functions and the fatal misuses.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "GSF.h"
#include "gsf_test_handle.h"
#include "kolv_testing.h"

namespace {

using gsf_test::Handle;
using gsf_test::NewReadHandle;
using gsf_test::NewWriteHandle;

// Runs one of the library's print functions into an anonymous temporary file and reads back
// everything it wrote, so a printout can be compared as a single string; a printer that writes
// nothing gives an empty string.
std::string Captured(void (*print)(_GSFType*, FILE*), _GSFType* gsf) {
    // An anonymous file: tests run in parallel processes.
    FILE* f = tmpfile();
    EXPECT_NE(f, nullptr);
    print(gsf, f);
    std::string out;
    // The printer wrote from offset zero and left the position at the end, so the position is the
    // byte count; a negative result from ftell leaves the string empty.
    long size = ftell(f);
    rewind(f);
    out.resize(size > 0 ? size_t(size) : 0);
    if (!out.empty()) {
        EXPECT_EQ(fread(&out[0], 1, out.size(), f), out.size());
    }
    fclose(f);
    return out;
}

// Builds a zero-filled histogram whose bin array holds `bins` zeroed counts, both from calloc, for
// tests that attach histograms to a slot by hand.
GSFHistogram* NewHistogram(int bins) {
    GSFHistogram* h = static_cast<GSFHistogram*>(calloc(1, sizeof(GSFHistogram)));
    h->NumBins = static_cast<int16_t>(bins);
    h->Bins = static_cast<int32_t*>(calloc(bins, sizeof(int32_t)));
    return h;
}

// Redefines the same slot once per case in table order, so each case also checks what the previous
// definition leaves behind. Types 1 and 2 build a table of 256 or 65536 entries running from min
// to max. Types 3, 4 and 5 have no table, and a slot that had one loses it. Type 9 is outside 1-5
// and keeps the byte size of 2 from type 5.
TEST(ChannelDefinition, StorageTypeSetsByteSizeAndDecodingTable) {
    struct Case {
        int type, byteSize, lutEntries;
    } cases[] = {{1, 1, 256}, {2, 2, 65536}, {3, 1, 0},
                 {4, 4, 0},   {5, 2, 0},     {9, 2, 0}};  // 9: kept from the definition before
    Handle gsf = NewWriteHandle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        GSFAddChannel(gsf.get(), 10, 330.0f, 180.0f, c.type, 8, "t", "c");
        GSFChannel& ch = gsf->Channels[10];
        EXPECT_EQ(ch.Defined, 1);
        EXPECT_EQ(ch.StorageType, c.type);
        EXPECT_EQ(ch.ByteSize, c.byteSize);
        if (c.lutEntries == 0) {
            EXPECT_EQ(ch.ChannelLUT, nullptr);  // a redefinition drops the old table
        } else {
            ASSERT_NE(ch.ChannelLUT, nullptr);
            EXPECT_EQ(ch.ChannelLUT[0], 180.0f);
            // Only approximately equal, since the last entry is built from many float steps.
            EXPECT_NEAR(ch.ChannelLUT[c.lutEntries - 1], 330.0f, 1e-3);
            // Entry k is min + k*(max-min)/(entries-1). For type 1 the step is 150/255, about
            // 0.588, so entry 1 is about 180.588. The exact comparison requires the library to
            // compute it in the same float order.
            float step = 150.0f / static_cast<float>(c.lutEntries - 1);
            EXPECT_EQ(ch.ChannelLUT[1], step + 180.0f);
        }
    }
    // A code outside 1-5 keeps the byte size the slot had.
    GSFAddChannel(gsf.get(), 11, 1, 0, 4, 32, "t", "c");
    // Storage code 0 after a type-4 definition: the byte size stays 4.
    GSFAddChannel(gsf.get(), 11, 1, 0, 0, 32, "t", "c");
    EXPECT_EQ(gsf->Channels[11].ByteSize, 4);
}

TEST(ChannelDefinition, KindsSetWavelengthUnitsAndBaseFlag) {
    Handle gsf = NewWriteHandle();
    _GSFType* g = gsf.get();
    int mask = 0;  // stands for a mask object; only the pointer is kept
    GSFFeatureMask* maskPtr = reinterpret_cast<GSFFeatureMask*>(&mask);
    g->Channels[1].Wavelength = 7.0f;
    g->Channels[1].Units = 4;
    GSFAddChannel(g, 1, 1, 0, 4, 32, "plain", "");
    GSFAddSensorChannel(g, 2, 1, 0, 4, 32, "sensor", "", 0.65f, 3);
    GSFAddSensorBaseChannel(g, 3, 1, 0, 4, 32, "base", "", 11.0f, 1);
    GSFAddSpecialChannel(g, 4, 1, 0, 4, 32, "special", "");
    GSFAddLUTChannel(g, 5, 1, 0, 3, 8, "lut", "");
    GSFAddMaskChannel(g, maskPtr, 6, 1, 0, 3, 8, "mask", "");
    struct Expect {
        int slot;
        float wavelength;
        int units, base;
    } expect[] = {{1, 7.0f, 4, 0},   {2, 0.65f, 3, 0}, {3, 11.0f, 1, 1},
                  {4, -99.0f, 0, 0}, {5, 0.0f, 5, 0},  {6, 0.0f, 5, 0}};
    for (const Expect& e : expect) {
        SCOPED_TRACE(e.slot);
        EXPECT_EQ(g->Channels[e.slot].Wavelength, e.wavelength);
        EXPECT_EQ(g->Channels[e.slot].Units, e.units);
        EXPECT_EQ(g->Channels[e.slot].BaseChannel, e.base);
    }
    EXPECT_EQ(g->Channels[6].Mask, maskPtr);
    // Detached so the handle does not still hold the address of a local int when it is torn down.
    g->Channels[6].Mask = nullptr;
    // Redefining the base channel with the plain function clears its flag.
    GSFAddChannel(g, 3, 1, 0, 4, 32, "base", "");
    EXPECT_EQ(g->Channels[3].BaseChannel, 0);
}

// GSFAddChannel sets HistogramOn to 1 only while the handle's HistogramFlag is 1. With the flag at
// 0, slot 1 keeps the 1 a new handle starts with, and slot 2 keeps the 0 written here.
TEST(ChannelDefinition, HistogramOnIsOnlyEverSwitchedOn) {
    Handle gsf = NewWriteHandle();
    gsf->HistogramFlag = 0;
    gsf->Channels[2].HistogramOn = 0;
    GSFAddChannel(gsf.get(), 1, 1, 0, 4, 32, "a", "");
    GSFAddChannel(gsf.get(), 2, 1, 0, 4, 32, "b", "");
    EXPECT_EQ(gsf->Channels[1].HistogramOn, 1);
    EXPECT_EQ(gsf->Channels[2].HistogramOn, 0);
    gsf->HistogramFlag = 1;
    GSFAddChannel(gsf.get(), 2, 1, 0, 4, 32, "b", "");
    EXPECT_EQ(gsf->Channels[2].HistogramOn, 1);
}

// Label and comment keep only their first 119 characters. The checks on slot 0's HistogramOn and
// slot 1's label show the copy stays inside its fields.
TEST(ChannelDefinition, LongTextsAreCutToTheirFields) {
    Handle gsf = NewWriteHandle();
    std::string label(300, 'L'), comment(500, 'C');
    GSFAddChannel(gsf.get(), 0, 1, 0, 4, 32, label.c_str(), comment.c_str());
    EXPECT_EQ(std::string(gsf->Channels[0].Label), label.substr(0, 119));
    EXPECT_EQ(std::string(gsf->Channels[0].Comment), comment.substr(0, 119));
    // The neighbouring fields are untouched.
    EXPECT_EQ(gsf->Channels[0].HistogramOn, 1);
    EXPECT_EQ(gsf->Channels[1].Label[0], '\0');
}

// Both standard sets fill slots 0-5 with the labels 1, 2, 3T, 4, 5 and 3R. Storage type 1 gives 8
// bits and type 2 gives 10. The thermal channels span 180-330 in units 1. Reflective channels span
// 0-100 in units 2 for AVHRR and 0-1 in units 3 for VIRS.
TEST(ChannelDefinition, StandardSets) {
    struct Row {
        const char* label;
        float avhrrMax, avhrrMin, avhrrWave;
        int avhrrUnits;
        float virsMax, virsMin, virsWave;
        int virsUnits;
    } rows[] = {
        {"1", 100, 0, 0.62f, 2, 1.0f, 0, 0.63f, 3},
        {"2", 100, 0, 0.83f, 2, 1.0f, 0, 1.6f, 3},
        {"3T", 330, 180, 3.73f, 1, 330, 180, 3.75f, 1},
        {"4", 330, 180, 11.0f, 1, 330, 180, 10.8f, 1},
        {"5", 330, 180, 12.0f, 1, 330, 180, 12.0f, 1},
        {"3R", 100, 0, 3.73f, 2, 1.0f, 0, 3.75f, 3},
    };
    for (int type : {1, 2}) {
        Handle avhrr = NewWriteHandle(), virs = NewWriteHandle();
        GSFAddStandardAVHRRChannels(avhrr.get(), type);
        GSFAddStandardVIRSChannels(virs.get(), type);
        for (int slot = 0; slot < 6; ++slot) {
            SCOPED_TRACE(slot);
            const Row& r = rows[slot];
            for (_GSFType* g : {avhrr.get(), virs.get()}) {
                const GSFChannel& c = g->Channels[slot];
                EXPECT_EQ(c.Defined, 1);
                EXPECT_STREQ(c.Label, r.label);
                EXPECT_STREQ(c.Comment, "Calibration version 1.0");
                EXPECT_EQ(c.BaseChannel, 1);
                EXPECT_EQ(c.StorageType, type);
                EXPECT_EQ(c.Bits, type == 1 ? 8 : 10);
            }
            const GSFChannel& a = avhrr->Channels[slot];
            EXPECT_EQ(a.Max, r.avhrrMax);
            EXPECT_EQ(a.Min, r.avhrrMin);
            EXPECT_EQ(a.Wavelength, r.avhrrWave);
            EXPECT_EQ(a.Units, r.avhrrUnits);
            const GSFChannel& v = virs->Channels[slot];
            EXPECT_EQ(v.Max, r.virsMax);
            EXPECT_EQ(v.Min, r.virsMin);
            EXPECT_EQ(v.Wavelength, r.virsWave);
            EXPECT_EQ(v.Units, r.virsUnits);
        }
        EXPECT_EQ(avhrr->Channels[6].Defined, 0);
    }
}

// Type 2 gives the slot a 65536-entry table, and two histograms are attached by hand. Deleting the
// slot must leave all three pointers null and the slot undefined.
TEST(ChannelDefinition, DeleteFreesTablesAndHistograms) {
    Handle gsf = NewWriteHandle();
    GSFAddChannel(gsf.get(), 4, 1, 0, 2, 10, "a", "");
    gsf->Channels[4].Histogram = NewHistogram(10);
    gsf->Channels[4].StandardHistogram = NewHistogram(20);
    GSFDeleteChannel(gsf.get(), 4);
    const GSFChannel& c = gsf->Channels[4];
    EXPECT_EQ(c.Defined, 0);
    EXPECT_EQ(c.ChannelLUT, nullptr);
    EXPECT_EQ(c.Histogram, nullptr);
    EXPECT_EQ(c.StandardHistogram, nullptr);
}

// A four-pixel handle takes a four-float line. The handle has to be opened for writing before
// loading; the load_before_open case below shows the fatal end otherwise.
TEST(ChannelLoading, CopiesALineIntoTheSlot) {
    Handle gsf = NewWriteHandle(4);
    GSFAddChannel(gsf.get(), 2, 1, 0, 4, 32, "a", "");
    gsf_test::OpenForWriting(gsf.get());
    const float line[4] = {1.5f, -2.0f, 3.25f, 4.0f};
    GSFLoadChannel(gsf.get(), 2, line);
    EXPECT_EQ(gsf->Channels[2].Loaded, 1);
    EXPECT_EQ(0, memcmp(gsf->Channels[2].Data, line, sizeof line));
}

// An accessor answers only for a defined slot below NumChannels. Slot 4 is in range but undefined,
// and slot 25 is defined but beyond the count of 20; both get the same empty answers as slots
// outside the table.
TEST(Accessors, SlotsOutsideTheHandleGiveEmptyAnswers) {
    Handle gsf = NewReadHandle(4, 0, 0, 1);
    gsf->NumChannels = 20;
    GSFChannel& c = gsf->Channels[5];
    c.Defined = 1;
    c.Max = 3.0f;
    c.Min = -1.0f;
    c.ByteSize = 2;
    c.StorageType = 5;
    c.Units = 7;
    c.Wavelength = 1.5f;
    c.BaseChannel = 1;
    strcpy(c.Label, "five");
    strcpy(c.Comment, "comment five");
    unsigned char raw[8] = {};
    // These buffers point at locals of this test and are set back to null before it ends.
    gsf->PixBuf[5] = raw;
    float data[4] = {};
    c.Data = data;
    gsf->Channels[25].Defined = 1;  // beyond NumChannels
    gsf->Channels[25].Max = 9.0f;
    _GSFType* g = gsf.get();

    EXPECT_STREQ(GSFFetchChannelLabel(g, 5), "five");
    EXPECT_STREQ(GSFFetchChannelComment(g, 5), "comment five");
    EXPECT_EQ(GSFFetchChannelMax(g, 5), 3.0f);
    EXPECT_EQ(GSFFetchChannelMin(g, 5), -1.0f);
    EXPECT_EQ(GSFFetchChannelByteSize(g, 5), 2);
    EXPECT_EQ(GSFFetchChannelType(g, 5), 5);
    EXPECT_EQ(GSFFetchRawChannelPixels(g, 5), raw);
    EXPECT_EQ(GSFFetchChannel(g, 5), data);
    EXPECT_EQ(GSFFetchUnits(g, 5), 7);
    EXPECT_EQ(GSFFetchChannelWavelength(g, 5), 1.5f);
    EXPECT_EQ(GSFGetBaseChannelFlag(g, 5), 1);
    EXPECT_EQ(GSFIsChannelPresent(g, 5), 1);

    // Of these accessors, only GSFFetchChannel prints a message. It prints "out of range" even for
    // slot 4, which is merely undefined.
    for (int slot : {-1, 4, 20, 25, 999, 1000, 100000}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(GSFFetchChannelLabel(g, slot), nullptr);
        EXPECT_EQ(GSFFetchChannelComment(g, slot), nullptr);
        EXPECT_EQ(GSFFetchChannelMax(g, slot), 0.0f);
        EXPECT_EQ(GSFFetchChannelMin(g, slot), 0.0f);
        EXPECT_EQ(GSFFetchChannelByteSize(g, slot), 0);
        EXPECT_EQ(GSFFetchChannelType(g, slot), 0);
        EXPECT_EQ(GSFFetchRawChannelPixels(g, slot), nullptr);
        EXPECT_EQ(GSFIsChannelPresent(g, slot), 0);
        EXPECT_EQ(GSFFetchChannelHistogram(g, slot), nullptr);
        EXPECT_EQ(GSFFetchStandardHistogram(g, slot), nullptr);
        testing::internal::CaptureStdout();
        EXPECT_EQ(GSFFetchChannel(g, slot), nullptr);
        fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "channel " + std::to_string(slot) + " out of range\n");
    }
    gsf->PixBuf[5] = nullptr;
    c.Data = nullptr;
}

// Slot indexes below 0 or above 999 are ignored without effect. Slot 999 is the last one that
// takes a value, and it does so without being defined.
TEST(Accessors, SettersIgnoreSlotsOutsideTheTable) {
    Handle gsf = NewWriteHandle();
    _GSFType* g = gsf.get();
    for (int slot : {-1, 1000, 5000}) {
        GSFSetChannelWavelength(g, slot, 1.0f);
        GSFSetBaseChannelFlag(g, slot, 1);
        GSFSetUnits(g, slot, 3);
    }
    GSFSetChannelWavelength(g, 999, 2.5f);
    GSFSetBaseChannelFlag(g, 999, 1);
    GSFSetUnits(g, 999, 3);
    EXPECT_EQ(GSFFetchChannelWavelength(g, 999), 2.5f);
    EXPECT_EQ(GSFGetBaseChannelFlag(g, 999), 1);
    EXPECT_EQ(GSFFetchUnits(g, 999), 3);
}

// Slots 0, 28, …, 980 make 36 defined slots, and NumDefinedChannels is set to match. Data type 7
// indexes the "MODIS" label. The misspelt GSFFetchChannelHistogam returns the same pointer as the
// correctly spelt call.
TEST(Accessors, HandleLevelFieldsAndHistograms) {
    Handle gsf = NewReadHandle(16, 0, 0, 1);
    _GSFType* g = gsf.get();
    for (int slot = 0; slot < 1000; slot += 28) g->Channels[slot].Defined = 1;
    g->NumDefinedChannels = 36;
    g->NumLines = 123;
    g->CurrentLine = 7;
    g->ScanTime = 13.5;
    g->DataType = 7;
    g->Channels[3].Histogram = NewHistogram(4);
    g->Channels[3].StandardHistogram = NewHistogram(5);
    EXPECT_EQ(GSFFetchNumberOfChannels(g), 36);
    EXPECT_EQ(GSFFetchNumberOfLines(g), 123);
    EXPECT_EQ(GSFFetchNumberOfPixels(g), 16);
    EXPECT_EQ(GSFFetchCurrentLineNumber(g), 7);
    EXPECT_EQ(GSFFetchCurrentScanTime(g), 13.5);
    EXPECT_EQ(GSFFetchDataType(g), 7);
    EXPECT_STREQ(dataTypeLabel[GSFFetchDataType(g)], "MODIS");
    EXPECT_EQ(GSFFetchChannelHistogram(g, 3), g->Channels[3].Histogram);
    EXPECT_EQ(GSFFetchChannelHistogam(g, 3), g->Channels[3].Histogram);
    EXPECT_EQ(GSFFetchStandardHistogram(g, 3), g->Channels[3].StandardHistogram);
    GSFSetOverwritePromptOff(g);
    EXPECT_EQ(g->OverwritePrompt, 0);
    GSFSetOverwritePromptOn(g);
    EXPECT_EQ(g->OverwritePrompt, 1);
}

// All three searches scan from slot 0 upward to NumChannels and return the first hit, whether or
// not that slot is defined. Exact matching is case-sensitive, so "ch2" finds 7 and "Ch2" finds 9.
// The prefix "ch2" stops at slot 3's "ch29 - ch31" before reaching slot 7. "far" in slot 60 lies
// past the count of 50. With a count of 0, every search gives -1.
TEST(LabelLookup, FirstMatchOverAllSlots) {
    Handle gsf = NewReadHandle(4, 0, 0, 1);
    _GSFType* g = gsf.get();
    g->NumChannels = 50;
    strcpy(g->Channels[3].Label, "ch29 - ch31");
    strcpy(g->Channels[7].Label, "ch2");
    strcpy(g->Channels[9].Label, "Ch2");
    strcpy(g->Channels[12].Label, "cloud mask");  // an undefined slot counts too
    strcpy(g->Channels[60].Label, "far");         // beyond NumChannels
    g->Channels[3].Defined = g->Channels[7].Defined = g->Channels[9].Defined = 1;
    struct Case {
        int (*find)(_GSFType*, const char*);
        const char* text;
        int slot;
    } cases[] = {
        {GSFFindChannelIndexByLabel, "ch2", 7},
        {GSFFindChannelIndexByLabel, "Ch2", 9},
        {GSFFindChannelIndexByLabel, "ch29", -1},
        {GSFFindChannelIndexByStartOfLabel, "ch2", 3},
        {GSFFindChannelIndexByStartOfLabel, "Ch", 9},
        {GSFFindChannelIndexByStartOfLabel, "ch31", -1},
        {GSFFindChannelIndexBySubstringOfLabel, "ch31", 3},
        {GSFFindChannelIndexBySubstringOfLabel, "mask", 12},
        {GSFFindChannelIndexBySubstringOfLabel, "far", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.find(g, c.text), c.slot);
    }
    g->NumChannels = 0;
    EXPECT_EQ(GSFFindChannelIndexByLabel(g, "ch2"), -1);
    EXPECT_EQ(GSFFindChannelIndexByStartOfLabel(g, "ch2"), -1);
    EXPECT_EQ(GSFFindChannelIndexBySubstringOfLabel(g, "ch2"), -1);
}

// A file of exactly GSF_METADATA_SIZE bytes loads whole and returns its size. One byte more is
// refused with -1 and a message, and both the metadata type and size go back to 0. A missing file
// returns 0.
TEST(Metadata, LoadsUpToTheLimitAndPrints) {
    kolv_test::TempDir dir;
    Handle gsf = NewWriteHandle();
    _GSFType* g = gsf.get();

    std::string exact(GSF_METADATA_SIZE, 'm');
    exact[0] = 'A';
    exact[GSF_METADATA_SIZE - 1] = 'Z';
    kolv_test::WriteFile(dir.file("exact"), exact);
    EXPECT_EQ(GSFLoadMetadata(g, dir.file("exact").c_str(), 1), GSF_METADATA_SIZE);
    EXPECT_EQ(g->MetadataType, 1);
    EXPECT_EQ(g->MetadataSize, GSF_METADATA_SIZE);
    EXPECT_EQ(std::string(g->Metadata, GSF_METADATA_SIZE), exact);

    kolv_test::WriteFile(dir.file("long"), exact + "x");
    testing::internal::CaptureStdout();
    EXPECT_EQ(GSFLoadMetadata(g, dir.file("long").c_str(), 1), -1);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "GSFLoadMetadata:  metadata file too large\n");
    EXPECT_EQ(g->MetadataType, 0);
    EXPECT_EQ(g->MetadataSize, 0);

    EXPECT_EQ(GSFLoadMetadata(g, dir.file("missing").c_str(), 1), 0);
    EXPECT_EQ(g->MetadataType, 0);
    EXPECT_EQ(g->MetadataSize, 0);

    kolv_test::WriteFile(dir.file("small"), "key = value\n");
    struct Case {
        int type;
        const char* typeLine;
    } cases[] = {{0, "NONE\n"}, {1, "NLAPS\n"}, {2, ""}};
    for (const Case& c : cases) {
        // "key = value\n" is 12 bytes. The printout shows the size, then the type name (NONE for
        // 0, NLAPS for 1, nothing for 2), then the text and a blank line.
        EXPECT_EQ(GSFLoadMetadata(g, dir.file("small").c_str(), c.type), 12);
        // Set beforehand to show that printing the metadata does not change the overwrite prompt.
        g->OverwritePrompt = 1;
        testing::internal::CaptureStdout();
        GSFPrintMetadata(g);
        fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  std::string("Metadata size 12, type ") + c.typeLine + "key = value\n\n");
        EXPECT_EQ(g->OverwritePrompt, 1);
    }
}

// Golden printouts ----------------------------------------------------------

void FillHeader(_GSFType* g, int year, const char* comment) {
    // Header values that HeaderText reproduces. The pixel count is left to the handle, so each
    // test passes its own.
    g->Version = 2.3f;
    g->Year = static_cast<int16_t>(year);
    g->JulianDay = 172;
    g->SatelliteNumber = 14;
    g->NumLines = 10;
    g->DataType = 1;
    strcpy(g->DataComment, comment);
    g->SpatialResolution = 1100.0f;
    g->NumNavPoints = 51;
    g->StartNavPoint = 24;
    g->NavPointInterval = 40;
    g->SatelliteAltitude = 820.0f;
    g->HistogramFlag = 1;
}

// Expected PrintHeader text for FillHeader's values. The data type, spatial resolution and data
// comment each appear twice in it, in the order the printer writes them.
std::string HeaderText(int year, const char* comment, int pixels) {
    std::string c = comment;
    return "\nyear: " + std::to_string(year) +
           "\nJulian day 172\nSatellite Number 14\nPixels per line " + std::to_string(pixels) +
           "\nNumber of lines 10\n"
           "DataType 1\n"
           "DataComment " +
           c +
           "\n"
           "SpatialResolution (meters) 1100.000000\n"
           "NumNavPoints 51\n"
           "StartNavPoint 24\n"
           "NavPointInterval 40\n"
           "DataType 1\n"
           "SatelliteAltitude 820.000000\n"
           "SpatialResolution 1100.000000\n"
           "DataComment " +
           c +
           "\n"
           "Histogram flag 1\n";
}

// Nine sensor channels go in slots 1, 11, …, 81, with max 2.5*i and wavelength 0.5*i, and they
// print in slot order. Unit 42 prints as Unknown. Storage type 9 prints no storage line at all.
TEST(Printing, ChannelInfoForEveryUnitAndStorageType) {
    Handle gsf = NewWriteHandle();
    _GSFType* g = gsf.get();
    // Units 0-7 and an unknown code; storage types 1-5 and an unknown code.
    int units[] = {0, 1, 2, 3, 4, 5, 6, 7, 42};
    int types[] = {1, 2, 3, 4, 5, 9, 1, 1, 1};
    for (int i = 0; i < 9; ++i) {
        GSFAddSensorChannel(g, 10 * i + 1, 2.5f * i, -1.0f, types[i], 8,
                            ("L" + std::to_string(i)).c_str(), ("C" + std::to_string(i)).c_str(),
                            0.5f * i, units[i]);
    }
    const char* unitLines[] = {
        "Units: None\n",           "Units: Degree Kelvin\n",
        "Units: Percent Albedo\n", "Units: Reflectance\n",
        "Units: Degree Celcius\n", "Units: None (Look up Table)\n",
        "Units: None (Daytime)\n", "Units: Radiance(W/m^2/micron/steradian)\n",
        "Units: Unknown\n"};
    const char* storageLines[] = {
        "Stored as one byte values\n",          "Stored as two byte values\n",
        "Stored as one byte unscaled values\n", "Stored as float values\n",
        "Stored as two byte unscaled values\n", "",
        "Stored as one byte values\n",          "Stored as one byte values\n",
        "Stored as one byte values\n"};
    const char* maxText[] = {"0.000000",  "2.500000",  "5.000000",  "7.500000", "10.000000",
                             "12.500000", "15.000000", "17.500000", "20.000000"};
    const char* waveText[] = {"0.000000", "0.500000", "1.000000", "1.500000", "2.000000",
                              "2.500000", "3.000000", "3.500000", "4.000000"};
    std::string expect;
    for (int i = 0; i < 9; ++i) {
        expect += "\nGSF Channel Index: " + std::to_string(10 * i + 1) + "\n";
        expect += "Channel Label: L" + std::to_string(i) + "\n";
        expect += "Channel Comment: C" + std::to_string(i) + "\n";
        expect += std::string("Scale range Max: ") + maxText[i] + " Min: -1.000000\n";
        expect += storageLines[i];
        expect += std::string("Wavelength (microns): ") + waveText[i] + "\n";
        expect += unitLines[i];
    }
    EXPECT_EQ(Captured(GSFPrintChannelInfo, g), expect);
}

// GSFPrintHeader puts a version line, with 2.3 shown as 2.3000, and the 1000-channel limit before
// the PrintHeader text. GSFPrintHeaderInfo then appends the GSFPrintChannelInfo listing.
TEST(Printing, HeaderOfAPlainFile) {
    Handle gsf = NewWriteHandle(2048);
    _GSFType* g = gsf.get();
    FillHeader(g, 1999, "AVHRR test pass");
    GSFAddChannel(g, 3, 330.0f, 180.0f, 1, 8, "4", "thermal");
    EXPECT_EQ(Captured(PrintHeader, g), HeaderText(1999, "AVHRR test pass", 2048));
    std::string top = "GSF lib version 2.3000\nMaximum allowed channels 1000\n";
    std::string header = top + "\nGSF data header:\n" + HeaderText(1999, "AVHRR test pass", 2048);
    EXPECT_EQ(Captured(GSFPrintHeader, g), header);
    EXPECT_EQ(Captured(GSFPrintHeaderInfo, g),
              header + "\nChannels defined in gsf file:\n" + Captured(GSFPrintChannelInfo, g));
}

// A composite prints its components' headers first, numbered from 1, and its own header last. So a
// BaseComponent of 1 appears as "Component 2". With channels, each header is followed by that
// component's listing, and the composite's own list includes slot 500.
TEST(Printing, HeaderOfACompositeNumbersComponentsFromOne) {
    Handle composite = NewWriteHandle(100);
    _GSFType* g = composite.get();
    FillHeader(g, 2003, "composite");
    // The parts come zeroed from calloc, so only the fields set below are nonzero; each part
    // defines just slot k.
    _GSFType* parts = static_cast<_GSFType*>(calloc(3, sizeof(_GSFType)));
    for (int k = 0; k < 3; ++k) {
        parts[k].NumChannels = 1000;
        parts[k].PixelsPerLine = static_cast<int16_t>(10 * (k + 1));
        FillHeader(&parts[k], 2003, ("part" + std::to_string(k)).c_str());
        parts[k].Channels[k].Defined = 1;
        strcpy(parts[k].Channels[k].Label, ("label" + std::to_string(k)).c_str());
        parts[k].Channels[k].StorageType = 4;
    }
    g->NumComponents = 3;
    g->BaseComponent = 1;
    g->GSFComponent = parts;
    g->Channels[500].Defined = 1;
    g->Channels[500].StorageType = 3;

    std::string expect =
        "GSF lib version 2.3000\nMaximum allowed channels 1000\n"
        "File is a GSF composite with 3 components\n"
        "Component 2 is the default base resolution component\n";
    std::string withChannels = expect;
    for (int k = 1; k <= 3; ++k) {
        std::string part = "\nGSF Component " + std::to_string(k) + " data header:\n" +
                           HeaderText(2003, ("part" + std::to_string(k - 1)).c_str(), 10 * k);
        expect += part;
        withChannels += part + "\nChannels defined in Component " + std::to_string(k) + ":\n" +
                        Captured(GSFPrintChannelInfo, &parts[k - 1]);
    }
    std::string top = "\nGSF Composite data header:\n" + HeaderText(2003, "composite", 100);
    expect += top;
    withChannels +=
        top + "\nAll Channels defined in GSF composite file:\n" + Captured(GSFPrintChannelInfo, g);
    EXPECT_EQ(Captured(GSFPrintHeader, g), expect);
    EXPECT_EQ(Captured(GSFPrintHeaderInfo, g), withChannels);
    EXPECT_NE(withChannels.find("GSF Channel Index: 500\n"), std::string::npos);
    EXPECT_NE(withChannels.find("Channel Label: label2\n"), std::string::npos);
    // The parts belong to this test, so the handle is detached from them before they are freed
    // here.
    g->GSFComponent = nullptr;
    free(parts);
}

// printInfo and printCriticalInfo write to stdout exactly as given, adding no newline. printError
// writes to stderr. When errno is nonzero it appends "system error code: " with strerror's text
// and then sets errno to 0, so the next message carries no suffix.
TEST(Messages, StreamsAndTheSystemErrorSuffix) {
    testing::internal::CaptureStdout();
    printInfo("info line\n");
    printCriticalInfo("critical");
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "info line\ncritical");

    testing::internal::CaptureStderr();
    errno = ENOENT;
    printError("cannot read parameters\n");
    EXPECT_EQ(errno, 0);
    printError("second message\n");
    errno = 0;
    printError("third\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("cannot read parameters\nsystem error code: ") + strerror(ENOENT) +
                  "\nsecond message\nthird\n");
}

// Fatal misuse, run in a separate process --------------------------------

TEST(FatalMisuse, EndsTheProgramWithMessageAndStatus) {
    // Each case runs the probe in its own process under the case name. The probe first prints
    // "probe <name>", then the library prints its message on stdout and ends with status 255,
    // leaving stderr empty. Slot 1000 is out of range for adding and deleting, while loading it
    // reports an undefined index. load_when_open is the control case that runs to the end with
    // status 0.
    struct Case {
        const char* name;
        const char* message;
        int status;
    } cases[] = {
        {"add_on_read", "GSFAddChannel can only be used on a write only GSF file\n", 255},
        {"sensor_on_read", "GSFAddChannel can only be used on a write only GSF file\n", 255},
        {"avhrr_on_read", "GSFAddStandardAVHRRChannels can only be used on a write only GSF file\n",
         255},
        {"virs_on_read", "GSFAddStandardVIRSChannels can only be used on a write only GSF file\n",
         255},
        {"delete_on_read", "GSFDeleteChannel can only be used on a write only GSF file\n", 255},
        {"add_when_open", "GSFAddChannel cannot be used on a GSF file already open for writing\n",
         255},
        {"avhrr_when_open",
         "GSFAddStandardAVHRRChannels cannot be used on a GSF file already open for writing\n",
         255},
        {"delete_when_open",
         "GSFDeleteChannel cannot be used on a GSF file already open for writing\n", 255},
        {"add_slot_1000", "GSFAddChannel: channel 1000 out of range\n", 255},
        {"add_slot_negative", "GSFAddChannel: channel -1 out of range\n", 255},
        {"delete_slot_1000", "GSFDeleteChannel: channel 1000 out of range\n", 255},
        {"load_on_read", "GSFLoadChannel can only be used on a write only GSF file\n", 255},
        {"load_undefined", "Attempted to load undefined channel index 7.. Exiting...\n", 255},
        {"load_slot_1000", "Attempted to load undefined channel index 1000.. Exiting...\n", 255},
        {"load_before_open", "GSFLoadChannel can only be used on a GSF file open for writing\n",
         255},
        {"load_when_open", "survived\n", 0},
        {"fetch_channel_on_write", "GSFFetchChannel can only be used on a read only GSF file\n",
         255},
        {"fetch_navigation_on_write",
         "GSFFetchNavigation can only be used on a read only GSF file\n", 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kolv_test::RunResult r = kolv_test::RunPath(GSF_PROBE_PATH, {c.name});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, std::string("probe ") + c.name + "\n" + c.message);
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
