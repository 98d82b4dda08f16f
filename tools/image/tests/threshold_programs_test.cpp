// The five threshold programs and the help texts of all the image programs,
// run as built.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "image_test_util.h"
#include "kolv_testing.h"

using image_test::BinBytes;
using image_test::Make;
using image_test::Pixels;
using image_test::SaveBin;
using kolv_test::ReadFile;
using kolv_test::RunOptions;
using kolv_test::TempDir;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Gives run options whose working directory is the test's temporary directory, so relative names
// such as in.bin, out.bin and the fixed threshold files are read and written inside it.
RunOptions In(const TempDir& dir) {
    RunOptions o;
    o.workdir = dir.path();
    return o;
}

// Used to check that a failing or refused run created no output file, or that a run still wrote
// one.
bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

// ---------------------------------------------------------------------------
// Help texts of every image program

struct HelpCase {
    // The program name and the exact arguments it is given; each case is either -h or a set of
    // arguments the program must reject.
    const char* program;
    std::vector<std::string> args;
};

// GoogleTest finds this overload for the parameter type and prints the case as a command line,
// e.g. "KOLV_Otsu -i in.bin -o out.bin -t 3", in test names and failure messages.
void PrintTo(const HelpCase& c, std::ostream* os) {
    *os << c.program;
    for (const std::string& a : c.args) *os << " " << a;
}

class HelpTest : public ::testing::TestWithParam<HelpCase> {};

