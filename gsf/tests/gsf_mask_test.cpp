// Masks inside one process: mask records assembled independently and read,
// written and read back, duplicated and freed in any order; classifier
// training files; mask parameter files that read; and masks travelling with
// GSF files through reading, writing, header copies and composites.
#include <gtest/gtest.h>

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
#include "feature_fixture.h"
#include "gsf_capture.h"
#include "gsf_fixture.h"
#include "gsf_leaf_pixel.h"
#include "gsf_read_handle.h"
#include "kolv_testing.h"

namespace {

using kolv_test::FeatureCommand;
using kolv_test::GsfMask;
using kolv_test::GsfMaskClassifier;
using kolv_test::TempDir;

std::string Bytes(const std::string& path) {
    return kolv_test::ReadFile(path);
}

// Reads one record from bytes; the stream is at its end afterwards.
GSFFeatureMask* ReadRecord(const TempDir& dir, const std::string& bytes, bool* atEnd = nullptr) {
    // GSFFeatureReadMask takes a FILE*, so the bytes go through a file first. Every call
    // overwrites the same record.bin in the directory.
    const std::string path = dir.file("record.bin");
    kolv_test::WriteFile(path, bytes);
    FILE* in = fopen(path.c_str(), "rb");
    EXPECT_NE(in, nullptr);
    GSFFeatureMask* mask = GSFFeatureReadMask(in);
    // One more fgetc shows whether the reader took exactly the record. EOF means no byte was left
    // after it, while bytes after a record leave atEnd false.
    if (atEnd) *atEnd = fgetc(in) == EOF;
    fclose(in);
    // The caller owns the returned mask and frees it with GSFFeatureFreeMask. A null result still
    // closes the file.
    return mask;
}

// The bytes go to written.bin, not record.bin, so a mask read by ReadRecord can be written without
// overwriting its source. The fclose result is checked so all buffered bytes are on disk before
// they are read back.
std::string WriteRecord(const TempDir& dir, GSFFeatureMask* mask) {
    const std::string path = dir.file("written.bin");
    FILE* out = fopen(path.c_str(), "wb");
    EXPECT_NE(out, nullptr);
    GSFFeatureWriteMask(mask, out);
    EXPECT_EQ(fclose(out), 0);
    return Bytes(path);
}

// Follows the Next chain of program lines and collects each text in order. A null head gives an
// empty vector.
std::vector<std::string> Texts(const GSFProgramLine* line) {
    std::vector<std::string> texts;
    for (; line; line = line->Next) texts.push_back(line->Text);
    return texts;
}

// Same walk as Texts but collects line numbers, which the reader may renumber.
std::vector<int> Numbers(const GSFProgramLine* line) {
    std::vector<int> numbers;
    for (; line; line = line->Next) numbers.push_back(line->LineNumber);
    return numbers;
}

// label|condition|action of every command.
std::vector<std::string> Commands(const GSFCommandList* list) {
    // Missing parts print as '-', so whole lists compare in one EXPECT_EQ. A null list gives an
    // empty vector; FilterConditions is a pointer and can be null, while the other lists are
    // embedded.
    std::vector<std::string> out;
    if (!list) return out;
    for (const CommandStruct* c = list->Head; c; c = c->Next)
        out.push_back(std::string(c->Label ? c->Label : "-") + "|" +
                      (c->Condition ? c->Condition->Text : "-") + "|" +
                      (c->Action ? c->Action->Text : "-"));
    return out;
}

// Fills every section of a mask description: two defines where the second uses the first, a pre
// filter with label and action, an unlabelled post filter, a title, two comments, mask type 1 and
// two classifiers.
GsfMask FullMask() {
    GsfMask m;
    m.index = 7;
    m.name = "ice";
    m.label = "Sea ice";
    m.conditions = {{"cold", "ch4 < 260", {}}, {"dark", "ch1 < 0.1 && cold", {}}};
    m.preFilters = {{"no water", "dark", "1,2,5"}};
    m.postFilters = {{{}, "sz > 85", "skip_pixel"}};
    m.title = {{"Ice screening", {}, {}}};
    m.comments = {{"made by hand", {}, {}}, {"second", {}, {}}};
    m.maskType = 1;
    GsfMaskClassifier a = kolv_test::GsfSimpleClassifier();
    a.header = kolv_test::SmallFeatureFixture("1.2");
    a.level = 40;
    a.type = 3;
    // The leading zero byte and the 0xff byte mean the data must be kept by its length of five,
    // never as a C string.
    a.data = std::string("\x00\xff\x10\x20\x30", 5);
    // b keeps the simple classifier's header and has no data bytes; this reads back as a null Data
    // with a count of zero.
    GsfMaskClassifier b = kolv_test::GsfSimpleClassifier();
    b.level = 90;
    b.data.clear();
    m.classifiers = {a, b};
    return m;
}

// Reads the assembled FullMask record and checks every field and both classifiers in order. It
// also checks that no byte follows the record.
TEST(MaskRecord, AssembledRecordReadsWhole) {
    TempDir dir;
    bool atEnd = false;
    GSFFeatureMask* mask = ReadRecord(dir, kolv_test::GsfMaskRecordBytes(FullMask()), &atEnd);
    ASSERT_NE(mask, nullptr);
    EXPECT_TRUE(atEnd);
    EXPECT_STREQ(mask->Identifier, "GSF_MASK");
    EXPECT_STREQ(mask->Version, "1.2");
    EXPECT_STREQ(mask->Date, "12:00:00  Monday Jan 01 2001");
    EXPECT_EQ(mask->Index, 7);
    EXPECT_STREQ(mask->Name, "ice");
    EXPECT_STREQ(mask->Label, "Sea ice");
    const GSFMaskParameters& p = mask->MaskParameters;
    EXPECT_EQ(Commands(p.FilterConditions),
              (std::vector<std::string>{"cold|ch4 < 260|-", "dark|ch1 < 0.1 && cold|-"}));
    // PreClassFilters, PostClassFilters, Title and Comments are embedded lists, hence the address;
    // FilterConditions is already a pointer.
    EXPECT_EQ(Commands(&p.PreClassFilters), (std::vector<std::string>{"no water|dark|1,2,5"}));
    EXPECT_EQ(Commands(&p.PostClassFilters), (std::vector<std::string>{"-|sz > 85|skip_pixel"}));
    EXPECT_EQ(Commands(&p.Title), (std::vector<std::string>{"Ice screening|-|-"}));
    EXPECT_EQ(Commands(&p.Comments),
              (std::vector<std::string>{"made by hand|-|-", "second|-|-"}));
    EXPECT_EQ(p.MaskType, 1);
    ASSERT_EQ(mask->ClassifierCount, 2);
    const GSFFeatureClassifier* a = mask->ClassifierEntries.Head;
    EXPECT_EQ(a->ClassifierType, 3);
    EXPECT_EQ(a->Level, 40);
    ASSERT_EQ(a->ClassifierByteCount, 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a->Data), 5),
              std::string("\x00\xff\x10\x20\x30", 5));
    EXPECT_EQ(a->Header->Features.Count, 2);
    // A header read from a record keeps its class counts; a duplicate starts them at zero instead,
    // as the MaskCopies test checks.
    EXPECT_EQ(a->Header->ClassCount[2], 2);
    const GSFFeatureClassifier* b = a->Next;
    EXPECT_EQ(b->Level, 90);
    // Empty classifier data reads as a zero count with a null pointer rather than an empty buffer.
    EXPECT_EQ(b->ClassifierByteCount, 0);
    EXPECT_EQ(b->Data, nullptr);
    GSFFeatureFreeMask(mask);
}

