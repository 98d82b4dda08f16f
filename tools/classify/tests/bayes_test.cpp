// The Gaussian Bayes classifier: KOLV_BayesClassifierTrain as built, the
// classifier file it writes and reads back, and classification.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "KOLV_BayesClassifier.h"
#include "KOLV_ClassValues.h"
#include "kolv_testing.h"

using kolv_test::Captured;
using kolv_test::ReadFile;
using kolv_test::RunOptions;
using kolv_test::RunResult;
using kolv_test::TempDir;
using kolv_test::WriteFile;

namespace {

RunResult Exec(const std::vector<std::string>& args, const TempDir& dir) {
    RunOptions o;
    o.workdir = dir.path();
    return kolv_test::Run("KOLV_BayesClassifierTrain", args, o);
}

std::string Arff(const std::string& data) {
    return "@relation two\n@attribute x real\n@attribute y real\n@attribute class real\n@data\n" +
           data;
}

// Class 0: variances 1 and 4 and no covariance; class 1: covariance
// [[2, 1], [1, 1]], whose inverse is [[1, -1], [-1, 2]].
const char kTwoClasses[] =
    "0 -1 0\n2 -1 0\n0 3 0\n2 3 0\n"
    "7 6 1\n3 4 1\n5 6 1\n5 4 1\n";

TEST(BayesTrain, TwoClassesGiveTheGoldenFile) {
    TempDir dir;
    WriteFile(dir.file("two.arff"), Arff(kTwoClasses));
    RunResult r = Exec({"-i", "two.arff", "-c", "class", "-b", "model.txt"}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "KOLV_BayesClassifier - Collection has 8 samples\n");
    EXPECT_EQ(r.err, "");
    // The zero covariance of class 0 is lifted to the cutoff 1e-10; the
    // distance 20 uses class 0's inverse for both entries (class 1's would
    // give 16).
    EXPECT_EQ(ReadFile(dir.file("model.txt")),
              "Bayes Classifier 2 2\n"
              "Mahalanobis Distances\n"
              " 0.000000 20.000000\n"
              " 20.000000 0.000000\n"
              "Class 0 Det 4\n"
              "Mean\n"
              " 1.000000e+00\n"
              " 1.000000e+00\n"
              "Covariance\n"
              " 1.000000e+00 1.000000e-10\n"
              " 1.000000e-10 4.000000e+00\n"
              "Inverse Covariance\n"
              " 1.000000e+00 -2.500000e-11\n"
              " -2.500000e-11 2.500000e-01\n"
              "Class 1 Det 1\n"
              "Mean\n"
              " 5.000000e+00\n"
              " 5.000000e+00\n"
              "Covariance\n"
              " 2.000000e+00 1.000000e+00\n"
              " 1.000000e+00 1.000000e+00\n"
              "Inverse Covariance\n"
              " 1.000000e+00 -1.000000e+00\n"
              " -1.000000e+00 2.000000e+00\n"
              "@relation two\n"
              "@attribute x real\n"
              "@attribute y real\n"
              "@attribute class real\n");

    // The file reads back whole, and the model labels its own means.
    KOLV_BayesClassifier bayes;
    ASSERT_TRUE(bayes.ReadFile(dir.file("model.txt").c_str()));
    EXPECT_EQ(bayes.mNumFeatures, 2);
    EXPECT_EQ(bayes.mNumClasses, 2);
    EXPECT_FLOAT_EQ(bayes.mDistances[1], 20.0f);
    EXPECT_FLOAT_EQ(bayes.mInverses[1].mData[3], 2.0f);
    KOLV_PatternSet set(2, 3);
    const float points[3][2] = {{1, 1}, {5, 5}, {4.5f, 4.5f}};
    for (int i = 0; i < 3; ++i) {
        set.mPatterns[i][0] = points[i][0];
        set.mPatterns[i][1] = points[i][1];
        set.mPatterns[i][2] = 7;
    }
    bayes.Classify(set);
    EXPECT_EQ(set.mPatterns[0][2], 0.0f);
    EXPECT_EQ(set.mPatterns[1][2], 1.0f);
    EXPECT_EQ(set.mPatterns[2][2], 1.0f);
}

// One trained model per row, checked through the reader.
struct GuardCase {
    const char* name;
    const char* data;
    std::vector<std::string> extra;  // further options
    int classes;
    int cls;                        // class whose covariance is checked
    std::vector<float> mean;        // its mean
    std::vector<float> covariance;  // its covariance, row-major
    float determinant;
    std::string err;
};

TEST(BayesTrain, CovarianceGuards) {
    const std::vector<GuardCase> cases = {
        // A single sample: zero covariance, diagonal 1, off-diagonal cutoff.
        {"single sample", "3 4 0\n0 0 1\n2 0 1\n0 2 1\n2 2 1\n", {}, 2, 0, {3, 4}, {1, 1e-10f, 1e-10f, 1}, 1, ""},
        // Feature y constant within the class: its variance becomes 1.
        {"constant feature", "0 5 0\n2 5 0\n", {}, 1, 0, {1, 5}, {1, 1e-10f, 1e-10f, 1}, 1, ""},
        // -t 0 switches the cutoff off: the zero covariance stays 0.
        {"no cutoff", "0 5 0\n2 5 0\n", {"-t", "0"}, 1, 0, {1, 5}, {1, 0, 0, 1}, 1, ""},
        // A cutoff of 0.5 lifts -0.125 to -0.5 and 0.171875 to 0.5, and
        // keeps 1.
        {"negative element",
         "0 0 0\n2 0 0\n0 1 0\n2 0.5 0\n",
         {"-t", "0.5"},
         1,
         0,
         {1, 0.375f},
         {1, -0.5f, -0.5f, 0.5f},
         0.25f,
         ""},
        // Class 0 absent: reported once, and the classes after it are still
        // divided by their counts.
        {"class 0 absent",
         "0 0 1\n2 0 1\n0 4 1\n2 4 1\n6 6 2\n",
         {},
         3,
         1,
         {1, 2},
         {1, 1e-10f, 1e-10f, 4},
         4,
         "Error: Class 0 has no samples."},
    };
    for (const GuardCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir.file("set.arff"), Arff(c.data));
        std::vector<std::string> args = {"-i", "set.arff", "-c", "class", "-b", "model.txt"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        RunResult r = Exec(args, dir);
        EXPECT_EQ(r.status, 0);
        // The matrix library may add its own messages about the empty class.
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "");
        }
        KOLV_BayesClassifier bayes;
        ASSERT_TRUE(bayes.ReadFile(dir.file("model.txt").c_str()));
        ASSERT_EQ(bayes.mNumClasses, c.classes);
        const KOLV_Matrix& mean = bayes.mMeans[c.cls];
        const KOLV_Matrix& cov = bayes.mCovariances[c.cls];
        for (int k = 0; k < 2; ++k) EXPECT_FLOAT_EQ(mean.mData[k], c.mean[k]) << k;
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(cov.mData[k], c.covariance[k]) << k;
        EXPECT_FLOAT_EQ(bayes.mDeterminants[c.cls], c.determinant);
    }
}

