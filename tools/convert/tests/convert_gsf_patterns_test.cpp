// gsf_to_arff's own pattern-set writer, command line and base-component
// prompt.  Files are compared with independently assembled bytes and read
// back with the core library's pattern-set reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "GsfPatternWriter.h"
#include "GsfPrograms.h"
#include "KOLV_PatternSet.h"
#include "kolv_testing.h"

namespace {

using kolv_test::Captured;

using kolv_test::ByteWriter;
using kolv_test::ReadFile;
using kolv_test::TempDir;

// Writes a length-prefixed string as the pattern-set files carry it: a 32-bit byte count, then the
// bytes with no terminator, so "class" becomes i32(5) followed by five bytes.
ByteWriter& Str(ByteWriter& w, const std::string& s) {
    return w.i32(static_cast<int32_t>(s.size())).raw(s);
}

TEST(GsfPatternNames, AttributeAndRelation) {
    EXPECT_EQ(GsfAttributeName(1, 0.02f, 0.87f), "ch1:0.020000:0.870000");
    EXPECT_EQ(GsfAttributeName(12, -20.0f, 330.0f), "ch12:-20.000000:330.000000");
    EXPECT_EQ(GsfRelationName(100, 20), "GSFImage_100_20_1");
}

// The binary header announces P x L patterns; a file that ends early gets
// the count of the rows written.
TEST(GsfPatternWriterTest, BinaryBytesAndTheCountOfRowsWritten) {
    TempDir dir;
    const std::vector<std::string> names = {"ch1:0.000000:1.000000", "ch2:180.000000:330.000000",
                                            "ch3:-1.000000:1.000000"};
    const float rows[2][3] = {{0.5f, 280.25f, -0.75f}, {1.0f, 180.0f, 0.0f}};
    // The header announces 2000 rows both times. Writing all 2000 checks the full case. Writing
    // only 2 checks that Finish rewrites the count, so both the expected bytes and the reader see
    // 2.
    for (int written : {2000, 2}) {
        SCOPED_TRACE(written);
        const std::string path = dir.file("p" + std::to_string(written) + ".bin");
        GsfPatternWriter w;
        ASSERT_TRUE(w.Open(path.c_str(), false, GsfRelationName(100, 20), names, 2000));
        for (int r = 0; r < written; ++r) ASSERT_TRUE(w.WriteRow(rows[r % 2]));
        ASSERT_TRUE(w.Finish());
        EXPECT_EQ(w.Rows(), written);

        ByteWriter expect;
        // After the leading constant come the attribute count including class (3 names plus class
        // gives 4), two fields equal to the channel count, the row count, then the raw "Relation"
        // tag.
        expect.i32(38739).i32(4).i32(3).i32(3).i32(written).raw("Relation");
        Str(expect, "GSFImage_100_20_1");
        // Each attribute is a zero word followed by its name, and the class attribute comes last.
        for (const std::string& n : names) Str(expect.i32(0), n);
        Str(expect.i32(0), "class");
        // Each row holds its three channel values and then a class value of 0, so there are four
        // floats per row.
        for (int r = 0; r < written; ++r)
            for (int k = 0; k <= 3; ++k) expect.f32(k < 3 ? rows[r % 2][k] : 0.0f);
        EXPECT_EQ(ReadFile(path), expect.bytes());

        // Reading back through the core reader checks that the bytes are usable, not just equal.
        // The pattern size counts only the channels, and column 3 is the class column of zeros.
        KOLV_PatternSet set;
        ASSERT_TRUE(set.ReadFile(path.c_str(), "class", nullptr));
        EXPECT_EQ(set.NumPatterns(), written);
        EXPECT_EQ(set.mPatternSize, 3);
        EXPECT_EQ(set.mRelation, "GSFImage_100_20_1");
        EXPECT_EQ(set.mAttributes[1]->mName, names[1]);
        EXPECT_EQ(set.mPatterns[1][1], 180.0f);
        EXPECT_EQ(set.mPatterns[1][3], 0.0f);
    }
}

TEST(GsfPatternWriterTest, TextRowsAndHeader) {
    TempDir dir;
    const std::string path = dir.file("p.arff");
    GsfPatternWriter w;
    ASSERT_TRUE(
        w.Open(path.c_str(), true, "GSFImage_2_1_1", {"ch1:0.000000:1.000000", "ch2:0.0:1.0"}, 2));
    const float a[] = {0.5f, 280.25f};
    const float b[] = {-1234567.0f, 0.0f};
    ASSERT_TRUE(w.WriteRow(a));
    ASSERT_TRUE(w.WriteRow(b));
    ASSERT_TRUE(w.Finish());
    // Values are printed with six decimals and padded to at least ten characters, so 0.5 gets two
    // leading spaces. Wider values such as -1234567 are not cut. The class is written as a bare 0.
    EXPECT_EQ(ReadFile(path),
              "@RELATION GSFImage_2_1_1\n"
              "@ATTRIBUTE ch1:0.000000:1.000000 NUMERIC\n"
              "@ATTRIBUTE ch2:0.0:1.0 NUMERIC\n"
              "@ATTRIBUTE class NUMERIC\n"
              "@DATA\n"
              "  0.500000,280.250000,0\n"
              "-1234567.000000,  0.000000,0\n");

    KOLV_PatternSet set;
    ASSERT_TRUE(set.ReadFile(path.c_str(), "class", nullptr));
    ASSERT_EQ(set.NumPatterns(), 2);
    EXPECT_EQ(set.mPatterns[0][1], 280.25f);
    EXPECT_EQ(set.mPatterns[1][0], -1234567.0f);
}

TEST(GsfPatternWriterTest, NoChannelsLeaveTheClassAlone) {
    TempDir dir;
    const std::string bin = dir.file("e.bin"), text = dir.file("e.arff");
    for (bool asText : {false, true}) {
        GsfPatternWriter w;
        const std::string& path = asText ? text : bin;
        ASSERT_TRUE(w.Open(path.c_str(), asText, "GSFImage_2_1_1", {}, 2));
        // With no channels there is nothing to read, so nullptr is passed. Each row becomes just
        // the class value 0.
        ASSERT_TRUE(w.WriteRow(nullptr));
        ASSERT_TRUE(w.WriteRow(nullptr));
        ASSERT_TRUE(w.Finish());
    }
    EXPECT_EQ(ReadFile(text), "@RELATION GSFImage_2_1_1\n@ATTRIBUTE class NUMERIC\n@DATA\n0\n0\n");
    ByteWriter expect;
    expect.i32(38739).i32(1).i32(0).i32(0).i32(2).raw("Relation");
    Str(expect, "GSFImage_2_1_1");
    Str(expect.i32(0), "class").f32(0.0f).f32(0.0f);
    EXPECT_EQ(ReadFile(bin), expect.bytes());
}

TEST(GsfPatternWriterTest, CreateAndWriteFailures) {
    TempDir dir;
    const std::string missing = dir.file("no/such/dir.arff");
    std::string out = Captured([&] {
        GsfPatternWriter w;
        EXPECT_FALSE(w.Open(missing.c_str(), true, "r", {"a"}, 1));
    });
    EXPECT_EQ(out, "cannot create filename " + missing + "\n");

    // A full disk: the rows go in pieces, so the failure may show at Finish.
    out = Captured([&] {
        GsfPatternWriter w;
        // /dev/full accepts the open, but every write fails. Because rows are buffered, the
        // failure may appear at a WriteRow or only at Finish. The short-circuit calls Finish only
        // if every row succeeded, and the message must appear exactly once either way.
        bool ok = w.Open("/dev/full", false, "r", {"a"}, 1);
        const float v = 1.0f;
        for (int i = 0; ok && i < 10; ++i) ok = w.WriteRow(&v);
        EXPECT_FALSE(ok && w.Finish());
    });
    EXPECT_EQ(out, "error: cannot write /dev/full\n");
}

struct Parsed {
    CommandLineStruct info;
};

// The argv pointers point into `words`, which dies on return. So the string fields are reduced to
// "set" or null, which keeps only whether each was given.
CommandLineStruct Parse(std::vector<std::string> words) {
    words.insert(words.begin(), "gsf_to_arff");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    CommandLineStruct info;
    ProcessCommandLine(static_cast<int>(argv.size()), argv.data(), info);
    // Keep only what outlives the words.
    info.ArgVector = nullptr;
    info.InputFile = info.InputFile ? "set" : nullptr;
    info.OutputFile = info.OutputFile ? "set" : nullptr;
    return info;
}

TEST(GsfToArffCommandLine, WordsAndErrors) {
    CommandLineStruct c =
        Parse({"-i", "in.gsf", "-o", "out", "-t", "-n", "-base", "2", "-pick_base"});
    EXPECT_EQ(c.UsageError, 0);
    EXPECT_EQ(c.Text, 1);
    EXPECT_EQ(c.Normalize, 1);
    EXPECT_EQ(c.PickBase, 1);
    EXPECT_EQ(c.BaseComponent, 1);
    c = Parse({"-i", "in.gsf", "-o", "out"});
    EXPECT_EQ(c.UsageError, 0);
    EXPECT_EQ(c.Text, 0);
    EXPECT_EQ(c.BaseComponent, -1);
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"-i", "in.gsf"},
             {"-o", "out"},
             {"-i", "in.gsf", "-o", "out", "stray"},
             {"-i", "in.gsf", "-o", "out", "-base", "two"},
             {"-i", "in.gsf", "-o", "out", "-base", "0"},
         }) {
        EXPECT_EQ(Parse(bad).UsageError, 1) << bad.back();
    }
    std::string out = Captured([] { PrintCommandLineOptions("prog"); });
    // rfind at position 0 returns 0 only when the text starts with the expected prefix, so the
    // rest of the usage text is not compared.
    EXPECT_EQ(out.rfind("\nUsage: prog -i <input GSF image file> -o <output ARFF pattern file> "
                        "options] \n\nOptions:\n    -n      normalize features between 0 and 1\n",
                        0),
              0u);
}