// For each case, writes a record of one mask version with one classifier header version, and
// checks that sections the version lacks read as zero or null.
TEST(MaskRecord, OlderVersionsLackProgramsMaskTypeAndLevel) {
    TempDir dir;
    struct Case {
        std::string version, header;
        int maskType, level;
    } cases[] = {
        {"1.00", "1.2", 0, 40},   // no programs, no mask type
        {"1.10", "1.10", 0, 0},   // programs, no mask type; a 1.10 header has no level
        {"1.2", "1.10", 1, 0},
    };
    for (const Case& c : cases) {
        GsfMask m = FullMask();
        m.version = c.version;
        // Only FullMask's first classifier is kept, so its header version can be set on its own
        // for each case.
        m.classifiers.resize(1);
        m.classifiers[0].header.version = c.header;
        m.preProgram = {"begin", "if (sz > 85) skip_pixel", "end"};
        bool atEnd = false;
        GSFFeatureMask* mask = ReadRecord(dir, kolv_test::GsfMaskRecordBytes(m), &atEnd);
        ASSERT_NE(mask, nullptr) << c.version;
        EXPECT_TRUE(atEnd) << c.version;
        EXPECT_STREQ(mask->Version, c.version.c_str());
        EXPECT_EQ(mask->MaskParameters.MaskType, c.maskType) << c.version;
        // Level follows the classifier header's version, not the mask's. The 1.00 mask with a 1.2
        // header keeps 40, while both cases with a 1.10 header give 0.
        EXPECT_EQ(mask->ClassifierEntries.Head->Level, c.level) << c.version;
        const GSFMaskParameters& p = mask->MaskParameters;
        if (c.version == "1.00") {
            EXPECT_EQ(p.PreProcessProgramPtr, nullptr);
            EXPECT_EQ(p.PreProcessProgram, nullptr);
        } else {
            EXPECT_EQ(Texts(p.PreProcessProgramPtr), m.preProgram) << c.version;
            // Program lines read back are numbered from one in order, whatever the record carried.
            EXPECT_EQ(Numbers(p.PreProcessProgramPtr), (std::vector<int>{1, 2, 3}));
            ASSERT_NE(p.PreProcessProgram, nullptr) << c.version;
            // The text is also parsed into statements. The second statement is the if line, after
            // the one for begin.
            EXPECT_EQ(p.PreProcessProgram->Next->StatementType, IF_STATEMENT);
        }
        // No post program is given, so its text stays null in every version.
        EXPECT_EQ(p.PostProcessProgramPtr, nullptr);
        EXPECT_EQ(Commands(&mask->MaskParameters.Comments).size(), 2u) << c.version;
        GSFFeatureFreeMask(mask);
    }
}

