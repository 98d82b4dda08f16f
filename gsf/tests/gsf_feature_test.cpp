// Feature parameter files and feature files in process: what the reader makes
// of every keyword, the per-pixel tests, copies, the big-endian items, and
// feature files written here or assembled independently.  Paths that end the
// program are tested through the probe (gsf_feature_probe_test).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "GSFFeature.h"
#include "feature_fixture.h"
#include "gsf_leaf_pixel.h"
#include "kolv_testing.h"

namespace {

using kolv_test::FeatureFixture;

// Dates come from a fixed clock in UTC: 1 000 000 000 s is a Sunday.
class FixedClock : public ::testing::Environment {
public:
    // SetUp runs once before any test. Setting TZ to UTC and calling tzset makes the fixed clock
    // value format as kDate on any machine. Turning the overwrite prompt off lets the
    // file-creating tests write over outputs without waiting for input.
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        GSFFeatureSetClock(1000000000);
        GSFFeatureSetOverwritePromptOff();
    }
};
// The environment is registered at namespace scope, so it is in place before the tests run and
// every test sees the fixed clock; gtest owns the object passed to AddGlobalTestEnvironment.
const auto* const kClock = ::testing::AddGlobalTestEnvironment(new FixedClock);
// This is the header date text for clock value 1000000000 under UTC. Printed headers and
// independently assembled header bytes are both compared against it.
const char kDate[] = "01:46:40  Sunday Sep 09 2001";

// Captures the standard output of each print routine in the order a full report uses. One string
// comparison then covers header, inputs, conditions, requirements, options, filters, comments and
// title.
std::string Printed(const GSFFeatureParameters& b) {
    return kolv_test::Captured([&] {
        GSFFeaturePrintHeader(&b);
        printIO(&b.InputFiles, b.OutputFilename);
        GSFFeaturePrintConditions(&b);
        GSFFeaturePrintRequirements(&b);
        GSFFeaturePrintOptions(&b);
        GSFFeaturePrintFilters(&b);
        GSFFeaturePrintComments(&b);
        GSFFeaturePrintTitle(&b);
    });
}

// A parsed block that frees itself.
struct Block {
    // Value-initialised, so every list head, count and pointer is zero before the parser or a copy
    // fills it.
    GSFFeatureParameters b = {};
    // Frees whatever the parse or copy allocated, even when an EXPECT fails first. A Block must
    // not be copied, because two copies would free the same lists.
    ~Block() { GSFFreeParameterStruct(&b); }
    GSFFeatureParameters* operator->() { return &b; }
};

// Writes the text as a parameter file (with an input and an output line
// unless given) and reads it.
void Parse(kolv_test::TempDir& dir, const std::string& text, Block& block,
           bool addInputOutput = true, const char* caller = nullptr) {
    // The input file exists with one byte before the parser sees its path. Each call rewrites
    // in.gsf and p.txt, so several Parse calls in one directory each read only their own text.
    std::string input = dir.file("in.gsf");
    kolv_test::WriteFile(input, "x");
    std::string all = text;
    // The input and output lines go first, so in.gsf is always the first input. Tests that count
    // inputs or test output-name handling pass false and write those lines themselves.
    if (addInputOutput) all = "inputfilename " + input + "\noutputfilename out.gsff\n" + all;
    kolv_test::WriteFile(dir.file("p.txt"), all);
    // The parser's console output is captured and dropped. caller is passed straight through; with
    // a non-null value and no outputfilename line, OutputFilename stays null (see
    // CallerOutputNameStandsInForTheLine).
    kolv_test::Captured([&] { GSFParseParameterFile(dir.file("p.txt").c_str(), &block.b, caller); });
}

// part 0 takes each command's Label, 1 its Condition text, and any other value its Action text. A
// missing string becomes "(null)" because a std::string cannot be built from a null pointer, and
// this also makes absent labels visible in vector comparisons.
std::vector<std::string> Texts(const GSFCommandList& list, int part) {
    std::vector<std::string> texts;
    for (const CommandStruct* c = list.Head; c; c = c->Next) {
        const char* t = part == 0   ? c->Label
                        : part == 1 ? (c->Condition ? c->Condition->Text : nullptr)
                                    : (c->Action ? c->Action->Text : nullptr);
        texts.push_back(t ? t : "(null)");
    }
    return texts;
}

// Returns the input names in list order; the directory-listing test compares them with an
// alphabetically sorted expectation.
std::vector<std::string> Inputs(const GSFFeatureParameters& b) {
    std::vector<std::string> names;
    for (const InputStruct* in = b.InputFiles.Head; in; in = in->Next) names.push_back(in->Name);
    return names;
}

// ---------------------------------------------------------------------------
// The parameter file

