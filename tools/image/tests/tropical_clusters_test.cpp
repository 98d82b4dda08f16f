// The normaliser, K-means and the tropical clustering behind KOLV_DaoTropical.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "KOLV_TropicalClusters.h"
#include "kolv_testing.h"

using kolv_test::Captured;
using kolv_test::TempDir;

namespace {

// A generated set with one pattern per row of values, every class 2.
KOLV_PatternSet Set(const std::vector<std::vector<float>>& rows, int n) {
    // Patterns are built with n features each, one per row; a pattern's row holds the n features
    // and then its class at index n, here 2 for every pattern, which the normaliser leaves alone
    // and K-means sees as the class each pattern enters with.
    KOLV_PatternSet set(n, int(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        for (int j = 0; j < n; ++j) set.mPatterns[i][j] = rows[i][j];
        set.mPatterns[i][n] = 2.0f;
    }
    return set;
}

// Read from patterns this gives each pattern's cluster; read from a centre set after K-means it
// gives each centre's member count, as the {3, 3, 4} below shows.
std::vector<int> Classes(const KOLV_PatternSet& set) {
    std::vector<int> classes;
    for (int i = 0; i < set.NumPatterns(); ++i) classes.push_back(set.GetClass(i));
    return classes;
}

// Feature 0 is 1, 2, 6: mean 3 and population variance (4 + 1 + 9) / 3 = 14/3. Feature 1 is always
// 7, so its variance of 0 is stored as 0.01 and each normalised value is (7 - 7) / 0.1 = 0.
TEST(Normalizer, ScalesToZeroMeanAndUnitVarianceAndBack) {
    KOLV_PatternSet set = Set({{1, 7}, {2, 7}, {6, 7}}, 2);
    KOLV_Normalizer normalizer;
    // Train writes to standard output; the text is matched exactly as printed, the sample count
    // and the COUNT part on one line.
    EXPECT_EQ(Captured([&] { EXPECT_TRUE(normalizer.Train(set)); }),
              "KOLV_Normalizer - PatternSet has 3 samplesCOUNT 3\n");
    EXPECT_EQ(normalizer.mNumSamples, 3);
    EXPECT_EQ(normalizer.mNumFeatures, 2);
    EXPECT_EQ(normalizer.mMean->mData[0], 3.0f);
    EXPECT_EQ(normalizer.mVariance->mData[0], 14.0f / 3.0f);  // population variance
    EXPECT_EQ(normalizer.mVariance->mData[1], 0.01f);         // a constant feature
    // A copy taken before normalising, so the result of Reverse can be checked against the raw
    // values.
    const KOLV_PatternSet original(set);
    normalizer.Normalize(set);
    // The divisor is the standard deviation, the square root of the stored variance: (1 - 3) /
    // 2.160 is about -0.926.
    EXPECT_FLOAT_EQ(set.mPatterns[0][0], -2.0f / std::sqrt(14.0f / 3.0f));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(set.mPatterns[i][1], 0.0f);
        EXPECT_EQ(set.mPatterns[i][2], 2.0f);  // the class is no feature
    }
    // Reverse undoes Normalize only up to float rounding, hence the float comparison below.
    normalizer.Reverse(set);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) EXPECT_FLOAT_EQ(set.mPatterns[i][j], original.mPatterns[i][j]);
}