// Read, write, read again and write again must give identical bytes. The write stamps a date from
// the clock set here, so only the date separates the first write from the assembled record.
TEST(MaskRecord, WrittenReadWrittenGivesTheSameBytes) {
    TempDir dir;
    // A fixed clock makes both writes stamp the same date. It is set back with -1 at the end of
    // the test.
    GSFFeatureSetClock(86400LL * 365);  // a fixed date for the record
    GSFFeatureMask* mask = ReadRecord(dir, kolv_test::GsfMaskRecordBytes(FullMask()));
    ASSERT_NE(mask, nullptr);
    const std::string first = WriteRecord(dir, mask);
    EXPECT_STREQ(mask->Version, "1.2");
    // Writing replaces the mask's Date in place, so the assembled date is gone after the first
    // write.
    EXPECT_STRNE(mask->Date, "12:00:00  Monday Jan 01 2001");
    GSFFeatureMask* again = ReadRecord(dir, first);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(WriteRecord(dir, again), first);
    EXPECT_STREQ(again->Date, mask->Date);
    // Apart from the date, the first write is the assembled record.
    GsfMask expected = FullMask();
    // With the written date put into the description, the assembler must reproduce the first write
    // exactly.
    expected.date = mask->Date;
    EXPECT_EQ(first, kolv_test::GsfMaskRecordBytes(expected));
    GSFFeatureFreeMask(mask);
    GSFFeatureFreeMask(again);
    GSFFeatureSetClock(-1);
}

// A null mask is written as four zero bytes, and reading four zero bytes yields null without
// reading what follows.
TEST(MaskRecord, MissingMaskIsALoneZero) {
    TempDir dir;
    EXPECT_EQ(WriteRecord(dir, nullptr), std::string(4, '\0'));
    bool atEnd = false;
    EXPECT_EQ(ReadRecord(dir, std::string(4, '\0') + "more", &atEnd), nullptr);
    EXPECT_FALSE(atEnd);  // nothing after the zero is read
}

TEST(MaskRecord, ProgramTextsKeepTheirLinesAndRenumber) {
    TempDir dir;
    GSFProgramLine* text = nullptr;
    GSFProgramLine** tail = &text;
    // Numbers 3, 4 and 9, with leading spaces in the texts, show which properties survive a
    // duplicate and which survive a write and read.
    for (int number : {3, 4, 9}) {
        *tail = static_cast<GSFProgramLine*>(calloc(1, sizeof(GSFProgramLine)));
        (*tail)->Text = strdup(("  line " + std::to_string(number)).c_str());
        (*tail)->LineNumber = number;
        // tail always points at the Next field to fill, so lines are appended in order without a
        // special case for the head.
        tail = &(*tail)->Next;
    }
    // The duplicate keeps the original numbers; only reading renumbers.
    GSFProgramLine* copy = GSFFeatureDuplicateProgramText(text);
    EXPECT_EQ(Numbers(copy), (std::vector<int>{3, 4, 9}));
    const std::string path = dir.file("text.bin");
    FILE* out = fopen(path.c_str(), "wb");
    GSFFeatureWriteProgramText(out, text);
    // A null text is written too. It reads back as null, which the second read below checks after
    // the three lines.
    GSFFeatureWriteProgramText(out, nullptr);
    fclose(out);
    // The source is freed before reading, so the comparison below relies on copy owning its own
    // lines.
    GSFFeatureFreeProgramText(text);
    FILE* in = fopen(path.c_str(), "rb");
    GSFProgramLine* read = GSFFeatureReadProgramText(in);
    EXPECT_EQ(GSFFeatureReadProgramText(in), nullptr);
    fclose(in);
    EXPECT_EQ(Texts(read), Texts(copy));
    // Reading renumbers 3, 4, 9 as 1, 2, 3 but keeps each text, spaces included.
    EXPECT_EQ(Numbers(read), (std::vector<int>{1, 2, 3}));
    GSFFeatureFreeProgramText(read);
    GSFFeatureFreeProgramText(copy);
}

// Equal apart from the date and what a duplicate starts afresh: the
// classifier headers' dates, versions, class counts and extremes.
void ExpectSameMask(const GSFFeatureMask* a, const GSFFeatureMask* b) {
    EXPECT_EQ(a->Index, b->Index);
    EXPECT_STREQ(a->Name, b->Name);
    EXPECT_STREQ(a->Label, b->Label);
    const GSFMaskParameters& p = a->MaskParameters;
    const GSFMaskParameters& q = b->MaskParameters;
    EXPECT_EQ(Commands(p.FilterConditions), Commands(q.FilterConditions));
    EXPECT_EQ(Commands(&p.PreClassFilters), Commands(&q.PreClassFilters));
    EXPECT_EQ(Commands(&p.PostClassFilters), Commands(&q.PostClassFilters));
    EXPECT_EQ(Commands(&p.Title), Commands(&q.Title));
    EXPECT_EQ(Commands(&p.Comments), Commands(&q.Comments));
    EXPECT_EQ(Texts(p.PreProcessProgramPtr), Texts(q.PreProcessProgramPtr));
    EXPECT_EQ(Texts(p.PostProcessProgramPtr), Texts(q.PostProcessProgramPtr));
    EXPECT_EQ(p.MaskType, q.MaskType);
    ASSERT_EQ(a->ClassifierCount, b->ClassifierCount);
    const GSFFeatureClassifier* x = a->ClassifierEntries.Head;
    const GSFFeatureClassifier* y = b->ClassifierEntries.Head;
    // Walks both classifier chains in step. The count check above and the null checks after the
    // loop make sure both chains end together.
    for (; x && y; x = x->Next, y = y->Next) {
        EXPECT_EQ(x->ClassifierType, y->ClassifierType);
        EXPECT_EQ(x->Level, y->Level);
        ASSERT_EQ(x->ClassifierByteCount, y->ClassifierByteCount);
        // memcmp runs only when bytes exist, because empty data is a null pointer.
        if (x->ClassifierByteCount > 0) {
            EXPECT_EQ(memcmp(x->Data, y->Data, static_cast<size_t>(x->ClassifierByteCount)), 0);
        }
        // Headers are compared only through their features and conditions, since a duplicate
        // starts its counts and extremes afresh.
        EXPECT_EQ(Commands(&x->Header->Features), Commands(&y->Header->Features));
        EXPECT_EQ(Commands(&x->Header->Conditions), Commands(&y->Header->Conditions));
    }
    EXPECT_EQ(x, nullptr);
    EXPECT_EQ(y, nullptr);
}

