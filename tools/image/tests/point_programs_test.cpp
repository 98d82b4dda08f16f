// The point and range programs, run as built.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "KOLV_Pages.h"
#include "image_test_util.h"
#include "kolv_testing.h"

using image_test::BinBytes;
using image_test::Make;
using image_test::ParseBin;
using image_test::Pixels;
using image_test::SaveBin;
using kolv_test::ReadFile;
using kolv_test::RunOptions;
using kolv_test::TempDir;
using kolv_test::WriteFile;

namespace {

// Stands for pixels that hold no number. The cases expect these pixels to pass through unchanged,
// to be left out of means, or to make a program refuse an image that holds nothing else.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
// Used in both signs by the KOLV_ImageNormalize cases. There it is kept in the output and left out
// of the mean and deviation, as NaN is.
const float kInf = std::numeric_limits<float>::infinity();

// Describes one run of one program: its arguments, the files to place in a fresh directory, and
// the exact status, stdout, stderr and output image it must produce.
struct ProgramCase {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    // Keys are bare file names, resolved inside the run's temporary directory, and values are
    // saved in the bin format before the program starts.
    std::map<std::string, Pixels> images;     // written before the run
    std::map<std::string, std::string> texts;  // written before the run
    // Compared exactly with the exit status. In these cases 0 means success and 1 means an error.
    int status;
    std::string out;
    std::string err;
    // When set, out.bin must exist and match these pixels byte for byte. Some failing cases still
    // expect out.bin, holding the unchanged input (as with kNoNumbers) or zeros.
    std::optional<Pixels> output;  // out.bin; none: it must not be written
};

// Lets gtest print a case as "program: name" in failure reports, instead of dumping the whole
// struct.
void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.program << ": " << c.name; }

// kA and kB have the same 2 x 2 x 1 shape. The zeros in kB give the divide case a zero divisor,
// and that case expects 1 for those two pixels. Adding gives {3, 9, -2, 0}.
const Pixels kA = Make(2, 2, 1, {1, 6, -2, 0});
const Pixels kB = Make(2, 2, 1, {2, 3, 0, 0});
// Holds as many pixels as kA, 4, but in a 4 x 1 x 1 shape. The "sizes differ" cases therefore show
// that the programs compare dimensions, not pixel counts.
const Pixels kWide = Make(4, 1, 1, {1, 2, 3, 4});
const Pixels kRamp = Make(4, 1, 1, {0, 1, 2, 3});
// Values sit below, on and above the default range of 0 to 1, plus one NaN. The default run marks
// 0, 0.5 and 1, giving {0, 1, 1, 1, 0, 0}, so both bounds count as inside.
const Pixels kValues = Make(6, 1, 1, {-0.5f, 0, 0.5f, 1, 1.5f, kNaN});
// An image with no numeric pixel at all. KOLV_WindowXfrm and KOLV_Inverse refuse it, but
// KOLV_ImageNormalize prints nan statistics and copies it.
const Pixels kNoNumbers = Make(2, 1, 1, {kNaN, kNaN});
const Pixels kLevels = Make(3, 3, 1, {0, 1, 9, 1, 2, 9, 9, 9, 9});
// A zigzag row of 12 pixels in which each value 0 to 5 appears twice. The deviation case with the
// default window splits it into three groups of 4.
const Pixels kRow = Make(12, 1, 1, {0, 5, 1, 4, 2, 3, 3, 2, 4, 1, 5, 0});

