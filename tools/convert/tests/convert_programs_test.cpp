// The six conversion programs, run as built: stdout, stderr, exit status and
// the bytes of what they write, checked apart.  Input files are assembled
// byte by byte here, not with the project's writers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "KOLV_PatternSet.h"
#include "kolv_testing.h"
#include "tool_test_util.h"

using kolv_test::ByteWriter;
using kolv_test::ReadFile;

using kolv_test::RunResult;
using kolv_test::TempDir;
using kolv_test::WriteFile;
using tool_test::Exists;
using tool_test::HelpCase;
using tool_test::ImageBytes;
using tool_test::In;

namespace {

// Appends each float as ByteWriter's f32 writes it, one after another and with no image header, so
// the AddHeader tests get raw float input. ImageBytes, by contrast, builds the headed image that
// outputs are compared with.
std::string Floats(const std::vector<float>& v) {
    ByteWriter b;
    for (float f : v) b.f32(f);
    return b.bytes();
}

// One ARFF data value as the pattern-set writer prints it.
std::string Value(float v) {
    // The format is a space and then a 10-wide field with six decimals, so 2.5 prints as three
    // spaces followed by 2.500000. The expected files must match the program's output byte for
    // byte, so this width cannot change on its own.
    char text[64];
    std::snprintf(text, sizeof text, " %10f", double(v));
    return text;
}

// ARFF text of numeric attributes (the last one named "class") and rows.
std::string Arff(const std::string& relation, const std::vector<std::string>& names,
                 const std::vector<std::vector<float>>& rows) {
    // Writes the relation, a blank line, one real attribute per name, a blank line and then @data.
    // Each row is its values, each with its own leading space, and a newline. The row {1, 10, 2}
    // becomes "   1.000000  10.000000   2.000000".
    std::string text = "@relation " + relation + "\n\n";
    for (const std::string& n : names) text += "@attribute " + n + " real\n";
    text += "\n@data\n";
    for (const auto& row : rows) {
        for (float v : row) text += Value(v);
        text += "\n";
    }
    return text;
}

// EXPECT rather than ASSERT is used because an ASSERT cannot sit in a function that returns a
// value. A failed read therefore hands back the set as it stands, and callers ASSERT on
// NumPatterns before they index into it. Passing "none" as className reads the set with no class
// attribute, which gives mClassId -1.
KOLV_PatternSet ReadSet(const std::string& path, const char* className) {
    KOLV_PatternSet set;
    EXPECT_TRUE(set.ReadFile(path.c_str(), className, nullptr)) << path;
    return set;
}

// --- help texts -------------------------------------------------------------

class Help : public ::testing::TestWithParam<HelpCase> {};

// Writes every file that any case names, so a case reaches the help text because of its options
// and not because an input is missing. ExpectHelpRun then judges the run against the program name
// and the directory.
TEST_P(Help, OnStderrWithStatusOneAndNoOutput) {
    const HelpCase& c = GetParam();
    TempDir dir;
    WriteFile(dir.file("in.bin"), ImageBytes(1, 1, 1, {1}));
    WriteFile(dir.file("in.arff"), Arff("image_1_1_1", {"a", "class"}, {{1, 0}}));
    WriteFile(dir.file("labels.txt"), "1\n");
    const RunResult r = kolv_test::Run(c.program, c.args, In(dir));
    tool_test::ExpectHelpRun(r, c.program, dir);
}

// For each program the cases pair -h, given alone, first or last among otherwise complete options,
// with runs that lack a required option such as -o, -i, -a or -l. The file names used are the
// three that the Help test writes.
const HelpCase kHelpCases[] = {
    {"KOLV_CvtImageToArff", {"-h"}},
    {"KOLV_CvtImageToArff", {"-i", "in.bin"}},
    {"KOLV_CvtImageToArff", {"-o", "out"}},
    {"KOLV_CvtArffToImage", {"-h", "-a", "a", "-i", "in.arff", "-o", "out"}},
    {"KOLV_CvtArffToImage", {"-i", "in.arff", "-o", "out"}},
    {"KOLV_CvtArffToSvm", {"-i", "in.arff", "-o", "out"}},
    {"KOLV_CvtArffToSvm", {"-c", "class", "-i", "in.arff", "-o", "out", "-h"}},
    {"KOLV_CvtSvmToArff", {"-c", "class", "-i", "in.arff", "-o", "out"}},
    {"KOLV_CvtSvmToArff", {"-h"}},
    {"KOLV_CvtOrangeToArff", {"-c", "class", "-l", "labels.txt", "-o", "out"}},
    {"KOLV_CvtOrangeToArff",
     {"-c", "class", "-i", "in.arff", "-l", "labels.txt", "-o", "out", "-L"}},
    {"KOLV_AddHeader", {"-h"}},
    {"KOLV_AddHeader", {"-i", "in.bin", "-x", "1", "-y", "1", "-z", "1"}},
};

// With no name generator the instances are numbered in the order of kHelpCases.
INSTANTIATE_TEST_SUITE_P(Programs, Help, ::testing::ValuesIn(kHelpCases));

// --- KOLV_CvtImageToArff and KOLV_CvtArffToImage --------------------------------

TEST(CvtImageToArff, TwoImagesWithClass) {
    // The two images have the same 2 x 2 x 1 size, which gives the relation image_2_2_1.
    TempDir dir;
    WriteFile(dir.file("a.bin"), ImageBytes(2, 2, 1, {1, 2.5f, -3, 4}));
    WriteFile(dir.file("b.bin"), ImageBytes(2, 2, 1, {10, 20, 30, 40}));
    // The input list is split at commas. Each image becomes one attribute named after its file,
    // and each pixel becomes a row. With -c a class column is appended, and here it holds 2 in
    // every row. For example, pixel 1 gives the row {1, 10, 2}.
    const RunResult r = kolv_test::Run("KOLV_CvtImageToArff",
                                       {"-i", "a.bin,b.bin", "-c", "-o", "out.arff"}, In(dir));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Infile 0 {a.bin}\nInfile 1 {b.bin}\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(dir.file("out.arff")),
              Arff("image_2_2_1", {"a.bin", "b.bin", "class"},
                   {{1, 10, 2}, {2.5f, 20, 2}, {-3, 30, 2}, {4, 40, 2}}));
}

