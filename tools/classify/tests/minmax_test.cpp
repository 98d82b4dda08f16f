// The min-max normaliser: KOLV_MinMaxNormalizerTrain and
// KOLV_MinMaxNormalizerApply as built, and the normalizer file reader.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "KOLV_MinMaxNormalizer.h"
#include "kolv_testing.h"

using kolv_test::ReadFile;
using kolv_test::RunOptions;
using kolv_test::RunResult;
using kolv_test::TempDir;
using kolv_test::WriteFile;

namespace {

RunResult Exec(const std::string& program, const std::vector<std::string>& args,
               const TempDir& dir) {
    RunOptions o;
    o.workdir = dir.path();
    return kolv_test::Run(program, args, o);
}

// The header appended to the normalizer file: the class attribute last, as
// the set was read.
const char kHeader[] =
    "@relation m\n@attribute a real\n@attribute b real\n@attribute c real\n"
    "@attribute class {p, q}\n";

// a: 2 .. 10; b constant 7; c: first value NaN, then -1 .. 0.5.
const char kTrain[] =
    "@relation m\n@attribute a real\n@attribute class {p, q}\n@attribute b real\n"
    "@attribute c real\n@data\n"
    "2 p 7 nan\n10 q 7 -1\n6 p 7 0.5\n";

// Training on kTrain: the class column is second in the input but the header lists it last, and
// the features are ranged a 2..10, b 7..7 and c -1..0.5. The file holds the feature count, a line
// of minima and a line of maxima, with a space before each value, and then the header.
TEST(MinMaxTrain, WritesTheRangesAsText) {
    TempDir dir;
    WriteFile(dir.file("train.arff"), kTrain);
    RunResult r = Exec("KOLV_MinMaxNormalizerTrain",
                       {"-i", "train.arff", "-c", "class", "-n", "norm.txt"}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "KOLV_MinMaxNormalizer - PatternSet has 3 samples");
    EXPECT_EQ(r.err, "");
    // The NaN of the first pattern starts nothing: c's range is the numbers'.
    EXPECT_EQ(ReadFile(dir.file("norm.txt")),
              std::string("3\n 2 7 -1\n 10 7 0.5\n") + kHeader);
}

// Without -c the lone attribute x is a feature. Values are written to six significant digits:
// 0.123456789 becomes 0.123457 and 123456789 becomes 1.23457e+08.
TEST(MinMaxTrain, SixSignificantDigits) {
    TempDir dir;
    WriteFile(dir.file("t.arff"),
              "@relation g\n@attribute x real\n@data\n0.123456789\n123456789\n");
    RunResult r = Exec("KOLV_MinMaxNormalizerTrain", {"-i", "t.arff", "-n", "n.txt"}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile(dir.file("n.txt")),
              "1\n 0.123457\n 1.23457e+08\n@relation g\n@attribute x real\n");
}

// Apply maps v to (v - min) / (max - min). For a, (4-2)/8 = 0.25 and (12-2)/8 = 1.25. For c,
// (0.5+1)/1.5 = 1 and (-0.25+1)/1.5 = 0.5. For b the range is zero, so every value gives 0.
TEST(MinMaxApply, NormalisesAndReverses) {
    TempDir dir;
    WriteFile(dir.file("train.arff"), kTrain);
    ASSERT_EQ(Exec("KOLV_MinMaxNormalizerTrain",
                   {"-i", "train.arff", "-c", "class", "-n", "norm.txt"}, dir)
                  .status,
              0);
    WriteFile(dir.file("in.arff"),
              "@relation m\n@attribute a real\n@attribute class {p, q}\n@attribute b real\n"
              "@attribute c real\n@data\n"
              "4 q 7 0.5\n12 p 7 -0.25\n");
    // The same -c as in training is needed so that three features line up with the three ranges in
    // norm.txt.
    RunResult r = Exec("KOLV_MinMaxNormalizerApply",
                       {"-i", "in.arff", "-c", "class", "-n", "norm.txt", "-o", "out.arff"}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    // The class moves last and is unchanged; the constant b maps to 0 for
    // every value; values beyond the training range leave 0 .. 1.
    EXPECT_EQ(ReadFile(dir.file("out.arff")),
              "@relation m\n\n@attribute a real\n@attribute b real\n@attribute c real\n"
              "@attribute class {p, q}\n\n@data\n"
              "   0.250000   0.000000   1.000000 q\n"
              "   1.250000   0.000000   0.500000 p\n");

    // Reversing restores the input, the constant feature included.
    r = Exec("KOLV_MinMaxNormalizerApply",
             {"-i", "out.arff", "-c", "class", "-n", "norm.txt", "-o", "back.arff", "-r", "-B"},
             dir);
    EXPECT_EQ(r.status, 0);
    KOLV_PatternSet back;
    ASSERT_TRUE(back.ReadFile(dir.file("back.arff").c_str(), "class", nullptr));
    ASSERT_EQ(back.NumPatterns(), 2);
    // Each row holds the three features and then the class index, which is 1 for q and 0 for p in
    // the declared order {p, q}.
    const float expected[2][4] = {{4, 7, 0.5f, 1}, {12, 7, -0.25f, 0}};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(back.mPatterns[i][j], expected[i][j]);
}

// Without -c both columns are ranged. x spans -2..2, so -2, 2 and 0 give 0, 1 and 0.5; k's indices
// u=0 and v=1 span 0..1.
TEST(MinMaxApply, WithoutClassEveryAttributeIsRescaled) {
    TempDir dir;
    // The nominal column is a feature too when there is no class: its
    // category indices 0 and 1 map to 0 and 1.
    WriteFile(dir.file("s.arff"),
              "@relation s\n@attribute x real\n@attribute k {u, v}\n@data\n-2 u\n2 v\n0 v\n");
    ASSERT_EQ(Exec("KOLV_MinMaxNormalizerTrain", {"-i", "s.arff", "-n", "n.txt"}, dir).status, 0);
    RunResult r =
        Exec("KOLV_MinMaxNormalizerApply", {"-i", "s.arff", "-n", "n.txt", "-o", "o.arff"}, dir);
    EXPECT_EQ(r.status, 0);
    KOLV_PatternSet out;
    ASSERT_TRUE(out.ReadFile(dir.file("o.arff").c_str(), "none", nullptr));
    const float expected[3][2] = {{0, 0}, {1, 1}, {0.5f, 1}};
    ASSERT_EQ(out.NumPatterns(), 3);
    // Exact comparison holds because 0, 0.5 and 1 are exact in float.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) EXPECT_EQ(out.mPatterns[i][j], expected[i][j]);
}

// Each failing run must end with status 1. An empty training set still writes a file, and its
// ranges are all zeros.
TEST(MinMaxPrograms, Failures) {
    TempDir dir;
    WriteFile(dir.file("train.arff"), kTrain);
    WriteFile(dir.file("empty.arff"), "@relation e\n@attribute a real\n@attribute b real\n@data\n");
    WriteFile(dir.file("two.txt"), "2\n 0 0\n 1 1\n");

    // An empty set: the message without line end, a file of zero ranges,
    // and a failing status.
    RunResult r = Exec("KOLV_MinMaxNormalizerTrain", {"-i", "empty.arff", "-n", "e.txt"}, dir);
    // The empty-set message, unlike the others, has no line end.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: KOLV_MinMaxNormalizer - pattern set has no samples.");
    EXPECT_EQ(ReadFile(dir.file("e.txt")),
              "2\n 0 0\n 0 0\n@relation e\n@attribute a real\n@attribute b real\n");

    struct Case {
        const char* program;
        std::vector<std::string> args;
        std::string err;
    };
    // train.arff with -c class has three features, while two.txt declares two, so Apply refuses
    // it. The remaining cases are a missing normalizer file, a missing input, and output paths in
    // directories that do not exist.
    const std::vector<Case> cases = {
        {"KOLV_MinMaxNormalizerApply",
         {"-i", "train.arff", "-c", "class", "-n", "two.txt", "-o", "o.arff"},
         "Error: Pattern set train.arff has 3 features, normalizer file two.txt has 2\n"},
        {"KOLV_MinMaxNormalizerApply",
         {"-i", "train.arff", "-n", "none.txt", "-o", "o.arff"},
         "Error: Could not open file none.txt for read.\n"},
        {"KOLV_MinMaxNormalizerApply",
         {"-i", "missing.arff", "-n", "two.txt", "-o", "o.arff"},
         "Error: Could not open file missing.arff for read.\n"},
        {"KOLV_MinMaxNormalizerApply",
         {"-i", "empty.arff", "-n", "two.txt", "-o", "no/dir/o.arff"},
         "Error: Could not open file no/dir/o.arff for write.\n"},
        {"KOLV_MinMaxNormalizerTrain",
         {"-i", "train.arff", "-c", "class", "-n", "no/dir/n.txt"},
         "Error: Could not open file no/dir/n.txt for write.\n"},
    };
    for (const Case& c : cases) {
        // The trace names the expected message, so a failure shows which case broke.
        SCOPED_TRACE(c.err);
        r = Exec(c.program, c.args, dir);
        EXPECT_EQ(r.status, 1);
        // Only containment is required, so other text on stderr does not fail the case.
        EXPECT_TRUE(kolv_test::Contains(r.err, c.err)) << r.err;
    }
    // None of the refused Apply runs may leave an output file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("o.arff")));
}

// A missing required option or -h prints usage to stderr, prints nothing to stdout and returns
// status 1. The cases drop -n from Train, -o and -i from Apply, and give Train -h.
TEST(MinMaxPrograms, HelpTexts) {
    TempDir dir;
    struct Case {
        const char* program;
        std::vector<std::string> args;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"KOLV_MinMaxNormalizerTrain", {"-i", "t.arff"},
         "  -n <filename>            Name of the normalizer file\n"},
        {"KOLV_MinMaxNormalizerTrain", {"-h"},
         "  -c <class>               Name of the class attribute\n"},
        {"KOLV_MinMaxNormalizerApply", {"-i", "t.arff", "-n", "n.txt"},
         "  -r                       Reverse the normalization\n"},
        {"KOLV_MinMaxNormalizerApply", {"-n", "n.txt", "-o", "o.arff"},
         "  -B                       Write pattern set in binary form\n"},
    };
    for (const Case& c : cases) {
        RunResult r = Exec(c.program, c.args, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // rfind with start position 0 matches only at the beginning, so this checks that stderr
        // starts with the program line.
        EXPECT_EQ(r.err.rfind(std::string("Program: ") + c.program + "\n", 0), 0u) << r.err;
        EXPECT_TRUE(kolv_test::Contains(r.err, c.line)) << r.err;
    }
}

// The reader accepts inf as a bound and a count of zero. It refuses a count with trailing text as
// out of range, refuses a count the file is too short to hold, and refuses a short or non-numeric
// bound line under its own reason.
TEST(MinMaxReader, RefusesBrokenFiles) {
    struct Case {
        const char* text;
        const char* reason;  // null: accepted
    };
    const std::vector<Case> cases = {
        {"2\n -1 0\n 1 inf\n", nullptr},
        {"0\n\n\n", nullptr},
        {"", "feature count missing"},
        {"-1\n", "feature count out of range"},
        {"2x\n 0 0\n 1 1\n", "feature count out of range"},
        {"1000000000\n 0\n 1\n", "feature count larger than the file"},
        {"2\n 0 0\n 1\n", "maximum missing"},
        {"2\n 0 zero\n 1 1\n", "minimum missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TempDir dir;
        const std::string path = dir.file("n.txt");
        WriteFile(path, c.text);
        KOLV_MinMaxNormalizer normalizer;
        // Stderr is captured around ReadFile alone, so err holds only the reader's message.
        testing::internal::CaptureStderr();
        const bool ok = normalizer.ReadFile(path.c_str());
        const std::string err = testing::internal::GetCapturedStderr();
        if (!c.reason) {
            EXPECT_TRUE(ok) << err;
            continue;
        }
        EXPECT_FALSE(ok);
        // The message names the path and the reason and ends with a newline.
        EXPECT_EQ(err, "Error: Invalid normalizer file " + path + ": " + c.reason + "\n");
        // After any refusal the normalizer reports zero features, leaving no half-read state.
        EXPECT_EQ(normalizer.mNumFeatures, 0);
    }
}

}  // namespace
