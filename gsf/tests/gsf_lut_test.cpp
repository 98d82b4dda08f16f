// Look-up tables and tables: key rules, searches, copies, the standard class
// LUTs, their printouts, and their blocks on disk in either byte order.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "GSF.h"
#include "gsf_test_handle.h"
#include "kolv_testing.h"
#include "gsf_capture.h"

namespace {

using gsf_test::Handle;
using gsf_test::NewReadHandle;
using gsf_test::NewWriteHandle;
using kolv_test::ByteWriter;

// A label as stored on disk: cut or zero-padded to 200 bytes.
std::string Field(const std::string& text, size_t size = 200) {
    std::string f = text;
    f.resize(size, '\0');
    return f;
}

using gsf_test::Captured;

// The bytes of an anonymous file from its start.
std::string Contents(FILE* f) {
    // size actually holds the current position; it is restored at the end so that a writer can
    // keep appending after the bytes are read.
    fflush(f);
    long size = ftell(f);
    fseek(f, 0, SEEK_END);
    long end = ftell(f);
    // An empty file gives an empty string and is never read.
    std::string bytes(end > 0 ? size_t(end) : 0, '\0');
    rewind(f);
    if (!bytes.empty()) {
        EXPECT_EQ(fread(&bytes[0], 1, bytes.size(), f), bytes.size());
    }
    fseek(f, size, SEEK_SET);
    return bytes;
}

FILE* FileWith(const std::string& bytes) {
    // Checked with EXPECT so a failed tmpfile is reported. The caller closes the file.
    FILE* f = tmpfile();
    EXPECT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    rewind(f);
    return f;
}

std::vector<int> Keys(_GSFType* gsf) {
    std::vector<int> keys;
    // Lists keys in list order, which is insertion order, not sorted.
    for (GSFLut* l = GSFFetchFirstLut(gsf); l; l = GSFFetchNextLut(l)) keys.push_back(l->Key);
    return keys;
}

std::vector<int> Keys(const GSFTableList& list) {
    std::vector<int> keys;
    for (GSFTable* t = list.First; t; t = t->Next) keys.push_back(t->Key);
    return keys;
}

TEST(Luts, NewLutIsBlackNoneAndLabelsAreCut) {
    Handle gsf = NewWriteHandle();
    std::string longLabel(250, 'x');
    // A 250-character label is cut to 199 characters, one short of the 200-byte field.
    GSFLut* lut = GSFAddLUT(gsf.get(), 4, 3, longLabel.c_str());
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(lut->NumLUTValues, 3);
    EXPECT_EQ(std::string(lut->Label), std::string(199, 'x'));
    for (int i = 0; i < 3; ++i) {
        // A new LUT's entries are black and labelled "None".
        EXPECT_EQ(lut->Entries[i].R + lut->Entries[i].G + lut->Entries[i].B, 0);
        EXPECT_STREQ(lut->Entries[i].Label, "None");
    }
    GSFLoadLUTEntry(lut, 2, 10, 20, 30, longLabel.c_str());
    EXPECT_EQ(lut->Entries[2].B, 30);
    EXPECT_EQ(strlen(lut->Entries[2].Label), 199u);
}

TEST(Luts, KeyRulesForAddAndAppend) {
    Handle gsf = NewWriteHandle();
    _GSFType* g = gsf.get();
    GSFLut* first = GSFAppendLUT(g, 2, "first");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Key, 0);  // a file without LUTs starts at key 0
    ASSERT_NE(GSFAddLUT(g, 7, 2, "seven"), nullptr);
    // Append takes one past the last key in the list, not the lowest free key.
    ASSERT_NE(GSFAppendLUT(g, 2, "after seven"), nullptr);  // 3 is free, but 8 follows 7
    EXPECT_EQ(Keys(g), (std::vector<int>{0, 7, 8}));

    Captured out;
    // A duplicate key is refused with a message, and the list is left unchanged.
    EXPECT_EQ(GSFAddLUT(g, 7, 5, "again"), nullptr);
    EXPECT_EQ(out.text(), "Key value 7 already in use...\n");
    EXPECT_EQ(GSFFetchNumLuts(g), 3);
    EXPECT_EQ(Keys(g), (std::vector<int>{0, 7, 8}));
}

TEST(Luts, SearchesByKeyAndCaselessLabel) {
    // A read handle with no LUTs: every lookup prints a message and returns null or -1.
    Handle gsf = NewReadHandle(4, 0, 0, 0);
    _GSFType* g = gsf.get();
    {
        Captured out;
        EXPECT_EQ(GSFFetchLUTByKey(g, 1), nullptr);
        EXPECT_EQ(GSFFetchLUTByLabel(g, "x"), nullptr);
        EXPECT_EQ(GSFFetchLUTKeyByLabel(g, "x"), -1);
        EXPECT_EQ(GSFFetchLUTLabelByKey(g, 1), nullptr);
        EXPECT_EQ(out.text(),
                  "GSFFetchLUTByKey:No LUT's defined.\nGSFFetchLUTByLabel:No LUT's defined.\n"
                  "GSFFetchLUTKeyByLabel:No LUT's defined.\n"
                  "GSFFetchLUTLabelByKey:No LUT's defined.\n");
    }
    GSFAddStandardLUTs(g);
    // Same label as the standard key-2 LUT, differing only in case.
    GSFAddLUT(g, 9, 1, "FULL CLASSES");  // a later LUT of the same label
    GSFLut* full = GSFFetchLUTByLabel(g, "full classes");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->Key, 2);  // the first match in list order
    EXPECT_EQ(GSFFetchLUTKeyByLabel(g, "COLLAPSED classes"), 1);
    EXPECT_STREQ(GSFFetchLUTLabelByKey(g, 9), "FULL CLASSES");
    EXPECT_EQ(GSFFetchLUTByKey(g, 2), full);

    Captured out;
    EXPECT_EQ(GSFFetchLUTByKey(g, 3), nullptr);
    // Label matching ignores case, but a prefix does not match.
    EXPECT_EQ(GSFFetchLUTByLabel(g, "Full"), nullptr);  // whole labels only
    EXPECT_EQ(GSFFetchLUTKeyByLabel(g, "none"), -1);
    EXPECT_EQ(GSFFetchLUTLabelByKey(g, 4), nullptr);
    EXPECT_EQ(out.text(),
              "GSFFetchLUTByKey: Cannot find LUT Key 3\nGSFFetchLUTByLabel: Cannot find LUT "
              "Label Full\nGSFFetchLUTKeyByLabel: Cannot find LUT Label none\n"
              "GSFFetchLUTLabelByKey: Cannot find LUT Key 4\n");
}