// A 3 x 1 x 2 image has 6 pixels, so one attribute yields 6 rows.
TEST(CvtImageToArff, WithoutClassAndBinary) {
    TempDir dir;
    WriteFile(dir.file("a.bin"), ImageBytes(3, 1, 2, {1, 2, 3, 4, 5, 6}));
    RunResult r = kolv_test::Run("KOLV_CvtImageToArff", {"-i", "a.bin", "-o", "out.arff"}, In(dir));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir.file("out.arff")),
              Arff("image_3_1_2", {"a.bin"}, {{1}, {2}, {3}, {4}, {5}, {6}}));

    // A name wrapped in braces is accepted, and -B writes the binary pattern-set form, which is
    // read back through KOLV_PatternSet instead of being compared as text. mPatterns[5][0] is the
    // last pixel, 6.
    r = kolv_test::Run("KOLV_CvtImageToArff", {"-B", "-i", "{a.bin}", "-o", "out.pat"}, In(dir));
    EXPECT_EQ(r.status, 0) << r.err;
    KOLV_PatternSet set = ReadSet(dir.file("out.pat"), "none");
    EXPECT_EQ(set.mRelation, "image_3_1_2");
    EXPECT_EQ(set.mClassId, -1);
    ASSERT_EQ(set.NumPatterns(), 6);
    EXPECT_EQ(set.mPatterns[5][0], 6.0f);
}