// In each order, the source of the second duplicate is freed before the comparison. This checks
// that each duplicate owns all of its storage.
TEST(MaskCopies, DuplicateStandsAloneInEitherFreeingOrder) {
    TempDir dir;
    for (bool originalFirst : {true, false}) {
        GSFFeatureMask* mask = ReadRecord(dir, kolv_test::GsfMaskRecordBytes(FullMask()));
        ASSERT_NE(mask, nullptr);
        GSFFeatureMask* copy = GSFFeatureDuplicateMask(mask);
        ASSERT_NE(copy, nullptr);
        ExpectSameMask(mask, copy);
        EXPECT_STREQ(copy->Identifier, "GSF_MASK");
        EXPECT_STREQ(copy->Version, "1.2");
        // Different pointers for the defines and for the data show the copy holds its own storage
        // rather than sharing the original's.
        EXPECT_NE(copy->MaskParameters.FilterConditions, mask->MaskParameters.FilterConditions);
        const GSFFeatureClassifier* entry = copy->ClassifierEntries.Head;
        EXPECT_NE(entry->Data, mask->ClassifierEntries.Head->Data);
        EXPECT_EQ(entry->Header->ClassCount[2], 0);  // a duplicate starts its counts afresh
        // With originalFirst, the copy is duplicated and the original freed; otherwise the
        // original is duplicated and the copy freed. The survivor is then compared with second.
        GSFFeatureMask* second = GSFFeatureDuplicateMask(originalFirst ? copy : mask);
        GSFFeatureFreeMask(originalFirst ? mask : copy);
        ExpectSameMask(originalFirst ? copy : mask, second);
        GSFFeatureFreeMask(originalFirst ? copy : mask);
        GSFFeatureFreeMask(second);
    }
    // Duplicating null gives null.
    EXPECT_EQ(GSFFeatureDuplicateMask(nullptr), nullptr);
}

// The values of every condition and action of a mask's class filters on the
// leaf pixel.
std::vector<float> FilterValues(const GSFFeatureMask* mask) {
    // Values come from evaluating each stack on the LeafPixel fixture. A missing condition or
    // action adds -1, so positions stay aligned across masks.
    gsf_test::LeafPixel leaf;
    GSFFeaturePixel& pixel = leaf.pixel;
    std::vector<float> values;
    const GSFMaskParameters& p = mask->MaskParameters;
    for (const GSFCommandList* list : {&p.PreClassFilters, &p.PostClassFilters})
        for (const CommandStruct* c = list->Head; c; c = c->Next)
            for (GSFStackStruct* e : {c->Condition, c->Action})
                values.push_back(e ? GSFEvaluateStack(e, &pixel) : -1.0f);
    return values;
}

// A mask without defines whose filter labels read as numbers or variables:
// read from a record, duplicated, written and read again, and built in
// memory without any conditions list, it computes what its texts say.
TEST(MaskCopies, LabelsThatReadAsLeavesNeverStandForEarlierFilters) {
    TempDir dir;
    GsfMask m;
    m.preFilters = {{"2", "ch2 > 6", "3"}, {{}, "ch1 < 2", "2,4"}};
    m.postFilters = {{"sz", "sz < 95", "register1 = 1"}, {{}, "sz > 80", "register2 = 1"}};
    m.classifiers = {kolv_test::GsfSimpleClassifier()};
    // Values alternate condition and action for each filter. The literal 2 in the second pre
    // filter's action and the sz in the second post filter must stay a number and the pixel
    // variable; they must not stand for the earlier filters labelled 2 and sz.
    const std::vector<float> expected = {1, 3, 0, 2, 1, 1, 1, 1};
    GSFFeatureMask* read = ReadRecord(dir, kolv_test::GsfMaskRecordBytes(m));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(FilterValues(read), expected);
    GSFFeatureMask* copy = GSFFeatureDuplicateMask(read);
    EXPECT_EQ(FilterValues(copy), expected);
    // The copy is written and read again, so the labels also pass through the record format once
    // more.
    GSFFeatureMask* again = ReadRecord(dir, WriteRecord(dir, copy));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(FilterValues(again), expected);

    // This mask is built by hand and never gets a FilterConditions list; both it and its duplicate
    // must evaluate without one.
    GSFFeatureMask* bare = GSFFeatureAllocateNewMask(3);
    for (const GSFCommandList* list : {&read->MaskParameters.PreClassFilters,
                                       &read->MaskParameters.PostClassFilters}) {
        // The hand-built commands go into the same pre or post list they were read from.
        GSFCommandList* into = list == &read->MaskParameters.PreClassFilters
                                   ? &bare->MaskParameters.PreClassFilters
                                   : &bare->MaskParameters.PostClassFilters;
        for (const CommandStruct* c = list->Head; c; c = c->Next) {
            CommandStruct* d = allocateNewCommand(into);
            int error = 0;
            d->Label = c->Label ? strdup(c->Label) : nullptr;
            // Conditions and actions are parsed again from the read mask's texts with no defines,
            // so the bare mask's stacks come only from text.
            d->Condition = parseCondition(c->Condition->Text, &error, 0, nullptr);
            d->Action = parseCondition(c->Action->Text, &error, 0, nullptr);
        }
    }
    // This assertion confirms the premise that the bare mask has no conditions list at all.
    ASSERT_EQ(bare->MaskParameters.FilterConditions, nullptr);
    EXPECT_EQ(FilterValues(bare), expected);
    GSFFeatureMask* bareCopy = GSFFeatureDuplicateMask(bare);
    EXPECT_EQ(FilterValues(bareCopy), expected);
    // Five separate masks are freed here, each owning its own storage.
    for (GSFFeatureMask* mask : {read, copy, again, bare, bareCopy}) GSFFeatureFreeMask(mask);
}