// For programs other than KOLV_Arithmetic and KOLV_ImageDiff, the runner puts "-i in.bin" before
// these arguments. It always appends "-o out.bin", so a case lists only the options under test.
const ProgramCase kCases[] = {
    {"default range, bounds included", "KOLV_MakeRegion", {}, {{"in.bin", kValues}}, {}, 0, "",
     "", Make(6, 1, 1, {0, 1, 1, 1, 0, 0})},
    {"range", "KOLV_MakeRegion", {"-r", "0.5", "1.5"}, {{"in.bin", kValues}}, {}, 0, "", "",
     Make(6, 1, 1, {0, 0, 1, 1, 1, 0})},
    {"missing maximum reads as 0", "KOLV_MakeRegion", {"-r", "-0.5"}, {{"in.bin", kValues}}, {},
     0, "", "", Make(6, 1, 1, {1, 1, 0, 0, 0, 0})},
    {"unreadable input", "KOLV_MakeRegion", {}, {}, {}, 1, "", "Could not open file in.bin\n",
     std::nullopt},
    {"single pixel", "KOLV_WindowXfrm", {}, {{"in.bin", Make(1, 1, 1, {5})}}, {}, 0,
     "KOLV_WindowXfrm - Min 5.000000 Max 5.000000\nKOLV_WindowXfrm - Try 5.010000 (1 of 0)\n",
     "", Make(1, 1, 1, {0})},
    {"no numbers", "KOLV_WindowXfrm", {}, {{"in.bin", kNoNumbers}}, {}, 1, "",
     "Error: Image in.bin holds no numbers\n", kNoNumbers},
    {"options", "KOLV_RelLevel", {"-s", "2", "-t", "0.5", "-k"}, {{"in.bin", kLevels}}, {}, 0,
     "", "", Make(3, 3, 1, {0, 1, 2, 1, 2, 2, 2, 2, 2})},
    {"window 0", "KOLV_RelLevel", {"-s", "0"}, {{"in.bin", kLevels}}, {}, 1, "",
     "Error: Window size must be at least 1\n", kLevels},
    {"default window on a small image", "KOLV_RelLevel", {}, {{"in.bin", kLevels}}, {}, 1, "",
     "Error: Window size 10 needs an image of at least 11 x 11 pixels\n", kLevels},
    {"deviation, window 0", "KOLV_RelLevel", {"-d", "-s", "0"}, {{"in.bin", kLevels}}, {}, 1, "",
     "Error: Window size must be at least 1\n", kLevels},
    {"deviation, negative window", "KOLV_RelLevel", {"-d", "-s", "-5"}, {{"in.bin", kLevels}}, {},
     1, "", "Error: Window size must be at least 1\n", kLevels},
    {"deviation, window 1", "KOLV_RelLevel", {"-d", "-s", "1"}, {{"in.bin", kLevels}}, {}, 0,
     "Counts 0 9 0\n", "", Make(3, 3, 1, {1, 1, 1, 1, 1, 1, 1, 1, 1})},
    {"deviation, window 11", "KOLV_RelLevel", {"-d", "-s", "11"}, {{"in.bin", kLevels}}, {},
     0, "Counts 4 0 5\n", "", Make(3, 3, 1, {0, 0, 2, 0, 0, 2, 2, 2, 2})},
    {"deviation, window beyond four times the image", "KOLV_RelLevel", {"-d", "-s", "12"},
     {{"in.bin", kLevels}}, {}, 0, "Counts 4 0 5\n", "",
     Make(3, 3, 1, {0, 0, 2, 0, 0, 2, 2, 2, 2})},
    {"deviation, default window on a row", "KOLV_RelLevel", {"-d"}, {{"in.bin", kRow}}, {}, 0,
     "Counts 4 4 4\n", "", Make(12, 1, 1, {0, 2, 0, 2, 1, 1, 1, 1, 2, 0, 2, 0})},
    {"deviation, mirrored plane beyond memory", "KOLV_RelLevel", {"-d", "-s", "1000000000"},
     {{"in.bin", kLevels}}, {}, 1, "",
     "Error: Window size 1000000000 needs a mirrored plane of 1000000003 x 1000000003 pixels, "
     "more than memory holds\n",
     kLevels},
    {"kept levels", "KOLV_Quantize", {"-k", "-n", "4"},
     {{"in.bin", Make(4, 1, 1, {0.3f, 1, kNaN, 0.74f})}}, {}, 0, "", "",
     Make(4, 1, 1, {1, 3, kNaN, 2})},
    {"colour table replaces -n", "KOLV_Quantize", {"-m", "t.txt", "-n", "1"},
     {{"in.bin", Make(3, 1, 1, {0.2f, 0.7f, 2})}}, {{"t.txt", "0 0 0.5 0 0 0\n1 0.5 1 9 9 9\n"}},
     0, "KOLV_ColorTable: t.txt has 2 slots defined.\nKOLV_ColorTable: t.txt is in order.\n", "",
     Make(3, 1, 1, {0, 1, 0})},
    {"unreadable colour table", "KOLV_Quantize", {"-m", "none.txt"},
     {{"in.bin", Make(3, 1, 1, {0.2f, 0.7f, 2})}}, {}, 1, "",
     "Error: Could not open color table none.txt\n", Make(3, 1, 1, {0, 0, 0})},
    {"divide", "KOLV_Arithmetic", {"-i", "a.bin", "b.bin", "-f", "div"},
     {{"a.bin", kA}, {"b.bin", kB}}, {}, 0, "Infile 0 {a.bin}\nInfile 1 {b.bin}\n", "",
     Make(2, 2, 1, {0.5f, 2, 1, 1})},
    {"default add, braces", "KOLV_Arithmetic", {"-i", "{a.bin,b.bin}"},
     {{"a.bin", kA}, {"b.bin", kB}}, {}, 0, "Infile 0 {a.bin}\nInfile 1 {b.bin}\n", "",
     Make(2, 2, 1, {3, 9, -2, 0})},
    {"unknown operation", "KOLV_Arithmetic", {"-f", "xor", "-i", "a.bin", "b.bin"},
     {{"a.bin", kA}, {"b.bin", kB}}, {}, 0, "Infile 0 {a.bin}\nInfile 1 {b.bin}\n", "",
     Make(2, 2, 1, {0, 0, 0, 0})},
    {"one image", "KOLV_Arithmetic", {"-i", "a.bin"}, {{"a.bin", kA}}, {}, 1,
     "Infile 0 {a.bin}\n", "Error: Expected two input images, got 1\n", std::nullopt},
    {"three images", "KOLV_Arithmetic", {"-i", "a.bin", "b.bin", "a.bin"},
     {{"a.bin", kA}, {"b.bin", kB}}, {}, 1,
     "Infile 0 {a.bin}\nInfile 1 {b.bin}\nInfile 2 {a.bin}\n",
     "Error: Expected two input images, got 3\n", std::nullopt},
    {"sizes differ", "KOLV_Arithmetic", {"-i", "a.bin", "w.bin"}, {{"a.bin", kA}, {"w.bin", kWide}},
     {}, 1, "Infile 0 {a.bin}\nInfile 1 {w.bin}\n",
     "Error: Input image 2 and output image are not the same size.\n", std::nullopt},
    {"unreadable second image", "KOLV_Arithmetic", {"-i", "a.bin", "none.bin"}, {{"a.bin", kA}},
     {}, 1, "Infile 0 {a.bin}\nInfile 1 {none.bin}\n", "Could not open file none.bin\n",
     std::nullopt},
    {"threshold 0", "KOLV_ImageDiff", {"-i", "a.bin,b.bin"},
     {{"a.bin", Make(3, 1, 1, {1, 1, 1})}, {"b.bin", Make(3, 1, 1, {1, 0.5f, 1.5f})}}, {}, 0,
     "Infile 0 {a.bin}\nInfile 1 {b.bin}\n", "", Make(3, 1, 1, {0.5f, 1, 0})},
    {"threshold", "KOLV_ImageDiff", {"-t", "0.6", "-i", "a.bin", "b.bin"},
     {{"a.bin", Make(3, 1, 1, {1, 1, 2})}, {"b.bin", Make(3, 1, 1, {1, 0.5f, 1.25f})}}, {}, 0,
     "Infile 0 {a.bin}\nInfile 1 {b.bin}\n", "", Make(3, 1, 1, {0.5f, 0.5f, 1})},
    {"sizes differ", "KOLV_ImageDiff", {"-i", "w.bin", "a.bin"}, {{"a.bin", kA}, {"w.bin", kWide}},
     {}, 1, "Infile 0 {w.bin}\nInfile 1 {a.bin}\n",
     "Error: Input image 2 and output image are not the same size.\n", std::nullopt},
    {"factor", "KOLV_Scale", {"-s", "-2.5"}, {{"in.bin", kRamp}}, {}, 0, "", "",
     Make(4, 1, 1, {-0.0f, -2.5f, -5, -7.5f})},
    {"default factor", "KOLV_Scale", {}, {{"in.bin", kRamp}}, {}, 0, "", "", kRamp},
    {"beyond 1e8", "KOLV_Inverse", {}, {{"in.bin", Make(3, 1, 1, {2e8f, kNaN, 5e8f})}}, {}, 0,
     "", "", Make(3, 1, 1, {5e8f, kNaN, 2e8f})},
    {"no numbers", "KOLV_Inverse", {}, {{"in.bin", kNoNumbers}}, {}, 1, "",
     "Error: Image in.bin holds no numbers\n", kNoNumbers},
    {"constant", "KOLV_ImageNormalize", {}, {{"in.bin", Make(3, 1, 1, {0.3f, 0.3f, 0.3f})}}, {},
     0, "Image Size X 3 Y 1 Z 1\nImage Mean 0.300000, Std. Dev. 0.000000\n", "",
     Make(3, 1, 1, {0.5f, 0.5f, 0.5f})},
    {"pixels that are not numbers", "KOLV_ImageNormalize", {},
     {{"in.bin", Make(4, 1, 1, {0, kNaN, 30, kNaN})}}, {}, 0,
     "Image Size X 4 Y 1 Z 1\nImage Mean 15.000000, Std. Dev. 15.000000\n", "",
     Make(4, 1, 1,
          {(0.0f - 15.0f) / 15.0f * 0.2f + 0.5f, kNaN, (30.0f - 15.0f) / 15.0f * 0.2f + 0.5f,
           kNaN})},
    {"no numbers", "KOLV_ImageNormalize", {}, {{"in.bin", kNoNumbers}}, {}, 0,
     "Image Size X 2 Y 1 Z 1\nImage Mean nan, Std. Dev. nan\n", "", kNoNumbers},
    // Infinite pixels are left out of the mean and deviation as NaN pixels
    // are, and keep their values.
    {"infinite pixels", "KOLV_ImageNormalize", {},
     {{"in.bin", Make(5, 1, 1, {0, kInf, 30, -kInf, kNaN})}}, {}, 0,
     "Image Size X 5 Y 1 Z 1\nImage Mean 15.000000, Std. Dev. 15.000000\n", "",
     Make(5, 1, 1,
          {(0.0f - 15.0f) / 15.0f * 0.2f + 0.5f, kInf, (30.0f - 15.0f) / 15.0f * 0.2f + 0.5f,
           -kInf, kNaN})},
    {"constant beside an infinite pixel", "KOLV_ImageNormalize", {},
     {{"in.bin", Make(3, 1, 1, {0.3f, -kInf, 0.3f})}}, {}, 0,
     "Image Size X 3 Y 1 Z 1\nImage Mean 0.300000, Std. Dev. 0.000000\n", "",
     Make(3, 1, 1, {0.5f, -kInf, 0.5f})},
    {"only infinite pixels", "KOLV_ImageNormalize", {}, {{"in.bin", Make(2, 1, 1, {kInf, -kInf})}},
     {}, 0, "Image Size X 2 Y 1 Z 1\nImage Mean nan, Std. Dev. nan\n", "",
     Make(2, 1, 1, {kInf, -kInf})},
    {"n 4 keeps evenly spread levels", "KOLV_Equalize", {"-n", "4"},
     {{"in.bin", Make(5, 1, 1, {0.75f, 0, kNaN, 0.5f, 0.25f})}}, {}, 0, "", "",
     Make(5, 1, 1, {0.75f, 0, kNaN, 0.5f, 0.25f})},
    {"constant 0.3", "KOLV_Equalize", {}, {{"in.bin", Make(2, 1, 1, {0.3f, 0.3f})}}, {}, 0, "",
     "", Make(2, 1, 1, {0, 0})},
};

