// KOLV_Markov and KOLV_Glrl run as built: stdout, stderr, exit status and
// the pattern sets they write, checked apart.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "KOLV_GlrlFeatures.h"
#include "KOLV_MarkovFeatures.h"
#include "KOLV_PatternSet.h"
#include "kolv_testing.h"
#include "texture_test_util.h"
#include "tool_test_util.h"

using kolv_test::ReadFile;

using kolv_test::RunResult;
using kolv_test::TempDir;
using kolv_test::WriteFile;
using texture_test::Noise;
using tool_test::Exists;
using tool_test::HelpCase;
using tool_test::ImageBytes;
using tool_test::In;

namespace {

// Copies v into the image in flat order, so index i is pixel x + y*w + z*w*h as MakeImage lays it
// out; v must hold no more than w*h*d values.
KOLV_Image ToImage(int w, int h, int d, const std::vector<float>& v) {
    KOLV_Image image(KOLV_Point(w, h, d));
    for (size_t i = 0; i < v.size(); ++i) image.mData[i] = v[i];
    return image;
}

// The features of each pixel of plane 0, rows outer, from the library's
// per-window entry point.
template <class Features>
std::vector<std::vector<float>> Expected(Features& features, const KOLV_Image& image) {
    std::vector<std::vector<float>> rows;
    // One column of mNumFeatures rows is reused for every pixel; each result is copied out into
    // its own row before the next call overwrites it.
    KOLV_Matrix column(features.mNumFeatures, 1);
    for (int y = 0; y < image.mSize.mY; ++y) {
        for (int x = 0; x < image.mSize.mX; ++x) {
            features.ComputeFeatures(image, KOLV_Point(x, y, 0), column);
            // A 3x2 image gives six rows in the order (0,0), (1,0), (2,0), (0,1), (1,1), (2,1); a
            // deep image still gives only w*h rows.
            rows.emplace_back(column.mData, column.mData + column.mRows);
        }
    }
    return rows;
}

// Builds the text header the tools are expected to write: relation line, blank line, n numbered
// real attributes, then the class attribute and @data; %03d pads the index, so n = 28 with prefix
// Glrl names Glrl_000 to Glrl_027.
std::string ArffHeader(const char* relation, const char* prefix, int n) {
    std::string text = std::string("@relation ") + relation + "\n\n";
    char name[64];
    for (int k = 0; k < n; ++k) {
        std::snprintf(name, sizeof name, "@attribute %s_%03d real\n", prefix, k);
        text += name;
    }
    return text + "@attribute class real\n\n@data\n";
}

// Each value is written as a space plus %10f, so 3 becomes "   3.000000"; the class value closes
// every row as its last column.
std::string ArffRows(const std::vector<std::vector<float>>& rows, float classValue) {
    std::string text;
    char value[64];
    for (const auto& row : rows) {
        for (float v : row) {
            std::snprintf(value, sizeof value, " %10f", double(v));
            text += value;
        }
        std::snprintf(value, sizeof value, " %10f\n", double(classValue));
        text += value;
    }
    return text;
}

// Stdout expected from KOLV_Markov when no -t is given; the WindowSizeAndTextOutput test shows -t
// 4 changing the sample size to 4.
const std::string kMarkovOut =
    "KOLV_MarkovFeatures: Neighborhood Size (3, 3)\n"
    "KOLV_MarkovFeatures: Sample Size = 11, Num Features = 19\n";

// --- help texts -------------------------------------------------------------

class Help : public ::testing::TestWithParam<HelpCase> {};

// A valid 1x1 image is written first, so cases that name in.bin can fail only because of their
// arguments.
TEST_P(Help, OnStderrWithStatusOneAndNoOutput) {
    const HelpCase& c = GetParam();
    TempDir dir;
    WriteFile(dir.file("in.bin"), ImageBytes(1, 1, 1, {1}));
    const RunResult r = kolv_test::Run(c.program, c.args, In(dir));
    tool_test::ExpectHelpRun(r, c.program, dir);
}

// Covers -h, a missing -i or -o, and zero or negative -t and -l; -h still wins for KOLV_Glrl when
// every other argument is valid.
const HelpCase kHelpCases[] = {
    {"KOLV_Markov", {"-h"}},
    {"KOLV_Markov", {"-i", "in.bin"}},
    {"KOLV_Markov", {"-o", "out"}},
    {"KOLV_Markov", {"-i", "in.bin", "-o", "out", "-t", "0"}},
    {"KOLV_Markov", {"-i", "in.bin", "-o", "out", "-t", "-3"}},
    {"KOLV_Glrl", {"-h", "-i", "in.bin", "-o", "out", "-l", "4"}},
    {"KOLV_Glrl", {"-i", "in.bin", "-o", "out"}},  // -l is required
    {"KOLV_Glrl", {"-i", "in.bin", "-o", "out", "-l", "0"}},
    {"KOLV_Glrl", {"-i", "in.bin", "-o", "out", "-l", "-3"}},
    {"KOLV_Glrl", {"-i", "in.bin", "-o", "out", "-l", "4", "-t", "0"}},
    {"KOLV_Glrl", {"-i", "in.bin", "-o", "out", "-l", "4", "-t", "-5"}},
    {"KOLV_Glrl", {"-l", "4", "-o", "out"}},
};

INSTANTIATE_TEST_SUITE_P(Programs, Help, ::testing::ValuesIn(kHelpCases));

// --- KOLV_Glrl ----------------------------------------------------------------

TEST(GlrlProgram, ThreeByTwoImageGivesSixPatternsInOrder) {
    TempDir dir;
    const std::vector<float> pixels = {0, 1, 2, 3, 1, 0};
    WriteFile(dir.file("in.bin"), ImageBytes(3, 2, 1, pixels));
    const RunResult r = kolv_test::Run(
        "KOLV_Glrl", {"-i", "in.bin", "-o", "out.arff", "-l", "4", "-c", "3"}, In(dir));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    // Level count 4 and the default window 11 match the run's -l 4 with no -t; 28 attributes and
    // class 3 (from -c 3) give the expected text file.
    KOLV_GlrlFeatures features(4, 11, 4);
    const KOLV_Image image = ToImage(3, 2, 1, pixels);
    EXPECT_EQ(ReadFile(dir.file("out.arff")),
              ArffHeader("image_3_2_1", "Glrl", 28) + ArffRows(Expected(features, image), 3));
}

TEST(GlrlProgram, OnlyPlaneZeroOfADeepImageAndBinaryOutput) {
    TempDir dir;
    std::vector<float> pixels;
    // Noise lies in [0, 1), so 8 * Noise lies in [0, 8) and truncation gives whole levels 0 to 7,
    // all inside -l 8, so no clamp warning is expected.
    for (int i = 0; i < 4 * 3 * 2; ++i) pixels.push_back(float(int(8 * Noise(i))));
    WriteFile(dir.file("in.bin"), ImageBytes(4, 3, 2, pixels));
    const RunResult r = kolv_test::Run(
        "KOLV_Glrl", {"-B", "-i", "in.bin", "-t", "4", "-l", "8", "-o", "out.pat"}, In(dir));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    KOLV_PatternSet set;
    ASSERT_TRUE(set.ReadFile(dir.file("out.pat").c_str(), "class", nullptr));
    EXPECT_EQ(set.mRelation, "image_4_3_2");
    // Twelve patterns are the 4*3 pixels of plane 0 only; the data size of 29 is 28 features plus
    // the class.
    ASSERT_EQ(set.NumPatterns(), 12);
    ASSERT_EQ(set.mDataSize, 29);
    EXPECT_EQ(set.mAttributes[27]->mName, "Glrl_027");
    // Levels 8 and window 4 follow the run's -l 8 and -t 4; without -c the class read back is 0.
    KOLV_GlrlFeatures features(8, 4, 4);
    const auto expected = Expected(features, ToImage(4, 3, 2, pixels));
    for (int p = 0; p < 12; ++p) {
        EXPECT_EQ(std::vector<float>(set.mPatterns[p].get(), set.mPatterns[p].get() + 28),
                  expected[p])
            << p;
        EXPECT_EQ(set.GetClass(p), 0);
    }
}

TEST(GlrlProgram, LevelsOutsideTheRangeAreClampedWithAWarning) {
    TempDir dir;
    // 4 (the level count) is the top level without a warning; 9 and -2 are
    // clamped with one.
    WriteFile(dir.file("in.bin"), ImageBytes(2, 2, 1, {4, 9, -2, 1}));
    // same.bin holds what the clamp should give for in.bin (4 and 9 to 3, -2 to 0), so identical
    // output files prove the clamping.
    WriteFile(dir.file("same.bin"), ImageBytes(2, 2, 1, {3, 3, 0, 1}));
    RunResult r = kolv_test::Run("KOLV_Glrl", {"-i", "in.bin", "-l", "4", "-o", "a.arff"}, In(dir));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "Warning: 2 pixels of in.bin lie outside the levels 0 to 3 and are clamped into "
              "range\n");
    r = kolv_test::Run("KOLV_Glrl", {"-i", "same.bin", "-l", "4", "-o", "b.arff"}, In(dir));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string a = ReadFile(dir.file("a.arff"));
    const std::string b = ReadFile(dir.file("b.arff"));
    // A byte-for-byte match is possible because the relation name comes from the image size, 2x2x1
    // for both, not from the file name.
    EXPECT_EQ(a, b);
}