// ---------------------------------------------------------------------------
// Training files and mask parameter files

TEST(TrainingFile, CountsAreLittleEndianAndTheLevelFollowsTheVersion) {
    TempDir dir;
    struct Case {
        std::string version;
        int level;
    } cases[] = {{"1.2", 77}, {"1.10", 0}};
    for (const Case& c : cases) {
        GsfMaskClassifier k = kolv_test::GsfSimpleClassifier();
        k.header = kolv_test::SmallFeatureFixture(c.version);
        // The type's four bytes all differ, so reading back the same value checks their order.
        k.type = 0x01020304;
        k.level = 77;
        // 300 does not fit in one byte, so the byte count needs more than one byte.
        k.data = std::string(300, 'd');
        const std::string path = dir.file("t.train");
        // The appended tail shows the reader stops exactly at the end of the training record.
        kolv_test::WriteFile(path, kolv_test::GsfTrainingFileBytes(k) + "tail");
        FILE* in = fopen(path.c_str(), "rb");
        GSFFeatureMask* mask = GSFFeatureAllocateNewMask(3);
        GSFFeatureReadTrainingFile(in, mask);
        char rest[5] = {};
        EXPECT_EQ(fread(rest, 1, 4, in), 4u);
        EXPECT_STREQ(rest, "tail") << c.version;
        fclose(in);
        ASSERT_EQ(mask->ClassifierCount, 1);
        const GSFFeatureClassifier* e = mask->ClassifierEntries.Head;
        EXPECT_EQ(e->ClassifierType, 0x01020304);
        // The level of 77 is kept only with the 1.2 header; a 1.10 header reads 0, as in mask
        // records.
        EXPECT_EQ(e->Level, c.level) << c.version;
        EXPECT_EQ(e->ClassifierByteCount, 300);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(e->Data), 300), k.data);
        EXPECT_EQ(e->Header->Features.Count, 2);
        GSFFeatureFreeMask(mask);
    }
}

// Writes a training file and a parameter file into a temporary directory, then parses the
// parameter file there into a fresh mask list, catching its printed output.
struct MaskFile {
    TempDir dir;
    GSFMaskList list;
    GSFFeatureMask* first = nullptr;
    // Starting at -1 shows whether the parser set the count at all.
    int count = -1;
    std::string out;

    explicit MaskFile(const std::string& text, int firstIndex = 10) {
        GsfMaskClassifier k = kolv_test::GsfSimpleClassifier();
        k.header = kolv_test::SmallFeatureFixture("1.2");
        k.level = 5;
        kolv_test::WriteFile(dir.file("t.train"), kolv_test::GsfTrainingFileBytes(k));
        kolv_test::WriteFile(dir.file("masks.txt"), text);
        GSFFeatureInitializeMaskList(&list);
        // The parameter file names t.train relative to the working directory, so parsing runs
        // inside dir and the old directory is restored afterwards.
        const std::string cwd = std::filesystem::current_path().string();
        EXPECT_EQ(chdir(dir.path().c_str()), 0);
        gsf_test::Captured captured;
        // firstIndex becomes the first mask's index. The returned pointer is the first mask parsed
        // into the list.
        first = GSFParseMaskParameterFile("masks.txt", &list, firstIndex, &count);
        out = captured.text();
        EXPECT_EQ(chdir(cwd.c_str()), 0);
    }
};

// Defines come before and between the masks, keywords appear in three letter cases, one word is
// unknown, the first classifier has a level after a colon, and the second mask has no name.
const char kTwoMasks[] =
    "# two masks sharing their defines\n"
    "define cold:ch4 < 260\n"
    "beginmask clouds:\"Cloud screening\"\n"
    "  classifiername t.train:40\n"
    "  masktype HIER\n"
    "  preclassfilter cold : 1,2 : no ice\n"
    "  postclassfilter sz > 85 : skip_pixel\n"
    "  title Clouds\n"
    "  comment first mask\n"
    "  savemaskfilename clouds.mask\n"
    "  unknownword here\n"
    "endmask\n"
    "variable warm:ch4 > 280\n"
    "BeginMask\n"
    "  ClassifierName t.train\n"
    "  preclassfilter warm && cold:3\n"
    "ENDMASK\n";