// Both images hold 4 pixels, yet they are refused: the sizes are compared dimension by dimension,
// not by pixel count. The list here is separated by a space, and each infile line is printed
// before the check fails.
TEST(CvtImageToArff, ImagesOfDifferentSizesAreRefused) {
    TempDir dir;
    WriteFile(dir.file("a.bin"), ImageBytes(2, 2, 1, {1, 2, 3, 4}));
    WriteFile(dir.file("b.bin"), ImageBytes(4, 1, 1, {1, 2, 3, 4}));
    const RunResult r =
        kolv_test::Run("KOLV_CvtImageToArff", {"-i", "a.bin b.bin", "-o", "out"}, In(dir));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Infile 0 {a.bin}\nInfile 1 {b.bin}\n");
    EXPECT_EQ(r.err, "Error: Image b.bin is 4 x 1 x 1, but a.bin is 2 x 2 x 1\n");
    EXPECT_FALSE(Exists(dir.file("out")));
}

// Each args[1] is the value after -i, so it tags the failing case, except in the third case, where
// "-o" sits in that place.
TEST(CvtImageToArff, ListWithoutANameFailsWithoutHelp) {
    // The options are all there, only the list is empty: status 1 and
    // nothing else, neither the help text nor an output file.
    const std::vector<std::string> kArgs[] = {
        {"-i", ",", "-o", "out"}, {"-i", "{}", "-o", "out"}, {"-i", "-o", "out"}};
    for (const std::vector<std::string>& args : kArgs) {
        TempDir dir;
        const RunResult r = kolv_test::Run("KOLV_CvtImageToArff", args, In(dir));
        EXPECT_EQ(r.status, 1) << args[1];
        EXPECT_EQ(r.out, "") << args[1];
        EXPECT_EQ(r.err, "") << args[1];
        EXPECT_FALSE(Exists(dir.file("out"))) << args[1];
    }
}

// The header of short.bin claims 2 x 2 x 1, which is 4 floats, but only 2 follow. The message
// counts what the header promised, and the run writes no output.
TEST(CvtImageToArff, UnreadableImageStopsTheRun) {
    TempDir dir;
    WriteFile(dir.file("a.bin"), ImageBytes(1, 1, 1, {1}));
    WriteFile(dir.file("short.bin"), ImageBytes(2, 2, 1, {1, 2}));
    const RunResult r =
        kolv_test::Run("KOLV_CvtImageToArff", {"-i", "a.bin short.bin", "-o", "out"}, In(dir));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Infile 0 {a.bin}\nInfile 1 {short.bin}\n");
    EXPECT_EQ(r.err, "Could not read 4 floats from short.bin\n");
    EXPECT_FALSE(Exists(dir.file("out")));
}

// i * 37 % 23 - 11 gives whole numbers from -11 to 11; for i = 1 it is 37 % 23 - 11, which is 3.
// The truncation in CvtArffToImage therefore leaves them unchanged. The second image holds halves,
// but only first.bin is extracted.
TEST(ImageArffRoundTrip, IntegerImagesComeBackExactly) {
    TempDir dir;
    std::vector<float> first, second;
    for (int i = 0; i < 3 * 2 * 2; ++i) {
        first.push_back(float(i * 37 % 23 - 11));
        second.push_back(float(i) + 0.5f);
    }
    const std::string bytes = ImageBytes(3, 2, 2, first);
    WriteFile(dir.file("first.bin"), bytes);
    WriteFile(dir.file("second.bin"), ImageBytes(3, 2, 2, second));
    // The same name "set" is written once as text and once with -B. CvtArffToImage reads either
    // form and takes the 3 x 2 x 2 size from the relation.
    for (bool binary : {false, true}) {
        std::vector<std::string> args = {"-i", "first.bin second.bin", "-o", "set"};
        if (binary) args.push_back("-B");
        RunResult r = kolv_test::Run("KOLV_CvtImageToArff", args, In(dir));
        ASSERT_EQ(r.status, 0) << r.err;
        r = kolv_test::Run("KOLV_CvtArffToImage",
                           {"-a", "first.bin", "-i", "set", "-o", "back.bin"}, In(dir));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(ReadFile(dir.file("back.bin")), bytes) << binary;
    }
}