// A million patterns as in a whole scene: t spread evenly over 283..286 and u
// over 0..1, class u > 0.5, the patterns of the two classes alternating.
// Each class's t has mean 284.5 and variance 0.75, its u a mean of 0.25 or
// 0.75 and variance 1/48.  Summed in float, class 0's mean of t came out
// near 285 and its variance near 1.
TEST(BayesTrain, MillionPatternStatisticsAreExact) {
    const int n = 1000000, m = n / 2;
    KOLV_PatternSet set(2, n);
    for (int i = 0; i < n; ++i) {
        const int c = i % 2, j = i / 2;
        // u runs through the class's half in another order than t.
        const int k = int((long long)j * 7919 % m);
        set.mPatterns[size_t(i)][0] = float(283.0 + 3.0 * (j + 0.5) / m);
        set.mPatterns[size_t(i)][1] = float(0.5 * c + 0.5 * (k + 0.5) / m);
        set.mPatterns[size_t(i)][2] = float(c);
    }
    // The off-diagonal covariance has no closed form: it is summed here in
    // long double from the stored values.
    long double sums[2][2] = {}, cross[2] = {};
    for (int i = 0; i < n; ++i) {
        const float* row = set.mPatterns[size_t(i)].get();
        sums[i % 2][0] += row[0];
        sums[i % 2][1] += row[1];
    }
    for (int i = 0; i < n; ++i) {
        const float* row = set.mPatterns[size_t(i)].get();
        const int c = i % 2;
        cross[c] += (row[0] - sums[c][0] / m) * (row[1] - sums[c][1] / m);
    }
    KOLV_BayesClassifier bayes;
    testing::internal::CaptureStdout();
    bayes.Train(set, false, 0.0f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "KOLV_BayesClassifier - Collection has 1000000 samples\n");
    ASSERT_EQ(bayes.mNumClasses, 2);
    const double tVariance = 0.75, uVariance = 1.0 / 48.0;
    for (int c = 0; c < 2; ++c) {
        const float* mean = bayes.mMeans[size_t(c)].mData;
        const float* cov = bayes.mCovariances[size_t(c)].mData;
        EXPECT_EQ(bayes.mClassCounts[size_t(c)], m);
        EXPECT_NEAR(mean[0], 284.5, 284.5 * 1e-5) << c;
        EXPECT_NEAR(mean[1], 0.25 + 0.5 * c, 0.25 * 1e-5) << c;
        EXPECT_NEAR(cov[0], tVariance, tVariance * 1e-5) << c;
        EXPECT_NEAR(cov[3], uVariance, uVariance * 1e-5) << c;
        const double covariance = double(cross[c] / m);
        const double scale = std::sqrt(tVariance * uVariance) * 1e-5;
        EXPECT_NEAR(cov[1], covariance, scale) << c;
        EXPECT_EQ(cov[1], cov[2]) << c;
    }
}