class PointProgramTest : public ::testing::TestWithParam<ProgramCase> {};

// Each case gets its own temporary directory. Because of this, an out.bin left by an earlier case
// can never satisfy the existence check of a later one.
TEST_P(PointProgramTest, Runs) {
    const ProgramCase& c = GetParam();
    TempDir dir;
    for (const auto& image : c.images) SaveBin(dir.file(image.first), image.second);
    for (const auto& text : c.texts) WriteFile(dir.file(text.first), text.second);
    // Copied so the added input and output options do not change the shared case table.
    std::vector<std::string> args = c.args;
    const bool twoInputs = std::string(c.program) == "KOLV_Arithmetic" ||
                           std::string(c.program) == "KOLV_ImageDiff";
    // The two-input programs name their own inputs in the case arguments, often as several names
    // or a braced or comma list. They must not get in.bin as well.
    if (!twoInputs) args.insert(args.begin(), {"-i", "in.bin"});
    // Appended even to cases that fail, so that a missing out.bin shows the program declined to
    // write rather than was never asked to.
    args.insert(args.end(), {"-o", "out.bin"});
    RunOptions options;
    // Running inside the directory lets the bare names in the arguments resolve there. It also
    // keeps the expected messages free of paths, as in "Could not open file in.bin".
    options.workdir = dir.path();
    const kolv_test::RunResult r = kolv_test::Run(c.program, args, options);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    if (c.output) {
        // ASSERT stops the case here, because reading and parsing a file that does not exist would
        // only add confusing failures.
        ASSERT_TRUE(std::filesystem::exists(dir.file("out.bin")));
        const std::string bytes = ReadFile(dir.file("out.bin"));
        // Comparing bytes tells -0.0 from 0, which the KOLV_Scale factor case needs since 0 * -2.5
        // is -0. It also treats NaN pixels as equal, which float comparison would not. The first
        // pixel is streamed to help diagnose a mismatch.
        EXPECT_EQ(bytes, BinBytes(*c.output)) << "first pixel " << ParseBin(bytes).v.at(0);
    } else {
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.bin")));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PointProgramTest, ::testing::ValuesIn(kCases));

// Level tables the machine cannot hold are refused at once with the memory
// message, before any is made (three tables of 2^31 - 1 entries take 25.8 GB).
TEST(Equalize, LevelsBeyondTheMemoryAreRefusedAtOnce) {
    // 12 bytes per level means three tables of 4-byte entries. For 2147483647 levels that is about
    // 25.77e9 bytes, the 25.8 GB named above.
    const double bytes = 12.0 * 2147483647.0;
    // On a machine with that much memory the program could really build the tables, so the refusal
    // cannot be checked there.
    if (KOLV_FitsInMemory(bytes)) GTEST_SKIP() << "this machine could hold the tables";
    TempDir dir;
    SaveBin(dir.file("in.bin"), kRamp);
    RunOptions options;
    options.workdir = dir.path();
    // Bounds the run if the program starts filling tables instead of refusing.
    options.timeLimitSeconds = 20;
    // The largest 32-bit count and a count beyond 32 bits must both give the same memory message
    // and leave no output.
    for (const char* levels : {"2147483647", "99999999999"}) {
        const kolv_test::RunResult r = kolv_test::Run(
            "KOLV_Equalize", {"-i", "in.bin", "-o", "out.bin", "-n", levels}, options);
        EXPECT_EQ(r.status, 1) << levels;
        EXPECT_EQ(r.out, "") << levels;
        EXPECT_EQ(r.err, "Error: Not enough memory in KOLV_Equalize\n") << levels;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.bin"))) << levels;
    }
}

// Under an address-space limit the tables are refused as soon as they are
// known not to fit it, instead of after gigabytes were touched.  The
// sanitizer build maps its shadow memory beyond any such limit.
TEST(Equalize, LevelsBeyondTheAddressSpaceLimitAreRefusedAtOnce) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs an address-space limit, under which the sanitizer build cannot start";
#else
    TempDir dir;
    SaveBin(dir.file("in.bin"), kRamp);
    RunOptions options;
    options.workdir = dir.path();
    // A limit of about 4 GB of address space. At 12 bytes per level, 1e9 levels need about 12 GB,
    // so the tables cannot fit.
    options.addressSpaceKb = 4000000;
    options.timeLimitSeconds = 60;
    const kolv_test::RunResult r = kolv_test::Run(
        "KOLV_Equalize", {"-i", "in.bin", "-o", "out.bin", "-n", "1000000000"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: Not enough memory in KOLV_Equalize\n");
    // A resident peak under about 200 MB shows that the refusal came before the tables were
    // filled.
    EXPECT_LT(r.maxResidentKb, 200000) << "tables were made before the refusal";
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.bin")));
#endif
}

// Run without -o. For the ramp 0, 1, 2, 3 the mean is 1.5, and the squared deviations sum to 5.
// Dividing by 4, not 3, gives a variance of 1.25, and its square root 1.118034 is the printed
// deviation.
TEST(PointPrograms, ImageStatsPrintsOnly) {
    TempDir dir;
    SaveBin(dir.file("in.bin"), kRamp);
    RunOptions options;
    options.workdir = dir.path();
    const kolv_test::RunResult r = kolv_test::Run("KOLV_ImageStats", {"-i", "in.bin"}, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Image Size X 4 Y 1 Z 1\nImage Mean 1.500000, Std. Dev. 1.118034\n");
    EXPECT_EQ(r.err, "");
    // The directory held only in.bin before the run, and its first entry after the run must still
    // be in.bin.
    EXPECT_EQ(std::filesystem::directory_iterator(dir.path())->path().filename(), "in.bin");
}

struct HelpCase {
    const char* program;
    std::vector<std::string> args;
    // Most programs exit with 1 after the help text, but KOLV_CompareImage uses 4. That keeps 1 to
    // 3 for its comparison answers.
    int status;
};

void PrintTo(const HelpCase& c, std::ostream* os) { *os << c.program; }

// Each entry asks for help with -h, leaves out a required -i or -o, or gives an unusable level
// count (1 for KOLV_Quantize, 0 for KOLV_Equalize). KOLV_Arithmetic must show help even when -h
// comes with otherwise complete arguments.
const HelpCase kHelpCases[] = {
    {"KOLV_MakeRegion", {"-h"}, 1},
    {"KOLV_WindowXfrm", {"-i", "in.bin"}, 1},
    {"KOLV_RelLevel", {"-o", "out.bin"}, 1},
    {"KOLV_Quantize", {"-i", "in.bin", "-o", "out.bin", "-n", "1"}, 1},
    {"KOLV_Arithmetic", {"-h", "-i", "a.bin", "b.bin", "-o", "out.bin"}, 1},
    {"KOLV_ImageDiff", {"-i", "a.bin", "b.bin"}, 1},
    {"KOLV_Scale", {"-h"}, 1},
    {"KOLV_Inverse", {"-h"}, 1},
    {"KOLV_ImageNormalize", {"-o", "out.bin"}, 1},
    {"KOLV_Equalize", {"-i", "in.bin", "-o", "out.bin", "-n", "0"}, 1},
    {"KOLV_ImageStats", {}, 1},
    {"KOLV_CompareImage", {"-h"}, 4},
    {"KOLV_CompareImage", {"-o", "a.bin"}, 4},
};

class PointProgramHelpTest : public ::testing::TestWithParam<HelpCase> {};

// Asked for, or a required option missing or unusable: the help text on
// stderr and nothing written.
TEST_P(PointProgramHelpTest, ShowsTheHelpText) {
    const HelpCase& c = GetParam();
    TempDir dir;
    // Saved so that cases naming in.bin reach the help text for their stated reason, not because
    // the input cannot be read.
    SaveBin(dir.file("in.bin"), kRamp);
    RunOptions options;
    options.workdir = dir.path();
    const kolv_test::RunResult r = kolv_test::Run(c.program, c.args, options);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    // rfind with position 0 can only match at the start, so this checks that stderr begins with
    // the program line.
    EXPECT_EQ(r.err.rfind(std::string("Program: ") + c.program + "\n", 0), 0u) << r.err;
    EXPECT_TRUE(kolv_test::Contains(r.err, "\nOptions:\n")) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.bin")));
}

INSTANTIATE_TEST_SUITE_P(Cases, PointProgramHelpTest, ::testing::ValuesIn(kHelpCases));

// -o names the first image and -t the second. Status 0 means equal, 1 and 2 mean the first or
// second image could not be read, and 3 means the sizes or some pixel differ. Only the first
// difference found is printed.
TEST(CompareImage, AnswersThroughItsStatus) {
    const Pixels base = Make(2, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8});
    // Differences at (0 0 0) below the default margin, at (1 1 0) and at
    // (0 0 1): the walk meets (1 1 0) first.
    const Pixels changed = Make(2, 2, 2, {1.005f, 2, 3, 4.5f, 9, 6, 7, 8});
    const Pixels wide = Make(3, 2, 1, {1, 2, 3, 4, 5, 6});
    const Pixels small = Make(2, 2, 1, {1, 2, 3, 4});
    // NaN at the first and last pixels, while nanElsewhere has NaN only at the last. At index 0,
    // NaN meets 1, and the "NaN never differs" case expects no report for it.
    const Pixels nan = Make(2, 2, 2, {kNaN, 2, 3, 4, 5, 6, 7, kNaN});
    const Pixels nanElsewhere = Make(2, 2, 2, {1, 2, 3, 4, 5, 6, 7, kNaN});
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {"identical", {"-o", "base.bin", "-t", "copy.bin"}, 0, "", ""},
        {"first unreadable", {"-o", "none.bin", "-t", "base.bin"}, 1,
         "Could not open file none.bin for read\n", "Could not open file none.bin\n"},
        {"second unreadable", {"-t", "none.bin", "-o", "base.bin"}, 2,
         "Could not open file none.bin for read\n", "Could not open file none.bin\n"},
        {"sizes", {"-o", "small.bin", "-t", "wide.bin"}, 3,
         "Image sizes do not match: (2 2 1) (3 2 1)\n", ""},
        {"first difference", {"-o", "base.bin", "-t", "changed.bin"}, 3,
         "Images differ at 1 1 0 - 4.000000 vs 4.500000\n", ""},
        {"small margin", {"-m", "0.001", "-o", "base.bin", "-t", "changed.bin"}, 3,
         "Images differ at 0 0 0 - 1.000000 vs 1.005000\n", ""},
        {"margin 0 on identical images", {"-o", "base.bin", "-t", "copy.bin", "-m", "0"}, 3,
         "Images differ at 0 0 0 - 1.000000 vs 1.000000\n", ""},
        {"NaN never differs", {"-o", "nan.bin", "-t", "nan2.bin", "-m", "0.5"}, 0, "", ""},
        // A margin that is not a number counts every difference.
        {"NaN margin, a small difference", {"-m", "nan", "-o", "base.bin", "-t", "changed.bin"}, 3,
         "Images differ at 0 0 0 - 1.000000 vs 1.005000\n", ""},
        {"NaN margin, identical images", {"-m", "nan", "-o", "base.bin", "-t", "copy.bin"}, 0, "",
         ""},
        {"NaN margin, NaN pixels", {"-m", "nan", "-o", "nan.bin", "-t", "nan2.bin"}, 0, "", ""},
        {"NaN margin, the next float", {"-m", "-nan", "-o", "base.bin", "-t", "last.bin"}, 3,
         "Images differ at 1 1 1 - 8.000000 vs 8.000001\n", ""},
    };
    TempDir dir;
    SaveBin(dir.file("base.bin"), base);
    SaveBin(dir.file("copy.bin"), base);
    SaveBin(dir.file("changed.bin"), changed);
    SaveBin(dir.file("wide.bin"), wide);
    SaveBin(dir.file("small.bin"), small);
    SaveBin(dir.file("nan.bin"), nan);
    SaveBin(dir.file("nan2.bin"), nanElsewhere);
    // last differs from base only in its final pixel, by one float step. nextafter(8, 9) is 8 +
    // 2^-20, about 8.00000095, which prints as 8.000001. It shows that a NaN margin, here written
    // "-nan", catches even the smallest difference.
    Pixels last = base;
    last.v.back() = std::nextafter(8.0f, 9.0f);
    SaveBin(dir.file("last.bin"), last);
    for (const Case& c : cases) {
        // All cases share the directory and images saved above. Only the arguments and expected
        // results change from one run to the next.
        RunOptions options;
        options.workdir = dir.path();
        const kolv_test::RunResult r = kolv_test::Run("KOLV_CompareImage", c.args, options);
        // The case name is streamed with each expectation, since the loop gives no other way to
        // tell which case failed.
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
    }
}

}  // namespace