// A help run must exit 1, print nothing on standard output, start standard error with the program
// name followed by the Options heading, have a Description section, and leave no out.bin behind.
TEST_P(HelpTest, HelpOnStderrAndStatusOne) {
    const HelpCase& c = GetParam();
    TempDir dir;
    // The input exists, so a rejected run fails because of its arguments and not because in.bin is
    // missing.
    SaveBin(dir.file("in.bin"), Make(1, 1, 1, {1}));
    const kolv_test::RunResult r = kolv_test::Run(c.program, c.args, In(dir));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // rfind with position 0 can only match at the start, so comparing the result with 0 tests for
    // a prefix.
    EXPECT_EQ(r.err.rfind("Program: " + std::string(c.program) + "\n\nOptions:\n", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("\nDescription:\n"), std::string::npos);
    EXPECT_FALSE(Exists(dir.file("out.bin")));
}

// The cases cover -h on its own and alongside complete arguments, missing required options, an
// option the program does not take, and an option with nothing after it.
const HelpCase kHelpCases[] = {
    {"KOLV_Threshold", {"-h"}},
    {"KOLV_Threshold", {"-i", "in.bin"}},
    {"KOLV_Otsu", {"-h"}},
    {"KOLV_Otsu", {"-i", "in.bin", "-o", "out.bin", "-t", "3"}},  // -t is not Otsu's
    {"KOLV_Kapur", {"-o", "out.bin"}},
    {"KOLV_Kapur", {"-t", "-i", "in.bin", "-o", "out.bin"}},
    {"KOLV_TwoModal", {"-h", "-i", "in.bin", "-o", "out.bin"}},
    {"KOLV_TwoModal", {"-i", "in.bin", "-o", "out.bin", "-t"}},
    {"KOLV_Fuzzy", {}},
    {"KOLV_SpatialFilter", {"-i", "in.bin", "-o", "out.bin"}},  // -f is required
    {"KOLV_Erode", {"-h"}},
    {"KOLV_Dilate", {"-f", "k.txt", "-o", "out.bin"}},
    {"KOLV_MedianFilter", {"-i", "in.bin"}},
    {"KOLV_ModeFilter", {"-h", "-i", "in.bin", "-o", "out.bin"}},
    {"KOLV_Energy", {"-o", "out.bin", "-a"}},
    {"KOLV_Boundary", {"-h"}},
};

INSTANTIATE_TEST_SUITE_P(Programs, HelpTest, ::testing::ValuesIn(kHelpCases));

// The Threshold help is compared in full; the Fuzzy help is only checked for particular lines, so
// it may gain other text without failing.
TEST(HelpText, ThresholdAndFuzzyExactly) {
    EXPECT_EQ(kolv_test::Run("KOLV_Threshold", {"-h"}).err,
              "Program: KOLV_Threshold\n"
              "\n"
              "Options:\n"
              "  -h                       Print this message\n"
              "  -i <filename>            Input image file\n"
              "  -o <filename>            Output image file\n"
              "  -t <cutoff>              Cutoff used to divide image\n"
              "\n"
              "Description:\n"
              "  Divides an image at the cutoff (default 0.5) into a binary image:\n"
              "  a pixel is 0 if the source pixel was below the cutoff and 1 otherwise.\n");
    const std::string fuzzy = kolv_test::Run("KOLV_Fuzzy", {"-h"}).err;
    EXPECT_NE(fuzzy.find("\n  -f <measure>             0=Shannon, 1=Yager\n"), std::string::npos)
        << fuzzy;
    EXPECT_NE(fuzzy.find("Shannon's (0, the default)"), std::string::npos) << fuzzy;
    // Every description line is a whole phrase: no sentence is cut off at the
    // end of a line and carried on below.
    EXPECT_NE(fuzzy.find("\n  The threshold is mapped back to the units of the input"),
              std::string::npos)
        << fuzzy;
    // The same sentence may not be broken after "is", which is the line cut the previous check
    // rules out.
    EXPECT_EQ(fuzzy.find("The threshold is\n"), std::string::npos) << fuzzy;
}

// ---------------------------------------------------------------------------
// KOLV_Threshold

TEST(ThresholdProgram, CutsEveryPlaneAtTheGivenValue) {
    // Both planes are cut at the same value. With -t 2.5: 1 gives 0, while 2.5 and 3 give 1
    // because they are not below the cut. The NaN gives 1 in every case, and 0.2, 0.5, 0.7 and -1
    // all give 0.
    const Pixels in = Make(2, 2, 2, {1, 2.5f, 3, kNaN, 0.2f, 0.5f, 0.7f, -1});
    struct Case {
        std::vector<std::string> extra;
        std::vector<float> expected;
    } cases[] = {
        {{"-t", "2.5"}, {0, 1, 1, 1, 0, 0, 0, 0}},
        {{}, {1, 1, 1, 1, 0, 1, 1, 0}},             // default 0.5
        {{"-t", "abc"}, {1, 1, 1, 1, 1, 1, 1, 0}},  // no number reads as 0
        {{"-t", "-0.5"}, {1, 1, 1, 1, 1, 1, 1, 0}},
    };
    // A fresh directory for each case, so no out.bin from an earlier case can be mistaken for this
    // run's output.
    for (const Case& c : cases) {
        TempDir dir;
        SaveBin(dir.file("in.bin"), in);
        std::vector<std::string> args = {"-i", "in.bin", "-o", "out.bin"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const kolv_test::RunResult r = kolv_test::Run("KOLV_Threshold", args, In(dir));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(ReadFile(dir.file("out.bin")), BinBytes(Make(2, 2, 2, c.expected)));
    }
}

// ---------------------------------------------------------------------------
// The four programs that find their cut-off

struct LevelCase {
    // The input's name, used only for printing, the program and its extra arguments, the image
    // given, the fixed threshold file with its expected text, and the expected binary pixels.
    const char* name;
    const char* program;
    std::vector<std::string> extra;
    Pixels input;
    const char* file;
    const char* content;
    std::vector<float> output;
};

void PrintTo(const LevelCase& c, std::ostream* os) {
    *os << c.program << " on " << c.name;
}

// Gives 0 where cut > f and 1 otherwise, so a pixel equal to the cut gives 1. With a cut of 60, a
// pixel of 60 gives 1 and 59 gives 0. A NaN compares false and gives 1, as the programs do.
std::vector<float> AtLeast(const Pixels& p, float cut) {
    std::vector<float> v;
    for (float f : p.v) v.push_back(cut > f ? 0.0f : 1.0f);
    return v;
}

// Plane 0 is constant; plane 1 is cut at the level T in its own units.
const Pixels kConstant = Make(3, 2, 2, {7.5f, 7.5f, 7.5f, 7.5f, 7.5f, 7.5f, 1, 2, 3, -5, 2.5f, 0});
const Pixels kTwoValues = Make(2, 1, 1, {3, 8});
// Plane 0 rescales to NaN, 0, 127.5, 255.
const Pixels kWithNaN = Make(4, 1, 1, {kNaN, 0, 10, 20});

// In the NaN cases the levels step by 20/255 = 0.078431. Otsu's 9.960784 is level 127, so 0 gives
// 0 and 10 gives 1. Kapur's and TwoModal's cut is level 1, and Fuzzy's cut of 0 sends every pixel
// to 1.
const LevelCase kLevelCases[] = {
    // The bimodal image rescales onto itself (levels 0 to 255), so the file
    // holds the level and the output is the input cut at it.
    {"bimodal",
     "KOLV_Otsu",
     {},
     image_test::BimodalLevels(),
     "OtsuThreshold.txt",
     "60.000000\n",
     AtLeast(image_test::BimodalLevels(), 60)},
    {"bimodal",
     "KOLV_Kapur",
     {},
     image_test::BimodalLevels(),
     "kapurThreshold.txt",
     "157.000000\n",
     AtLeast(image_test::BimodalLevels(), 157)},
    {"bimodal",
     "KOLV_TwoModal",
     {},
     image_test::BimodalLevels(),
     "TwoModalThreshold.txt",
     "84.000000\n",
     AtLeast(image_test::BimodalLevels(), 84)},
    {"bimodal",
     "KOLV_Fuzzy",
     {},
     image_test::BimodalLevels(),
     "FuzzyThreshold.txt",
     "59.000000\n",
     AtLeast(image_test::BimodalLevels(), 59)},
    {"bimodal",
     "KOLV_Fuzzy",
     {"-f", "1"},
     image_test::BimodalLevels(),
     "FuzzyThreshold.txt",
     "155.000000\n",
     AtLeast(image_test::BimodalLevels(), 155)},
    {"bimodal",
     "KOLV_Fuzzy",
     {"-f", "0"},
     image_test::BimodalLevels(),
     "FuzzyThreshold.txt",
     "59.000000\n",
     AtLeast(image_test::BimodalLevels(), 59)},
    // Constant plane 0: every pixel rescales to 255.  Otsu keeps level 2,
    // Kapur and TwoModal level 1, all giving back the constant; Fuzzy finds
    // no threshold (level 0) and cuts the input as read at the constant.
    {"constant",
     "KOLV_Otsu",
     {},
     kConstant,
     "OtsuThreshold.txt",
     "7.500000\n",
     {1, 1, 1, 1, 1, 1, 0, 1, 1, 0, 1, 0}},
    {"constant",
     "KOLV_Kapur",
     {},
     kConstant,
     "kapurThreshold.txt",
     "7.500000\n",
     {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0}},
    {"constant",
     "KOLV_TwoModal",
     {},
     kConstant,
     "TwoModalThreshold.txt",
     "7.500000\n",
     {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0}},
    {"constant",
     "KOLV_Fuzzy",
     {},
     kConstant,
     "FuzzyThreshold.txt",
     "7.500000\n",
     {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0}},
    // Two values: levels 0 and 255, and level 0 is dropped, so p[255] = 1.
    {"two values", "KOLV_Otsu", {}, kTwoValues, "OtsuThreshold.txt", "3.039216\n", {0, 1}},
    {"two values", "KOLV_Kapur", {}, kTwoValues, "kapurThreshold.txt", "3.019608\n", {0, 1}},
    {"two values", "KOLV_TwoModal", {}, kTwoValues, "TwoModalThreshold.txt", "3.019608\n", {0, 1}},
    {"two values", "KOLV_Fuzzy", {}, kTwoValues, "FuzzyThreshold.txt", "3.000000\n", {1, 1}},
    // A NaN pixel has no level and is cut to 1.
    {"NaN pixel", "KOLV_Otsu", {}, kWithNaN, "OtsuThreshold.txt", "9.960784\n", {1, 0, 1, 1}},
    {"NaN pixel", "KOLV_Kapur", {}, kWithNaN, "kapurThreshold.txt", "0.078431\n", {1, 0, 1, 1}},
    {"NaN pixel",
     "KOLV_TwoModal",
     {},
     kWithNaN,
     "TwoModalThreshold.txt",
     "0.078431\n",
     {1, 0, 1, 1}},
    {"NaN pixel", "KOLV_Fuzzy", {}, kWithNaN, "FuzzyThreshold.txt", "0.000000\n", {1, 1, 1, 1}},
};

class LevelProgramTest : public ::testing::TestWithParam<LevelCase> {};

// A successful run is silent on both streams. It writes the threshold, printed with six decimals,
// to the program's fixed file and writes the input cut at it as out.bin.
TEST_P(LevelProgramTest, WritesTheCutOffFileAndTheBinaryImage) {
    const LevelCase& c = GetParam();
    TempDir dir;
    SaveBin(dir.file("in.bin"), c.input);
    std::vector<std::string> args = {"-i", "in.bin", "-o", "out.bin"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const kolv_test::RunResult r = kolv_test::Run(c.program, args, In(dir));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(dir.file(c.file)), c.content);
    EXPECT_EQ(ReadFile(dir.file("out.bin")),
              BinBytes(Make(c.input.w, c.input.h, c.input.d, c.output)));
}

INSTANTIATE_TEST_SUITE_P(Goldens, LevelProgramTest, ::testing::ValuesIn(kLevelCases));

// Otsu's file holds the two-values threshold although the image could not be opened, so it is
// written first. The run still ends with status 1 and the message for the image path.
TEST(LevelPrograms, ThresholdFileIsWrittenBeforeTheImage) {
    // The output cannot be written: the threshold file is already there.
    TempDir dir;
    SaveBin(dir.file("in.bin"), kTwoValues);
    const kolv_test::RunResult r =
        kolv_test::Run("KOLV_Otsu", {"-i", "in.bin", "-o", "no/such/dir/out.bin"}, In(dir));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: Could not open file no/such/dir/out.bin\n");
    EXPECT_EQ(ReadFile(dir.file("OtsuThreshold.txt")), "3.039216\n");
}

TEST(LevelPrograms, ThresholdFileThatCannotBeCreatedFailsTheRun) {
    // Each program paired with the fixed name of the file it writes its threshold to.
    const char* const programs[][2] = {{"KOLV_Otsu", "OtsuThreshold.txt"},
                                       {"KOLV_Kapur", "kapurThreshold.txt"},
                                       {"KOLV_TwoModal", "TwoModalThreshold.txt"},
                                       {"KOLV_Fuzzy", "FuzzyThreshold.txt"}};
    for (const auto& p : programs) {
        TempDir dir;
        SaveBin(dir.file("in.bin"), kTwoValues);
        // A directory under that name makes the threshold file impossible to open for writing.
        std::filesystem::create_directory(dir.file(p[1]));  // in the file's way
        const kolv_test::RunResult r =
            kolv_test::Run(p[0], {"-i", "in.bin", "-o", "out.bin"}, In(dir));
        // Failing to write the threshold file gives status 1 and names that file, but as the next
        // check shows, it does not stop out.bin from being written.
        EXPECT_EQ(r.status, 1) << p[0];
        EXPECT_EQ(r.err, std::string("Error: Could not open file ") + p[1] + "\n");
        EXPECT_TRUE(Exists(dir.file("out.bin"))) << p[0];  // the image is still written
    }
}

// This message has no "Error: " prefix. Neither the threshold file nor the image is created, since
// the input is read before either is written.
TEST(LevelPrograms, UnreadableInputWritesNothing) {
    TempDir dir;
    const kolv_test::RunResult r =
        kolv_test::Run("KOLV_Kapur", {"-i", "gone.bin", "-o", "out.bin"}, In(dir));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Could not open file gone.bin\n");
    EXPECT_FALSE(Exists(dir.file("kapurThreshold.txt")));
    EXPECT_FALSE(Exists(dir.file("out.bin")));
}

// a.bin alone would give Otsu 9.960784. Seeing 3.039216 and {0, 1} afterwards shows that the
// second run replaced both files, and that the byte-swapped b.bin was read as 3 and 8.
TEST(LevelPrograms, AnotherRunOverwritesTheFileAndReadsTheOtherByteOrder) {
    TempDir dir;
    SaveBin(dir.file("a.bin"), kWithNaN);
    // The same two-valued image as written by a machine of the other order.
    kolv_test::WriteFile(dir.file("b.bin"), kolv_test::ReverseItems(BinBytes(kTwoValues), 4));
    EXPECT_EQ(kolv_test::Run("KOLV_Otsu", {"-i", "a.bin", "-o", "out.bin"}, In(dir)).status, 0);
    EXPECT_EQ(kolv_test::Run("KOLV_Otsu", {"-i", "b.bin", "-o", "out.bin"}, In(dir)).status, 0);
    EXPECT_EQ(ReadFile(dir.file("OtsuThreshold.txt")), "3.039216\n");
    EXPECT_EQ(ReadFile(dir.file("out.bin")), BinBytes(Make(2, 1, 1, {0, 1})));
}

}  // namespace