TEST(CvtArffToImage, TruncatesTowardZeroAndTakesTheSizeFromOptions) {
    TempDir dir;
    WriteFile(dir.file("in.arff"),
              Arff("image_2_2_1", {"a", "b"}, {{1.9f, 0}, {-2.7f, 0}, {3.5f, 0}, {-0.2f, 0}}));
    // Only -x: the size still comes from the relation.
    RunResult r = kolv_test::Run("KOLV_CvtArffToImage",
                                 {"-a", "a", "-i", "in.arff", "-o", "o.bin", "-x", "4"}, In(dir));
    // A lone -x is ignored, and the output keeps the relation's 2 x 2 x 1.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir.file("o.bin")), ImageBytes(2, 2, 1, {1, -2, 3, 0}));
    // -x and -y together replace it (z stays 1).
    r = kolv_test::Run("KOLV_CvtArffToImage",
                       {"-a", "a", "-i", "in.arff", "-o", "o.bin", "-x", "4", "-y", "1"}, In(dir));
    EXPECT_EQ(r.status, 0) << r.err;
    // The same four values are now laid out as 4 x 1 x 1, because z defaults to 1.
    EXPECT_EQ(ReadFile(dir.file("o.bin")), ImageBytes(4, 1, 1, {1, -2, 3, 0}));
    // More patterns than pixels: the first ones fill the image.
    r = kolv_test::Run("KOLV_CvtArffToImage",
                       {"-a", "a", "-i", "in.arff", "-o", "o.bin", "-x", "1", "-y", "1", "-z", "3"},
                       In(dir));
    EXPECT_EQ(r.status, 0) << r.err;
    // 1 x 1 x 3 is 3 pixels, so the fourth pattern, -0.2, is dropped.
    EXPECT_EQ(ReadFile(dir.file("o.bin")), ImageBytes(1, 1, 3, {1, -2, 3}));
}

// Nominal values become their index in the declared list, counted from 0: sea is 0, land is 1 and
// ice is 2. The rows ice, sea and land therefore give 2, 0 and 1.
TEST(CvtArffToImage, NominalAttributeGivesCategoryIndices) {
    TempDir dir;
    WriteFile(dir.file("in.arff"),
              "@relation image_3_1_1\n@attribute kind {sea,land,ice}\n@attribute v real\n"
              "@data\nice 1\nsea 2\nland 3\n");
    const RunResult r = kolv_test::Run("KOLV_CvtArffToImage",
                                       {"-a", "kind", "-i", "in.arff", "-o", "o.bin"}, In(dir));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir.file("o.bin")), ImageBytes(3, 1, 1, {2, 0, 1}));
}

// name becomes the test name, relation is written into in.arff, extra is appended to the fixed
// options, and err is the exact stderr expected.
struct SizeCase {
    const char* name;
    std::string relation;
    std::vector<std::string> extra;
    std::string err;
};

class CvtArffToImageRefuses : public ::testing::TestWithParam<SizeCase> {};

// Every case has four patterns of the single attribute a, so only the size taken from the relation
// or the options decides whether the run is refused.
TEST_P(CvtArffToImageRefuses, WithMessageAndStatusOne) {
    const SizeCase& c = GetParam();
    TempDir dir;
    WriteFile(dir.file("in.arff"), Arff(c.relation, {"a"}, {{1}, {2}, {3}, {4}}));
    std::vector<std::string> args = {"-a", "a", "-i", "in.arff", "-o", "o.bin"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const RunResult r = kolv_test::Run("KOLV_CvtArffToImage", args, In(dir));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(Exists(dir.file("o.bin")));
}

// The x, y and z sizes are read from underscore-separated parts of the relation; "generated" has
// none, and image_2_2 lacks the z part even with -y given. When a part cannot be read, the generic
// message follows the specific one. 65536 * 65536 is 2^32, which does not fit a 32-bit int.
// 99999999999 shows up as 2147483647, the largest 32-bit int. The last case needs 3 * 2 * 1 = 6
// pixels but has only 4 patterns.
const SizeCase kSizeCases[] = {
    {"NoUnderscore",
     "generated",
     {},
     "Error: Could not extract x size from relation generated\n"
     "Error: You must specify the x,y,z size of the image\n"},
    {"NoThirdUnderscore",
     "image_2_2",
     {"-y", "2"},
     "Error: Could not extract z size from relation image_2_2\n"
     "Error: You must specify the x,y,z size of the image\n"},
    {"ZeroInRelation", "image_0_4_1", {}, "Error: Bad image size 0 x 4 x 1\n"},
    {"NegativeOptions",
     "image_2_2_1",
     {"-x", "-2", "-y", "-2"},
     "Error: Bad image size -2 x -2 x 1\n"},
    {"ZeroDepth",
     "image_2_2_1",
     {"-x", "2", "-y", "2", "-z", "0"},
     "Error: Bad image size 2 x 2 x 0\n"},
    {"Overflow", "image_65536_65536_1", {}, "Error: Bad image size 65536 x 65536 x 1\n"},
    {"SaturatedAtoi", "image_99999999999_2_1", {}, "Error: Bad image size 2147483647 x 2 x 1\n"},
    {"FewerPatternsThanPixels",
     "image_3_2_1",
     {},
     "Error: in.arff holds 4 patterns, fewer than the 6 pixels of a 3 x 2 x 1 image\n"},
};

// Naming each instance after info.param.name means the names in kSizeCases must be unique, valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, CvtArffToImageRefuses, ::testing::ValuesIn(kSizeCases),
                         [](const testing::TestParamInfo<SizeCase>& info) {
                             return std::string(info.param.name);
                         });