// A million patterns, as many as the ocean pixels of a fine grid: feature 0
// spread evenly over 283..286 (in an order that is not sorted), feature 1
// over -1..1.  Their means are 284.5 and 0, their variances 0.75 and 1/3.
// Summed in float, the mean of feature 0 was off by whole units.
TEST(Normalizer, MillionPatternMeansAndVariancesAreExact) {
    // i * 7919 reaches about 7.9e9, so it needs 64 bits; since 7919 shares no factor with 10^6, k
    // takes each value 0..n-1 once, and each feature-0 value is the midpoint of one of n equal
    // slices of 283..286.
    const int n = 1000000;
    KOLV_PatternSet set(2, n);
    for (int i = 0; i < n; ++i) {
        const int k = int((long long)i * 7919 % n);
        set.mPatterns[size_t(i)][0] = float(283.0 + 3.0 * (k + 0.5) / n);
        set.mPatterns[size_t(i)][1] = float(-1.0 + 2.0 * (i + 0.5) / n);
    }
    KOLV_Normalizer normalizer;
    Captured([&] { EXPECT_TRUE(normalizer.Train(set)); });
    // Relative tolerance 1e-5 allows about 0.003 on 284.5.
    EXPECT_NEAR(normalizer.mMean->mData[0], 284.5, 284.5 * 1e-5);
    EXPECT_NEAR(normalizer.mMean->mData[1], 0.0, 1e-5);
    EXPECT_NEAR(normalizer.mVariance->mData[0], 0.75, 0.75 * 1e-5);
    EXPECT_NEAR(normalizer.mVariance->mData[1], 1.0 / 3.0, 1e-5 / 3.0);
}

// An empty set makes Train return false, print nothing to standard output and write its error,
// without a line end, to standard error.
TEST(Normalizer, EmptySetIsRefused) {
    KOLV_PatternSet empty(3, 0);
    KOLV_Normalizer normalizer;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Captured([&] { EXPECT_FALSE(normalizer.Train(empty)); }), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: KOLV_Normalizer - pattern set has no samples.");
}

// Means 2 and 1, population variances 0.25 and 9; the file is the feature count on one line, then
// the means, then the variances, each value preceded by a space.
TEST(Normalizer, FileWrittenAndReadBack) {
    TempDir dir;
    KOLV_PatternSet set = Set({{1.5f, -2}, {2.5f, 4}}, 2);
    KOLV_Normalizer trained;
    Captured([&] { trained.Train(set); });
    const std::string path = dir.file("norm.txt");
    ASSERT_TRUE(trained.WriteFile(path.c_str()));
    EXPECT_EQ(kolv_test::ReadFile(path), "2\n 2 1\n 0.25 9\n");

    // Written by hand: any white space between the values.
    kolv_test::WriteFile(dir.file("hand.txt"), "3 0.5\t-1e3\n2\n 1 2 0.125");
    KOLV_Normalizer read;
    // The reader splits on any white space, not on lines: count 3, means 0.5, -1000 and 2,
    // variances 1, 2 and 0.125.
    ASSERT_TRUE(read.ReadFile(dir.file("hand.txt").c_str()));
    ASSERT_EQ(read.mNumFeatures, 3);
    EXPECT_EQ(read.mMean->mData[0], 0.5f);
    EXPECT_EQ(read.mMean->mData[1], -1000.0f);
    EXPECT_EQ(read.mMean->mData[2], 2.0f);
    EXPECT_EQ(read.mVariance->mData[2], 0.125f);
    // Reading also sizes the working vectors mPattern and mDelta to the feature count.
    EXPECT_EQ(read.mPattern->mRows, 3);
    EXPECT_EQ(read.mDelta->mRows, 3);
}