TEST(ParameterFile, EveryKeywordGivesTheBlockAndItsPrintedForm) {
    kolv_test::TempDir dir;
    kolv_test::WriteFile(dir.file("a.hdf"), "a");
    kolv_test::WriteFile(dir.file("b.hdf"), "b");
    Block block;
    // The text uses every keyword once. It includes plain, indented and blank comment lines, text
    // after a quoted title, an empty comment, mixed-case FEATURE and Variable, an inputdirext line
    // that adds a.hdf and b.hdf after in.gsf, an unknown keyword on a CRLF line, and a last line
    // with no line end.
    Parse(dir,
          "# a comment line\n"
          "   #indented comment\n"
          "\n"
          "title \"Test set\" after the quote\n"
          "comment made by hand\n"
          "comment\n"
          "define ndvi:(ch2-ch1)/(ch2+ch1)\n"
          "Variable bright : ch1 > 0.5\n"
          "condition x:ndvi*2\n"
          "inputdirext " + dir.path() + ":.hdf\n"
          "FEATURE ndvi:NDVI\n"
          "feature ch1\n"
          "requirement lat > 60 : north\n"
          "option bright:\"Bright one\" tail\n"
          "filter sz > 85 : skip_pixel : night\n"
          "filter ch1 < 0 : ch1 = 0\n"
          "class 3:Water:0 0 255\n"
          "class 4 : Land\n"
          "randomseed 7\n"
          "subsample log10\n"
          "classtype elementary\n"
          "datatype landsat_mss\n"
          "ignorerequirements\n"
          "bogus words\r\n"
          "feature x : last line without line end",
          block);
    const std::string in = dir.file("in.gsf");
    // Whitespace prints as the parser kept it. The space after a colon stays in "bright :  ch1 >
    // 0.5". A filter with no third part still prints its separator. The empty comment line prints
    // as two spaces. Only the quoted part of the title survives.
    EXPECT_EQ(Printed(block.b),
              std::string("Feature Header:\n  Version: 1.2\n  Identifier: GSF_FEATURE_HEADER\n") +
                  "  Date: " + kDate + "\n" +
                  "Output Filename: out.gsff\n3 input files:\n1: " + in + "\n2: " +
                  dir.file("a.hdf") + "\n3: " + dir.file("b.hdf") + "\n" +
                  "Conditions defined in parameter file:\n"
                  "  ndvi : (ch2-ch1)/(ch2+ch1)\n"
                  "  bright :  ch1 > 0.5\n"
                  "  x : ndvi*2\n"
                  "Requirements applied:\n  lat > 60  :  north\n"
                  "Options included:\n  bright : Bright one\n"
                  "Filters applied:\n  sz > 85  :  skip_pixel  :  night \n"
                  "  ch1 < 0  :  ch1 = 0 :  \n"
                  "Comments:\n  made by hand\n  \n"
                  "Title:\n  Test set\n");
    // Condition text keeps the space before a colon ("x ") and the label keeps the space after it.
    // A feature line with no colon leaves its label null.
    EXPECT_EQ(Texts(block->Features, 1), (std::vector<std::string>{"ndvi", "ch1", "x "}));
    EXPECT_EQ(Texts(block->Features, 0),
              (std::vector<std::string>{"NDVI", "(null)", " last line without line end"}));
    EXPECT_EQ(block->RandomSeed, 7);
    // From the lines above: subsample log10 reads as 1, classtype elementary as 2, and randomseed
    // 7 as 7.
    EXPECT_EQ(block->SubsamplingMethod, 1);
    EXPECT_EQ(block->ClassType, 2);
    EXPECT_EQ(block->DataType, 11);
    EXPECT_EQ(block->IgnoreRequirements, 1);
    EXPECT_STREQ(block->ClassNames[3], "Water");
    EXPECT_EQ(block->ClassBlue[3], 255);
    // The name keeps the space after the colon. A class line with no colour part leaves all three
    // colours at zero. Index 5 was never named, so it stays null.
    EXPECT_STREQ(block->ClassNames[4], " Land");
    EXPECT_EQ(block->ClassRed[4] + block->ClassGreen[4] + block->ClassBlue[4], 0);
    EXPECT_EQ(block->ClassNames[5], nullptr);
    // A feature that names a define is the define's list.
    EXPECT_EQ(block->Features.Head->Condition->Count, block->Conditions.Head->Condition->Count);
    // CreateLabels replaces a null label with the condition text, so the second feature is
    // labelled ch1. The caller owns the three strings and the array and frees each.
    char** labels = CreateLabels(&block->Features);
    EXPECT_STREQ(labels[0], "NDVI");
    EXPECT_STREQ(labels[1], "ch1");
    for (int k = 0; k < 3; ++k) free(labels[k]);
    free(labels);
}

TEST(ParameterFile, LineRulesTable) {
    struct Case {
        std::string text;
        std::function<void(GSFFeatureParameters&)> check;
    } cases[] = {
        {"define ndvi:(ch2-ch1)/(ch2+ch1)\nfeature ndvi\nfeature ch1\n",
         [](GSFFeatureParameters& b) {
             // A feature naming a define keeps a null label and its own name as condition text,
             // while its stack is the define's (compare the count check above).
             EXPECT_EQ(b.Features.Head->Label, nullptr);
             EXPECT_STREQ(b.Features.Head->Condition->Text, "ndvi");
         }},
        {"Feature ch1\nFEATURE ch2\nfeature ch3\n",
         [](GSFFeatureParameters& b) { EXPECT_EQ(b.Features.Count, 3); }},
        {"feature ch1\nrequirement lat > 60 : \"north pole\" and more\n",
         [](GSFFeatureParameters& b) { EXPECT_STREQ(b.Requirements.Head->Label, "north pole"); }},
        {"feature ch1\nrequirement lat > 60 : \"open quote\n",
         [](GSFFeatureParameters& b) { EXPECT_STREQ(b.Requirements.Head->Label, "open quote"); }},
        {"feature ch1\nsubsample 10\nclasstype Primary\ndatatype Modis\n",
         [](GSFFeatureParameters& b) {
             // A plain number N after subsample is stored as -N. Classtype is matched without
             // regard to case: Primary gives 1, as primary does in the copy test.
             EXPECT_EQ(b.SubsamplingMethod, -10);
             EXPECT_EQ(b.ClassType, 1);
             EXPECT_EQ(b.DataType, 7);
         }},
        {"feature ch1\nsubsample sqrt\nclasstype PIXEL\ndatatype MSG\n",
         [](GSFFeatureParameters& b) {
             // sqrt gives 3 and PIXEL gives 0, again regardless of case for classtype.
             EXPECT_EQ(b.SubsamplingMethod, 3);
             EXPECT_EQ(b.ClassType, 0);
             EXPECT_EQ(b.DataType, 14);
         }},
        // The subsampling words are matched exactly; any other word is a
        // count, and these read as 0.
        {"feature ch1\nsubsample log10\n",
         [](GSFFeatureParameters& b) { EXPECT_EQ(b.SubsamplingMethod, 1); }},
        {"feature ch1\nsubsample log\n",
         [](GSFFeatureParameters& b) { EXPECT_EQ(b.SubsamplingMethod, 2); }},
        {"feature ch1\nsubsample 3\nsubsample Log\n",
         [](GSFFeatureParameters& b) { EXPECT_EQ(b.SubsamplingMethod, 0); }},
        {"feature ch1\nsubsample 3\nsubsample SQRT\n",
         [](GSFFeatureParameters& b) { EXPECT_EQ(b.SubsamplingMethod, 0); }},
        {"feature ch1\nsubsample 3\nsubsample LOG10\n",
         [](GSFFeatureParameters& b) { EXPECT_EQ(b.SubsamplingMethod, 0); }},
        {"feature ch1\nclass 999:\"Last one\":1 2\nclass 0:none\nclass 0:zero\n",
         [](GSFFeatureParameters& b) {
             // Index 999 is accepted. Two colour numbers set red and green and leave blue 0. A
             // second class line for index 0 replaces the first name.
             EXPECT_STREQ(b.ClassNames[999], "Last one");
             EXPECT_EQ(b.ClassRed[999], 1);
             EXPECT_EQ(b.ClassGreen[999], 2);
             EXPECT_EQ(b.ClassBlue[999], 0);
             EXPECT_STREQ(b.ClassNames[0], "zero");
         }},
        // A long line is one line, whatever its length.
        {"feature ch1 : " + std::string(300, 'L') + "\nfeature ch2\n",
         [](GSFFeatureParameters& b) {
             // The label is the 300 letters plus the space after the colon, 301 characters, and
             // the next line is still read as the second feature.
             EXPECT_EQ(strlen(b.Features.Head->Label), 301u);
             EXPECT_EQ(b.Features.Count, 2);
         }},
        {"feature ch1\r\nrandomseed 12\r\n",
         [](GSFFeatureParameters& b) {
             // The carriage return is removed before the value is kept, so the condition text is
             // exactly "ch1" and the seed reads as 12.
             EXPECT_STREQ(b.Features.Head->Condition->Text, "ch1");
             EXPECT_EQ(b.RandomSeed, 12);
         }},
        // A later define of the same name is never found.
        {"define a:1\ndefine a:2\nfeature a\n",
         [](GSFFeatureParameters& b) {
             EXPECT_EQ(b.Features.Head->Condition->Head->ElementValue.Constant, 1.0f);
         }},
        {"feature ch1\ntitle\n",
         [](GSFFeatureParameters& b) { EXPECT_STREQ(b.Title.Head->Label, ""); }},
    };
    // Each case gets a fresh directory and Block, so nothing carries over between cases;
    // SCOPED_TRACE names the text of a failing case.
    for (Case& c : cases) {
        SCOPED_TRACE(c.text);
        kolv_test::TempDir dir;
        Block block;
        Parse(dir, c.text, block);
        c.check(block.b);
    }
}

