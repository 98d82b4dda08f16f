// Grey-level run-length features: the accumulator, the run scan of each
// direction and the seven measures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "KOLV_GlrlFeatures.h"
#include "KOLV_MirroredPlane.h"
#include "texture_test_util.h"

using texture_test::MakeImage;
using texture_test::Noise;

namespace {

// Copies the first mRows floats of the matrix data, which is the whole of an n x 1 column, so two
// feature columns can be compared exactly with EXPECT_EQ.
std::vector<float> Column(const KOLV_Matrix& m) {
    return std::vector<float>(m.mData, m.mData + m.mRows);
}

// Print writes to a FILE*, so the text goes to an anonymous temporary file, which is rewound and
// read back one byte at a time until EOF.
std::string Printed(const KOLV_Glrl& glrl) {
    FILE* stream = std::tmpfile();
    glrl.Print(stream);
    std::rewind(stream);
    std::string text;
    int c;
    while ((c = std::getc(stream)) != EOF) text.push_back(char(c));
    std::fclose(stream);
    return text;
}

// --- the accumulator -------------------------------------------------------------

TEST(Glrl, AccumulatesAndPrints) {
    // The first argument is the largest run length and the second the number of levels: lengths
    // 0..3 give mNumLengths 4, and the run matrix holds 2 levels × 4 lengths = 8 cells, as the
    // checks after Initialize show.
    KOLV_Glrl glrl(3, 2);
    EXPECT_EQ(glrl.mNumLengths, 4);
    // The calls are (level, length): the runs are level 0 of length 2, then level 1 of lengths 1
    // and 2, which gives 3 runs, a total length of 5 and a longest run of 2.
    glrl.AddRunLength(0, 2);
    glrl.AddRunLength(1, 1);
    glrl.AddRunLength(1, 2);
    // Outside the arrays: not recorded.
    glrl.AddRunLength(2, 1);
    // Levels are valid only in [0, 2) and lengths in [0, 4), so a level of 2 or -1 and a length of
    // 4 or -1 all leave the counts unchanged.
    glrl.AddRunLength(-1, 1);
    glrl.AddRunLength(0, 4);
    glrl.AddRunLength(0, -1);
    EXPECT_EQ(glrl.mNumRuns, 3);
    EXPECT_EQ(glrl.mTotalLength, 5);
    EXPECT_EQ(glrl.mMaxRun, 2);
    // The exact layout of the dump is pinned, including the zero-padded widths and the closing
    // blank line.
    EXPECT_EQ(Printed(glrl),
              "KOLV_Glrl - levels = 2\n 0000 0001 0002\n 0001 0002\nMatrix:\n"
              " 000000 000001\n 000001 000001\n\n");

    glrl.ComputeFeatures();
    // The three runs are one of length 1 and two of length 2, with one run at level 0 and two at
    // level 1. SRE is (1/1² + 2·1/2²)/3 and LRE is (1·1² + 2·2²)/3. GLN and RLN both square the
    // run counts per bin, giving (1² + 2²)/3. RP is runs over total length, 3/5. LGRE and HGRE use
    // level + 1, so levels 0 and 1 weigh as 1 and 2.
    const float expected[7] = {
        (1 / 1.0f + 2 / 4.0f) / 3,  // SRE
        (1 * 1.0f + 2 * 4.0f) / 3,  // LRE
        (1 * 1.0f + 2 * 2.0f) / 3,  // GLN
        (1 * 1.0f + 2 * 2.0f) / 3,  // RLN
        3 / 5.0f,                   // RP
        (1 / 1.0f + 2 / 4.0f) / 3,  // LGRE
        (1 * 1.0f + 2 * 4.0f) / 3,  // HGRE
    };
    // k follows the order SRE, LRE, GLN, RLN, RP, LGRE, HGRE, and streaming k names the failing
    // measure.
    for (int k = 0; k < 7; ++k) EXPECT_FLOAT_EQ(glrl.mFeatures[k], expected[k]) << k;

    // Initialize zeroes the counters and every cell of the three arrays but keeps their sizes (4,
    // 2 and 8).
    glrl.Initialize();
    EXPECT_EQ(glrl.mNumRuns, 0);
    EXPECT_EQ(glrl.mTotalLength, 0);
    EXPECT_EQ(glrl.mMaxRun, 0);
    EXPECT_EQ(glrl.mRunHistogram, std::vector<int>(4, 0));
    EXPECT_EQ(glrl.mLevelHistogram, std::vector<int>(2, 0));
    EXPECT_EQ(glrl.mRunMatrix, std::vector<int>(8, 0));
}

// --- the measures of a constant window ------------------------------------------------

TEST(GlrlFeatures, ConstantWindowGivesTheClosedForms) {
    // In a constant window, each of the t lines of every direction is one run of length t at one
    // level: t runs covering t² pixels. For t = 4 at level 3 this gives SRE 1/16, LRE 16, GLN 4,
    // RLN 4, RP 1/4, LGRE 1/16 and HGRE 16.
    for (int t : {1, 2, 4, 11}) {
        for (int level : {0, 3, 7}) {
            // The added 0.75 must be dropped when the value becomes a level, so pixels of level +
            // 0.75 count as that level.
            const KOLV_Image image =
                MakeImage(6, 5, 1, [&](int, int, int) { return float(level) + 0.75f; });
            // The 28 rows are seven measures for each of four angles, stored at 7 * angle +
            // measure.
            KOLV_GlrlFeatures features(8, t, 4);
            EXPECT_EQ(features.mNumFeatures, 28);
            KOLV_Matrix column(28, 1);
            // At (2, 1), windows up to 11 wide reach past every edge of the 6 x 5 image. The image
            // is constant, so the values read there change nothing.
            ASSERT_TRUE(features.ComputeFeatures(image, KOLV_Point(2, 1, 0), column));
            const float tf = float(t);
            const float l1 = float(level + 1);
            const float closed[7] = {1 / (tf * tf), tf * tf,       tf,     tf,
                                     1 / tf,        1 / (l1 * l1), l1 * l1};
            for (int a = 0; a < 4; ++a) {
                for (int k = 0; k < 7; ++k) {
                    EXPECT_FLOAT_EQ(column.mData[7 * a + k], closed[k])
                        << "t " << t << " level " << level << " angle " << a << " measure " << k;
                }
            }
        }
    }
}

// With 3 x 3 constant windows, every scanned line is one run, so the clamped level can be read
// both from HGRE and from the level histogram.
TEST(GlrlFeatures, ValuesOutsideTheLevelsAreClamped) {
    // levels = 4: the value 4 counts as level 3 (as do larger ones), negative
    // values as level 0.
    struct Case {
        float value;
        int level;
    };
    for (const Case c : {Case{4.0f, 3}, Case{4.9f, 3}, Case{250.0f, 3}, Case{-1.0f, 0},
                         Case{-0.5f, 0}, Case{1e30f, 3}, Case{NAN, 0}}) {
        const KOLV_Image image = MakeImage(3, 3, 1, [&](int, int, int) { return c.value; });
        KOLV_GlrlFeatures features(4, 3, 4);
        KOLV_Matrix column(28, 1);
        ASSERT_TRUE(features.ComputeFeatures(image, KOLV_Point(1, 1, 0), column));
        const float l1 = float(c.level + 1);
        // Row 6 is HGRE of the first angle, (level + 1)².
        EXPECT_FLOAT_EQ(column.mData[6], l1 * l1) << c.value;
        // mGlrl holds the last angle scanned. Every angle reads 3 constant lines of 3 pixels, so
        // that level gets 3 runs.
        EXPECT_EQ(features.mGlrl.mLevelHistogram[c.level], 3) << c.value;
    }
}

// --- the scans ---------------------------------------------------------------------

TEST(GlrlFeatures, RunsEndWhereTheValueChangesAndAtTheLineEnd) {
    // Every row reads 1 1 2 2 2 1: at 0 degrees each of the 6 lines holds the
    // runs (1, 2), (2, 3), (1, 1).
    const int row[6] = {1, 1, 2, 2, 2, 1};
    const KOLV_Image image = MakeImage(6, 6, 1, [&](int x, int, int) { return float(row[x]); });
    // With t = 6, run lengths 0..6 give histograms of 7 bins, and the run matrix is indexed level
    // * 7 + length.
    KOLV_GlrlFeatures features(3, 6, 4);
    // The plane is built with the margin the features ask for, so every window around a pixel of
    // the image can be read from it.
    const KOLV_MirroredPlane plane = KOLV_MirroredPlane::WithMargin(image, features.Margin());
    // With an even t of 6 and h = 3, the 0-degree window at (3, 3) spans x 0..5 and y 0..5, which
    // is the whole image.
    features.ComputeFeaturesAtAngle(plane, KOLV_Point(3, 3, 0), 0);
    const KOLV_Glrl& g = features.mGlrl;
    // Three runs on each of 6 lines give 18 runs over 36 pixels, and the longest run is the 2 2 2
    // of length 3.
    EXPECT_EQ(g.mNumRuns, 18);
    EXPECT_EQ(g.mTotalLength, 36);
    EXPECT_EQ(g.mMaxRun, 3);
    EXPECT_EQ(g.mRunHistogram, (std::vector<int>{0, 6, 6, 6, 0, 0, 0}));
    EXPECT_EQ(g.mLevelHistogram, (std::vector<int>{0, 12, 6}));
    EXPECT_EQ(g.mRunMatrix[1 * 7 + 1], 6);
    EXPECT_EQ(g.mRunMatrix[1 * 7 + 2], 6);
    EXPECT_EQ(g.mRunMatrix[2 * 7 + 3], 6);
    // At 90 degrees every line is constant: 6 runs of 6.
    features.ComputeFeaturesAtAngle(plane, KOLV_Point(3, 3, 0), 90);
    EXPECT_EQ(g.mNumRuns, 6);
    EXPECT_EQ(g.mRunHistogram, (std::vector<int>{0, 0, 0, 0, 0, 0, 6}));
    EXPECT_EQ(g.mRunMatrix[1 * 7 + 1], 0);  // cleared from the scan before
    EXPECT_EQ(g.mRunMatrix[1 * 7 + 6], 3);
    EXPECT_EQ(g.mRunMatrix[2 * 7 + 6], 3);
}

// The pixels each direction reads, from the table of start points and steps.
std::multiset<int> ExpectedPixels(int degrees, int x, int y, int t, int width) {
    const int h = t / 2;
    int sx, sy, ax, ay, nx, ny;
    switch (degrees) {
        case 0:
            sx = x - h, sy = y - h, ax = 1, ay = 0, nx = 0, ny = 1;
            break;
        case 45:
            sx = x - t + 1, sy = y, ax = 1, ay = -1, nx = 1, ny = 1;
            break;
        case 90:
            sx = x - h, sy = y - h, ax = 0, ay = 1, nx = 1, ny = 0;
            break;
        default:
            sx = x - t + 1, sy = y, ax = 1, ay = 1, nx = 1, ny = -1;
            break;
    }
    std::multiset<int> pixels;
    for (int line = 0; line < t; ++line)
        for (int i = 0; i < t; ++i)
            pixels.insert((sx + line * nx + i * ax) + width * (sy + line * ny + i * ay));
    return pixels;
}

TEST(GlrlFeatures, EachDirectionReadsItsLinesOfTheWindow) {
    // Every pixel has its own level, so each read is a run of 1 and the
    // level histogram names the pixels read.
    const int w = 20;
    // Every pixel's value is its own row-major index, so all 400 values differ and each read forms
    // a run of 1.
    const KOLV_Image image =
        MakeImage(w, 20, 1, [&](int x, int y, int) { return float(x + w * y); });
    for (int t : {3, 4, 5}) {
        for (int degrees : {0, 45, 90, 135}) {
            // With 400 levels no value is clamped, so each level histogram bin is exactly one
            // pixel's read count.
            KOLV_GlrlFeatures features(w * 20, t, 4);
            const KOLV_MirroredPlane plane =
                KOLV_MirroredPlane::WithMargin(image, features.Margin());
            // At (9, 10) with t up to 5, every direction stays inside the 20 x 20 image, so the
            // indices are real pixels.
            features.ComputeFeaturesAtAngle(plane, KOLV_Point(9, 10, 0), degrees);
            std::multiset<int> read;
            for (int level = 0; level < w * 20; ++level)
                for (int k = 0; k < features.mGlrl.mLevelHistogram[level]; ++k) read.insert(level);
            EXPECT_EQ(read, ExpectedPixels(degrees, 9, 10, t, w)) << t << " " << degrees;
            EXPECT_EQ(features.mGlrl.mNumRuns, t * t);
        }
    }
}

TEST(GlrlFeatures, EvenWindowScansLinesOfItsOwnLength) {
    // t = 4 at 0 degrees: lines x - 2 .. x + 1, rows y - 2 .. y + 1.
    const KOLV_Image image = MakeImage(10, 10, 1, [](int x, int y, int) {
        // The ones fill x 3..6 and y 3..6. For t = 4 at (5, 5), h = 2 gives x 3..6 and y 3..6 at 0
        // degrees, which is exactly the block.
        return (x >= 3 && x <= 6 && y >= 3 && y <= 6) ? 1.0f : 0.0f;
    });
    KOLV_GlrlFeatures features(2, 4, 4);
    KOLV_Matrix column(28, 1);
    ASSERT_TRUE(features.ComputeFeatures(image, KOLV_Point(5, 5, 0), column));
    // The 0-degree window is the block of ones: 4 runs of 4 at level 1.
    EXPECT_FLOAT_EQ(column.mData[0], 1.0f / 16);
    EXPECT_FLOAT_EQ(column.mData[6], 4.0f);
}

TEST(GlrlFeatures, ReusedAccumulatorMatchesAFreshOne) {
    // Clearing visits only what was touched; a busy window followed by a
    // quiet one must leave nothing behind.
    const KOLV_Image busy =
        MakeImage(15, 15, 1, [](int x, int y, int) { return float(int(64 * Noise(x * 15 + y))); });
    // x / 5 gives three vertical stripes at levels 0, 1 and 2, so the quiet window touches only a
    // few cells.
    const KOLV_Image quiet = MakeImage(15, 15, 1, [](int x, int, int) { return float(x / 5); });
    KOLV_GlrlFeatures reused(64, 7, 4);
    KOLV_Matrix column(28, 1), fresh(28, 1);
    // Steps of 3 and 4 reach x and y of 12 in a 15 x 15 image, so some 7-wide windows cross the
    // edges.
    for (int y = 0; y < 15; y += 4) {
        for (int x = 0; x < 15; x += 3) {
            // The busy window fills many cells of the run matrix, and the quiet one that follows
            // must clear them all.
            ASSERT_TRUE(reused.ComputeFeatures(busy, KOLV_Point(x, y, 0), column));
            ASSERT_TRUE(reused.ComputeFeatures(quiet, KOLV_Point(x, y, 0), column));
            KOLV_GlrlFeatures once(64, 7, 4);
            ASSERT_TRUE(once.ComputeFeatures(quiet, KOLV_Point(x, y, 0), fresh));
            EXPECT_EQ(Column(column), Column(fresh)) << x << "," << y;
            // The arrays are compared as well as the features, so a stale cell is caught even when
            // it would not move a measure.
            EXPECT_EQ(reused.mGlrl.mRunMatrix, once.mGlrl.mRunMatrix);
            EXPECT_EQ(reused.mGlrl.mLevelHistogram, once.mGlrl.mLevelHistogram);
        }
    }
}

TEST(GlrlFeatures, PlaneCopyAndPerWindowReadsGiveTheSameBits) {
    // With t = 11, every window of the 8 x 6 image reaches past all four edges.
    const KOLV_Image image = MakeImage(
        8, 6, 1, [](int x, int y, int) { return float(int(16 * Noise(7 * x + 100 * y))); });
    KOLV_GlrlFeatures features(16, 11, 4);
    const KOLV_MirroredPlane plane = KOLV_MirroredPlane::WithMargin(image, features.Margin());
    KOLV_Matrix a(28, 1), b(28, 1);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            ASSERT_TRUE(features.ComputeFeatures(plane, KOLV_Point(x, y, 0), a));
            ASSERT_TRUE(features.ComputeFeatures(image, KOLV_Point(x, y, 0), b));
            // The plane overload and the image overload must agree to the bit, so exact equality
            // is required.
            EXPECT_EQ(Column(a), Column(b)) << x << "," << y;
        }
    }
}

// KOLV_CountOutsideLevels is given the whole two-plane image and a level count; the same pixels
// give 2 for 4 levels and 1 for 5.
TEST(GlrlFeatures, CountsPixelsOutsideTheLevels) {
    const KOLV_Image image = MakeImage(3, 2, 2, [](int x, int y, int z) {
        const float plane0[6] = {-1, 0, 4, 5, 4.5f, -0.9f};
        return z == 0 ? plane0[x + 3 * y] : 99.0f;  // plane 1 is never read
    });
    EXPECT_EQ(KOLV_CountOutsideLevels(image, 4), 2);
    EXPECT_EQ(KOLV_CountOutsideLevels(image, 5), 1);
}

}  // namespace