// Every failing read, from a missing file, no count, a count that is not a number or is negative,
// too few or non-numeric values, or a count far beyond the values given, must leave the normaliser
// with no features and no mean.
TEST(Normalizer, FileFailuresLeaveItUnchanged) {
    TempDir dir;
    const struct {
        const char* content;  // null: no file
        std::string message;
    } cases[] = {
        {nullptr, "Error: Could not open file %s for read.\n"},
        {"", "Error: Could not read file %s.\n"},
        {"two\n 1 2\n 3 4\n", "Error: Could not read file %s.\n"},
        {"-1\n\n\n", "Error: Could not read file %s.\n"},
        {"2\n 1 2\n 3\n", "Error: Could not read file %s.\n"},
        {"2\n 1 2\n 3 x\n", "Error: Could not read file %s.\n"},
        {"2000000000\n 1 2\n", "Error: Could not read file %s.\n"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file("n.txt");
        // Removed first so the missing-file case cannot see the previous case's file.
        std::filesystem::remove(path);
        if (c.content) kolv_test::WriteFile(path, c.content);
        KOLV_Normalizer normalizer;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(normalizer.ReadFile(path.c_str()));
        std::string expected = c.message;
        // The expected messages hold the path where %s stands.
        expected.replace(expected.find("%s"), 2, path);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), expected) << c.content;
        EXPECT_EQ(normalizer.mNumFeatures, 0);
        EXPECT_EQ(normalizer.mMean, nullptr);
    }
    KOLV_Normalizer normalizer;
    // A path under a directory that does not exist cannot be opened for writing.
    const std::string bad = dir.file("no/such/dir.txt");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(normalizer.WriteFile(bad.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: Could not open file " + bad + " for write.\n");
}

// ---------------------------------------------------------------------------
// K-means

TEST(KMeans, StartsFromEveryStepthPatternAndPrintsEachIteration) {
    // k = 3 of 10 patterns: step 3, starts 0, 3 and 6.
    KOLV_PatternSet patterns = Set({{0}, {1}, {2}, {10}, {11}, {12}, {20}, {21}, {22}, {23}}, 1);
    // The number of centres, 3, is k. Iteration 0 forms {0, 1, 2}, {10, 11, 12} and {20..23}, with
    // means 1, 11 and 21.5; iteration 1 changes no class and ends the run, so two iterations are
    // counted.
    KOLV_PatternSet centres(1, 3);
    int iterations = 0;
    const std::string out = Captured([&] { iterations = KOLV_KMeans(patterns, centres); });
    EXPECT_EQ(out,
              "  Initial cluster center 0: 0.000000\n"
              "  Initial cluster center 1: 10.000000\n"
              "  Initial cluster center 2: 20.000000\n"
              "Clusters after iteration 0\n"
              "  Cluster center 0: 1.000000 -> 3\n"
              "  Cluster center 1: 11.000000 -> 3\n"
              "  Cluster center 2: 21.500000 -> 4\n"
              "Clusters after iteration 1\n"
              "  Cluster center 0: 1.000000 -> 3\n"
              "  Cluster center 1: 11.000000 -> 3\n"
              "  Cluster center 2: 21.500000 -> 4\n");
    EXPECT_EQ(iterations, 2);
    // Patterns carry their cluster index as class; centres carry their member count.
    EXPECT_EQ(Classes(patterns), (std::vector<int>{0, 0, 0, 1, 1, 1, 2, 2, 2, 2}));
    EXPECT_EQ(Classes(centres), (std::vector<int>{3, 3, 4}));
}

// A million patterns in two halves spread evenly over 280..281 and
// 300..301: the starts fall one in each, and the centres end at the halves'
// means.  Summed in float, they were off by whole units.
TEST(KMeans, MillionPatternCentresAreExact) {
    // With two centres the starting patterns are 0 and 500000, one per half; each half is the
    // midpoints of 500000 equal slices of a unit interval, so its mean is 280.5 or 300.5.
    const int n = 1000000, half = n / 2;
    KOLV_PatternSet patterns(1, n);
    for (int i = 0; i < n; ++i) {
        const int j = i % half;
        patterns.mPatterns[size_t(i)][0] = float((i < half ? 280.0 : 300.0) + (j + 0.5) / half);
    }
    KOLV_PatternSet centres(1, 2);
    int iterations = 0;
    Captured([&] { iterations = KOLV_KMeans(patterns, centres); });
    EXPECT_EQ(iterations, 2);
    EXPECT_NEAR(centres.mPatterns[0][0], 280.5, 280.5 * 1e-5);
    EXPECT_NEAR(centres.mPatterns[1][0], 300.5, 300.5 * 1e-5);
    EXPECT_EQ(centres.GetClass(0), half);
    EXPECT_EQ(centres.GetClass(1), half);
}

// Four patterns and ten centres: only the first four centres start at patterns, each pattern stays
// with its own start at distance 0, and centres 4..9 print no start and end at 0 with no members.
TEST(KMeans, MoreCentresThanPatternsLeavesZeroCentres) {
    KOLV_PatternSet patterns = Set({{5, 1}, {6, 2}, {-7, 3}, {8, 4}}, 2);
    KOLV_PatternSet centres(2, 10);
    const std::string out = Captured([&] { KOLV_KMeans(patterns, centres); });
    EXPECT_EQ(out.find("Initial cluster center 4"), std::string::npos);
    EXPECT_NE(out.find("  Cluster center 9: 0.000000 0.000000 -> 0\n"), std::string::npos);
    EXPECT_EQ(Classes(patterns), (std::vector<int>{0, 1, 2, 3}));
    for (int c = 4; c < 10; ++c) {
        EXPECT_EQ(centres.mPatterns[c][0], 0.0f);
        EXPECT_EQ(centres.mPatterns[c][1], 0.0f);
        EXPECT_EQ(centres.GetClass(c), 0);
    }

}

TEST(KMeans, ChangesCountFromTheClassesTheyEnterWith) {
    // Starts 0, 5, 10 are the patterns themselves: each pattern's nearest is
    // its own start.  Entering with those classes, the first iteration
    // changes nothing; entering with class 2, only the last is unchanged.
    const struct {
        std::vector<int> entering;
        int iterations;
    } cases[] = {{{0, 1, 2}, 1}, {{2, 2, 2}, 2}};
    for (const auto& c : cases) {
        KOLV_PatternSet patterns = Set({{0}, {5}, {10}}, 1);
        // SetClass overrides the class 2 that Set gives, so each case controls what the first
        // iteration compares with.
        for (int i = 0; i < 3; ++i) patterns.SetClass(i, c.entering[i]);
        KOLV_PatternSet centres(1, 3);
        int iterations = 0;
        Captured([&] { iterations = KOLV_KMeans(patterns, centres); });
        // {0, 1, 2} stops after the first iteration; {2, 2, 2} changes two classes there, so a
        // second, unchanging iteration follows.
        EXPECT_EQ(iterations, c.iterations);
    }
}

TEST(KMeans, CapAndNonFiniteDistances) {
    // Needs two iterations; a cap of one stops it with a warning, the
    // results of that iteration kept.
    KOLV_PatternSet patterns = Set({{0}, {5}, {10}}, 1);
    KOLV_PatternSet centres(1, 3);
    testing::internal::CaptureStderr();
    int iterations = 0;
    // The third argument caps the iterations; entering with class 2 everywhere, the first
    // iteration changes patterns 0 and 1 and the run would go on.
    Captured([&] { iterations = KOLV_KMeans(patterns, centres, 1); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: K-means stopped after 1 iterations.\n");
    EXPECT_EQ(iterations, 1);
    // Each centre holds one pattern after the single iteration allowed.
    EXPECT_EQ(Classes(centres), (std::vector<int>{1, 1, 1}));

    // A NaN feature has no finite distance: centre 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    patterns = Set({{1}, {2}, {nan}}, 1);
    KOLV_PatternSet two(1, 2);
    Captured([&] { KOLV_KMeans(patterns, two); });
    // The NaN pattern ends at centre 0, not at the class 2 it entered with.
    EXPECT_EQ(patterns.GetClass(2), 0);
}

// Every flag pixel is 1, and the result and the normaliser's error show the pattern set came out
// empty; the call then writes no cluster file.
TEST(DaoTropical, NothingToClusterWritesNothing) {
    TempDir dir;
    KOLV_Image flag(KOLV_Point(2, 341, 1));
    flag.SetPixels(1.0f);
    KOLV_Image parameter(flag), output(flag);
    const std::string clusters = dir.file("c.txt");
    testing::internal::CaptureStderr();
    KOLV_TropicalResult result;
    Captured([&] {
        result = KOLV_DaoTropical(flag, &parameter, 1, output, 3, clusters.c_str());
    });
    EXPECT_EQ(result, KOLV_TropicalResult::NothingToCluster);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: KOLV_Normalizer - pattern set has no samples.");
    EXPECT_FALSE(std::filesystem::exists(clusters));
}

}  // namespace