TEST(Luts, LoadEntriesByKeyAndLabel) {
    Handle gsf = NewReadHandle(4, 0, 0, 0);
    _GSFType* g = gsf.get();
    {
        Captured out;
        GSFLoadLUTEntryByKey(g, 1, 0, 1, 2, 3, "a");
        EXPECT_EQ(out.text(), "GSFLoadLUTEntryByKey:No LUT's defined.\n");
    }
    GSFAddStandardLUTs(g);
    Captured out;
    // Loading by key on a read-only handle prints no warning.
    GSFLoadLUTEntryByKey(g, 2, 33, 1, 2, 3, "by key");
    GSFLoadLUTEntryByKey(g, 5, 0, 1, 2, 3, "x");
    // A read-only file is warned about, and the entry is set all the same.
    GSFLoadLUTEntryByLabel(g, "collapsed CLASSES", 0, 4, 5, 6, "by label");
    GSFLoadLUTEntryByLabel(g, "nope", 0, 4, 5, 6, "x");
    EXPECT_EQ(out.text(),
              "GSFLoadLUTEntryByKey: Cannot find LUT Key 5\n"
              "GSFLoadLUTEntryByLabel: Loading LUT on Read Only file... LUT valid only until "
              "program ends\n"
              "GSFLoadLUTEntryByLabel: Loading LUT on Read Only file... LUT valid only until "
              "program ends\n"
              "GSFLoadLUTEntryByLabel: Cannot find LUT Label nope\n");
    GSFLutEntry& byKey = GSFFetchLUTByKey(g, 2)->Entries[33];
    EXPECT_EQ(byKey.R, 1);
    EXPECT_STREQ(byKey.Label, "by key");
    GSFLutEntry& byLabel = GSFFetchLUTByKey(g, 1)->Entries[0];
    EXPECT_EQ(byLabel.B, 6);
    EXPECT_STREQ(byLabel.Label, "by label");
}

TEST(Luts, DeleteRelinksAndCounts) {
    Handle gsf = NewWriteHandle();
    _GSFType* g = gsf.get();
    {
        Captured out;
        GSFDeleteLUTByKey(g, 1);
        GSFDeleteLUTByLabel(g, "x");
        EXPECT_EQ(out.text(),
                  "GSFDeleteLUTByKey: No LUT's present in file\n"
                  "GSFDeleteLUTByLabel: No LUT's present in file\n");
    }
    for (int key : {1, 2, 3, 4}) GSFAddLUT(g, key, 1, ("L" + std::to_string(key)).c_str());
    GSFDeleteLUTByKey(g, 1);       // the head
    // Label deletion also ignores case.
    GSFDeleteLUTByLabel(g, "l3");  // the middle
    EXPECT_EQ(Keys(g), (std::vector<int>{2, 4}));
    EXPECT_EQ(GSFFetchNumLuts(g), 2);
    // With 2 as the last key, the next append gets 3.
    GSFDeleteLUTByKey(g, 4);  // the tail; a new one goes after 2
    GSFAppendLUT(g, 1, "next");
    EXPECT_EQ(Keys(g), (std::vector<int>{2, 3}));
    Captured out;
    GSFDeleteLUTByKey(g, 9);
    GSFDeleteLUTByLabel(g, "L9");
    EXPECT_EQ(out.text(),
              "GSFDeleteLUTByKey: LUT with key 9 not present in file\n"
              "GSFDeleteLUTByLabel: LUT with label L9 not present in file\n");
    EXPECT_EQ(GSFFetchNumLuts(g), 2);

    Handle read = NewReadHandle(4, 0, 0, 0);
    GSFAddStandardLUTs(read.get());
    Captured ignored;
    // On a read-only handle the delete is refused and both standard LUTs remain.
    GSFDeleteLUTByKey(read.get(), 1);
    EXPECT_EQ(ignored.text(), "Cannot delete lut from Read Only file... Ignoring...\n");
    EXPECT_EQ(GSFFetchNumLuts(read.get()), 2);
}

TEST(Luts, CopyAndAppendBetweenHandles) {
    Handle source = NewReadHandle(4, 0, 0, 0);
    // Keys are added out of order to show that copies keep list order.
    for (int key : {5, 1, 9}) GSFAddLUT(source.get(), key, 2, "s");
    GSFLoadLUTEntry(GSFFetchLUTByKey(source.get(), 1), 1, 7, 8, 9, "seven");

    // A write handle not yet open takes copies with the keys as they are.
    Handle dest = NewWriteHandle();
    GSFAddLUT(dest.get(), 1, 1, "replaced");
    // The copy replaces dest's own LUTs: key 1 "replaced" disappears.
    GSFCopyFileLUTs(dest.get(), source.get());
    EXPECT_EQ(Keys(dest.get()), (std::vector<int>{5, 1, 9}));
    EXPECT_EQ(GSFFetchNumLuts(dest.get()), 3);
    GSFLut* copy = GSFFetchLUTByKey(dest.get(), 1);
    EXPECT_NE(copy, GSFFetchLUTByKey(source.get(), 1));  // deep copies
    EXPECT_STREQ(copy->Entries[1].Label, "seven");
    EXPECT_EQ(copy->Entries[1].G, 8);

    // Appending keeps duplicate keys: they are not renumbered.
    GSFAppendFileLUTs(dest.get(), source.get());
    EXPECT_EQ(Keys(dest.get()), (std::vector<int>{5, 1, 9, 5, 1, 9}));
    EXPECT_EQ(GSFFetchNumLuts(dest.get()), 6);
    // Appending a handle to itself copies its six LUTs once; the appended copies are not walked
    // again.
    GSFAppendFileLUTs(dest.get(), dest.get());  // its own list, once
    EXPECT_EQ(GSFFetchNumLuts(dest.get()), 12);

    // A composite gathers its components' LUTs although it is read-only.
    Handle composite = NewReadHandle(4, 0, 0, 0);
    // A component count above 1 lets this read handle take appends. It is set back to 1
    // afterwards.
    composite->NumComponents = 2;
    GSFAppendFileLUTs(composite.get(), source.get());
    GSFAppendFileLUTs(composite.get(), source.get());
    EXPECT_EQ(GSFFetchNumLuts(composite.get()), 6);
    composite->NumComponents = 1;

    Handle plainRead = NewReadHandle(4, 0, 0, 0);
    Handle empty = NewWriteHandle();
    Captured out;
    GSFCopyFileLUTs(plainRead.get(), source.get());
    GSFAppendFileLUTs(plainRead.get(), source.get());
    GSFCopyFileLUTs(dest.get(), empty.get());
    GSFAppendFileLUTs(dest.get(), empty.get());
    EXPECT_EQ(out.text(),
              "GSFCopyFileLUTs: Cannot copy lut to Read Only file... Ignoring...\n"
              "GSFAppendFileLUTs: Cannot Append lut to Read Only file... Ignoring...\n"
              "GSFCopyFileLUTs: No LUT's to copy... continuing...\n"
              "GSFAppendFileLUTs: No LUT's to Append... continuing...\n");
    EXPECT_EQ(GSFFetchNumLuts(plainRead.get()), 0);
    // The refused and empty-source calls leave dest at 12.
    EXPECT_EQ(GSFFetchNumLuts(dest.get()), 12);
}