TEST(BayesTrain, SingularCovarianceWritesZeroDeterminant) {
    TempDir dir;
    // Perfectly correlated features of variance 1e-30: the pivots 1e-30
    // and 1e-20 (the matrix library's stand-in for a zero pivot) with a row
    // exchange give the determinant -0, which is written "0".
    WriteFile(dir.file("set.arff"), Arff("1e-15 1e-15 0\n-1e-15 -1e-15 0\n"));
    RunResult r =
        Exec({"-i", "set.arff", "-c", "class", "-b", "model.txt", "-t", "0"}, dir);
    EXPECT_EQ(r.status, 0);
    const std::string model = ReadFile(dir.file("model.txt"));
    EXPECT_TRUE(kolv_test::Contains(model, "Class 0 Det 0\n")) << model;
}

TEST(BayesTrain, EmptyClassIsPassedOverWhenClassifying) {
    TempDir dir;
    WriteFile(dir.file("set.arff"), Arff("0 0 1\n2 4 1\n0 4 1\n2 0 1\n"));
    RunResult r = Exec({"-i", "set.arff", "-c", "class", "-b", "model.txt"}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.rfind("Error: Class 0 has no samples.", 0), 0u) << r.err;
    KOLV_BayesClassifier bayes;
    ASSERT_TRUE(bayes.ReadFile(dir.file("model.txt").c_str()));
    EXPECT_TRUE(std::isnan(bayes.mDeterminants[0]));
    KOLV_PatternSet set(2, 1);
    set.mPatterns[0][0] = 1;
    set.mPatterns[0][1] = 2;
    bayes.Classify(set);
    EXPECT_EQ(set.mPatterns[0][2], 1.0f);
}

TEST(BayesTrain, PatternsWithoutValidClassAreLeftOut) {
    TempDir dir;
    // Negative, fractional, infinite and NaN classes neither count nor raise
    // the class count: the model is the one of the two valid patterns.
    WriteFile(dir.file("set.arff"),
              Arff("0 0 -1\n9 9 1.5\n9 9 inf\n9 9 nan\n0 0 0\n2 0 0\n0 2 0\n2 2 0\n"));
    RunResult r = Exec({"-i", "set.arff", "-c", "class", "-b", "model.txt"}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "KOLV_BayesClassifier - Collection has 8 samples\n");
    EXPECT_EQ(r.err, "Warning: 4 patterns of set.arff have no valid class and are left out\n");
    KOLV_BayesClassifier bayes;
    ASSERT_TRUE(bayes.ReadFile(dir.file("model.txt").c_str()));
    EXPECT_EQ(bayes.mNumClasses, 1);
    EXPECT_FLOAT_EQ(bayes.mMeans[0].mData[0], 1.0f);
}