TEST(MaskParameterFile, TwoMasksShareTheirDefines) {
    MaskFile f(kTwoMasks);
    ASSERT_NE(f.first, nullptr);
    EXPECT_EQ(f.count, 2);
    EXPECT_EQ(f.out, "unknown command on line 11\nignored...\n");
    ASSERT_EQ(f.list.MaskCount, 2);
    GSFFeatureMask* a = f.list.FirstMask;
    GSFFeatureMask* b = a->Next;
    EXPECT_EQ(a, f.first);
    EXPECT_EQ(b, f.list.LastMask);
    EXPECT_EQ(a->Index, 10);
    // Indices count up from firstIndex 10 in file order.
    EXPECT_EQ(b->Index, 11);
    EXPECT_STREQ(a->Name, "clouds");
    EXPECT_STREQ(a->Label, "Cloud screening");
    EXPECT_EQ(b->Name, nullptr);
    EXPECT_EQ(b->Label, nullptr);
    const GSFMaskParameters& p = a->MaskParameters;
    // The masktype keyword HIER reads as 1.
    EXPECT_EQ(p.MaskType, 1);
    ASSERT_EQ(a->ClassifierCount, 1);
    EXPECT_EQ(a->ClassifierEntries.Head->Level, 40);
    // The second classifier name has no colon suffix, so its level is 0.
    EXPECT_EQ(b->ClassifierEntries.Head->Level, 0);
    // The file list keeps the name exactly as written, level suffix included.
    EXPECT_STREQ(p.ClassifierFiles.Head->Name, "t.train:40");
    EXPECT_STREQ(p.SaveMaskFilename, "clouds.mask");
    // Filter parts split at the colons and keep their spaces: "cold : 1,2 : no ice" gives the
    // condition "cold ", the action " 1,2 " and the label " no ice".
    EXPECT_EQ(Commands(&p.PreClassFilters), (std::vector<std::string>{" no ice|cold | 1,2 "}));
    EXPECT_EQ(Commands(&p.PostClassFilters), (std::vector<std::string>{"-|sz > 85 | skip_pixel"}));
    EXPECT_EQ(Commands(&p.Title), (std::vector<std::string>{"Clouds|-|-"}));
    EXPECT_EQ(Commands(&p.Comments), (std::vector<std::string>{"first mask|-|-"}));
    EXPECT_EQ(Commands(&b->MaskParameters.PreClassFilters),
              (std::vector<std::string>{"-|warm && cold|3"}));
    // Both masks see the defines of the whole file, also those after the
    // first mask.
    EXPECT_EQ(p.FilterConditions, &f.list.Conditions);
    EXPECT_EQ(b->MaskParameters.FilterConditions, &f.list.Conditions);
    // The variable keyword adds to the same defines list as define.
    EXPECT_EQ(Commands(&f.list.Conditions),
              (std::vector<std::string>{"cold|ch4 < 260|-", "warm|ch4 > 280|-"}));

    // Freeing one mask leaves the defines to the other; the last one empties
    // the list.
    GSFFeatureFreeMask(a);
    // The shared defines survive while one mask still uses them; freeing the second mask empties
    // the list.
    EXPECT_EQ(f.list.Conditions.Count, 2);
    EXPECT_EQ(Commands(b->MaskParameters.FilterConditions).size(), 2u);
    GSFFeatureFreeMask(b);
    EXPECT_EQ(f.list.Conditions.Count, 0);
    EXPECT_EQ(f.list.Conditions.Head, nullptr);
}

TEST(MaskParameterFile, DuplicateOfASharedMaskOwnsItsDefines) {
    MaskFile f(kTwoMasks);
    ASSERT_EQ(f.list.MaskCount, 2);
    GSFFeatureMask* copy = GSFFeatureDuplicateMask(f.list.FirstMask);
    // The duplicate gets its own copy of the shared defines, not a pointer to the list's.
    EXPECT_NE(copy->MaskParameters.FilterConditions, &f.list.Conditions);
    EXPECT_EQ(copy->MaskParameters.ClassifierFiles.Count, 0);  // not copied
    EXPECT_EQ(copy->MaskParameters.SaveMaskFilename, nullptr);
    // Both list masks are freed first, which empties the shared defines. The copy's defines must
    // then be its own to still read.
    GSFFeatureFreeMask(f.list.LastMask);
    GSFFeatureFreeMask(f.list.FirstMask);
    EXPECT_EQ(Commands(copy->MaskParameters.FilterConditions),
              (std::vector<std::string>{"cold|ch4 < 260|-", "warm|ch4 > 280|-"}));
    GSFFeatureFreeMask(copy);
}

TEST(MaskParameterFile, SecondFileContinuesTheListAndItsCounter) {
    // With firstIndex 0, the masks get indices 0 and 1 and the count is still two.
    MaskFile f(kTwoMasks, 0);
    ASSERT_EQ(f.count, 2);
    EXPECT_EQ(f.list.FirstMask->Index, 0);
    EXPECT_EQ(f.list.LastMask->Index, 1);
    GSFFeatureFreeMask(f.list.LastMask);
    GSFFeatureFreeMask(f.list.FirstMask);
}