// The printed form: a count line, then for each LUT its entry count, key and label, followed by
// one line per entry with index, RGB and label.
const char kStandardLutsPrinted[] = R"(2 LUT's defined
NumLUTValues 34
DisplayLUTKeyValue 1
DisplayLUTLabel Collapsed Classes
0: R 0 G 0 B 0 skip
1: R 0 G 0 B 255 Water
2: R 255 G 255 B 255 Snow/Ice
3: R 255 G 75 B 211 Ice Cloud
4: R 0 G 255 B 0 Land/Clear
5: R 255 G 106 B 0 Water Cloud
6: R 255 G 106 B 0 skip
7: R 255 G 106 B 0 skip
8: R 255 G 255 B 255 skip
9: R 255 G 255 B 255 skip
10: R 255 G 106 B 0 skip
11: R 137 G 83 B 105 skip
12: R 255 G 106 B 0 skip
13: R 255 G 106 B 0 skip
14: R 232 G 210 B 162 Desert
15: R 255 G 106 B 0 skip
16: R 255 G 106 B 0 skip
17: R 0 G 255 B 255 Sunglint
18: R 0 G 255 B 255 skip
19: R 137 G 83 B 105 skip
20: R 137 G 83 B 105 skip
21: R 255 G 255 B 255 skip
22: R 0 G 0 B 255 skip
23: R 137 G 83 B 105 skip
24: R 70 G 70 B 70 skip
25: R 255 G 106 B 0 skip
26: R 255 G 106 B 0 skip
27: R 137 G 83 B 105 Haze
28: R 137 G 83 B 105 skip
29: R 0 G 255 B 0 skip
30: R 70 G 70 B 70 Shadow
31: R 0 G 255 B 0 skip
32: R 255 G 75 B 211 skip
33: R 0 G 255 B 0 skip
NumLUTValues 34
DisplayLUTKeyValue 2
DisplayLUTLabel Full Classes
0: R 0 G 0 B 0 None
1: R 0 G 0 B 255 Water
2: R 255 G 255 B 255 Snow/Ice
3: R 255 G 75 B 211 Ice Cloud
4: R 0 G 255 B 0 Land/Clear
5: R 255 G 106 B 0 Thin Water Cloud
6: R 255 G 106 B 0 Stratus Water Cloud
7: R 255 G 0 B 0 Cumulus Over Water
8: R 255 G 255 B 255 Textured Ice or Broken Sea Ice
9: R 255 G 255 B 255 Snow Covered Mountain
10: R 255 G 106 B 0 None
11: R 137 G 83 B 105 Smoke Over Land
12: R 255 G 106 B 0 Water Cloud Over Land
13: R 255 G 0 B 0 Cumulus Cloud Over Land
14: R 232 G 210 B 162 Desert
15: R 255 G 106 B 0 Water Cloud Over Desert
16: R 255 G 106 B 0 Thin Water Cloud Over Land
17: R 0 G 255 B 255 Sunglint
18: R 0 G 255 B 255 Extreme Sunglint
19: R 137 G 83 B 105 Dust Over Water
20: R 137 G 83 B 105 Dust Over Land
21: R 255 G 255 B 255 Slush
22: R 0 G 0 B 255 Silty Water
23: R 137 G 83 B 105 Smoke Over Water
24: R 0 G 255 B 0 Cloud Shadow over Land
25: R 255 G 106 B 0 Nighttime Cloud
26: R 255 G 106 B 0 None
27: R 137 G 83 B 105 Haze over Land
28: R 137 G 83 B 105 Haze over Water
29: R 61 G 14 B 43 Mountain
30: R 70 G 70 B 70 Shadow
31: R 0 G 70 B 0 Forest
32: R 255 G 75 B 211 Thin Ice Cloud
33: R 128 G 38 B 0 Bare Ground/Tundra
)";

TEST(StandardLuts, PrintedAsTheyAreDefined) {
    Handle gsf = NewWriteHandle();
    {
        Captured out;
        GSFPrintLUTs(gsf.get());
        EXPECT_EQ(out.text(), "GSFPrintLUTs:No LUT's defined.\n");
    }
    GSFAddStandardLUTs(gsf.get());
    Captured out;
    GSFPrintLUTs(gsf.get());
    EXPECT_EQ(out.text(), kStandardLutsPrinted);
}