TEST(BayesTrain, Failures) {
    TempDir dir;
    WriteFile(dir.file("two.arff"), Arff(kTwoClasses));
    WriteFile(dir.file("huge.arff"), Arff("0 0 1e9\n"));
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"-i", "missing.arff", "-c", "class", "-b", "m.txt"},
         "Error: Could not open file missing.arff for read.\n"},
        {{"-i", "two.arff", "-c", "class", "-b", "no/such/m.txt"},
         "Error: Could not open file no/such/m.txt for write.\n"},
        {{"-i", "huge.arff", "-c", "class", "-b", "m.txt"},
         "Error: Not enough memory for 1000000001 classes on huge.arff\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args[5]);
        RunResult r = Exec(c.args, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(kolv_test::Contains(r.err, c.err)) << r.err;
    }
    // Help: every required option missing in turn, and -h.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"-c", "class", "-b", "m.txt"},
                                               {"-i", "two.arff", "-b", "m.txt"},
                                               {"-i", "two.arff", "-c", "class"},
                                               {"-h"}}) {
        RunResult r = Exec(args, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("Program: KOLV_BayesClassifierTrain\n", 0), 0u) << r.err;
        EXPECT_TRUE(kolv_test::Contains(r.err, "  -t <varThresh>           Minimum variance cutoff\n"));
    }
}

TEST(BayesReader, RefusesBrokenFiles) {
    // Assembled by hand: one feature, one class.
    const std::string good =
        "Bayes Classifier 1 1\nMahalanobis Distances\n 0.000000\nClass 0 Det 2\n"
        "Mean\n 1.0\nCovariance\n 2.0\nInverse Covariance\n 0.5\n";
    struct Case {
        const char* name;
        std::string text;
        std::string reason;  // empty: the file is accepted
    };
    const std::vector<Case> cases = {
        {"good", good, ""},
        {"good with nan", "Bayes Classifier 1 1\nMahalanobis Distances\n nan\nClass 0 Det nan\n"
                          "Mean\n 0\nCovariance\n -nan\nInverse Covariance\n nan\n", ""},
        {"header", "Bayes Tree 1 1\n", "no \"Bayes Classifier\" header"},
        {"no classes", "Bayes Classifier 1 0\n", "feature or class count out of range"},
        {"negative features", "Bayes Classifier -1 1\n", "feature or class count out of range"},
        {"count word", "Bayes Classifier 1x 1\n", "feature or class count missing"},
        {"huge counts", "Bayes Classifier 100000 100000\nMahalanobis Distances\n",
         "counts larger than the file"},
        {"class order", std::string(good).replace(good.find("Class 0"), 7, "Class 1"),
         "class line missing or out of order"},
        {"truncated", good.substr(0, good.size() - 5), "inverse covariance missing"},
        {"bad value", std::string(good).replace(good.find("1.0"), 3, "1.x"), "covariance missing"},
        {"no mean", std::string(good).replace(good.find("1.0"), 3, "x"), "mean missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("m.txt");
        WriteFile(path, c.text);
        KOLV_BayesClassifier bayes;
        std::string err;
        testing::internal::CaptureStderr();
        const bool ok = bayes.ReadFile(path.c_str());
        err = testing::internal::GetCapturedStderr();
        if (c.reason.empty()) {
            EXPECT_TRUE(ok) << err;
            EXPECT_EQ(bayes.mNumClasses, 1);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(err, "Error: Invalid Bayes classifier file " + path + ": " + c.reason + "\n");
            EXPECT_EQ(bayes.mNumClasses, 0);
        }
    }
}

TEST(ClassValues, IndexAndCount) {
    KOLV_PatternSet set(1, 7);
    const float classes[7] = {0, 3, -1, 2.5f, NAN, INFINITY, -0.0f};
    for (int i = 0; i < 7; ++i) set.mPatterns[i][1] = classes[i];
    const int expected[7] = {0, 3, -1, -1, -1, -1, 0};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(KOLV_ClassIndex(set, i), expected[i]) << i;
    int invalid = 0;
    EXPECT_EQ(KOLV_CountClasses(set, &invalid), 4);
    EXPECT_EQ(invalid, 4);
    // Without a class attribute every pattern is class 0.
    set.mClassId = -1;
    EXPECT_EQ(KOLV_ClassIndex(set, 2), 0);
    EXPECT_EQ(KOLV_CountClasses(set, &invalid), 1);
    EXPECT_EQ(invalid, 0);
}

}  // namespace