// An unknown -a attribute is reported with the "Class ... is not present" wording, and the run
// writes no image.
TEST(CvtArffToImage, MissingAttributeIsAReadFailure) {
    TempDir dir;
    WriteFile(dir.file("in.arff"), Arff("image_1_1_1", {"a"}, {{1}}));
    const RunResult r = kolv_test::Run("KOLV_CvtArffToImage",
                                       {"-a", "zz", "-i", "in.arff", "-o", "o.bin"}, In(dir));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Class zz is not present in data set in.arff\n");
    EXPECT_FALSE(Exists(dir.file("o.bin")));
}

// --- KOLV_CvtArffToSvm -------------------------------------------------------

TEST(CvtArffToSvm, LinesForEachLabelMapping) {
    // The class sits second of four columns. The remaining columns are renumbered in order as
    // features 1 to 3, and each value prints with %f. Without -L the label is the class truncated,
    // so 2.9 gives 2. With -L a class of 0 prints as -1. With "none" every label is -1 under -L,
    // and all four columns become features.
    TempDir dir;
    WriteFile(dir.file("in.arff"), Arff("r", {"f1", "class", "f2", "f3"},
                                        {{0.5f, 0, 1, -1}, {2, 1, 0, 3.25f}, {1, 2.9f, 1, 1}}));
    struct Case {
        std::vector<std::string> extra;
        const char* className;
        std::string svm;
    };
    const Case cases[] = {
        {{},
         "class",
         "0 1:0.500000 2:1.000000 3:-1.000000\n1 1:2.000000 2:0.000000 3:3.250000\n"
         "2 1:1.000000 2:1.000000 3:1.000000\n"},
        {{"-L"},
         "class",
         "-1 1:0.500000 2:1.000000 3:-1.000000\n1 1:2.000000 2:0.000000 3:3.250000\n"
         "2 1:1.000000 2:1.000000 3:1.000000\n"},
        // Without a class attribute every column is a feature.
        {{"-L"},
         "none",
         "-1 1:0.500000 2:0.000000 3:1.000000 4:-1.000000\n"
         "-1 1:2.000000 2:1.000000 3:0.000000 4:3.250000\n"
         "-1 1:1.000000 2:2.900000 3:1.000000 4:1.000000\n"},
    };
    // Each case overwrites out.svm, so the comparison only sees the current run.
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-c", c.className, "-i", "in.arff", "-o", "out.svm"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const RunResult r = kolv_test::Run("KOLV_CvtArffToSvm", args, In(dir));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(ReadFile(dir.file("out.svm")), c.svm) << c.className;
    }
}

