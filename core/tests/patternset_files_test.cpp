/*
 * Exercises KOLV_PatternSet's readers and writers: ARFF text read through ReadFile or ReadTxtFile,
 * binary pattern files written by WriteFile and read by ReadFile or ReadBinFile, and ARFF headers
 * appended to or extracted from model files. Each test writes its input under a TempDir, calls the
 * set, and compares the names, class index, sizes and rows with expected values. Capture records
 * each call's result together with what it printed, so the exact error texts are checked too.
 * SmallSet and SmallBinary describe the same three-row set, once as an object and once as the
 * bytes of its binary file, which ties the writer and reader tests together.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "KOLV_PatternSet.h"
#include "kolv_testing.h"
#include "patternset_test_util.h"

namespace {

using kolv_test::Capture;
using kolv_test::Names;
using kolv_test::Outcome;
using kolv_test::ByteWriter;
using kolv_test::ReadFile;
using kolv_test::TempDir;
using kolv_test::WriteFile;


std::vector<std::vector<float>> Rows(const KOLV_PatternSet& set) {
    std::vector<std::vector<float>> rows;
    // Copies mDataSize floats per row, the class column included, so whole sets compare with one
    // EXPECT_EQ and are printed on failure.
    for (const auto& row : set.mPatterns) rows.emplace_back(row.get(), row.get() + set.mDataSize);
    return rows;
}

// Compares the relation, the names, the kind and categories of each attribute, both sizes, the
// class index and every row; mClassName is not compared. The size check is an ASSERT so that the
// loop never indexes past the shorter attribute list.
void ExpectSameSet(const KOLV_PatternSet& a, const KOLV_PatternSet& b) {
    EXPECT_EQ(a.mRelation, b.mRelation);
    EXPECT_EQ(Names(a), Names(b));
    ASSERT_EQ(a.mAttributes.size(), b.mAttributes.size());
    for (size_t j = 0; j < a.mAttributes.size(); ++j) {
        EXPECT_EQ(a.mAttributes[j]->mNumeric, b.mAttributes[j]->mNumeric) << j;
        EXPECT_EQ(a.mAttributes[j]->mCategories, b.mAttributes[j]->mCategories) << j;
    }
    EXPECT_EQ(a.mDataSize, b.mDataSize);
    EXPECT_EQ(a.mPatternSize, b.mPatternSize);
    EXPECT_EQ(a.mClassId, b.mClassId);
    EXPECT_EQ(Rows(a), Rows(b));
}

// --- ARFF text ---------------------------------------------------------

struct ArffCase {
    const char* what;
    std::string text;
    const char* className;
    std::vector<std::string> names;  // after the class is moved last
    // -1 when no class is named ("none").
    int classId;
    // Nominal values appear as category indexes, and -1 stands for a value that is not one of the
    // categories.
    std::vector<std::vector<float>> rows;
};

TEST(ArffRead, DialectCases) {
    // In the first case, "?,2.5,yes", the blank line and the short "1 2" give no row.
    // "1.5,2.5,maybe" keeps its row with -1 for the unlisted category. "1 2 no extra 7" ignores
    // the extra fields. "3,\t4 ,, no" with its CR reads as 3, 4, no, despite the empty field.
    const ArffCase cases[] = {
        {"keywords in any case, commas or blanks, dropped and unknown values",
         "@RELATION weather\n@Attribute a REAL\n@attribute b numeric\n"
         "@attribute play {yes,no}\n@DATA\n"
         "1.5,2.5,yes\n1.5 2.5 yes\n?,2.5,yes\n1.5,2.5,maybe\n1 2 no extra 7\n\n1 2\n"
         "3,\t4 ,, no\r\n",
         "play",
         {"a", "b", "play"},
         2,
         {{1.5f, 2.5f, 0}, {1.5f, 2.5f, 0}, {1.5f, 2.5f, -1}, {1, 2, 1}, {3, 4, 1}}},
        {"a braced set of one value is numeric",
         "@relation r\n@attribute c {a}\n@attribute x real\n@data\na 1\n1 2\n",
         "none",
         {"c", "x"},
         -1,
         {{1, 2}}},
        {"the class is moved last",
         "@relation r\n@attribute k {p,q}\n@attribute x real\n@attribute y integer\n@data\n"
         "q 1 2\np,3,4\n",
         "k",
         {"x", "y", "k"},
         2,
         {{1, 2, 1}, {3, 4, 0}}},
        {"the last line needs no line end",
         "@relation r\n@attribute x real\n@attribute y real\n@data\n1 2\n3 4",
         "none",
         {"x", "y"},
         -1,
         {{1, 2}, {3, 4}}},
        {"a question mark is unknown unless it is a category",
         "@relation r\n@attribute s {?, a}\n@attribute t {b, c}\n@attribute u {b c}\n@data\n"
         "? a b\na ? c\n",
         "none",
         {"s", "t", "u"},
         -1,
         {{0, -1, 0}, {1, -1, 1}}},
        {"comment lines are ordinary text",
         "% a comment\n@relation r\n@attribute x real\n@data\n% 12\n5\n",
         "none",
         {"x"},
         -1,
         {{5}}},
    };
    TempDir dir;
    for (const ArffCase& c : cases) {
        // The same file name is rewritten for every case, so each read sees only that case's text.
        std::string path = dir.file("set.arff");
        WriteFile(path, c.text);
        KOLV_PatternSet set;
        Outcome r = Capture([&] { return set.ReadFile(path.c_str(), c.className, nullptr); });
        EXPECT_TRUE(r.ok) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
        EXPECT_EQ(Names(set), c.names) << c.what;
        EXPECT_EQ(set.mClassId, c.classId) << c.what;
        EXPECT_EQ(set.mDataSize, int(c.names.size())) << c.what;
        // One column fewer when a class is named: three names with class index 2 give a pattern
        // size of 2.
        EXPECT_EQ(set.mPatternSize, int(c.names.size()) - (c.classId >= 0)) << c.what;
        EXPECT_EQ(Rows(set), c.rows) << c.what;
    }
}

// The name is the first word after @attribute, kept as written with its quote. A single following
// word makes the attribute numeric and is stored as its one category. A braced list makes it
// nominal. The blank line after @relation and an empty @data section are both accepted.
TEST(ArffRead, AttributeTypesAndRelation) {
    TempDir dir;
    std::string path = dir.file("h.arff");
    WriteFile(path,
              "@relation sea-ice\n\n@attribute 'quoted real\n@attribute n {low, high}\n"
              "@attribute e\n@attribute w string\n@data\n");
    KOLV_PatternSet set;
    ASSERT_TRUE(set.ReadTxtFile(path.c_str(), "none"));
    EXPECT_EQ(set.mRelation, "sea-ice");
    ASSERT_EQ(set.mDataSize, 4);
    EXPECT_EQ(set.mAttributes[0]->mName, "'quoted");
    EXPECT_TRUE(set.mAttributes[0]->mNumeric);
    EXPECT_EQ(set.mAttributes[0]->mCategories, (std::vector<std::string>{"real"}));
    EXPECT_FALSE(set.mAttributes[1]->mNumeric);
    EXPECT_EQ(set.mAttributes[1]->mCategories, (std::vector<std::string>{"low", "high"}));
    EXPECT_FALSE(set.mAttributes[2]->mNumeric);  // no type at all: nominal, no categories
    EXPECT_TRUE(set.mAttributes[2]->mCategories.empty());
    EXPECT_TRUE(set.mAttributes[3]->mNumeric);  // any single word
}

TEST(ArffRead, LongLinesAreReadWhole) {
    TempDir dir;
    const int n = 300;
    std::string text = "@relation long\n@attribute k {";
    // Roughly 3000 categories make a header line of about 38 KB, and the data line of 300 values
    // padded with 200 blanks each is about 61 KB.
    for (int i = 0; i < 3000; ++i)
        text += (i ? "," : "") + std::string("category") + std::to_string(i);
    text += "}\n";
    for (int j = 0; j < n; ++j) text += "@attribute f" + std::to_string(j) + " real\n";
    text += "@data\ncategory2999";
    for (int j = 0; j < n; ++j) text += std::string(200, ' ') + std::to_string(j);
    text += "\n";
    std::string path = dir.file("long.arff");
    WriteFile(path, text);
    KOLV_PatternSet set;
    ASSERT_TRUE(set.ReadFile(path.c_str(), "k", nullptr));
    ASSERT_EQ(set.mDataSize, n + 1);
    EXPECT_EQ(set.mAttributes[n]->mCategories.size(), 3000u);
    ASSERT_EQ(set.NumPatterns(), 1);
    // k is moved last, so its category index 2999 sits in column n; the numeric values 0..299 fill
    // the columns before it.
    EXPECT_EQ(set.mPatterns[0][n], 2999);
    EXPECT_EQ(set.mPatterns[0][n - 1], n - 1);
}

// The data lines are read in large blocks: lines that straddle a block end,
// lines longer than a block, and a last line without a line end must all
// come out whole, and a short line must never borrow values from the next.
TEST(ArffRead, LinesAcrossBlockEndsAreReadWhole) {
    std::string text = "@relation blocks\n@attribute a real\n@attribute b real\n@data\n";
    std::vector<std::vector<float>> want;
    unsigned state = 1;
    // Appends lines until the text reaches upTo bytes, each padded with 0 to 39 leading blanks
    // drawn from a simple linear congruential sequence. i restarts at 0 on each call, which is
    // harmless because rows are matched in order.
    auto addLines = [&](size_t upTo) {
        for (int i = 0; text.size() < upTo; ++i) {
            state = state * 1103515245u + 12345u;
            const int pad = int((state >> 16) % 40);
            if (i % 97 == 0) {
                text += std::to_string(i) + "\n";  // one value short: skipped
                continue;
            }
            // "-" + i + ".25" reads as -(i + 0.25); for example, i = 3 gives "-3.25", hence
            // float(-i) - 0.25f.
            text += std::string(size_t(pad), ' ') + std::to_string(i) + "," + std::to_string(-i) +
                    ".25\r\n";
            want.push_back({float(i), float(-i) - 0.25f});
        }
    };
    // 5 << 19 is 2.5 MB of lines before the long line, and 9 << 20 brings the whole text to 9 MB.
    addLines(size_t(5) << 19);
    // A line of 1.5 MB of blanks, longer than any block read before it.
    text += "1" + std::string(size_t(3) << 19, ' ') + "2\n";
    want.push_back({1, 2});
    addLines(size_t(9) << 20);
    // The last line has no line end.
    text += "7 8";
    want.push_back({7, 8});
    TempDir dir;
    std::string path = dir.file("blocks.arff");
    WriteFile(path, text);
    KOLV_PatternSet set;
    ASSERT_TRUE(set.ReadFile(path.c_str(), "none", nullptr));
    EXPECT_EQ(Rows(set), want);
}

TEST(ArffRead, Failures) {
    TempDir dir;
    std::string noData = dir.file("nodata.arff");
    // Lines after the attributes are not treated as data when no @data line precedes them.
    WriteFile(noData, "@relation r\n@attribute x real\n1\n2\n");
    std::string noClass = dir.file("noclass.arff");
    WriteFile(noClass, "@relation r\n@attribute x real\n@data\n1\n");
    std::string missing = dir.file("missing.arff");
    struct {
        std::string path;
        const char* className;
        std::string err;
    } cases[] = {
        {noData, "none", "Error: Pattern file missing @data marker\n"},
        {noClass, "k", "Error: Class k is not present in data set " + noClass + "\n"},
        {missing, "none", "Error: Could not open file " + missing + " for read.\n"},
    };
    for (const auto& c : cases) {
        KOLV_PatternSet set;
        Outcome r = Capture([&] { return set.ReadFile(c.path.c_str(), c.className, nullptr); });
        EXPECT_FALSE(r.ok) << c.path;
        EXPECT_EQ(r.err, c.err);
        // Each failure is reported only on standard error, with the path in the message.
        EXPECT_EQ(r.out, "");
    }
}

TEST(ArffRead, GsfFilesAreRefusedByThePlainLibrary) {
    TempDir dir;
    std::string feature = dir.file("f.gsf");
    // The 23-byte feature header contains a NUL, so the string is built with an explicit length.
    WriteFile(feature, std::string("GSF_FEATURE_HEADER\0rest", 23));
    std::string image = dir.file("i.gsf");
    WriteFile(image, "GSF 2.30 whatever follows");
    for (const std::string& path : {feature, image}) {
        KOLV_PatternSet set;
        char header[] = "header.arff";
        Outcome r = Capture([&] { return set.ReadFile(path.c_str(), "class", header); });
        EXPECT_FALSE(r.ok);
        // The refusal is printed on standard output, unlike the other read errors.
        EXPECT_EQ(r.out,
                  "Error:  GSF file support not built into PatternSet, rebuild with -DUSE_GSF\n");
        EXPECT_EQ(r.err, "");
    }
    // Too short for either test: ARFF text.
    std::string shortFile = dir.file("s");
    // Two bytes are too few to match either GSF header, so the file is read as ARFF text and fails
    // for lack of @data.
    WriteFile(shortFile, "GS");
    KOLV_PatternSet set;
    Outcome r = Capture([&] { return set.ReadFile(shortFile.c_str(), "none", nullptr); });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.err, "Error: Pattern file missing @data marker\n");
}

// --- writing -----------------------------------------------------------

KOLV_PatternSet SmallSet() {
    // Builds three attributes with b nominal over {x, y}, marked as class at index 1 but not
    // moved. b's column holds 1 (y), -1 and 7; the last two are not categories. The third row adds
    // a value with more digits than six decimals keep and a tiny negative that prints as
    // -0.000000.
    KOLV_PatternSet set;
    set.mRelation = "rel";
    set.mAttributes.emplace_back(new KOLV_Attribute("a"));
    set.mAttributes.emplace_back(new KOLV_Attribute("b"));
    set.mAttributes.back()->SetCategories("x y");
    set.mAttributes.emplace_back(new KOLV_Attribute("c"));
    set.mDataSize = 3;
    set.mPatternSize = 2;
    set.mClassId = 1;
    set.mClassName = "b";
    float rows[][3] = {{1, 1, -2.5f}, {0, -1, 3}, {123456.789f, 7, -0.0000004f}};
    for (auto& values : rows) {
        KOLV_PatternSet::Row row(new float[3]);
        std::copy(values, values + 3, row.get());
        set.mPatterns.push_back(std::move(row));
    }
    return set;
}

TEST(ArffWrite, ExactBytes) {
    TempDir dir;
    std::string path = dir.file("out.arff");
    KOLV_PatternSet set = SmallSet();
    ASSERT_TRUE(set.WriteFile(path.c_str(), false));
    // Each field is a blank followed by a width-10 fixed value, so 1 becomes "   1.000000" and
    // 123456.789062 overflows its width. Class values -1 and 7 are both written as "?".
    EXPECT_EQ(ReadFile(path),
              "@relation rel\n\n@attribute a real\n@attribute b {x, y}\n@attribute c real\n"
              "\n@data\n"
              "   1.000000 y  -2.500000\n"
              "   0.000000 ?   3.000000\n"
              " 123456.789062 ?  -0.000000\n");

    KOLV_PatternSet two;
    two.mRelation = "p";
    two.mAttributes.emplace_back(new KOLV_Attribute("u"));
    two.mAttributes.emplace_back(new KOLV_Attribute("v"));
    two.mAttributes.back()->Discretize(0);
    // Marked numeric again after Discretize, so v's values are written as reals rather than as
    // categories.
    two.mAttributes.back()->mNumeric = true;
    two.mDataSize = 2;
    two.mPatternSize = 2;
    KOLV_Matrix v(2, 1);
    v.mData[0] = 1;
    v.mData[1] = 2;
    two.AddPattern(v);
    ASSERT_TRUE(two.WriteTxtFile(path.c_str()));
    std::string text = ReadFile(path);
    std::string last = text.substr(text.rfind("@data\n") + 6);
    EXPECT_EQ(last, "   1.000000   2.000000\n");
    // Two fields of 11 characters plus the line end.
    EXPECT_EQ(last.size(), 23u);

    KOLV_PatternSet empty;
    ASSERT_TRUE(empty.WriteTxtFile(path.c_str()));
    // An empty set still writes the default relation "none", the blank lines and @data.
    EXPECT_EQ(ReadFile(path), "@relation none\n\n\n@data\n");
}

TEST(ArffWrite, WrittenTextReadsBack) {
    TempDir dir;
    std::string path = dir.file("round.arff");
    KOLV_PatternSet set = SmallSet();
    // The class is moved last before writing, so the file's columns match the order the reader
    // gives. "?" reads back as -1 for both -1 and 7.
    set.MakeClassLast();
    ASSERT_TRUE(set.WriteFile(path.c_str(), false));
    KOLV_PatternSet back;
    ASSERT_TRUE(back.ReadFile(path.c_str(), "b", nullptr));
    ASSERT_EQ(back.NumPatterns(), 3);
    EXPECT_EQ(Names(back), (std::vector<std::string>{"a", "c", "b"}));
    EXPECT_EQ(Rows(back)[0], (std::vector<float>{1, -2.5f, 1}));
    EXPECT_EQ(Rows(back)[1], (std::vector<float>{0, 3, -1}));
    // The value read back is the printed 123456.789062, not the original float text.
    EXPECT_EQ(back.mPatterns[2][0], 123456.789062f);
}

TEST(PatternWrite, FailuresAreReported) {
    TempDir dir;
    KOLV_PatternSet set = SmallSet();
    for (bool binary : {false, true}) {
        // /dev/full opens but refuses writes, giving the write error; a directory fails at open,
        // giving the open error.
        Outcome r = Capture([&] { return set.WriteFile("/dev/full", binary); });
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.err, "Error: Could not write to /dev/full\n");
        Outcome d = Capture([&] { return set.WriteFile(dir.path().c_str(), binary); });
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.err, "Error: Could not open file " + dir.path() + " for write.\n");
    }
}

// --- binary pattern file -----------------------------------------------

void Str(ByteWriter& w, const std::string& s) {
    // A 32-bit length followed by the raw bytes, with no terminator.
    w.i32(int32_t(s.size())).raw(s);
}

// The file SmallSet() would give, assembled item by item.
ByteWriter SmallBinary(bool reversed, bool withRelation) {
    // Layout: signature, data size 3, pattern size 2, class index 1 and pattern count 3. These are
    // followed by an optional "Relation" marker with the relation string, then for each attribute
    // its category count (0 when numeric), name and categories, then the nine floats row by row.
    // reversed writes every int and float in the opposite byte order.
    ByteWriter w(reversed);
    w.i32(38739).i32(3).i32(2).i32(1).i32(3);
    if (withRelation) {
        w.raw("Relation");
        Str(w, "rel");
    }
    w.i32(0);
    Str(w, "a");
    w.i32(2);
    Str(w, "b");
    Str(w, "x");
    Str(w, "y");
    w.i32(0);
    Str(w, "c");
    float values[] = {1, 1, -2.5f, 0, -1, 3, 123456.789f, 7, -0.0000004f};
    for (float v : values) w.f32(v);
    return w;
}

TEST(BinaryFile, WriterGivesTheDocumentedBytes) {
    TempDir dir;
    std::string path = dir.file("small.bin");
    KOLV_PatternSet set = SmallSet();
    ASSERT_TRUE(set.WriteFile(path.c_str(), true));
    // The writer always includes the relation and uses the non-reversed order.
    EXPECT_EQ(ReadFile(path), SmallBinary(false, true).bytes());
}

TEST(BinaryFile, ReadsBothByteOrdersWithAndWithoutRelation) {
    TempDir dir;
    for (bool reversed : {false, true}) {
        for (bool withRelation : {false, true}) {
            std::string path = dir.file("in.bin");
            SmallBinary(reversed, withRelation).save(path);
            for (const char* className : {"none", "c", "b"}) {
                KOLV_PatternSet set;
                set.mRelation = "before";
                Outcome r = Capture([&] { return set.ReadFile(path.c_str(), className, nullptr); });
                ASSERT_TRUE(r.ok) << reversed << withRelation << className << r.err;
                // Without the marker, mRelation keeps what it held before the read.
                EXPECT_EQ(set.mRelation, withRelation ? "rel" : "before");
                std::string cn = className;
                // "none" drops the class, so the pattern size becomes 3 and the file's 2 and 1 are
                // overridden. "c" is already last, so the order is kept. "b" moves last with its
                // column, categories and nominal kind.
                if (cn == "none") {
                    EXPECT_EQ(set.mClassId, -1);
                    EXPECT_EQ(set.mPatternSize, 3);
                    EXPECT_EQ(Names(set), (std::vector<std::string>{"a", "b", "c"}));
                    EXPECT_EQ(Rows(set)[0], (std::vector<float>{1, 1, -2.5f}));
                } else if (cn == "c") {
                    EXPECT_EQ(set.mClassId, 2);
                    EXPECT_EQ(Names(set), (std::vector<std::string>{"a", "b", "c"}));
                } else {
                    EXPECT_EQ(set.mClassId, 2);  // moved last
                    EXPECT_EQ(set.mPatternSize, 2);
                    EXPECT_EQ(Names(set), (std::vector<std::string>{"a", "c", "b"}));
                    EXPECT_EQ(Rows(set)[2], (std::vector<float>{123456.789f, -0.0000004f, 7}));
                    EXPECT_EQ(set.mAttributes[2]->mCategories,
                              (std::vector<std::string>{"x", "y"}));
                    EXPECT_FALSE(set.mAttributes[2]->mNumeric);
                }
            }
        }
    }
}

TEST(BinaryFile, RoundTripAndNominalWithoutCategories) {
    TempDir dir;
    std::string path = dir.file("rt.bin");
    KOLV_PatternSet set = SmallSet();
    set.mAttributes[2]->Discretize(0);  // nominal, no categories: stored as numeric
    ASSERT_TRUE(set.WriteFile(path.c_str(), true));
    KOLV_PatternSet back;
    ASSERT_TRUE(back.ReadFile(path.c_str(), "b", nullptr));
    set.MakeClassLast();
    // After MakeClassLast, c sits at index 1 and is marked numeric to match how the binary file
    // stored it.
    set.mAttributes[1]->mNumeric = true;
    ExpectSameSet(back, set);
}

TEST(BinaryFile, NulInAStoredStringEndsTheText) {
    TempDir dir;
    ByteWriter w;
    w.i32(38739).i32(1).i32(1).i32(-1).i32(1).raw("Relation");
    // The length 6 covers the junk after the NUL: the text stops at the NUL, but all six bytes are
    // consumed, so the next field still lines up.
    Str(w, std::string("r\0junk", 6));
    w.i32(0);
    Str(w, std::string("na\0me", 5));
    w.f32(4.5f);
    std::string path = dir.file("nul.bin");
    w.save(path);
    KOLV_PatternSet set;
    ASSERT_TRUE(set.ReadBinFile(path.c_str(), "none"));
    EXPECT_EQ(set.mRelation, "r");
    EXPECT_EQ(set.mAttributes[0]->mName, "na");
    EXPECT_EQ(set.mPatterns[0][0], 4.5f);
}

TEST(BinaryFile, BadSignature) {
    TempDir dir;
    std::string path = dir.file("bad.bin");
    // Only five ints follow; the signature check fails first.
    ByteWriter().i32(12345).i32(0).i32(0).i32(0).i32(0).save(path);
    KOLV_PatternSet set;
    Outcome r = Capture([&] { return set.ReadBinFile(path.c_str(), "none"); });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.err, "Error: Invalid signature for binary pattern set " + path + ".\n");
}

TEST(BinaryFile, TruncatedAndCorruptFilesFailCleanly) {
    TempDir dir;
    std::string path = dir.file("t.bin");
    const std::string expected =
        "Error: Binary pattern set " + path + " is truncated or corrupt.\n";
    for (bool withRelation : {true, false}) {
        std::string whole = SmallBinary(false, withRelation).bytes();
        // Every prefix, from the 4-byte signature alone up to one byte short, must fail with the
        // same message.
        for (size_t n = 4; n < whole.size(); ++n) {
            WriteFile(path, whole.substr(0, n));
            KOLV_PatternSet set;
            Outcome r = Capture([&] { return set.ReadFile(path.c_str(), "b", nullptr); });
            EXPECT_FALSE(r.ok) << n;
            EXPECT_EQ(r.err, expected) << n;
            // mDataSize always matches the attributes actually read, so a partly read set stays
            // consistent.
            EXPECT_EQ(set.mDataSize, int(set.mAttributes.size())) << n;
        }
    }
    // The largest int32 value, 2^31 - 1.
    const int32_t huge = 0x7fffffff;
    struct {
        const char* what;
        std::function<void(ByteWriter&)> build;
    } cases[] = {
        {"negative data size", [](ByteWriter& w) { w.i32(38739).i32(-1).i32(0).i32(0).i32(0); }},
        {"huge data size", [&](ByteWriter& w) { w.i32(38739).i32(huge).i32(0).i32(0).i32(0); }},
        {"negative count",
         [](ByteWriter& w) {
             w.i32(38739).i32(1).i32(1).i32(-1).i32(-1).i32(0);
             Str(w, "a");
         }},
        {"huge count",
         [&](ByteWriter& w) {
             w.i32(38739).i32(1).i32(1).i32(-1).i32(huge).i32(0);
             Str(w, "a");
             w.f32(1);
         }},
        {"huge count of empty rows",
         [&](ByteWriter& w) { w.i32(38739).i32(0).i32(0).i32(-1).i32(huge); }},
        {"negative relation length",
         [](ByteWriter& w) { w.i32(38739).i32(0).i32(0).i32(-1).i32(0).raw("Relation").i32(-1); }},
        {"huge relation length",
         [&](ByteWriter& w) {
             w.i32(38739).i32(0).i32(0).i32(-1).i32(0).raw("Relation").i32(huge);
         }},
        // The relation fails after the attribute count passed its check.
        {"relation longer than the file",
         [](ByteWriter& w) {
             w.i32(38739).i32(3).i32(2).i32(2).i32(2).raw("Relation").i32(50).raw("ab");
             w.raw(std::string(40, '\0'));
         }},
        {"negative category count",
         [](ByteWriter& w) {
             w.i32(38739).i32(1).i32(1).i32(-1).i32(0).i32(-5);
             Str(w, "a");
         }},
        {"huge category count",
         [&](ByteWriter& w) {
             w.i32(38739).i32(1).i32(1).i32(-1).i32(0).i32(huge);
             Str(w, "a");
         }},
        {"negative name length",
         [](ByteWriter& w) { w.i32(38739).i32(1).i32(1).i32(-1).i32(0).i32(0).i32(-3); }},
        {"huge name length",
         [&](ByteWriter& w) {
             w.i32(38739).i32(1).i32(1).i32(-1).i32(0).i32(0).i32(huge).raw("abc");
         }},
    };
    for (auto& c : cases) {
        // Each case is built in both byte orders, so byte-swapped counts are checked as well.
        for (bool reversed : {false, true}) {
            ByteWriter w(reversed);
            c.build(w);
            w.save(path);
            KOLV_PatternSet set;
            Outcome r = Capture([&] { return set.ReadFile(path.c_str(), "none", nullptr); });
            EXPECT_FALSE(r.ok) << c.what;
            EXPECT_EQ(r.err, expected) << c.what;
            // What was read so far is a set that can still be used.
            EXPECT_EQ(set.mDataSize, int(set.mAttributes.size())) << c.what;
            EXPECT_TRUE(set.WriteFile(dir.file("after.arff").c_str(), false)) << c.what;
        }
    }
}

TEST(BinaryFile, ReadsFromAPipeAndRefusesAHugeCountThere) {
    TempDir dir;
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ByteWriter hugeCount;
    // A pipe has no size to check counts against. This case holds a 100000-character name and only
    // two floats, one row at data size 2, so the read must stop at the pipe's end.
    hugeCount.i32(38739).i32(2).i32(2).i32(-1).i32(0x7fffffff).raw("Relation");
    Str(hugeCount, "p");
    hugeCount.i32(0);
    Str(hugeCount, std::string(100000, 'n'));
    hugeCount.i32(0);
    Str(hugeCount, "m");
    hugeCount.f32(1).f32(2);
    struct {
        std::string bytes;
        bool ok;
    } cases[] = {{SmallBinary(true, true).bytes(), true},
                 {SmallBinary(false, false).bytes(), true},
                 {hugeCount.bytes(), false}};
    for (const auto& c : cases) {
        // Opening a FIFO blocks until both ends are open, so the writer runs in its own thread and
        // is joined after the read.
        std::thread writer([&] { WriteFile(fifo, c.bytes); });
        KOLV_PatternSet set;
        Outcome r = Capture([&] { return set.ReadBinFile(fifo.c_str(), "b"); });
        writer.join();
        EXPECT_EQ(r.ok, c.ok) << r.err;
        if (c.ok) {
            EXPECT_EQ(set.NumPatterns(), 3);
            // ReadBinFile leaves b at its place, index 1, whereas ReadFile moved it last in the
            // tests above.
            EXPECT_EQ(set.mClassId, 1);
        } else {
            EXPECT_EQ(r.err, "Error: Binary pattern set " + fifo + " is truncated or corrupt.\n");
            EXPECT_LE(set.NumPatterns(), 1);
            EXPECT_EQ(set.mAttributes[0]->mName.size(), 100000u);
        }
    }
}

// A pipe cannot be read again from its start: the bytes ReadFile looks at
// to tell the kind of set are handed on to the reader, so every kind it
// reads from a file it reads the same from a pipe.
TEST(ReadFile, APipeReadsAsTheFileDoes) {
    TempDir dir;
    const std::string file = dir.file("in"), fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* what;
        std::string bytes;
        const char* className;
    } cases[] = {
        {"ARFF text, class moved last",
         "@relation r\n@attribute a real\n@attribute c {x,y}\n@attribute b real\n@data\n"
         "1 x 2\n3,y,4\n? x 5\n",
         "c"},
        {"ARFF text shorter than the bytes looked at", "@data\n", "none"},
        {"binary pattern file", SmallBinary(false, true).bytes(), "b"},
        // Without a relation, the bytes read in its place go back as well.
        {"binary pattern file of the other order, no relation", SmallBinary(true, false).bytes(),
         "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(file, c.bytes);
        KOLV_PatternSet fromFile, fromPipe;
        const Outcome f =
            Capture([&] { return fromFile.ReadFile(file.c_str(), c.className, nullptr); });
        ASSERT_TRUE(f.ok) << f.err;
        std::thread writer([&] { WriteFile(fifo, c.bytes); });
        // A reader that opened the pipe again would wait for a writer for
        // ever: the alarm ends the test instead.
        alarm(20);
        const Outcome p =
            Capture([&] { return fromPipe.ReadFile(fifo.c_str(), c.className, nullptr); });
        alarm(0);
        writer.join();
        EXPECT_TRUE(p.ok) << p.err;
        // Neither stream received any output from the pipe read.
        EXPECT_EQ(p.out + p.err, "");
        ExpectSameSet(fromPipe, fromFile);
    }
}

// --- model-file headers ------------------------------------------------

TEST(ModelHeader, AppendThenExtract) {
    TempDir dir;
    std::string model = dir.file("model.txt");
    WriteFile(model, "MODEL 3\n");
    KOLV_PatternSet set = SmallSet();
    set.mAttributes[1]->mName = "class";
    std::vector<char> path(model.begin(), model.end());
    path.push_back('\0');
    // The header lines (relation and attributes, with no blank lines and no @data) go after the
    // file's existing content. The path is passed as a writable NUL-terminated buffer.
    ASSERT_TRUE(set.AppendARFFHeaderInfo(path.data()));
    EXPECT_EQ(ReadFile(model),
              "MODEL 3\n@relation rel\n@attribute a real\n@attribute class {x, y}\n"
              "@attribute c real\n");

    std::string header = dir.file("header.arff");
    WriteFile(header,
              "@RELATION scene\n@attribute a real\n@attribute class {x, y}\n"
              "@attribute c real\n@data\n1 x 2\n");
    std::vector<char> headerPath(header.begin(), header.end());
    headerPath.push_back('\0');
    KOLV_PatternSet extracted;
    // Only the header is read: the class is found by name at index 1 without being moved, and the
    // data line is not loaded.
    ASSERT_TRUE(extracted.ExtractARFFHeaderInfo(headerPath.data()));
    EXPECT_EQ(extracted.mRelation, "scene");
    EXPECT_EQ(extracted.mClassName, "class");
    EXPECT_EQ(Names(extracted), (std::vector<std::string>{"a", "class", "c"}));
    EXPECT_EQ(extracted.mClassId, 1);
    EXPECT_EQ(extracted.mPatternSize, 2);
    EXPECT_EQ(extracted.NumPatterns(), 0);

    // A model file read by ReadFile as ARFF text finds the appended header.
    KOLV_PatternSet fromModel;
    Outcome r = Capture([&] { return fromModel.ReadFile(model.c_str(), "class", nullptr); });
    EXPECT_FALSE(r.ok);  // no "@data" in a model file
    EXPECT_EQ(r.err, "Error: Pattern file missing @data marker\n");
}

TEST(ModelHeader, Failures) {
    TempDir dir;
    std::string missing = dir.file("absent.txt");
    std::vector<char> path(missing.begin(), missing.end());
    path.push_back('\0');
    KOLV_PatternSet set = SmallSet();
    Outcome r = Capture([&] { return set.AppendARFFHeaderInfo(path.data()); });
    EXPECT_FALSE(r.ok);
    // This message has a different wording from the reader's open error below.
    EXPECT_EQ(r.err, "AppendAttributes cannot open file " + missing + "\n");
    struct stat st;
    // Appending to a missing file does not create it.
    EXPECT_NE(stat(missing.c_str(), &st), 0);
    KOLV_PatternSet extracted;
    r = Capture([&] { return extracted.ExtractARFFHeaderInfo(path.data()); });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.err, "Error: Could not open file " + missing + " for read.\n");
}

}  // namespace