TEST(GlrlProgram, TablesBeyondMemoryOrAnIntAreRefusedAtOnce) {
    TempDir dir;
    WriteFile(dir.file("in.bin"), ImageBytes(2, 2, 1, {0, 1, 2, 1}));
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // A tile size of INT_MAX has INT_MAX + 1 run lengths; a level count of
    // 2147483648 (taken as INT_MAX) asks for a run matrix of about 100 GB.
    const Case cases[] = {
        {{"-l", "3", "-t", "2147483647"},
         "Error: Not enough memory for 3 levels and window size 2147483647 on in.bin\n"},
        {{"-l", "2147483648"},
         "Error: Not enough memory for 2147483647 levels and window size 11 on in.bin\n"},
        {{"-l", "2147483647", "-t", "2147483647"},
         "Error: Not enough memory for 2147483647 levels and window size 2147483647 on "
         "in.bin\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-i", "in.bin", "-o", "out.arff"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        kolv_test::RunOptions options = In(dir);
        // A run that tried to build such a table would exceed the limit, so it fails the test
        // rather than stalling it.
        options.timeLimitSeconds = 20;
        const RunResult r = kolv_test::Run("KOLV_Glrl", args, options);
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        // The refusal comes before the output file is created, so none is left behind.
        EXPECT_FALSE(Exists(dir.file("out.arff"))) << c.err;
    }
}

// --- KOLV_Markov ----------------------------------------------------------------

TEST(MarkovProgram, ThreeByTwoImageGivesSixPatternsInOrder) {
    TempDir dir;
    const std::vector<float> pixels = {10, 40, 25, 7, 90, 60};
    WriteFile(dir.file("in.bin"), ImageBytes(3, 2, 1, pixels));
    const RunResult r =
        kolv_test::Run("KOLV_Markov", {"-i", "in.bin", "-o", "out.pat", "-B", "-c", "-2"}, In(dir));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kMarkovOut);
    KOLV_PatternSet set;
    ASSERT_TRUE(set.ReadFile(dir.file("out.pat").c_str(), "class", nullptr));
    EXPECT_EQ(set.mRelation, "image_3_2_1");
    // Twenty is the 19 Markov features plus the class.
    ASSERT_EQ(set.mDataSize, 20);
    EXPECT_EQ(set.mAttributes[0]->mName, "Markov_000");
    EXPECT_EQ(set.mAttributes[18]->mName, "Markov_018");
    ASSERT_EQ(set.NumPatterns(), 6);

    std::string expectedErr;
    std::vector<std::vector<float>> expected;
    // The expected features are computed in this process with both streams captured, because the
    // library prints pivot messages to stderr while it computes and the program must print the
    // same ones.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        KOLV_MarkovFeatures features(19, 11);
        expected = Expected(features, ToImage(3, 2, 1, pixels));
    }
    // Stdout from the in-process run is discarded; the program's stdout was already checked
    // against kMarkovOut.
    testing::internal::GetCapturedStdout();
    expectedErr = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.err, expectedErr);  // any pivot messages, in pixel order
    for (int p = 0; p < 6; ++p) {
        EXPECT_EQ(std::vector<float>(set.mPatterns[p].get(), set.mPatterns[p].get() + 19),
                  expected[p])
            << p;
        EXPECT_EQ(set.GetClass(p), -2);
    }
}