// The directory "no" does not exist, so opening the output fails.
TEST(CvtArffToSvm, OutputThatCannotBeOpened) {
    TempDir dir;
    WriteFile(dir.file("in.arff"), Arff("r", {"a", "class"}, {{1, 1}}));
    const RunResult r = kolv_test::Run(
        "KOLV_CvtArffToSvm", {"-c", "class", "-i", "in.arff", "-o", "no/out.svm"}, In(dir));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Could not open file no/out.svm for write\n");
}

// /dev/full opens, but every write to it fails with "no space left on device". The failure
// therefore surfaces only at write time.
TEST(CvtArffToSvm, FullDiskIsAFailure) {
    if (!Exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    WriteFile(dir.file("in.arff"), Arff("r", {"a", "class"}, {{1, 1}}));
    const RunResult r = kolv_test::Run(
        "KOLV_CvtArffToSvm", {"-c", "class", "-i", "in.arff", "-o", "/dev/full"}, In(dir));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Could not write to /dev/full\n");
}

// --- KOLV_CvtSvmToArff and KOLV_CvtOrangeToArff ------------------------------------

TEST(CvtSvmToArff, LabelsBecomeClassValues) {
    // int.txt has no final newline and still yields three labels. Under -L a label of at least 0
    // becomes 1 and a negative one becomes 0, so 0.0, 2.5 and -0.1 give 1, 1 and 0.
    TempDir dir;
    const std::vector<std::string> names = {"a", "class"};
    WriteFile(dir.file("in.arff"), Arff("r", names, {{1, 9}, {2, 9}, {3, 9}}));
    WriteFile(dir.file("int.txt"), "1\n-1\n4");
    WriteFile(dir.file("real.txt"), "0.0\n2.5\n-0.1\n");
    // Read as floats: -1e-50 is -0, which is at least 0.
    WriteFile(dir.file("tiny.txt"), "-1e-50\n-1e-30\nnan\n");
    struct Case {
        const char* program;
        const char* labels;
        std::vector<std::string> extra;
        std::vector<float> classes;
    };
    const Case cases[] = {
        {"KOLV_CvtSvmToArff", "int.txt", {}, {1, -1, 4}},
        {"KOLV_CvtSvmToArff", "real.txt", {"-L"}, {1, 1, 0}},
        {"KOLV_CvtSvmToArff", "tiny.txt", {"-L"}, {1, 0, 0}},
        {"KOLV_CvtOrangeToArff", "int.txt", {}, {1, -1, 4}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-c", "class",  "-i", "in.arff",
                                         "-l", c.labels, "-o", "out.arff"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const RunResult r = kolv_test::Run(c.program, args, In(dir));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(ReadFile(dir.file("out.arff")),
                  Arff("r", names, {{1, c.classes[0]}, {2, c.classes[1]}, {3, c.classes[2]}}))
            << c.program << " " << c.labels;
    }
}

// With one label for three patterns, label 7 is repeated, a warning is printed and the run still
// succeeds. The output is written with -B and read back as binary.
TEST(CvtSvmToArff, ShortLabelFileCarriesTheLastLabelWithAWarning) {
    TempDir dir;
    WriteFile(dir.file("in.arff"), Arff("r", {"class", "a"}, {{0, 1}, {0, 2}, {0, 3}}));
    WriteFile(dir.file("labels.txt"), "7\n");
    const RunResult r = kolv_test::Run(
        "KOLV_CvtOrangeToArff",
        {"-c", "class", "-i", "in.arff", "-l", "labels.txt", "-o", "out", "-B"}, In(dir));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "Warning: labels.txt ends after 1 labels; the remaining 2 patterns get label 7\n");
    KOLV_PatternSet set = ReadSet(dir.file("out"), "class");
    ASSERT_EQ(set.NumPatterns(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(set.GetClass(i), 7) << i;
    // The class attribute came first in in.arff, but it sits at index 1 after reading.
    EXPECT_EQ(set.mAttributes[1]->mName, "class");  // read with the class last
}

// With -c none the labels are ignored and the set is written back unchanged. Byte equality with
// the input also shows that the writer prints the same layout that Arff() builds.
TEST(CvtSvmToArff, NoneWritesTheSetUnchanged) {
    TempDir dir;
    const std::string arff = Arff("r", {"a", "b"}, {{1, 2}, {3, 4}});
    WriteFile(dir.file("in.arff"), arff);
    WriteFile(dir.file("labels.txt"), "5 6\n");
    const RunResult r =
        kolv_test::Run("KOLV_CvtSvmToArff",
                       {"-c", "none", "-i", "in.arff", "-l", "labels.txt", "-o", "out"}, In(dir));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir.file("out")), arff);
}

// The same two checks are run for both label readers.
TEST(CvtSvmToArff, LabelFileThatCannotBeOpenedOrRead) {
    TempDir dir;
    WriteFile(dir.file("in.arff"), Arff("r", {"a", "class"}, {{1, 1}}));
    std::filesystem::create_directory(dir.file("folder"));
    for (const char* program : {"KOLV_CvtSvmToArff", "KOLV_CvtOrangeToArff"}) {
        RunResult r = kolv_test::Run(
            program, {"-c", "class", "-i", "in.arff", "-l", "nothere", "-o", "out"}, In(dir));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Error: Could not open file nothere for read\n");
        EXPECT_FALSE(Exists(dir.file("out")));
        // A directory opens but cannot be read: an error, not an empty
        // label file.
        r = kolv_test::Run(program, {"-c", "class", "-i", "in.arff", "-l", "folder", "-o", "out"},
                           In(dir));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Error: Could not read folder\n");
        EXPECT_FALSE(Exists(dir.file("out")));
    }
}

// --- KOLV_AddHeader ----------------------------------------------------------

TEST(AddHeader, BytesScaledOrKept) {
    // The bytes are 0, 255 and 128 with -b 1. By default each byte is divided by 255. With -k 1
    // the byte value is kept as it is. -k 0, and -k with no number, both fall back to scaling.
    TempDir dir;
    WriteFile(dir.file("raw"), std::string("\x00\xff\x80", 3));
    struct Case {
        std::vector<std::string> extra;
        std::vector<float> values;
    };
    const Case cases[] = {
        {{}, {0.0f, 1.0f, 128.0f / 255.0f}},
        {{"-k", "1"}, {0, 255, 128}},
        {{"-k", "0"}, {0.0f, 1.0f, 128.0f / 255.0f}},
        {{"-k"}, {0.0f, 1.0f, 128.0f / 255.0f}},  // no number reads as 0
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-i", "raw", "-o", "out.bin", "-x", "3",
                                         "-y", "1",   "-z", "1",       "-b", "1"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const RunResult r = kolv_test::Run("KOLV_AddHeader", args, In(dir));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(ReadFile(dir.file("out.bin")), ImageBytes(3, 1, 1, c.values))
            << (c.extra.empty() ? "" : c.extra[0]);
    }
}

// Each of these -b values reads the input as floats. The image needs 2 * 1 * 3 = 6 values, so the
// trailing "tail" bytes are never used.
TEST(AddHeader, FloatsAsTheyStand) {
    TempDir dir;
    const std::vector<float> v = {1.5f, -2, 3e20f, 0, 7, 8};
    WriteFile(dir.file("raw"), Floats(v) + "tail");  // more input than needed
    for (const char* b : {"4", "0", "2"}) {
        std::vector<std::string> args = {"-i", "raw", "-o", "out.bin", "-x", "2",
                                         "-y", "1",   "-z", "3",       "-b", b};
        const RunResult r = kolv_test::Run("KOLV_AddHeader", args, In(dir));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(ReadFile(dir.file("out.bin")), ImageBytes(2, 1, 3, v)) << b;
    }
}

// The two bytes fill 2 of the 4 pixels, and the rest are zero-filled with a warning but status 0.
// The option order, with -z last, does not matter.
TEST(AddHeader, ShortInputIsPaddedWithZeroAndAWarning) {
    TempDir dir;
    WriteFile(dir.file("bytes"), std::string("\x05\x06", 2));
    // Eight bytes of floats plus two stray bytes: the incomplete float is not counted, so the file
    // holds 2 of 4 values.
    WriteFile(dir.file("floats"), Floats({1.25f, 2}) + std::string("\x01\x02", 2));
    RunResult r = kolv_test::Run(
        "KOLV_AddHeader",
        {"-i", "bytes", "-o", "a.bin", "-x", "2", "-y", "2", "-b", "1", "-k", "1", "-z", "1"},
        In(dir));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Warning: bytes holds 2 of 4 values; the rest are 0\n");
    EXPECT_EQ(ReadFile(dir.file("a.bin")), ImageBytes(2, 2, 1, {5, 6, 0, 0}));

    r = kolv_test::Run("KOLV_AddHeader",
                       {"-i", "floats", "-o", "b.bin", "-x", "4", "-y", "1", "-z", "1"}, In(dir));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Warning: floats holds 2 of 4 values; the rest are 0\n");
    EXPECT_EQ(ReadFile(dir.file("b.bin")), ImageBytes(4, 1, 1, {1.25f, 2, 0, 0}));
}

TEST(AddHeader, LargeInputsStreamThroughWhole) {
    // More values than one block of the copy loop, bytes and floats.
    TempDir dir;
    // n is larger than one block of the copy loop, and i % 251 keeps every value within 0 to 250,
    // so each one fits a byte. -k 9, like -k 1, keeps the byte values unscaled.
    const int n = 200003;
    std::string bytes;
    std::vector<float> floats;
    for (int i = 0; i < n; ++i) {
        bytes.push_back(char(i % 251));
        floats.push_back(float(i % 251));
    }
    WriteFile(dir.file("raw"), bytes);
    const RunResult r = kolv_test::Run("KOLV_AddHeader",
                                       {"-i", "raw", "-o", "out.bin", "-x", std::to_string(n), "-y",
                                        "1", "-z", "1", "-b", "1", "-k", "9"},
                                       In(dir));
    EXPECT_EQ(r.status, 0) << r.err;
    // Comparing with == means a failure prints a bool instead of two strings of 200003 values.
    EXPECT_EQ(ReadFile(dir.file("out.bin")) == ImageBytes(n, 1, 1, floats), true);
}

// raw holds one float. absent names a file the run must not leave behind.
TEST(AddHeader, FailuresEndWithStatusOne) {
    TempDir dir;
    WriteFile(dir.file("raw"), Floats({1}));
    struct Case {
        std::vector<std::string> args;
        std::string err;
        const char* absent;
    };
    const Case cases[] = {
        // The input is checked before the output is created.
        {{"-i", "missing", "-o", "out.bin", "-x", "1", "-y", "1", "-z", "1"},
         "Error: Could not open file missing for read\n",
         "out.bin"},
        {{"-i", "raw", "-o", "no/out.bin", "-x", "1", "-y", "1", "-z", "1"},
         "Error: Could not open file no/out.bin\n",
         nullptr},
        // A directory opens but cannot be read: no image of zeros.
        {{"-i", ".", "-o", "out.bin", "-x", "2", "-y", "2", "-z", "1", "-b", "1"},
         "Error: Could not read .\n",
         "out.bin"},
        // The sizes default to 0.
        {{"-i", "raw", "-o", "out.bin"}, "Error: Bad image size 0 x 0 x 0\n", "out.bin"},
        {{"-i", "raw", "-o", "out.bin", "-x", "70000", "-y", "70000", "-z", "1"},
         "Error: Bad image size 70000 x 70000 x 1\n",
         "out.bin"},
    };
    // nullptr marks the case where the output's directory is missing, so there is nothing to look
    // for.
    for (const Case& c : cases) {
        const RunResult r = kolv_test::Run("KOLV_AddHeader", c.args, In(dir));
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        if (c.absent) {
            EXPECT_FALSE(Exists(dir.file(c.absent))) << c.err;
        }
    }
    // Writing to /dev/full fails after it opens, and the message counts the image's 1 * 1 * 1
    // values.
    if (Exists("/dev/full")) {
        const RunResult r = kolv_test::Run(
            "KOLV_AddHeader", {"-i", "raw", "-o", "/dev/full", "-x", "1", "-y", "1", "-z", "1"},
            In(dir));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Error: Could not write 1 floats to /dev/full\n");
    }
}

}  // namespace