struct Answers {
    // The answers sit in an anonymous temporary file, rewound so the prompt reads them from the
    // start. The file is closed when the object goes.
    explicit Answers(const std::string& text) : file(tmpfile()) {
        fputs(text.c_str(), file);
        rewind(file);
    }
    ~Answers() { fclose(file); }
    FILE* file;
};

TEST(GsfToArffPickBase, AsksUntilAValidNumberOrEof) {
    const float res[] = {250.0f, 500.0f, 1000.0f};
    // "9" is out of range for 3 components and the empty line is also refused. Each one is
    // followed by a new prompt. " 2 " is then accepted with its spaces and returned zero-based as
    // 1.
    Answers good("9\n\n  2 \n");
    int chosen = 0;
    // The default passed is 2, which marks component 3 in the listing.
    std::string out = Captured([&] { chosen = GsfPickBaseComponent(3, 2, res, good.file); });
    EXPECT_EQ(chosen, 1);
    const std::string ask = "Enter component number to use as basis for output resolution ";
    EXPECT_EQ(out,
              "The GSF file is a composite with 3 Components:\n"
              "component 1: spatial resolution 250.000000 meters\n"
              "component 2: spatial resolution 500.000000 meters\n"
              "component 3: spatial resolution 1000.000000 meters(default)\n" +
                  ask + "Error: invalid component number\n" + ask +
                  "Error: invalid component number\n" + ask);

    Answers eof("7\n");
    // After the refused "7" the input ends, so the function gives -1 instead of asking again.
    out = Captured([&] { chosen = GsfPickBaseComponent(3, 2, res, eof.file); });
    EXPECT_EQ(chosen, -1);
    // The last 34 characters are the newline that ends the unanswered prompt line plus the
    // 33-character error line.
    EXPECT_EQ(out.substr(out.size() - 34), "\nError: no component number given\n");
}

}  // namespace