TEST(StandardLuts, AddedOnceAndFreeStandingCopies) {
    Handle gsf = NewWriteHandle();
    GSFAddStandardLUTs(gsf.get());
    Captured out;
    // A second call is refused and the LUT count stays at 2.
    GSFAddStandardLUTs(gsf.get());
    EXPECT_EQ(out.text(), "GSFAddStandardLUTs: Lut already allocated\n");
    EXPECT_EQ(GSFFetchNumLuts(gsf.get()), 2);

    struct Case {
        // These functions return a LUT not linked into any handle, so Next is null and the caller
        // frees it with GSFDeAllocateLUT.
        GSFLut* (*create)(void);
        int key;
        const char* label;
        int index;
        const char* entry;
        int r, g, b;
    } cases[] = {{GSFCreateFullStandardLUT, 2, "Full Classes", 29, "Mountain", 61, 14, 43},
                 {GSFCreateCollapsedStandardLUT, 1, "Collapsed Classes", 29, "skip", 0, 255, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        GSFLut* lut = c.create();
        EXPECT_EQ(lut->Key, c.key);
        EXPECT_STREQ(lut->Label, c.label);
        EXPECT_EQ(lut->NumLUTValues, 34);
        EXPECT_EQ(lut->Next, nullptr);
        const GSFLutEntry& e = lut->Entries[c.index];
        EXPECT_STREQ(e.Label, c.entry);
        EXPECT_EQ(e.R, c.r);
        EXPECT_EQ(e.G, c.g);
        EXPECT_EQ(e.B, c.b);
        GSFDeAllocateLUT(lut);
    }
}

// An independently assembled LUT block: each LUT with its entries.
std::string LutBlock(bool reversed) {
    // Each LUT is an int16 entry count, an int16 key and a 200-byte label (204 bytes), then each
    // entry is 3 RGB bytes and a 200-byte label (203 bytes). Reversed swaps the bytes of each
    // int16.
    ByteWriter w(reversed);
    w.i16(2).i16(-3).raw(Field("two"));
    w.raw(std::string("\x01\x02\x03", 3)).raw(Field("one two three"));
    w.raw(std::string("\xff\x00\x80", 3)).raw(Field("high"));
    w.i16(0).i16(300).raw(Field("empty"));
    return w.bytes();
}

void FillLuts(_GSFType* gsf) {
    // Must match LutBlock: key -3 with two entries, then key 300 with none.
    GSFLut* two = GSFAddLUT(gsf, -3, 2, "two");
    GSFLoadLUTEntry(two, 0, 1, 2, 3, "one two three");
    GSFLoadLUTEntry(two, 1, 255, 0, 128, "high");
    GSFAddLUT(gsf, 300, 0, "empty");
}

TEST(LutBlock, WrittenInTheHandlesByteOrder) {
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        Handle gsf = NewWriteHandle();
        FillLuts(gsf.get());
        gsf->SwapByteOrdering = reversed;
        gsf->Stream = tmpfile();
        // Six prefix bytes, so the block is recorded as starting at offset 6.
        fwrite("prefix", 1, 6, gsf->Stream);
        // 2 * 204 + 2 * 203 = 814 bytes for two headers and two entries.
        EXPECT_EQ(GSFWriteLUTs(gsf.get()), 2 * 204 + 2 * 203);
        EXPECT_EQ(gsf->LUTBlockOffset, 6);
        EXPECT_EQ(Contents(gsf->Stream), "prefix" + LutBlock(reversed));

        // Once per file.
        Captured out;
        EXPECT_EQ(GSFWriteLUTs(gsf.get()), 0);
        EXPECT_EQ(out.text(), "GSFWriteLUTs: LUT's already written\n");
        fclose(gsf->Stream);
        gsf->Stream = nullptr;
    }
}

TEST(LutBlock, ReadInEitherByteOrder) {
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        Handle gsf = NewReadHandle(4, 0, 0, 0);
        gsf->SwapByteOrdering = reversed;
        gsf->Stream = FileWith(LutBlock(reversed) + "rest");
        // The LUT count the reader expects is set by hand.
        gsf->NumDisplayLUTs = 2;
        EXPECT_EQ(GSFReadLUTs(gsf.get()), 2 * 204 + 2 * 203);
        // Reading stops at the block's end and leaves "rest" unread.
        EXPECT_EQ(ftell(gsf->Stream), long(LutBlock(false).size()));
        EXPECT_EQ(Keys(gsf.get()), (std::vector<int>{-3, 300}));
        GSFLut* two = GSFFetchLUTByKey(gsf.get(), -3);
        EXPECT_STREQ(two->Label, "two");
        EXPECT_EQ(two->Entries[1].R, 255);
        EXPECT_EQ(two->Entries[1].B, 128);
        EXPECT_STREQ(two->Entries[0].Label, "one two three");
        EXPECT_EQ(GSFFetchLUTByKey(gsf.get(), 300)->NumLUTValues, 0);
        fclose(gsf->Stream);
        gsf->Stream = nullptr;
    }
}

TEST(LutBlock, TwoStandardLutsRoundTrip) {
    Handle writer = NewWriteHandle();
    GSFAddStandardLUTs(writer.get());
    writer->Stream = tmpfile();
    fwrite("x", 1, 1, writer->Stream);
    // Each standard LUT is 204 + 34 * 203 = 7106 bytes, 14212 for both.
    const int size = 2 * (204 + 34 * 203);
    EXPECT_EQ(GSFWriteLUTs(writer.get()), size);

    Handle reader = NewReadHandle(4, 0, 0, 0);
    // The "x" is dropped so that the reader starts at the block.
    reader->Stream = FileWith(Contents(writer->Stream).substr(1));
    reader->NumDisplayLUTs = 2;
    EXPECT_EQ(GSFReadLUTs(reader.get()), size);
    Captured a;
    GSFPrintLUTs(reader.get());
    EXPECT_EQ(a.text(), kStandardLutsPrinted);
    fclose(writer->Stream);
    fclose(reader->Stream);
    writer->Stream = reader->Stream = nullptr;
}