TEST(MarkovProgram, WindowSizeAndTextOutput) {
    TempDir dir;
    std::vector<float> pixels;
    // Noise(3i + 1) scaled by 100 gives values in [0, 100) that differ from the Glrl test's
    // inputs.
    for (int i = 0; i < 5 * 4; ++i) pixels.push_back(100 * Noise(3 * i + 1));
    WriteFile(dir.file("in.bin"), ImageBytes(5, 4, 1, pixels));
    const RunResult r =
        kolv_test::Run("KOLV_Markov", {"-t", "4", "-i", "in.bin", "-o", "out.arff"}, In(dir));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "KOLV_MarkovFeatures: Neighborhood Size (3, 3)\n"
              "KOLV_MarkovFeatures: Sample Size = 4, Num Features = 19\n");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Sample size 4 matches the run's -t 4; the 19 features match the printed Num Features.
    KOLV_MarkovFeatures features(19, 4);
    const auto expected = Expected(features, ToImage(5, 4, 1, pixels));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.err, testing::internal::GetCapturedStderr());
    EXPECT_EQ(ReadFile(dir.file("out.arff")),
              ArffHeader("image_5_4_1", "Markov", 19) + ArffRows(expected, 0));
}

TEST(MarkovProgram, ConstantImageReportsEveryPixelAndWritesZeros) {
    TempDir dir;
    WriteFile(dir.file("in.bin"), ImageBytes(2, 2, 1, {5, 5, 5, 5}));
    const RunResult r = kolv_test::Run("KOLV_Markov", {"-i", "in.bin", "-o", "out.arff"}, In(dir));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kMarkovOut);
    // A constant 2x2 image makes every pixel's window singular, so the message appears once per
    // pixel, four times, with no newline between repeats.
    std::string four;
    for (int i = 0; i < 4; ++i)
        four += "KOLV_MarkovFeatures::ludcmp - singular matrix cannot be decomposed.";
    EXPECT_EQ(r.err, four);
    // Each singular pixel is written as 19 zeros plus class 0.
    EXPECT_EQ(ReadFile(dir.file("out.arff")),
              ArffHeader("image_2_2_1", "Markov", 19) +
                  ArffRows(std::vector<std::vector<float>>(4, std::vector<float>(19, 0.0f)), 0));
}