// ---------------------------------------------------------------------------
// Masks in GSF files

using Handle = gsf_test::OpenHandle;
using gsf_test::NewOpenHandle;

// Holds the handle together with the open's result, the output caught by gsf_test::Captured and
// anything written to stderr.
struct Opened {
    Handle gsf = NewOpenHandle();
    int result = 0;
    std::string out, err;
};

Opened Open(const std::string& path) {
    Opened o;
    // Both streams are caught separately, so tests can tell which one each message went to.
    testing::internal::CaptureStderr();
    gsf_test::Captured captured;
    o.result = OpenReadOnlyFile(o.gsf.get(), path.c_str(), 0, 0);
    o.out = captured.text();
    o.err = testing::internal::GetCapturedStderr();
    return o;
}

TEST(GsfMaskRecords, DamagedRecordFailsTheOpenAndLeavesNothing) {
    TempDir dir;
    // Applies one change to FullMask's description and assembles the record bytes.
    auto with = [](auto change) {
        GsfMask m = FullMask();
        change(m);
        return kolv_test::GsfMaskRecordBytes(m);
    };
    const std::string good = kolv_test::GsfMaskRecordBytes(FullMask());
    struct Case {
        std::string name, record, err;
    } cases[] = {
        {"identifier", with([](GsfMask& m) { m.identifier = "GSF_MASX"; }),
         "Error:  file does not contain a GSF mask\n"},
        {"classifier count", with([](GsfMask& m) { m.classifierCount = 100000; }),
         "GSFFeatureReadMask: invalid classifier count 100000\n"},
        {"negative count", with([](GsfMask& m) { m.classifierCount = -2; }),
         "GSFFeatureReadMask: invalid classifier count -2\n"},
        {"line count", with([](GsfMask& m) { m.preLineCount = 1 << 28; }),
         "GSFFeatureReadMask: invalid line count 268435456\n"},
        {"byte count", with([](GsfMask& m) { m.classifiers[1].byteCount = 1 << 30; }),
         "GSFFeatureReadMask: invalid byte count 1073741824\n"},
        {"condition", with([](GsfMask& m) { m.conditions[1].condition = "ch1 < (0.1"; }),
         "expression: ch1 < (0.1\nparse error: missing right parenthesis\n"},
        {"action", with([](GsfMask& m) { m.postFilters[0].action = "ch1 +"; }),
         "expression: ch1 +\nparse error: syntax error\n"},
        {"program line", with([](GsfMask& m) { m.preProgram = {"begin", "x = (1", "end"}; }),
         "line 2: x = (1\nstatement parse error: missing right parenthesis\n"},
        {"program link", with([](GsfMask& m) { m.postProgram = {"if (sz > 85) then", "skip_pixel"}; }),
         "Stack Processing Error: programStackPtr 1 elseifCount 0\nMissing Endif\n"},
        {"string length", good.substr(0, 4) + std::string("\x7f\x00\x00\x00", 4) + good.substr(8),
         "ReadString error:\nstatus = 0, Length = 2130706432\n"},
    };
    // Every damaged record is tried in both fixture byte orders.
    for (bool reversed : {false, true}) {
        for (const Case& c : cases) {
            kolv_test::GsfFixture f = kolv_test::GsfMaskFixture();
            f.reversed = reversed;
            // The damaged record becomes the mask record of channel 0.
            f.channels[0].maskBytes = c.record;
            const std::string path = dir.file("damaged.gsf");
            kolv_test::WriteFile(path, kolv_test::GsfFixtureBytes(f));
            Opened o = Open(path);
            EXPECT_EQ(o.result, -2) << c.name;
            EXPECT_EQ(o.err, c.err) << c.name;
            // The open also names the channel's slot and the file's path; other text may come
            // around this message.
            EXPECT_NE(o.out.find("OpenReadOnlyFile: invalid mask record of channel " +
                                 std::to_string(f.channels[0].slot) + " in file " + path + "\n"),
                      std::string::npos)
                << c.name << ": " << o.out;
            // After a failed open the stream is closed and no channel keeps a mask, not even a
            // partly read one.
            EXPECT_EQ(o.gsf->Stream, nullptr) << c.name;
            for (const GSFChannel& ch : o.gsf->Channels) EXPECT_EQ(ch.Mask, nullptr);
        }
    }
}

// A write handle like the fixture's first two channels, slot 1 masked.
void DescribeWritten(_GSFType* gsf, GSFFeatureMask* mask) {
    GSFInitNewWriteOnlyFile(gsf, 7, "masked", 2001, 172, 14, 16, 3, 2, 6, 705.0f, 1000.0f);
    gsf->OverwritePrompt = 0;
    GSFAddChannel(gsf, 0, 330.0f, 180.0f, GSF_SCALED_BYTE, 8, "temperature", "");
    // The handle takes the mask and frees it with itself, which the writing test checks after
    // finishing.
    GSFAddMaskChannel(gsf, mask, 1, 10.0f, 0.0f, GSF_UNSCALED_BYTE, 8, "cloud mask", "");
}