TEST(LutBlock, UpdateRewritesInPlaceAndReturns) {
    Handle gsf = NewWriteHandle();
    FillLuts(gsf.get());
    gsf->Stream = tmpfile();
    fwrite("head", 1, 4, gsf->Stream);
    ASSERT_GT(GSFWriteLUTs(gsf.get()), 0);
    // Data after the block must survive the update.
    fwrite("tail", 1, 4, gsf->Stream);
    GSFLoadLUTEntryByKey(gsf.get(), -3, 0, 9, 9, 9, "changed");
    EXPECT_EQ(GSFUpdateLUTs(gsf.get()), 0);
    // The update rewrites the block where it was written and returns to the end of the file: 4 +
    // 814 + 4 = 822.
    EXPECT_EQ(ftell(gsf->Stream), 4 + 2 * 204 + 2 * 203 + 4);

    // The expected file is written directly with the changed entry already in place.
    Handle expected = NewWriteHandle();
    FillLuts(expected.get());
    GSFLoadLUTEntryByKey(expected.get(), -3, 0, 9, 9, 9, "changed");
    expected->Stream = tmpfile();
    fwrite("head", 1, 4, expected->Stream);
    GSFWriteLUTs(expected.get());
    fwrite("tail", 1, 4, expected->Stream);
    EXPECT_EQ(Contents(gsf->Stream), Contents(expected->Stream));
    fclose(gsf->Stream);
    fclose(expected->Stream);
    gsf->Stream = expected->Stream = nullptr;

    Handle read = NewReadHandle(4, 0, 0, 0);
    Handle none = NewWriteHandle();
    Captured out;
    EXPECT_EQ(GSFUpdateLUTs(read.get()), -1);
    EXPECT_EQ(GSFUpdateLUTs(none.get()), -1);
    EXPECT_EQ(out.text(),
              "GSFUpdateLUTs: Cannot update lut of Read Only file... Ignoring...\n"
              "GSFUpdateLUTs:No LUT's defined.\n");
}