// --- failures ---------------------------------------------------------------

TEST(TexturePrograms, UnreadableImageOrUnwritableSet) {
    TempDir dir;
    WriteFile(dir.file("in.bin"), ImageBytes(2, 1, 1, {1, 2}));
    // bad.bin declares 2x2x1 but carries a single value, so reading its 4 floats fails.
    WriteFile(dir.file("bad.bin"), ImageBytes(2, 2, 1, {1}));
    struct Case {
        const char* program;
        std::vector<std::string> args;
        std::string out, err;
    };
    // KOLV_Markov prints its settings before it opens the output, so its write-failure case still
    // expects kMarkovOut; KOLV_Glrl prints nothing to stdout. The directory "no" is never created,
    // so no/out cannot be opened.
    const Case cases[] = {
        {"KOLV_Markov",
         {"-i", "missing.bin", "-o", "out"},
         "",
         "Could not open file missing.bin\n"},
        {"KOLV_Glrl",
         {"-i", "bad.bin", "-o", "out", "-l", "3"},
         "",
         "Could not read 4 floats from bad.bin\n"},
        {"KOLV_Markov",
         {"-i", "in.bin", "-o", "no/out"},
         kMarkovOut,
         "Error: Could not open file no/out for write.\n"},
        {"KOLV_Glrl",
         {"-i", "in.bin", "-o", "no/out", "-l", "3"},
         "",
         "Error: Could not open file no/out for write.\n"},
    };
    for (const Case& c : cases) {
        const RunResult r = kolv_test::Run(c.program, c.args, In(dir));
        EXPECT_EQ(r.status, 1) << c.program << " " << c.err;
        EXPECT_EQ(r.out, c.out) << c.program;
        // A tiny image may add pivot messages before the write failure.
        ASSERT_GE(r.err.size(), c.err.size()) << c.program;
        // Only the tail of stderr is compared, which leaves room for any pivot messages printed
        // before the error.
        EXPECT_EQ(r.err.substr(r.err.size() - c.err.size()), c.err) << c.program;
        // No case may leave an "out" file, whether it failed reading or writing.
        EXPECT_FALSE(Exists(dir.file("out")));
    }
}

}  // namespace