TEST(ParameterFile, DirectoryListingsInBothSyntaxes) {
    kolv_test::TempDir dir;
    const std::string d = dir.path() + "/in";
    std::filesystem::create_directory(d);
    // The names separate the two matching rules. z and a check sorting. x.hdf.hdf ends in .hdf.
    // "hdf" and m.hdfx contain hdf without ending in .hdf. notes_granule.txt is the only name
    // holding "gran".
    for (const char* name : {"z.hdf", "a.hdf", "x.hdf.hdf", "hdf", "m.hdfx", "notes_granule.txt"})
        kolv_test::WriteFile(d + "/" + name, "x");
    struct Case {
        std::string line;
        std::vector<std::string> names;
    } cases[] = {
        {"inputdirext " + d + ":.hdf", {"a.hdf", "x.hdf.hdf", "z.hdf"}},
        {"inputdirext " + d + "/ : .hdf", {"a.hdf", "x.hdf.hdf", "z.hdf"}},
        {"inputdirstr " + d + ":gran ule", {"notes_granule.txt"}},
        {"inputdirstr " + d + " : hdf",
         {"a.hdf", "hdf", "m.hdfx", "x.hdf.hdf", "z.hdf"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Block block;
        // addInputOutput is false, so the directory listing is the block's only source of inputs.
        Parse(dir, c.line + "\noutputfilename o\nfeature ch1\n", block, false);
        std::vector<std::string> expected;
        for (const std::string& n : c.names) expected.push_back(d + "/" + n);
        EXPECT_EQ(Inputs(block.b), expected);
    }
}

TEST(ParameterFile, CallerOutputNameStandsInForTheLine) {
    kolv_test::TempDir dir;
    kolv_test::WriteFile(dir.file("in"), "x");
    Block block;
    // The caller name "given" is not copied into the block; with no outputfilename line,
    // OutputFilename stays null.
    Parse(dir, "inputfilename " + dir.file("in") + "\nfeature ch1\n", block, false, "given");
    EXPECT_EQ(block->OutputFilename, nullptr);
}

// ---------------------------------------------------------------------------
// Per-pixel tests

TEST(ParameterTests, RequirementsOptionsAndFilters) {
    kolv_test::TempDir dir;
    Block block;
    Parse(dir,
          "feature ch1\n"
          "requirement ch1\n"
          "option ch2 > 1\n"
          "filter ch3 : register1 = 5\n"
          "filter sz > 85 : skip_pixel : night\n"
          "filter 1 : register2 = 9\n",
          block);
    // pixel.Channels points at this array, so rewriting its elements in each case changes what the
    // tests read without touching the pixel.
    float channels[3] = {0, 0, 0};
    GSFFeaturePixel pixel = {};
    pixel.Channels = channels;
    pixel.numChannels = 3;
    struct Case {
        float ch1, ch2, ch3, sz;
        int requirements, options;
        float register1, register2;
        int skip;
    } cases[] = {
        {0.4f, 2, 0.6f, 10, 0, 1, 0, 9, 0},   // 0.4 does not hold; 0.6 is not true
        {0.6f, 1, 1.0f, 10, 1, 0, 5, 9, 0},   // 0.6 holds; 1.0 is true
        {-0.6f, 3, 0, 86, 0, 1, 0, 0, 1},     // skip stops before the last filter
        {-0.4f, 3, -1.5f, 85, 0, 1, 5, 9, 0},  // -0.4 does not hold; -1.5 is true
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ch1);
        channels[0] = c.ch1;
        channels[1] = c.ch2;
        channels[2] = c.ch3;
        pixel.SolarZenithAngle = c.sz;
        // Filters only ever set registers, so both are cleared per case to keep one case's values
        // out of the next. SkipPixel is not cleared here; case four expects 0 after case three set
        // 1.
        pixel.Registers[0] = pixel.Registers[1] = 0;
        EXPECT_EQ(GSFFeatureCheckRequirements(&block.b, &pixel), c.requirements);
        EXPECT_EQ(GSFFeatureCheckOptions(&block.b, &pixel), c.options);
        GSFFeatureApplyFilters(&block.b, &pixel);
        EXPECT_EQ(pixel.Registers[0], c.register1);
        EXPECT_EQ(pixel.Registers[1], c.register2);
        EXPECT_EQ(pixel.SkipPixel, c.skip);
    }
    Block empty;
    Parse(dir, "feature ch1\n", empty);
    // With no requirements and no options, both checks return 1, whatever the pixel holds.
    EXPECT_EQ(GSFFeatureCheckRequirements(&empty.b, &pixel), 1);
    EXPECT_EQ(GSFFeatureCheckOptions(&empty.b, &pixel), 1);
}

TEST(ParameterCopy, PrintsTheSameButTheDate) {
    kolv_test::TempDir dir;
    Block source;
    Parse(dir,
          "define a:ch1+1\ndefine b:a*2\nfeature b:B\nfeature ch2\nrequirement b > 1 : r\n"
          "option a\nfilter a : skip_pixel : f\ncomment c\ntitle t\nclass 5:Five:1 2 3\n"
          "randomseed 3\nsubsample 4\nclasstype primary\ndatatype goes\n",
          source);
    // A count set by hand on the source, to show that the copy starts its class counts at zero.
    source->ClassCount[5] = 9;
    // The clock changes only around the copy, so the copy's header date differs. It is reset at
    // once so later tests still print kDate.
    GSFFeatureSetClock(2000000000);
    Block copy;
    GSFFeatureCopyParameter(&copy.b, &source.b);
    GSFFeatureSetClock(1000000000);
    std::string a = Printed(source.b), b = Printed(copy.b);
    EXPECT_NE(a, b);
    // Offset 64 is the length of the three lines before the date: 16 for "Feature Header:\n", 15
    // for the version line and 33 for the identifier line.
    EXPECT_EQ(b.find("  Date: 03:33:20  Wednesday May 18 2033\n"), 64u) << b;
    // With both dates replaced by the same word, the rest of the two reports must match character
    // for character.
    a.replace(a.find(kDate), strlen(kDate), "DATE");
    b.replace(b.find("03:33:20  Wednesday May 18 2033"), 31, "DATE");
    EXPECT_EQ(a, b);
    EXPECT_EQ(copy->ClassCount[5], 0);
    EXPECT_STREQ(copy->ClassNames[5], "Five");
    EXPECT_EQ(copy->ClassNames[6], nullptr);
    EXPECT_EQ(copy->ClassBlue[5], 3);
    EXPECT_EQ(copy->RandomSeed, 3);
    // subsample 4 reads back as -4 and primary as 1. The copy builds its own Labels array, filling
    // the null second label with ch2, and leaves the feature maxima at zero.
    EXPECT_EQ(copy->SubsamplingMethod, -4);
    EXPECT_EQ(copy->ClassType, 1);
    EXPECT_EQ(copy->DataType, 6);
    EXPECT_STREQ(copy->Labels[0], "B");
    EXPECT_STREQ(copy->Labels[1], "ch2");
    EXPECT_EQ(copy->FeatureInfo.Max[1], 0.0f);
    // The copied feature evaluates through the copied defines.
    float channels[2] = {3, 0};
    GSFFeaturePixel pixel = {};
    pixel.Channels = channels;
    pixel.numChannels = 2;
    // With ch1 = 3, define a gives 3+1 = 4 and b gives 4*2 = 8, so the copied feature still
    // resolves through the copied defines.
    EXPECT_EQ(GSFEvaluateStack(copy->Features.Head->Condition, &pixel), 8.0f);
}

// ---------------------------------------------------------------------------
// Items

TEST(FeatureItems, BigEndianOnEveryMachineAndTheCallersDataUnchanged) {
    kolv_test::TempDir dir;
    FILE* out = fopen(dir.file("items").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    const int32_t ints[2] = {0x01020304, -2};
    const float one = 1.0f;
    // Four-byte items are written most significant byte first: 0x01020304 as 01 02 03 04, -2 as ff
    // ff ff fe, 1.0f as 3f 80 00 00. Single-byte items are written as they are.
    EXPECT_EQ(FileWrite(ints, 4, 2, out), 2u);
    EXPECT_EQ(FileWrite(&one, 4, 1, out), 1u);
    EXPECT_EQ(FileWrite("ab", 1, 2, out), 2u);
    // A string is written as a four-byte big-endian length that counts its terminator (3 for
    // "hi"), then its bytes. A null pointer is written as length 1 and one zero byte, and reads
    // back as "".
    WriteString(out, "hi");
    WriteString(out, nullptr);
    ASSERT_EQ(fclose(out), 0);
    // The swap for writing is not done in the caller's array; it still holds the original value
    // afterwards.
    EXPECT_EQ(ints[0], 0x01020304);
    const std::string bytes = kolv_test::ReadFile(dir.file("items"));
    EXPECT_EQ(bytes, std::string("\x01\x02\x03\x04\xff\xff\xff\xfe\x3f\x80\x00\x00" "ab"
                                 "\x00\x00\x00\x03hi\x00\x00\x00\x00\x01\x00",
                                 26));
    FILE* in = fopen(dir.file("items").c_str(), "rb");
    int32_t back[2];
    float f;
    char ab[2];
    EXPECT_EQ(FileRead(back, 4, 2, in), 2u);
    EXPECT_EQ(FileRead(&f, 4, 1, in), 1u);
    EXPECT_EQ(FileRead(ab, 1, 2, in), 2u);
    EXPECT_EQ(back[0], 0x01020304);
    EXPECT_EQ(back[1], -2);
    EXPECT_EQ(f, 1.0f);
    char* s = ReadString(in);
    char* empty = ReadString(in);
    EXPECT_STREQ(s, "hi");
    EXPECT_STREQ(empty, "");
    free(s);
    free(empty);
    // The counts of a training file are little-endian.
    rewind(in);
    int32_t little = 0;
    EXPECT_EQ(TrainFileRead(&little, 4, 1, in), 1u);
    // The same first four bytes 01 02 03 04 read little-endian give 0x04030201.
    EXPECT_EQ(little, 0x04030201);
    fclose(in);
}

TEST(FeatureItems, CommandListsAndStacks) {
    kolv_test::TempDir dir;
    Block block;
    Parse(dir, "define a:ch1+1\nfeature a:A\nfilter a > 2 : skip_pixel\n", block);
    FILE* out = fopen(dir.file("list").c_str(), "wb");
    GSFWriteCommand(out, &block->Conditions);
    GSFWriteCommand(out, &block->Filters);
    GSFWriteCommand(out, nullptr);
    GSFWriteStack(out, block->Conditions.Head->Condition);
    ASSERT_EQ(fclose(out), 0);
    std::string bytes = kolv_test::ReadFile(dir.file("list"));
    // The list is a big-endian count 1. Then come the label "a" with length 2 and the condition
    // "ch1+1" with length 6, each counting its terminator, and then four zero bytes.
    const std::string defines = std::string("\0\0\0\1", 4) + std::string("\0\0\0\1\0\0\0\2a\0", 10) +
                                std::string("\0\0\0\1\0\0\0\6ch1+1\0", 14) +
                                std::string("\0\0\0\0", 4);
    EXPECT_EQ(bytes.substr(0, defines.size()), defines);
    // The stack: text, 3 elements (channel 1, constant 1.0, operator ADD).
    const std::string stack =
        std::string("\0\0\0\6ch1+1\0\0\0\0\3", 14) + std::string("\0\0\0\2\0\0\0\1", 8) +
        std::string("\0\0\0\1\x3f\x80\0\0", 8) + std::string("\0\0\0\0\0\0\0\x0c", 8);
    EXPECT_EQ(bytes.substr(bytes.size() - stack.size()), stack);

    FILE* in = fopen(dir.file("list").c_str(), "rb");
    GSFCommandList conditions = {}, filters = {}, none = {};
    // Conditions are read with no defines. The filters are read with the conditions passed in, so
    // the name a in "a > 2" resolves to the define. The third read meets the list written from a
    // null pointer.
    GSFReadCommand(in, &conditions, nullptr);
    GSFReadList(in, &filters, &conditions);
    GSFReadCommand(in, &none, &conditions);
    fclose(in);
    EXPECT_EQ(Texts(conditions, 0), (std::vector<std::string>{"a"}));
    EXPECT_EQ(Texts(filters, 1), (std::vector<std::string>{"a > 2 "}));
    EXPECT_EQ(Texts(filters, 2), (std::vector<std::string>{" skip_pixel"}));
    EXPECT_EQ(none.Count, 0);
    // Five elements: the define's three (ch1, 1, add) plus the constant 2 and the comparison.
    EXPECT_EQ(filters.Head->Condition->Count, 5);  // the define inlined
    freeCommandList(&conditions);
    freeCommandList(&filters);
}

// ---------------------------------------------------------------------------
// Feature files

struct File {
    GSFFeatureFile f = {};
    ~File() {
        // Mode is zero for a file never opened or created, so the destructor closes only one that
        // was.
        if (f.Mode) GSFFeatureCloseFile(&f);
    }
};

void WriteSample(GSFFeatureFile& f, float cls, std::vector<float> channels, float julianDay) {
    GSFFeaturePixel& p = f.Pixel;
    p.Class = cls;
    p.ElementaryClass = 4;
    p.Latitude = 1.5f;
    p.JulianDay = julianDay;
    p.Year = 2020;
    // Channels points into the vector passed by value, which lives only for this call, so the
    // compute and write below must both happen before returning.
    p.Channels = channels.data();
    p.numChannels = static_cast<int>(channels.size());
    // Compute derives the feature values from the channels before the record is written.
    GSFFeatureCompute(&f);
    GSFFeatureWriteSampleToFile(&f);
}

TEST(FeatureFile, CreatedFileHoldsCountsExtremesAndBigEndianRecords) {
    kolv_test::TempDir dir;
    kolv_test::WriteFile(dir.file("in"), "x");
    kolv_test::WriteFile(dir.file("p"), "inputfilename " + dir.file("in") +
                                            "\nfeature ch1\nfeature ch2 : second\n"
                                            "class 2:Two:1 2 3\n");
    File file;
    const std::string out = dir.file("out.gsff");
    int64_t start = 0;
    std::string said = kolv_test::Captured(
        [&] { start = GSFFeatureCreateFile(dir.file("p").c_str(), &file.f, out.c_str()); });
    // The warning appears although the parameter file has no outputfilename line, because the
    // caller gave out.gsff.
    EXPECT_EQ(said,
              "Warning:  Parameter file specified outputfilename is being\n"
              "overridden by command line specified outputfilename\n");
    // Right after creation the file holds only the header, so its size equals the returned start
    // offset where records begin.
    EXPECT_EQ(kolv_test::ReadFile(out).size(), static_cast<size_t>(start));
    // Class 2.9 is stored as 2 and day 31.5 reads back as 32. Class 5 is not declared but is still
    // counted. Per feature, ch1 values 1, 3, -2 give max 3 and min -2; ch2 values -4, 5, 0.5 give
    // max 5 and min -4.
    WriteSample(file.f, 2.9f, {1.0f, -4.0f}, 31.5f);
    WriteSample(file.f, 2.0f, {3.0f, 5.0f}, 10);
    WriteSample(file.f, 5.0f, {-2.0f, 0.5f}, 10);
    EXPECT_EQ(file.f.CurrentSample, 3);
    GSFFeatureCloseFile(&file.f);

    const std::string bytes = kolv_test::ReadFile(out);
    // Each record is 44 fixed bytes plus 4 per feature. With two features that is 52 bytes, so
    // three records add 156.
    ASSERT_EQ(bytes.size(), static_cast<size_t>(start) + 3 * (44 + 4 * 2));
    // The first record: class 2, elementary 4, latitude 1.5, ..., ch1 = 1.0.
    const std::string first = bytes.substr(static_cast<size_t>(start), 52);
    // The first record starts with class 2 as an integer, elementary class 4, and latitude 1.5f as
    // 3f c0 00 00; its first feature, 1.0f, sits at byte 44.
    EXPECT_EQ(first.substr(0, 12), std::string("\0\0\0\2\0\0\0\4\x3f\xc0\0\0", 12));
    EXPECT_EQ(first.substr(44, 4), std::string("\x3f\x80\x00\x00", 4));

    // The header is what an independent assembler makes of the same block.
    FeatureFixture expected;
    expected.date = kDate;
    expected.output = out;
    expected.inputs = {dir.file("in")};
    expected.classCounts = {{2, 2}, {5, 1}};
    expected.classes = {{2, {"Two", 1, 2, 3}}};
    // The second feature's label keeps the space after the colon, and its condition text keeps the
    // space before it.
    expected.features = {{{}, "ch1", {}}, {" second", "ch2 ", {}}};
    expected.max = {3.0f, 5.0f};
    expected.min = {-2.0f, -4.0f};
    EXPECT_EQ(bytes.substr(0, static_cast<size_t>(start)), kolv_test::FeatureHeaderBytes(expected));

    File back;
    // Opening returns the sample count and records the offset where records start, the same value
    // creation returned.
    ASSERT_EQ(GSFFeatureOpenFile(out.c_str(), &back.f), 3);
    EXPECT_EQ(back.f.DataStart, start);
    ASSERT_EQ(GSFFeatureReadSampleFromFile(&back.f), 1);
    EXPECT_EQ(GSFFeatureFetchClass(&back.f), 2);
    EXPECT_EQ(GSFFeatureFetchJulianDay(&back.f), 32);
    EXPECT_EQ(GSFFeatureFetchYear(&back.f), 2020);
    EXPECT_EQ(GSFFeatureFetchElementaryClass(&back.f), 4);
    EXPECT_EQ(GSFFeatureFetchFeatures(&back.f)[1], -4.0f);
    EXPECT_EQ(GSFFeatureFetchClassCount(&back.f)[2], 2);
    EXPECT_EQ(GSFFeatureFetchFeatureMax(&back.f)[0], 3.0f);
    EXPECT_STREQ(GSFFeatureFetchLabels(&back.f)[1], " second");
    EXPECT_EQ(kolv_test::Captured([&] {
                  GSFFeaturePrintClassInfo(&back.f);
                  // A class with no name prints an empty name and zero colours. Features are
                  // numbered from 1 and print their labels as stored.
                  GSFFeaturePrintFeatureInfo(&back.f);
              }),
              "Class 2 -> Two    count = 2  - R 1 G 2 B 3\n"
              "Class 5 ->     count = 1  - R 0 G 0 B 0\n"
              "Feature 1 -> ch1 max = 3.000000, min = -2.000000\n"
              "Feature 2 ->  second max = 5.000000, min = -4.000000\n");
}

TEST(FeatureFile, ClosingWithoutSamplesKeepsZeroTotals) {
    kolv_test::TempDir dir;
    kolv_test::WriteFile(dir.file("in"), "x");
    kolv_test::WriteFile(dir.file("p"), "inputfilename " + dir.file("in") +
                                            "\noutputfilename " + dir.file("o") +
                                            "\nfeature ch1\n");
    File file;
    // With a null caller name, the outputfilename line names the file, and no sample is written
    // before closing.
    GSFFeatureCreateFile(dir.file("p").c_str(), &file.f, nullptr);
    GSFFeatureCloseFile(&file.f);
    // With no samples, the file is just a header holding no class counts or feature extremes.
    FeatureFixture expected;
    expected.date = kDate;
    expected.output = dir.file("o");
    expected.inputs = {dir.file("in")};
    expected.features = {{{}, "ch1", {}}};
    EXPECT_EQ(kolv_test::ReadFile(dir.file("o")), kolv_test::FeatureHeaderBytes(expected));
}

TEST(FeatureFile, HeaderWrittenAndReadBackIsTheSameBlock) {
    kolv_test::TempDir dir;
    const FeatureFixture fixture = kolv_test::SmallFeatureFixture("1.2");
    kolv_test::WriteFile(dir.file("a"), kolv_test::FeatureHeaderBytes(fixture));
    FILE* in = fopen(dir.file("a").c_str(), "rb");
    Block block;
    // Reading returns the header length in bytes; writing the block back must give the same bytes.
    EXPECT_EQ(GSFFeatureReadHeader(in, &block.b),
              static_cast<int64_t>(kolv_test::FeatureHeaderBytes(fixture).size()));
    fclose(in);
    EXPECT_EQ(block->ClassCountOffset, 19 + 8 + 33 + 15 + 4 + 2 * 16);
    FILE* out = fopen(dir.file("b").c_str(), "wb");
    GSFFeatureWriteHeader(out, &block.b);
    fclose(out);
    EXPECT_EQ(kolv_test::ReadFile(dir.file("b")), kolv_test::ReadFile(dir.file("a")));
    // A class with no name reads back from a file as an empty string, while a parsed block leaves
    // such names null.
    EXPECT_STREQ(block->ClassNames[0], "");  // absent names come back empty

    // A block read from an older file is written as version 1.2.
    FeatureFixture old = kolv_test::SmallFeatureFixture("1.1");
    kolv_test::WriteFile(dir.file("c"), kolv_test::FeatureHeaderBytes(old));
    in = fopen(dir.file("c").c_str(), "rb");
    Block oldBlock;
    GSFFeatureReadHeader(in, &oldBlock.b);
    fclose(in);
    out = fopen(dir.file("d").c_str(), "wb");
    GSFFeatureWriteHeader(out, &oldBlock.b);
    fclose(out);
    // A 1.1 header holds no options, so the block read from it has none; rewritten, it matches the
    // fixture as 1.2 with an empty option list.
    old.version = "1.2";
    old.options.clear();
    EXPECT_EQ(kolv_test::ReadFile(dir.file("d")), kolv_test::FeatureHeaderBytes(old));
}

TEST(FeatureFile, AssembledFilesOfEveryVersionRead) {
    for (const char* version : {"1.1", "1.11", "1.2"}) {
        SCOPED_TRACE(version);
        kolv_test::TempDir dir;
        FeatureFixture fixture = kolv_test::SmallFeatureFixture(version);
        // Thirty bytes after the last full record make a partial record; opening still counts only
        // four samples.
        fixture.trailingBytes = 30;
        kolv_test::WriteFile(dir.file("f"), kolv_test::FeatureFileBytes(fixture));
        File file;
        ASSERT_EQ(GSFFeatureOpenFile(dir.file("f").c_str(), &file.f), 4);
        GSFFeatureParameters& p = file.f.Parameters;
        // Only versions after 1.1 carry options, so a 1.1 file reads with none.
        EXPECT_EQ(p.Options.Count, std::string(version) == "1.1" ? 0 : 1);
        EXPECT_STREQ(p.Version, version);
        EXPECT_EQ(Texts(p.Conditions, 0), (std::vector<std::string>{"ndvi", "green"}));
        EXPECT_EQ(Texts(p.Filters, 2), (std::vector<std::string>{"skip_pixel"}));
        EXPECT_EQ(GSFFeatureFetchRandomSeed(&file.f), 11);
        EXPECT_EQ(GSFFeatureFetchSubsamplingMethod(&file.f), -10);
        EXPECT_EQ(GSFFeatureFetchClassType(&file.f), 1);
        EXPECT_EQ(GSFFeatureFetchDataType(&file.f), 7);
        EXPECT_STREQ(GSFFeatureFetchClassNames(&file.f)[7], "Cloud");
        EXPECT_EQ(GSFFeatureFetchFeatureMin(&file.f)[0], -0.5f);
        EXPECT_STREQ(GSFFeatureFetchLabels(&file.f)[1], "ch1 * 2");
        std::vector<int> classes;
        while (GSFFeatureReadSampleFromFile(&file.f)) {
            classes.push_back(GSFFeatureFetchClass(&file.f));
            EXPECT_EQ(GSFFeatureFetchBoxIndex(&file.f), file.f.LastSample);
            EXPECT_EQ(GSFFeatureFetchPriority(&file.f), 3);
            EXPECT_EQ(GSFFeatureFetchPixel(&file.f)->Longitude, -20.25f);
            // In the fixture, the second feature of sample k is 2*(k+1), and each box index equals
            // its sample position.
            EXPECT_EQ(GSFFeatureFetchFeatures(&file.f)[1], 2.0f * float(file.f.LastSample + 1));
        }
        // The partial record after the fourth is no sample.
        EXPECT_EQ(classes, (std::vector<int>{1, 2, 2, 7}));
        // After the fourth sample, the thirty trailing bytes are not read as a fifth.
        EXPECT_EQ(GSFFeatureReadSampleFromFile(&file.f), 0);
        // The defines evaluate as compiled from the header.
        float channels[2] = {1, 3};
        GSFFeaturePixel pixel = {};
        pixel.Channels = channels;
        pixel.numChannels = 2;
        // With ch1 = 1 and ch2 = 3, the first feature's stack, compiled from the header's defines,
        // gives 0.5.
        EXPECT_EQ(GSFEvaluateStack(p.Features.Head->Condition, &pixel), 0.5f);
    }
}

TEST(FeatureFile, NegativeClassCountsAreReadAndPrinted) {
    kolv_test::TempDir dir;
    FeatureFixture fixture = kolv_test::SmallFeatureFixture("1.2");
    // A negative count is stored, read back signed and printed as it is.
    fixture.classCounts[3] = -7;
    kolv_test::WriteFile(dir.file("f"), kolv_test::FeatureFileBytes(fixture));
    File file;
    ASSERT_EQ(GSFFeatureOpenFile(dir.file("f").c_str(), &file.f), 4);
    EXPECT_EQ(GSFFeatureFetchClassCount(&file.f)[3], -7);
    const std::string printed = kolv_test::Captured([&] { GSFFeaturePrintClassInfo(&file.f); });
    EXPECT_NE(printed.find("Class 3 -> "), std::string::npos) << printed;
    EXPECT_NE(printed.find("count = -7  - R "), std::string::npos) << printed;
}

TEST(FeatureFile, SeekAndSkipMoveTheNextRead) {
    kolv_test::TempDir dir;
    FeatureFixture fixture = kolv_test::SmallFeatureFixture("1.2");
    // Samples 4 to 7 copy sample 0 but carry their own box index, so box index shows which
    // position was read.
    for (int k = 4; k < 8; ++k) {
        fixture.samples.push_back(fixture.samples[0]);
        fixture.samples.back().boxIndex = k;
    }
    kolv_test::WriteFile(dir.file("f"), kolv_test::FeatureFileBytes(fixture));
    File file;
    ASSERT_EQ(GSFFeatureOpenFile(dir.file("f").c_str(), &file.f), 8);
    auto next = [&] {
        EXPECT_EQ(GSFFeatureReadSampleFromFile(&file.f), 1);
        return GSFFeatureFetchBoxIndex(&file.f);
    };
    EXPECT_EQ(next(), 0);
    EXPECT_EQ(next(), 1);
    // Seeking returns the position it moved to, and the next read returns that sample.
    EXPECT_EQ(GSFFeatureSeekSample(&file.f, 5), 5);
    EXPECT_EQ(next(), 5);
    EXPECT_EQ(next(), 6);
    // After reading 5 and 6, the next sample is 7. Skipping -5 moves to 7 - 5 = 2.
    EXPECT_EQ(GSFFeatureSkipSamples(&file.f, -5), 2);
    EXPECT_EQ(next(), 2);
    EXPECT_EQ(GSFFeatureSeekSample(&file.f, 3), 3);  // the very next one
    EXPECT_EQ(next(), 3);
    // Rewinding returns position 0 and the next read starts again at the first sample.
    EXPECT_EQ(GSFFeatureRewindFile(&file.f), 0);
    EXPECT_EQ(next(), 0);
    EXPECT_EQ(GSFFeatureSeekSample(&file.f, 7), 7);
    EXPECT_EQ(next(), 7);
    // After sample 7, the last of eight, reading returns 0.
    EXPECT_EQ(GSFFeatureReadSampleFromFile(&file.f), 0);
}

TEST(FeatureFile, CopiedFileKeepsTheDescriptionAndTheSamples) {
    kolv_test::TempDir dir;
    kolv_test::WriteFile(dir.file("f"),
                         kolv_test::FeatureFileBytes(kolv_test::SmallFeatureFixture("1.11")));
    File source, copy;
    GSFFeatureOpenFile(dir.file("f").c_str(), &source.f);
    // Creating the copied file takes the source's description and opens the new file for writing,
    // whatever the source's version.
    GSFFeatureCreateCopiedFile(&copy.f, &source.f, dir.file("g").c_str());
    EXPECT_EQ(copy.f.Mode, GSF_FEATURE_WRITE);
    while (GSFFeatureReadSampleFromFile(&source.f)) {
        // Each sample read from the source is copied into the new file's pixel and written, so
        // extremes and counts come from the samples written.
        GSFFeatureCopySample(&copy.f, &source.f);
        GSFFeatureWriteSampleToFile(&copy.f);
    }
    GSFFeatureCloseFile(&copy.f);
    FeatureFixture expected = kolv_test::SmallFeatureFixture("1.2");
    expected.date = kDate;
    expected.output = dir.file("g");
    // The copy is written as version 1.2, with kDate and the new name. Its extremes are those of
    // the four samples: the second feature runs 2, 4, 6, 8.
    expected.max = {0.25f, 8.0f};
    expected.min = {-0.5f, 2.0f};
    EXPECT_EQ(kolv_test::ReadFile(dir.file("g")), kolv_test::FeatureFileBytes(expected));
}

// What a block makes of the leaf pixel: each feature, whether the
// requirements and the options hold, and register 2, which only a filter that
// should not fire sets.
std::vector<float> Outcome(GSFFeatureParameters* block) {
    // Every block is checked on the same leaf pixel, so equal outcomes show the written, reopened
    // and copied blocks compute alike.
    gsf_test::LeafPixel leaf;
    GSFFeaturePixel& pixel = leaf.pixel;
    std::vector<float> values;
    for (const CommandStruct* c = block->Features.Head; c; c = c->Next)
        values.push_back(GSFEvaluateStack(c->Condition, &pixel));
    // The requirement and option results are stored as 0 or 1 next to the feature values.
    values.push_back(float(GSFFeatureCheckRequirements(block, &pixel)));
    values.push_back(float(GSFFeatureCheckOptions(block, &pixel)));
    GSFFeatureApplyFilters(block, &pixel);
    values.push_back(pixel.Registers[1]);
    return values;
}

// Labels that read as numbers or variables name nothing when a file has no
// defines: the file written, reopened, and copied computes the same values
// on the same pixel, and the values stored are those values.
TEST(FeatureFile, LabelsThatReadAsLeavesNeverStandForEarlierEntries) {
    kolv_test::TempDir dir;
    kolv_test::WriteFile(dir.file("in"), "x");
    kolv_test::WriteFile(dir.file("p"), "inputfilename " + dir.file("in") +
                                            "\nfeature ch1:1\nfeature ch2:2\nfeature ch3*2:3\n"
                                            "requirement sz<95:sz\nrequirement sz>80\n"
                                            "option ch1>4:ch1\noption ch1==5\n"
                                            "filter sz>0 : register1=1 : lat\n"
                                            "filter lat : register2=9\n");
    // The first three values are ch1, ch2 and ch3*2 of the leaf pixel (5, 7 and 9*2 = 18). Both
    // requirements and both options hold. Register 2 stays 0 because the filter that sets it must
    // not fire.
    const std::vector<float> expected = {5, 7, 18, 1, 1, 0};
    const std::string out = dir.file("out.gsff");
    File written;
    kolv_test::Captured([&] { GSFFeatureCreateFile(dir.file("p").c_str(), &written.f, out.c_str()); });
    EXPECT_EQ(Outcome(&written.f.Parameters), expected);
    // The channels equal the leaf pixel's, so the stored features must equal the values computed
    // above.
    WriteSample(written.f, 1, {5, 7, 9}, 1);
    GSFFeatureCloseFile(&written.f);

    File reopened;
    // The reopened file holds one sample; its block is rebuilt from the header alone.
    ASSERT_EQ(GSFFeatureOpenFile(out.c_str(), &reopened.f), 1);
    ASSERT_EQ(GSFFeatureReadSampleFromFile(&reopened.f), 1);
    const float* stored = GSFFeatureFetchFeatures(&reopened.f);
    EXPECT_EQ(std::vector<float>(stored, stored + 3), (std::vector<float>{5, 7, 18}));
    EXPECT_EQ(Outcome(&reopened.f.Parameters), expected);

    Block copy;
    // Both copy paths, parameter copy and copied-file creation, must keep the same meaning for the
    // labels.
    GSFFeatureCopyParameter(&copy.b, &reopened.f.Parameters);
    EXPECT_EQ(Outcome(&copy.b), expected);
    File copied;
    GSFFeatureCreateCopiedFile(&copied.f, &reopened.f, dir.file("copy.gsff").c_str());
    EXPECT_EQ(Outcome(&copied.f.Parameters), expected);
}

}  // namespace