void WriteLines(_GSFType* gsf, int lines) {
    std::vector<float> values(16);
    for (int line = 0; line < lines; ++line) {
        for (int p = 0; p < 16; ++p) values[p] = static_cast<float>((line + p) % 4);
        GSFLoadChannel(gsf, 0, values.data());
        GSFLoadChannel(gsf, 1, values.data());
        ASSERT_EQ(GSFWriteLine(gsf), 0);
    }
}

TEST(GsfMaskRecords, WrittenMaskChannelReopensWithItsMask) {
    TempDir dir;
    // A fixed clock gives every mask written in this test the same date.
    GSFFeatureSetClock(1000000);
    GSFFeatureMask* original = ReadRecord(dir, kolv_test::GsfMaskRecordBytes(FullMask()));
    // The handle frees what it is given, so it receives a duplicate and the original is kept for
    // comparison and freed at the end.
    GSFFeatureMask* given = GSFFeatureDuplicateMask(original);
    Handle w = NewOpenHandle();
    DescribeWritten(w.get(), given);
    const std::string path = dir.file("masked.gsf");
    ASSERT_EQ(GSFOpenWriteOnlyFile(w.get(), path.c_str()), 0);
    WriteLines(w.get(), 2);
    ASSERT_EQ(GSFFinishWritingFile(w.get()), 0);
    EXPECT_EQ(w->Channels[1].Mask, nullptr);  // freed with the handle
    Opened o = Open(path);
    ASSERT_EQ(o.result, 0) << o.out << o.err;
    ASSERT_NE(o.gsf->Channels[1].Mask, nullptr);
    ExpectSameMask(original, o.gsf->Channels[1].Mask);
    EXPECT_EQ(o.gsf->Channels[0].Mask, nullptr);
    EXPECT_EQ(o.gsf->NumLines, 2);

    // A header copy keeps the mask in its slot, and so does a file written
    // from it line by line.
    Handle copy = NewOpenHandle();
    // A header copy duplicates the mask into new storage in the same slot.
    GSFCopyFileHeaders(copy.get(), o.gsf.get());
    ASSERT_NE(copy->Channels[1].Mask, nullptr);
    EXPECT_NE(copy->Channels[1].Mask, o.gsf->Channels[1].Mask);
    copy->OverwritePrompt = 0;
    const std::string copied = dir.file("copied.gsf");
    ASSERT_EQ(GSFOpenWriteOnlyFile(copy.get(), copied.c_str()), 0);
    // Copies each line read, until GSFReadLine returns zero or less.
    while (GSFReadLine(o.gsf.get()) > 0) {
        GSFCopyLine(copy.get(), o.gsf.get());
        ASSERT_EQ(GSFWriteLine(copy.get()), 0);
    }
    ASSERT_EQ(GSFFinishWritingFile(copy.get()), 0);
    Opened again = Open(copied);
    ASSERT_EQ(again.result, 0);
    ASSERT_NE(again.gsf->Channels[1].Mask, nullptr);
    ExpectSameMask(original, again.gsf->Channels[1].Mask);

    // A composite of a plain and the masked file: the mask follows its
    // channel into its composite slot.
    kolv_test::GsfFixture plain = kolv_test::GsfCurrentFixture();
    // The plain fixture is set to the 16 and 3 given in DescribeWritten, to match the masked file.
    plain.pixelsPerLine = 16;
    plain.numNavPoints = 3;
    const std::string plainPath = dir.file("plain.gsf");
    kolv_test::WriteGsfFixture(plainPath, plain);
    // The composite places the masked file's channels after the plain file's defined ones, so its
    // slot 1 becomes plainChannels + 1.
    int plainChannels = 0;
    for (const auto& c : plain.channels)
        if (c.defined) ++plainChannels;
    const char* paths[2] = {plainPath.c_str(), path.c_str()};
    Handle composite = NewOpenHandle();
    gsf_test::Captured quiet3;
    const int opened = GSFOpenCompositeReadOnlyFile(composite.get(), paths, 2, 0);
    const std::string compositeOut = quiet3.text();
    ASSERT_EQ(opened, 0) << compositeOut;
    for (int slot = 0; slot < GSF_MAX_CHANNELS; ++slot) {
        if (slot == plainChannels + 1) {
            ASSERT_NE(composite->Channels[slot].Mask, nullptr);
            ExpectSameMask(original, composite->Channels[slot].Mask);
        } else {
            EXPECT_EQ(composite->Channels[slot].Mask, nullptr) << slot;
        }
    }
    GSFFinishReadingFile(composite.get());
    GSFFeatureFreeMask(original);
    GSFFeatureSetClock(-1);
}

TEST(GsfMaskRecords, MaskWithoutClassifierIsRefusedBeforeTheFileIsMade) {
    TempDir dir;
    Handle w = NewOpenHandle();
    // A fresh mask with index 4 has no classifier, which the write refuses before any file exists.
    DescribeWritten(w.get(), GSFFeatureAllocateNewMask(4));
    const std::string path = dir.file("refused.gsf");
    testing::internal::CaptureStderr();
    EXPECT_EQ(GSFOpenWriteOnlyFile(w.get(), path.c_str()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "GSFFeatureWriteMask: Error: mask 4 has no classifier and cannot be stored\n");
    EXPECT_FALSE(std::filesystem::exists(path));
    // The open failed, so the mask is still on channel 1 and is freed by hand.
    FreeChannelMask(&w->Channels[1]);
}

}  // namespace