TEST(LutBlock, TruncatedOrNegativeCountsAreErrors) {
    std::string block = LutBlock(false);
    struct Case {
        const char* name;
        std::string bytes;
        int count;
    } cases[] = {
        {"cut inside an entry", block.substr(0, 204 + 203 + 50), 2},
        {"cut before the second LUT", block.substr(0, 204 + 2 * 203), 2},
        {"more entries than bytes", ByteWriter().i16(30000).i16(1).raw(Field("x")).bytes(), 1},
        {"negative entries", ByteWriter().i16(-2).i16(1).raw(Field("x")).bytes(), 1},
        {"negative LUT count", block, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle gsf = NewReadHandle(4, 0, 0, 0);
        strcpy(gsf->FileName, "f.gsf");
        gsf->Stream = FileWith(c.bytes);
        gsf->NumDisplayLUTs = static_cast<int16_t>(c.count);
        Captured out;
        EXPECT_EQ(GSFReadLUTs(gsf.get()), -1);
        EXPECT_NE(out.text().find("GSFReadLUTs: error: invalid or truncated LUT block in file "
                                  "f.gsf\n"),
                  std::string::npos);
        // On failure, the partly read list is dropped and the count is reset to 0.
        EXPECT_EQ(gsf->DisplayLUTs, nullptr);
        EXPECT_EQ(gsf->NumDisplayLUTs, 0);
        fclose(gsf->Stream);
        gsf->Stream = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Tables

TEST(Tables, KeyRulesSearchesAndLoads) {
    GSFTableList list = {};
    GSFTable* a = GSFAddTable(&list, 3, 4, "Alpha");
    ASSERT_NE(a, nullptr);
    // New table values start at zero.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a->Values[i], 0.0f);
    GSFAddTable(&list, 1, 2, "beta");
    {
        Captured out;
        EXPECT_EQ(GSFAddTable(&list, 3, 1, "again"), nullptr);
        // The table wording for a duplicate key differs from the LUT wording.
        EXPECT_EQ(out.text(), "Key value 3 already in use... pick another one\n");
    }
    EXPECT_EQ(list.NumTables, 2);
    EXPECT_EQ(Keys(list), (std::vector<int>{3, 1}));

    GSFLoadTableEntryByKey(&list, 3, 3, 2.5f);
    GSFLoadTableEntryByLabel(&list, "ALPHA", 0, -1.0f);
    const float two[2] = {7.0f, 8.0f};
    // Copies NumTableValues floats, here 2, from the array.
    GSFLoadTableByLabel(&list, "Beta", two);
    EXPECT_EQ(GSFFetchTableByKey(&list, 3)->Values[3], 2.5f);
    EXPECT_EQ(GSFFetchTableByLabel(&list, "alpha")->Values[0], -1.0f);
    EXPECT_EQ(GSFFetchTableByKey(&list, 1)->Values[1], 8.0f);
    EXPECT_EQ(GSFFetchTableKeyByLabel(&list, "BETA"), 1);
    EXPECT_STREQ(GSFFetchTableLabelByKey(&list, 3), "Alpha");

    Captured out;
    GSFLoadTableEntryByKey(&list, 9, 0, 1.0f);
    GSFLoadTableEntryByLabel(&list, "gamma", 0, 1.0f);
    GSFLoadTableByKey(&list, 9, two);
    GSFLoadTableByLabel(&list, "gamma", two);
    EXPECT_EQ(GSFFetchTableByKey(&list, 9), nullptr);
    EXPECT_EQ(GSFFetchTableByLabel(&list, "gamma"), nullptr);
    EXPECT_EQ(GSFFetchTableKeyByLabel(&list, "gamma"), -1);
    EXPECT_EQ(GSFFetchTableLabelByKey(&list, 9), nullptr);
    GSFDeleteTableByKey(&list, 9);
    GSFDeleteTableByLabel(&list, "gamma");
    EXPECT_EQ(out.text(),
              "GSFLoadTableEntryByKey: Cannot find Table Key 9\n"
              "GSFLoadTableEntryByLabel: Cannot find Table Label gamma\n"
              "GSFLoadTableByKey: Cannot find Table Key 9\n"
              "GSFLoadTableByLabel: Cannot find Table Label gamma\n"
              "GSFFetchTableByKey: Cannot find Table Key 9\n"
              "GSFFetchTableByLabel: Cannot find Table Label gamma\n"
              "GSFFetchTableKeyByLabel: Cannot find Table Label gamma\n"
              "GSFFetchTableLabelByKey: Cannot find Table Key 9\n"
              "GSFDeleteTableByKey: Table with key 9 not present in file\n"
              "GSFDeleteTableByLabel: Table with label gamma not present in file\n");

    GSFDeleteTableByLabel(&list, "alpha");
    EXPECT_EQ(Keys(list), (std::vector<int>{1}));
    GSFDeleteTableByKey(&list, 1);
    // Deleting the last table empties the list, and the head becomes null.
    EXPECT_EQ(list.NumTables, 0);
    EXPECT_EQ(list.First, nullptr);

    Captured empty;
    GSFLoadTableEntryByKey(&list, 1, 0, 1.0f);
    GSFFetchTableByLabel(&list, "x");
    GSFDeleteTableByKey(&list, 1);
    GSFDeleteTableByLabel(&list, "x");
    EXPECT_EQ(empty.text(),
              "GSFLoadTableEntryByKey:No Tables defined.\n"
              "GSFFetchTableByLabel:No Tables defined.\n"
              "GSFDeleteTableByKey: No Tables present in file\n"
              "GSFDeleteTableByLabel: No Tables present in file\n");
}

TEST(Tables, CopyAndAppendLists) {
    GSFTableList source = {}, dest = {}, empty = {};
    GSFAddTable(&source, 2, 1, "s2")->Values[0] = 2.0f;
    GSFAddTable(&source, 4, 1, "s4");
    GSFAddTable(&dest, 9, 3, "old");

    GSFCopyTableList(&dest, &empty);  // an empty source leaves it as it was
    EXPECT_EQ(Keys(dest), (std::vector<int>{9}));
    // The copy replaces dest's own table with new copies, so the head pointers differ.
    GSFCopyTableList(&dest, &source);
    EXPECT_EQ(Keys(dest), (std::vector<int>{2, 4}));
    EXPECT_EQ(dest.NumTables, 2);
    EXPECT_NE(dest.First, source.First);
    EXPECT_EQ(dest.First->Values[0], 2.0f);

    GSFAppendTableList(&dest, &source);  // keys taken as they are
    EXPECT_EQ(Keys(dest), (std::vector<int>{2, 4, 2, 4}));
    EXPECT_EQ(dest.NumTables, 4);
    // Appending onto an empty list works like a copy.
    GSFAppendTableList(&empty, &source);
    EXPECT_EQ(Keys(empty), (std::vector<int>{2, 4}));
    GSFTableList none = {};
    Captured out;
    GSFAppendTableList(&dest, &none);
    EXPECT_EQ(out.text(), "GSFAppendTableList: No Tables to copy... continuing...\n");
    GSFFreeTables(&source);
    GSFFreeTables(&dest);
    GSFFreeTables(&empty);
    // Freeing resets the count and the head.
    EXPECT_EQ(dest.NumTables, 0);
    EXPECT_EQ(dest.First, nullptr);
}

TEST(Tables, FileLevelCopiesCheckTheDestination) {
    Handle source = NewReadHandle(4, 0, 0, 0);
    // The test tables are keys 1 and 2, with 5 and 7 values; table 2 holds 0 through 6.
    GSFAddTestTables(source.get());
    EXPECT_EQ(Keys(source->Tables), (std::vector<int>{1, 2}));
    GSFTable* second = GSFFetchTableByLabel(&source->Tables, "test table 2");
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->NumTableValues, 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(second->Values[i], float(i));
    EXPECT_EQ(GSFFetchTableByKey(&source->Tables, 1)->NumTableValues, 5);

    Handle dest = NewWriteHandle();
    GSFCopyFileTables(dest.get(), source.get());
    GSFAppendFileTables(dest.get(), source.get());
    EXPECT_EQ(Keys(dest->Tables), (std::vector<int>{1, 2, 1, 2}));
    Handle composite = NewReadHandle(4, 0, 0, 0);
    // A component count above 1 lets a read handle take appended tables.
    composite->NumComponents = 3;
    GSFAppendFileTables(composite.get(), source.get());
    EXPECT_EQ(composite->Tables.NumTables, 2);

    Handle plainRead = NewReadHandle(4, 0, 0, 0);
    Handle empty = NewWriteHandle();
    Captured out;
    GSFCopyFileTables(plainRead.get(), source.get());
    GSFAppendFileTables(plainRead.get(), source.get());
    GSFCopyFileTables(dest.get(), empty.get());
    GSFAppendFileTables(dest.get(), empty.get());
    EXPECT_EQ(out.text(),
              "GSFCopyFileTables: Cannot copy Table to Read Only file... Ignoring...\n"
              "GSFAppendFileTables: Cannot copy Table to Read Only file... Ignoring...\n"
              "GSFCopyFileTables: No Tables to copy... continuing...\n"
              "GSFAppendFileTables: No Tables to Append... continuing...\n");
    EXPECT_EQ(plainRead->Tables.NumTables, 0);
    EXPECT_EQ(dest->Tables.NumTables, 4);
}

TEST(Tables, Printed) {
    GSFTableList list = {};
    {
        Captured out;
        GSFPrintTables(&list);
        EXPECT_EQ(out.text(), "GSFPrintTables:No Tables defined.\n");
    }
    GSFAddTable(&list, 7, 2, "Gains")->Values[1] = 1.5f;
    Captured out;
    GSFPrintTables(&list);
    EXPECT_EQ(out.text(),
              "1 Tables defined\nNumTableValues 2\nTableKeyValue 7\nTableLabel Gains\n"
              "0: Value 0.000000\n1: Value 1.500000\n");
    GSFFreeTables(&list);
}

std::string TableBlock(bool reversed) {
    // Each table is an int16 value count, an int16 key and a 200-byte label, followed by float32
    // values: 204 + 5 * 4 = 224, plus 204 + 4 = 208, making 432 in all.
    ByteWriter w(reversed);
    w.i16(5).i16(1).raw(Field("Five"));
    for (int i = 0; i < 5; ++i) w.f32(0.5f * i);
    w.i16(1).i16(-2).raw(Field("One")).f32(-3.25f);
    return w.bytes();
}

void FillTables(GSFTableList* list) {
    GSFTable* five = GSFAddTable(list, 1, 5, "Five");
    for (int i = 0; i < 5; ++i) five->Values[i] = 0.5f * i;
    GSFAddTable(list, -2, 1, "One")->Values[0] = -3.25f;
}

TEST(TableBlock, WrittenAndReadInEitherOrder) {
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        Handle gsf = NewWriteHandle();
        FillTables(&gsf->Tables);
        gsf->SwapByteOrdering = reversed;
        gsf->Stream = tmpfile();
        fwrite("ab", 1, 2, gsf->Stream);
        {
            Captured out;
            // A table of 5 values takes 224 bytes.
            EXPECT_EQ(GSFWriteTables(gsf.get(), &gsf->Tables), 224 + 208);
            EXPECT_EQ(out.text(),
                      "GSFWriteTables:NumTables 2\nGSFWriteTables:NumTableValues 5\n"
                      "GSFWriteTables:TableKeyValue 1\nGSFWriteTables:TableLabel Five\n"
                      "GSFWriteTables:0: 0.000000\nGSFWriteTables:1: 0.500000\n"
                      "GSFWriteTables:2: 1.000000\nGSFWriteTables:3: 1.500000\n"
                      "GSFWriteTables:4: 2.000000\nGSFWriteTables:NumTableValues 1\n"
                      "GSFWriteTables:TableKeyValue -2\nGSFWriteTables:TableLabel One\n"
                      "GSFWriteTables:0: -3.250000\n");
        }
        // The block offset is recorded after the two prefix bytes.
        EXPECT_EQ(gsf->Tables.FileOffset, 2);
        EXPECT_EQ(Contents(gsf->Stream), "ab" + TableBlock(reversed));
        fclose(gsf->Stream);
        gsf->Stream = nullptr;

        Handle reader = NewReadHandle(4, 0, 0, 0);
        reader->SwapByteOrdering = reversed;
        reader->Stream = FileWith(TableBlock(reversed));
        // Reads into a channel's list with the table count preset, as a header would set it.
        GSFTableList* list = &reader->Channels[0].Tables;
        list->NumTables = 2;
        Captured out;
        EXPECT_EQ(GSFReadTables(reader.get(), list), 432);
        EXPECT_EQ(out.text(),
                  "GSFReadTables:NumTables 2\nGSFReadTables:NumTableValues 5\n"
                  "GSFReadTables:TableKeyValue 1\nGSFReadTables:TableLabel Five\n"
                  "GSFReadTables:0: 0.000000\nGSFReadTables:1: 0.500000\n"
                  "GSFReadTables:2: 1.000000\nGSFReadTables:3: 1.500000\n"
                  "GSFReadTables:4: 2.000000\nGSFReadTables:NumTableValues 1\n"
                  "GSFReadTables:TableKeyValue -2\nGSFReadTables:TableLabel One\n"
                  "GSFReadTables:0: -3.250000\nTable offset 432\n");
        EXPECT_EQ(Keys(*list), (std::vector<int>{1, -2}));
        EXPECT_EQ(GSFFetchTableByKey(list, -2)->Values[0], -3.25f);
        fclose(reader->Stream);
        reader->Stream = nullptr;
    }
}

TEST(TableBlock, StreamFormsFollowTheProcessWideOrder) {
    GSFTableList list = {};
    FillTables(&list);
    FILE* f = tmpfile();
    fwrite("z", 1, 1, f);
    // The FILE* forms use the process-wide ordering flag, set back to 0 afterwards so later tests
    // are not affected.
    SwapByteOrdering = 1;
    Captured quiet;
    EXPECT_EQ(GSFWriteTables(f, &list), 432);
    rewind(f);
    // Skips the "z" so that the read starts at the block.
    fgetc(f);
    GSFTableList back = {};
    back.NumTables = 2;
    EXPECT_EQ(GSFReadTables(f, &back), 432);
    SwapByteOrdering = 0;
    quiet.text();
    EXPECT_EQ(Contents(f), "z" + TableBlock(true));
    EXPECT_EQ(Keys(back), (std::vector<int>{1, -2}));
    EXPECT_EQ(back.First->Values[4], 2.0f);
    fclose(f);
    GSFFreeTables(&list);
    GSFFreeTables(&back);
}

TEST(TableBlock, UpdateRewritesInPlace) {
    GSFTableList list = {};
    FillTables(&list);
    FILE* f = tmpfile();
    fwrite("head", 1, 4, f);
    Captured out;
    GSFWriteTables(f, &list);
    fwrite("tail", 1, 4, f);
    out.text();
    GSFLoadTableEntryByLabel(&list, "one", 0, 9.0f);
    Captured update;
    EXPECT_EQ(GSFUpdateTables(f, &list), 0);
    // The count line keeps the GSFWriteTables prefix even during an update.
    EXPECT_EQ(update.text(),
              "GSFWriteTables:NumTables 2\nGSFUpdateTables:NumTableValues 5\n"
              "GSFUpdateTables:TableKeyValue 1\nGSFUpdateTables:TableLabel Five\n"
              "GSFUpdateTables:0: 0.000000\nGSFUpdateTables:1: 0.500000\n"
              "GSFUpdateTables:2: 1.000000\nGSFUpdateTables:3: 1.500000\n"
              "GSFUpdateTables:4: 2.000000\nGSFUpdateTables:NumTableValues 1\n"
              "GSFUpdateTables:TableKeyValue -2\nGSFUpdateTables:TableLabel One\n"
              "GSFUpdateTables:0: 9.000000\n");
    EXPECT_EQ(ftell(f), 4 + 432 + 4);
    std::string bytes = Contents(f);
    EXPECT_EQ(bytes.substr(0, 4), "head");
    EXPECT_EQ(bytes.substr(4 + 432), "tail");
    float value;
    // The last float of the block is the one-value table's only entry.
    memcpy(&value, bytes.data() + 4 + 432 - 4, 4);
    EXPECT_EQ(value, 9.0f);
    fclose(f);

    GSFTableList empty = {}, unwritten = {};
    GSFAddTable(&unwritten, 1, 1, "u");
    FILE* g = tmpfile();
    Captured refused;
    // An empty list writes nothing and returns 0. An update on it, or on a list never written,
    // returns -1, and g stays empty.
    EXPECT_EQ(GSFWriteTables(g, &empty), 0);
    EXPECT_EQ(GSFUpdateTables(g, &empty), -1);
    EXPECT_EQ(GSFUpdateTables(g, &unwritten), -1);
    EXPECT_EQ(refused.text(),
              "GSFWriteTables:No Tables defined.\nGSFUpdateTables:No Tables defined.\n"
              "GSFUpdateTables: Tables not yet written\n");
    EXPECT_EQ(Contents(g), "");
    fclose(g);
    GSFFreeTables(&list);
    GSFFreeTables(&unwritten);
}

TEST(TableBlock, TruncatedOrNegativeCountsAreErrors) {
    std::string block = TableBlock(false);
    struct Case {
        const char* name;
        std::string bytes;
        int count;
    } cases[] = {
        {"cut inside the values", block.substr(0, 204 + 12), 2},
        {"cut before the second table", block.substr(0, 224), 2},
        {"more values than bytes", ByteWriter().i16(20000).i16(1).raw(Field("x")).bytes(), 1},
        {"negative values", ByteWriter().i16(-1).i16(1).raw(Field("x")).bytes(), 1},
        {"negative table count", block, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FILE* f = FileWith(c.bytes);
        GSFTableList list = {};
        list.NumTables = static_cast<int16_t>(c.count);
        Captured out;
        EXPECT_EQ(GSFReadTables(f, &list), -1);
        EXPECT_NE(out.text().find("GSFReadTables: error: invalid or truncated Table block\n"),
                  std::string::npos);
        EXPECT_EQ(list.First, nullptr);
        EXPECT_EQ(list.NumTables, 0);
        fclose(f);
    }
}

// ---------------------------------------------------------------------------
// Misuse that ends the program, seen from a separate process.

struct Fatal {
    // The probe run, its expected exit status, and the stdout that must follow its echoed name.
    const char* probe;
    int status;
    const char* message;
};

TEST(LutAndTableMisuse, EndsTheProgram) {
    // Each probe ends the program with status 255 after printing its message. The last two write a
    // table list first and are then refused when they change it.
    const Fatal cases[] = {
        {"lut_entry_past_end", 255, "GSFLoadLUTEntry: Invalid LUT entry 34\n"},
        {"lut_entry_by_key_past_end", 255, "GSFLoadLUTEntryByKey: Invalid LUT entry 34\n"},
        {"lut_entry_by_label_negative", 255, "GSFLoadLUTEntryByLabel: Invalid LUT entry -1\n"},
        {"table_entry_by_key_past_end", 255, "GSFLoadTableEntryByKey: Invalid Table entry 5\n"},
        {"table_entry_by_label_past_end", 255, "GSFLoadTableEntryByLabel: Invalid Table entry 7\n"},
        {"deallocate_null_lut", 255, "GSFDeAllocateLUT: error.. tried to de-allocate NULL LUT\n"},
        {"deallocate_null_table", 255,
         "GSFDeAllocateTable: error... tried to de-allocate NULL Table data\n"},
        {"copy_luts_when_open", 255,
         "GSFCopyFileLUTs: Cannot copy LUT to a Write Only file after the file is "
         "opened...exiting...\n"},
        {"append_luts_when_open", 255,
         "GSFAppendFileLUTs: Cannot Append LUT to a Write Only file after the file is "
         "opened...exiting...\n"},
        {"delete_lut_when_open", 255,
         "Cannot delete an LUT from a Write Only file after the file is opened...exiting...\n"},
        {"copy_tables_when_open", 255,
         "GSFCopyFileTables: Cannot copy Table to a Write Only file after the file is "
         "opened...exiting...\n"},
        {"append_tables_when_open", 255,
         "GSFAppendFileTables: Cannot Append Table to a Write Only file after the file is "
         "opened...exiting...\n"},
        // Adds after the header is on disk would make it wrong.
        {"add_lut_when_open", 255,
         "GSFAddLUT: Cannot add LUT to a Write Only file after the file is "
         "opened...exiting...\n"},
        {"append_lut_when_open", 255,
         "GSFAddLUT: Cannot add LUT to a Write Only file after the file is "
         "opened...exiting...\n"},
        {"standard_luts_when_open", 255,
         "GSFAddLUT: Cannot add LUT to a Write Only file after the file is "
         "opened...exiting...\n"},
        {"test_tables_when_open", 255,
         "GSFAddTestTables: Cannot add Table to a Write Only file after the file is "
         "opened...exiting...\n"},
        {"add_table_to_written_list", 255,
         "GSFWriteTables:NumTables 1\nGSFWriteTables:NumTableValues 2\n"
         "GSFWriteTables:TableKeyValue 1\nGSFWriteTables:TableLabel written\n"
         "GSFWriteTables:0: 0.000000\nGSFWriteTables:1: 0.000000\n"
         "GSFAddTable: Cannot change Tables already written to a file...exiting...\n"},
        {"delete_table_from_written_list", 255,
         "GSFWriteTables:NumTables 1\nGSFWriteTables:NumTableValues 2\n"
         "GSFWriteTables:TableKeyValue 1\nGSFWriteTables:TableLabel written\n"
         "GSFWriteTables:0: 0.000000\nGSFWriteTables:1: 0.000000\n"
         "GSFDeleteTableByKey: Cannot change Tables already written to a file...exiting...\n"},
    };
    for (const Fatal& c : cases) {
        SCOPED_TRACE(c.probe);
        // Runs the probe program in its own process, so the exit does not end this test binary.
        kolv_test::RunResult r = kolv_test::RunPath(GSF_PROBE_PATH, {c.probe});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, std::string("probe ") + c.probe + "\n" + c.message);
        // All messages go to stdout; stderr stays empty.
        EXPECT_EQ(r.err, "");
    }
}

TEST(LutAndTableMisuse, CopiesBeforeOpeningAreFine) {
    kolv_test::RunResult r = kolv_test::RunPath(GSF_PROBE_PATH, {"copy_luts_before_open"});
    EXPECT_EQ(r.status, 0);
    // Before the handle is opened, copying LUTs into a write handle is allowed and the probe runs
    // to its end.
    EXPECT_EQ(r.out, "probe copy_luts_before_open\n3 LUTs, keys 1 2 4\nsurvived\n");
}

}  // namespace
