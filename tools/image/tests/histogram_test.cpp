// The histogram of the equaliser, its text file and the equalisation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "KOLV_Histogram.h"
#include "image_test_util.h"
#include "kolv_testing.h"

using image_test::FromImage;
using image_test::Make;
using image_test::Pixels;
using image_test::ToImage;
using kolv_test::ReadFile;
using kolv_test::TempDir;
using kolv_test::WriteFile;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<int> Counts(const KOLV_Histogram& h) {
    return std::vector<int>(h.mBinCounts, h.mBinCounts + h.mNumBins);
}

std::vector<int> Levels(const KOLV_Histogram& h) {
    std::vector<int> levels(size_t(h.mNumBins), -1);
    h.Equalization(levels.data());
    return levels;
}

std::vector<float> Equalized(const Pixels& in, int bins) {
    const KOLV_Image image = ToImage(in);
    KOLV_Image out(image);
    const KOLV_Histogram h(image, 0.0f, 1.0f, bins);
    h.Equalize(image, out);
    return FromImage(out).v;
}

TEST(Histogram, CountsNumbersIntoBins) {
    // Beyond the range to the end bins; NaN is not counted.
    const KOLV_Histogram h(ToImage(Make(8, 1, 1, {-1, 0, 0.24f, 0.25f, 0.99f, 1, 7, kNaN})),
                           0.0f, 1.0f, 4);
    EXPECT_EQ(Counts(h), (std::vector<int>{3, 1, 0, 3}));
    EXPECT_EQ(h.mTotal, 7);
    // Rounding carries the value below the maximum to bin n: capped.
    const KOLV_Histogram edge(ToImage(Make(1, 1, 1, {0.99999994f})), 0.1f, 1.0f, 5);
    EXPECT_EQ(Counts(edge), (std::vector<int>{0, 0, 0, 0, 1}));
    const KOLV_Histogram none(ToImage(Make(1, 1, 1, {0.5f})), 0.0f, 1.0f, 0);
    EXPECT_EQ(none.mNumBins, 0);
}

TEST(Histogram, EqualizationGivesEachLevelItsShare) {
    TempDir dir;
    struct Case {
        const char* text;
        std::vector<int> levels;
    } cases[] = {
        // Targets 1, 2, 3, 4: level 1 takes no bin, level 2 two.
        {"4 0 1\n2\n0\n1\n1\n", {0, 2, 2, 3}},
        {"4 0 1\n1\n1\n1\n1\n", {0, 1, 2, 3}},
        // Everything in the first bin: it meets every target, and the empty
        // bins after it get no level (0).
        {"3 0 1\n6\n0\n0\n", {0, 0, 0}},
        // Empty bins before the first count share its level.
        {"4 0 1\n0\n0\n4\n0\n", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        WriteFile(dir.file("h.txt"), c.text);
        const KOLV_Histogram h(dir.file("h.txt").c_str());
        EXPECT_EQ(Levels(h), c.levels) << c.text;
    }
}

TEST(Equalize, LevelsOverTheUnitRange) {
    // 0.3 falls in bin 76 of 256; bins 0..76 get level 0.
    EXPECT_EQ(Equalized(Make(2, 2, 1, {0.3f, 0.3f, 0.3f, 0.3f}), 256),
              (std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(Equalized(Make(4, 1, 1, {0.75f, 0, 0.5f, 0.25f}), 4),
              (std::vector<float>{0.75f, 0, 0.5f, 0.25f}));
    // NaN keeps its value and takes no share: the three numbers spread over
    // the levels as if alone.
    const std::vector<float> out = Equalized(Make(5, 1, 1, {0.9f, kNaN, 0.1f, 0.5f, kNaN}), 3);
    EXPECT_EQ(out[0], 2.0f / 3.0f);
    EXPECT_TRUE(std::isnan(out[1]));
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_EQ(out[3], 1.0f / 3.0f);
    EXPECT_TRUE(std::isnan(out[4]));
}

TEST(HistogramFile, RoundTripAndAHandWrittenFile) {
    TempDir dir;
    const KOLV_Histogram h(ToImage(Make(6, 1, 1, {0.1f, 0.1f, 0.6f, 0.9f, 2, -1})), 0.0f, 1.0f, 3);
    ASSERT_TRUE(h.WriteTextFile(dir.file("h.txt").c_str()));
    EXPECT_EQ(ReadFile(dir.file("h.txt")), "3 0.000000 1.000000\n3\n1\n2\n");
    const KOLV_Histogram back(dir.file("h.txt").c_str());
    EXPECT_EQ(back.mNumBins, 3);
    EXPECT_EQ(Counts(back), Counts(h));
    EXPECT_EQ(back.mTotal, 6);
    EXPECT_EQ(back.mMin, 0.0f);
    EXPECT_EQ(back.mMax, 1.0f);
    // Any white space between the numbers; no line end after the last.
    WriteFile(dir.file("hand.txt"), "2 -0.5 2.5\n  7 \t0");
    const KOLV_Histogram hand(dir.file("hand.txt").c_str());
    EXPECT_EQ(Counts(hand), (std::vector<int>{7, 0}));
    EXPECT_EQ(hand.mTotal, 7);
    EXPECT_EQ(hand.mMin, -0.5f);
    EXPECT_EQ(hand.mMax, 2.5f);
}

TEST(HistogramFile, BadFilesLeaveNoBins) {
    TempDir dir;
    const char* bad[] = {
        "",                                // nothing
        "0 0 1\n",                         // no bins
        "-2 0 1\n1\n1\n",                  // negative bin count
        "3 0 1\n1\n2\n",                   // fewer counts than bins
        "2000000000 0 1\n1\n2\n",          // more bins than the file holds
        "99999999999999999999 0 1\n1\n",  // bin count beyond int
        "2 0 1\n1\n-1\n",                  // negative count
        "2 0 1\n2000000000\n2000000000\n",  // total beyond int
        "2 0 1\n1\nx\n",                   // not a number
        "2 0\n1\n1\n",                     // no maximum: the count is taken, then none left
        "two 0 1\n1\n1\n",                 // no bin count
    };
    for (const char* text : bad) {
        WriteFile(dir.file("bad.txt"), text);
        testing::internal::CaptureStderr();
        const KOLV_Histogram h(dir.file("bad.txt").c_str());
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Error: Bad histogram file " + dir.file("bad.txt") + "\n")
            << text;
        EXPECT_EQ(h.mNumBins, 0) << text;
        EXPECT_EQ(h.mTotal, 0) << text;
        EXPECT_EQ(h.mBinCounts, nullptr) << text;
    }
    testing::internal::CaptureStderr();
    const KOLV_Histogram missing(dir.file("none.txt").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Could not open histogram file " + dir.file("none.txt") + " for read.\n");
    EXPECT_EQ(missing.mNumBins, 0);
    // Equalising with no bins leaves the output as it is.
    const KOLV_Image in = ToImage(Make(2, 1, 1, {0.2f, 0.9f}));
    KOLV_Image out(in);
    missing.Equalize(in, out);
    EXPECT_EQ(FromImage(out).v, FromImage(in).v);
}

TEST(HistogramFile, WriteFailures) {
    TempDir dir;
    const KOLV_Histogram h(ToImage(Make(1, 1, 1, {0.5f})), 0.0f, 1.0f, 2);
    const std::string nowhere = dir.file("no/such/dir/h.txt");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(h.WriteTextFile(nowhere.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Could not open text file " + nowhere + " for write.\n");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(h.WriteTextFile("/dev/full"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Could not write to /dev/full\n");
}

}  // namespace
