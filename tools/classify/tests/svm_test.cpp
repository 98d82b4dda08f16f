// The support vector machine: kernels, the support-vector file, labelling,
// accuracy, SMO training, the support-vector order and the search for
// harmful support vectors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "KOLV_Fast.h"
#include "KOLV_PatternSet.h"
#include "KOLV_SvmClassifier.h"
#include "kolv_testing.h"

namespace {

using kolv_test::TempDir;

// Values from a fixed 64-bit congruential generator: the same sets on every
// machine.
struct Uniform {
    unsigned long long state;
    double Unit() {  // [0, 1)
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return double(state >> 40) / 16777216.0;
    }
    float operator()() { return float(Unit() * 2.0 - 1.0); }  // [-1, 1)
};

struct Outcome {
    bool ok;
    std::string out;
};

Outcome Capture(const std::function<bool()>& op) {
    testing::internal::CaptureStdout();
    bool ok = op();
    return {ok, testing::internal::GetCapturedStdout()};
}

// A set of two-feature patterns with their classes.
KOLV_PatternSet Set(const std::vector<std::vector<float>>& rows) {
    KOLV_PatternSet set(2, int(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i)
        for (int j = 0; j < 3; ++j) set.mPatterns[i][j] = rows[i][j];
    return set;
}

std::vector<int> Classes(const KOLV_PatternSet& set) {
    std::vector<int> classes;
    for (int i = 0; i < set.NumPatterns(); ++i) classes.push_back(set.GetClass(i));
    return classes;
}

// A support-vector file as a person would type it.
std::string SvFile(int kernel, float kernelValue, const std::vector<std::vector<float>>& svs,
                   float c = 10.0f) {
    char text[256];
    std::string s = std::to_string(kernel) + " #kernel\n";
    std::snprintf(text, sizeof text, "%g   #b or sigma\n0.001  #epsilon\n0.001  #tol\n%g  #C\n",
                  double(kernelValue), double(c));
    s += text;
    s += std::to_string(svs.size()) + "  " + std::to_string(svs.empty() ? 3 : svs[0].size() - 1) +
         "\n";
    for (const auto& sv : svs) {
        for (float v : sv) {
            std::snprintf(text, sizeof text, "%g ", double(v));
            s += text;
        }
        s += "\n";
    }
    return s;
}

KOLV_SvmClassifier Read(const TempDir& dir, const std::string& text) {
    std::string path = dir.file("model.sv");
    kolv_test::WriteFile(path, text);
    KOLV_SvmClassifier svm;
    Outcome r = Capture([&] { return svm.ReadFile(path.c_str()); });
    EXPECT_TRUE(r.ok) << r.out;
    return svm;
}

TEST(SvmKernels, SinglePrecisionSums) {
    float a[3] = {1.0f, 2.0f, -0.5f}, b[3] = {0.25f, -1.0f, 4.0f};
    EXPECT_EQ(dot_product_func(a, b, 3, 99.0f), 0.25f - 2.0f - 2.0f);
    // |a|^2 = 5.25, |b|^2 = 17.0625, a.b = -3.75: exp(-(29.8125) / 2).
    EXPECT_EQ(rbf_kernel(a, b, 3, 1.0f), std::exp(-29.8125f / 2.0f));
    EXPECT_EQ(rbf_kernel(a, a, 3, 0.3f), 1.0f);
    EXPECT_EQ(rbf_kernel(a, b, 3, 2.5f), rbf_kernel(b, a, 3, 2.5f));
}

TEST(SvmClassify, LabelsBySignOfTheKernelSum) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string file;
        std::vector<int> labels;
    } cases[] = {
        // (2,0) sums 2 + 2 > 0; (0,5) sums exactly 0, which is -1.
        {"linear", SvFile(0, 0.0f, {{1, 1, 0, 1}, {1, -1, 0, -1}}), {1, -1, -1}},
        // The threshold b of the file never enters the decision.
        {"linear with b", SvFile(0, 100.0f, {{1, 1, 0, 1}, {1, -1, 0, -1}}), {1, -1, -1}},
        {"no vectors", SvFile(0, 0.0f, {}), {-1, -1, -1}},
        // Gaussian: (2,0) is nearer the positive vector, (-3,0) the negative one.
        {"rbf", SvFile(1, 1.0f, {{1, 1, 0, 1}, {1, -1, 0, -1}}), {1, -1, -1}},
    };
    for (const Case& c : cases) {
        KOLV_SvmClassifier svm = Read(dir, c.file);
        KOLV_PatternSet set = Set({{2, 0, 1}, {0, 5, 1}, {-3, 0, 0}});
        Outcome r = Capture([&] {
            svm.Classify(set);
            return true;
        });
        EXPECT_EQ(Classes(set), c.labels) << c.name;
        EXPECT_EQ(r.out, "done\n") << c.name;
    }
}

// The decision sums of many patterns at once are those of one kernel call
// per pair, to the last bit, whatever the block a pattern falls in.
TEST(SvmClassify, BlockedSumsEqualOneCallPerPair) {
    std::srand(7);
    auto value = [] { return float(std::rand() % 2001 - 1000) / 137.0f; };
    for (int kernel : {0, 1}) {
        KOLV_SvmClassifier svm;
        svm.mKernelType = kernel;
        svm.mSigma = 3.7f;
        svm.mNumFeatures = 5;
        svm.mNumSv = 23;
        svm.mSvLength = 6;
        for (int k = 0; k < 23; ++k) {
            for (int j = 0; j < 5; ++j) svm.mSupportVectors.push_back(value());
            svm.mSupportVectors.push_back(k % 3 ? 1.0f : -1.0f);
            svm.mAlpha.push_back(float(k + 1) / 9.0f);
        }
        const int n = 37, stride = 6;
        std::vector<float> points;
        for (int i = 0; i < n * stride; ++i) points.push_back(value());
        std::vector<float> sums(n);
        svm.DecisionSums(points.data(), n, stride, sums.data());
        KOLV_KernelFunction k = kernel == 0 ? dot_product_func : rbf_kernel;
        for (int i = 0; i < n; ++i) {
            float s = 0.0f;
            for (int v = 0; v < 23; ++v)
                s += (svm.SupportVector(v)[5] * svm.mAlpha[v]) *
                     k(svm.SupportVector(v), &points[i * stride], 5, svm.mSigma);
            EXPECT_EQ(sums[i], s) << kernel << " " << i;
        }
    }
}

TEST(SvmAccuracy, AgainstTheClassesBeforeLabelling) {
    TempDir dir;
    KOLV_SvmClassifier svm = Read(dir, SvFile(0, 0.0f, {{1, 1, 0, 1}, {1, -1, 0, -1}}));
    // A class 2 keeps its value as label and can only be wrong.
    KOLV_PatternSet set = Set({{2, 0, 1}, {0, 5, -1}, {3, 0, 2}, {-1, 0, 1}});
    float accuracy = 0;
    Outcome r = Capture([&] {
        svm.Classify(set);
        accuracy = svm.Accuracy(set);
        return true;
    });
    EXPECT_EQ(accuracy, 0.5f);
    EXPECT_EQ(r.out,
              "done\nmNumSamples = 4\n"
              "i=2, id_saved 2, id classified 1\n"
              "i=3, id_saved 1, id classified -1\n");

    KOLV_PatternSet empty = Set({});
    Capture([&] {
        svm.Classify(empty);
        accuracy = svm.Accuracy(empty);
        return true;
    });
    EXPECT_TRUE(std::isnan(accuracy));
}

TEST(SvmFile, ReadsTheHeaderAndVectors) {
    TempDir dir;
    std::string path = dir.file("model.sv");
    kolv_test::WriteFile(path,
                         "1 #kernel type\n0.75   # sigma\n0.002  #epsilon\n0.003  #tolerance\n"
                         "5.5  #penalty_C\n2  3\n0.5  1 2\n 1\n0.25 -1 0 -1");
    KOLV_SvmClassifier svm;
    Outcome r = Capture([&] { return svm.ReadFile(path.c_str()); });
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.out,
              "ktype=1\nnum_sv=2, datasize=3\n"
              "i=0, alpha=0.500000   1.000000 2.000000 1.000000\n"
              "i=1, alpha=0.250000   -1.000000 0.000000 -1.000000\n");
    EXPECT_EQ(svm.mKernelType, 1);
    EXPECT_EQ(svm.mSigma, 0.75f);
    EXPECT_EQ(svm.mEpsilon, 0.002f);
    EXPECT_EQ(svm.mTolerance, 0.003f);
    EXPECT_EQ(svm.mPenaltyC, 5.5f);
    EXPECT_EQ(svm.mNumSv, 2);
    EXPECT_EQ(svm.mSvLength, 3);
    EXPECT_EQ(svm.mSupportVectors, (std::vector<float>{1, 2, 1, -1, 0, -1}));
    EXPECT_EQ(kernel_func, rbf_kernel);
}

TEST(SvmFile, DamagedFilesAreRefused) {
    TempDir dir;
    const std::string head = "0 #k\n0.5\n0.001\n0.001\n10\n";
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {"2 #kernel type\n0.5\n0.001\n0.001\n10\n0  3\n", "has unknown kernel type 2\n"},
        {"-1\n", "has unknown kernel type -1\n"},
        {"linear\n", "is truncated or malformed\n"},
        {"0\nzero\n", "is truncated or malformed\n"},
        {"0 #k\n0.5\n0.001\n", "is truncated or malformed\n"},
        {head + "-1  3\n", "is truncated or malformed\n"},
        {head + "1  -3\n", "is truncated or malformed\n"},
        {head + "2000000000  2000000000\n1 1 1\n", "is truncated or malformed\n"},
        {head + "2  3\n1 1 0 1\n1 -1 0\n", "is truncated or malformed\n"},
        {head + "1  3\n1 1 x 1\n", "is truncated or malformed\n"},
    };
    for (const Case& c : cases) {
        std::string path = dir.file("model.sv");
        kolv_test::WriteFile(path, c.text);
        KOLV_SvmClassifier svm;
        Outcome r = Capture([&] { return svm.ReadFile(path.c_str()); });
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_TRUE(kolv_test::Contains(r.out, "Error: support vector file " + path + " " +
                                                   c.message))
            << c.text << r.out;
    }
}

// Fault found by fuzzing: vectors of length 0 (multipliers only) were taken
// as read, and every later use of a vector addressed an empty list.  A vector
// holds at least its label; without vectors the length does not matter.
TEST(SvmFile, VectorsOfNoValuesAreRefused) {
    TempDir dir;
    const std::string head = "1\n0.75 sigma\n0.001\n0.001\n5\n";
    std::string path = dir.file("model.sv");
    kolv_test::WriteFile(path, head + "2 0\n0.5 0.5\n");
    KOLV_SvmClassifier svm;
    Outcome r = Capture([&] { return svm.ReadFile(path.c_str()); });
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(kolv_test::Contains(
        r.out, "Error: support vector file " + path + " is truncated or malformed\n"))
        << r.out;

    kolv_test::WriteFile(path, head + "0 0\n");
    KOLV_SvmClassifier empty;
    r = Capture([&] { return empty.ReadFile(path.c_str()); });
    ASSERT_TRUE(r.ok) << r.out;
    EXPECT_EQ(empty.mNumSv, 0);
    KOLV_PatternSet set(2, 3);
    testing::internal::CaptureStdout();
    empty.Classify(set);
    testing::internal::GetCapturedStdout();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(set.GetClass(i), -1);
}

TEST(SvmFile, WrittenWithSideFilesAndReadBack) {
    TempDir dir;
    KOLV_SvmClassifier svm;
    svm.mKernelType = 0;
    svm.mThreshold = -0.5f;
    svm.mEpsilon = 0.001f;
    svm.mTolerance = 0.002f;
    svm.mPenaltyC = 3.0f;
    svm.mNumSv = 2;
    svm.mSvLength = 3;
    svm.mSupportVectors = {1.5f, 2.0f, -1.0f, 0.25f, 0.0f, 1.0f};
    svm.mAlpha = {2.0f, 0.5f};
    std::string path = dir.file("model.sv");
    Outcome r = Capture([&] { return svm.WriteFile(path.c_str()); });
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.out, "svm_p=" + dir.file("p_model.sv") + "\nthreshold b=-0.500000\n");
    EXPECT_EQ(kolv_test::ReadFile(path),
              "0 #kernel type\n-0.500000   #threshold b for linear kernel\n"
              "0.001000  #epsilon\n0.002000  #tolerance\n3.000000  #penalty_C\n2  3\n"
              "2.000000  1.500000  2.000000  -1.000000  \n"
              "0.500000  0.250000  0.000000  1.000000  \n");
    EXPECT_EQ(kolv_test::ReadFile(dir.file("p_model.sv")), "0.250000  0.000000  1.000000  \n");
    EXPECT_EQ(kolv_test::ReadFile(dir.file("n_model.sv")), "1.500000  2.000000  -1.000000  \n");

    KOLV_SvmClassifier back;
    ASSERT_TRUE(Capture([&] { return back.ReadFile(path.c_str()); }).ok);
    EXPECT_EQ(back.mThreshold, -0.5f);
    EXPECT_EQ(back.mSupportVectors, svm.mSupportVectors);
    EXPECT_EQ(back.mAlpha, svm.mAlpha);

    std::string unwritable = dir.file("no/such/dir/model.sv");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Capture([&] { return svm.WriteFile(unwritable.c_str()); }).ok);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: Could not open file " + unwritable + " for write.\n");
}

// The exchange sort moves an equal multiplier behind another one when a
// larger one is swapped past it: (2, 2, 3) ends as 3, 2 (second), 2 (first).
TEST(SvmTrain, SupportVectorsInExchangeSortOrder) {
    KOLV_SvmClassifier svm;
    svm.mNumFeatures = 1;
    svm.mNumSamples = 4;
    svm.mPoints = {10, 1, 20, -1, 30, 1, 40, -1};
    svm.mAlpha = {2, 2, 0, 3};
    svm.CreateAndSort();
    EXPECT_EQ(svm.mNumSv, 3);
    EXPECT_EQ(svm.mSupportVectors, (std::vector<float>{40, -1, 20, -1, 10, 1}));
    EXPECT_EQ(std::vector<float>(svm.mAlpha.begin(), svm.mAlpha.begin() + 3),
              (std::vector<float>{3, 2, 2}));
}

learn_parm Linear() {
    return learn_parm{0, 0.001f, 0.001f, 10.0f, 1.0f};
}

// Two points: one joint step takes both multipliers to 0.5 with b 0 (worked
// through by hand), then a pass over the non-bound ones and a last full
// pass change nothing.
TEST(SvmTrain, TwoPointsByHand) {
    KOLV_SvmClassifier svm;
    KOLV_PatternSet set = Set({{1, 0, 1}, {-1, 0, -1}});
    Outcome r = Capture([&] {
        svm.SetLearnParm(Linear());
        svm.Train(set);
        return true;
    });
    EXPECT_EQ(r.out,
              "ktype=0, sigma=1.000000\nin train, mNumSamples=2\n"
              "examine all, numChanged=1\nexamine all, numChanged=0\nerror rate =0.000000\n");
    EXPECT_EQ(svm.mNumSv, 2);
    EXPECT_EQ(svm.mSupportVectors, (std::vector<float>{1, 0, 1, -1, 0, -1}));
    EXPECT_EQ(svm.mAlpha[0], 0.5f);
    EXPECT_EQ(svm.mAlpha[1], 0.5f);
    EXPECT_EQ(svm.mThreshold, 0.0f);
}

TEST(SvmTrain, SeparatesAndRepeatsExactly) {
    std::vector<std::vector<float>> rows;
    std::srand(3);
    for (int i = 0; i < 60; ++i) {
        float x = float(std::rand() % 200 - 100) / 25.0f, y = float(std::rand() % 200 - 100) / 25.0f;
        if (std::fabs(x + y) < 0.5f) continue;
        rows.push_back({x, y, x + y > 0 ? 1.0f : -1.0f});
    }
    std::vector<float> first;
    for (int run = 0; run < 2; ++run) {
        std::srand(1);
        KOLV_SvmClassifier svm;
        KOLV_PatternSet set = Set(rows);
        Outcome r = Capture([&] {
            svm.SetLearnParm(learn_parm{1, 0.001f, 0.001f, 100.0f, 2.0f});
            svm.Train(set);
            return true;
        });
        EXPECT_TRUE(kolv_test::Contains(r.out, "error rate =0.000000\n")) << r.out;
        EXPECT_GT(svm.mNumSv, 0);
        if (run == 0) {
            first = svm.mSupportVectors;
        } else {
            EXPECT_EQ(svm.mSupportVectors, first);
        }
    }
}

// Training with the kernel matrix kept (and the bounds that let most steps
// of bound multipliers end without their error sum) against training that
// computes every kernel value where the plain algorithm uses it: the same
// lines, support vectors, multipliers and threshold to the last bit.  The
// sets mix the classes so that many multipliers end at C and the full
// sweeps try many bound partners.
TEST(SvmTrain, KeptKernelMatrixChangesNothing) {
    struct Case {
        const char* name;
        learn_parm parm;
        int points;
        float spread;     // feature range
        int noise;        // one label in `noise` flipped (0: none)
        int duplicates;   // every `duplicates`-th point repeats the one before
        bool otherLabels; // classes 0 and 2 beside 1 and -1
    };
    const Case cases[] = {
        {"gaussian, many at C", {1, 0.001f, 0.001f, 1.0f, 0.5f}, 160, 2.0f, 4, 0, false},
        {"gaussian, wide, large C", {1, 0.001f, 0.001f, 10.0f, 2.0f}, 160, 1.0f, 5, 0, false},
        {"gaussian, repeated points", {1, 0.001f, 0.001f, 5.0f, 1.0f}, 120, 2.0f, 3, 4, false},
        {"gaussian, narrow", {1, 0.001f, 0.001f, 2.0f, 0.05f}, 120, 3.0f, 6, 0, false},
        {"gaussian, tiny features", {1, 0.001f, 0.001f, 3.0f, 1e-6f}, 100, 1e-5f, 4, 0, false},
        {"linear", {0, 0.001f, 0.001f, 0.5f, 1.0f}, 140, 4.0f, 5, 0, false},
        {"linear, classes 0 and 2", {0, 0.001f, 0.01f, 1.0f, 1.0f}, 120, 2.0f, 6, 0, true},
        {"gaussian, zero epsilon", {1, 0.0f, 0.001f, 1.0f, 0.7f}, 100, 2.0f, 4, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Uniform uniform{12345ULL};
        std::vector<std::vector<float>> rows;
        for (int i = 0; i < c.points; ++i) {
            if (c.duplicates && i % c.duplicates == c.duplicates - 1 && !rows.empty()) {
                rows.push_back(rows.back());
                continue;
            }
            float x = uniform() * c.spread, y = uniform() * c.spread;
            float label = x * x + 0.5f * y > 0.3f * c.spread * c.spread ? 1.0f : -1.0f;
            if (c.noise && i % c.noise == 0) label = -label;
            if (c.otherLabels && i % 7 == 0) label = label > 0 ? 2.0f : 0.0f;
            rows.push_back({x, y, label});
        }
        std::string out[2];
        std::vector<float> vectors[2], alphas[2];
        float threshold[2];
        for (int kept = 0; kept < 2; ++kept) {
            std::srand(1);
            KOLV_SvmClassifier svm;
            if (!kept) svm.mKernelCacheLimit = 0;
            KOLV_PatternSet set = Set(rows);
            out[kept] = Capture([&] {
                            svm.SetLearnParm(c.parm);
                            svm.Train(set);
                            return true;
                        }).out;
            vectors[kept] = svm.mSupportVectors;
            alphas[kept].assign(svm.mAlpha.begin(), svm.mAlpha.begin() + svm.mNumSv);
            threshold[kept] = svm.mThreshold;
            out[kept] += std::to_string(std::rand());  // the same draws
        }
        EXPECT_EQ(out[0], out[1]);
        EXPECT_GT(vectors[0].size(), 0u);
        EXPECT_EQ(std::memcmp(&threshold[0], &threshold[1], sizeof(float)), 0);
        ASSERT_EQ(vectors[0].size(), vectors[1].size());
        ASSERT_EQ(alphas[0].size(), alphas[1].size());
        EXPECT_EQ(std::memcmp(vectors[0].data(), vectors[1].data(), vectors[0].size() * sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(alphas[0].data(), alphas[1].data(), alphas[0].size() * sizeof(float)), 0);
    }
}

// Retraining on sets whose classes are not only 1 and -1 (the program keeps
// a class 2 or a negative class as it reads it): such labels drive the
// multipliers out of [0, C], and a pair can have H below L, where the clip
// moves an unchanged multiplier to H and the step succeeds.  The kept
// matrix and its shortcuts, and a cache of a few kernel rows, must still
// give what computing every kernel value where it is used gives: the same
// lines, labels and report files.
TEST(SvmRetrain, OtherClassValuesKeptMatrixChangesNothing) {
    struct Case {
        const char* name;
        int kernel;  // 0 linear, 1 Gaussian
        float C;
        int points;
        unsigned seed;
    };
    const Case cases[] = {
        {"linear, 44 points", 0, 5.0f, 44, 1},    {"linear, 44 points", 0, 5.0f, 44, 2},
        {"linear, 44 points", 0, 5.0f, 44, 3},    {"linear, 80 points", 0, 1.0f, 80, 4},
        {"linear, 120 points", 0, 10.0f, 120, 5}, {"gaussian, 44 points", 1, 5.0f, 44, 6},
        {"gaussian, 80 points", 1, 1.0f, 80, 7},  {"gaussian, 120 points", 1, 10.0f, 120, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(c.seed));
        Uniform rng{c.seed};
        auto uniform = [&rng] { return rng.Unit(); };
        // The machine is trained on the plain labels; the set it labels and
        // retrains on has about one pattern in seven of class 2 or -2.
        std::vector<std::vector<float>> plain, odd;
        for (int i = 0; i < c.points; ++i) {
            float x = float(uniform() * 4.0 - 2.0), y = float(uniform() * 4.0 - 2.0);
            float label = x + 0.5f * y + float(uniform() - 0.5) > 0.0f ? 1.0f : -1.0f;
            plain.push_back({x, y, label});
            if (uniform() < 0.15) label = label > 0 ? 2.0f : -2.0f;
            odd.push_back({x, y, label});
        }
        TempDir dir;
        const std::string model = dir.file("model.sv");
        {
            std::srand(c.seed);
            KOLV_SvmClassifier svm;
            KOLV_PatternSet set = Set(plain);
            Outcome r = Capture([&] {
                svm.SetLearnParm(learn_parm{c.kernel, 0.001f, 0.001f, c.C, 1.0f});
                svm.Train(set);
                return svm.WriteFile(model.c_str());
            });
            ASSERT_TRUE(r.ok) << r.out;
        }
        // 0: every kernel value computed where it is used, 1: the kept
        // matrix, 2: a cache of six rows (of at most 144 values).
        std::string seen[3];
        std::string cwd = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        for (int kept = 0; kept < 3; ++kept) {
            std::srand(c.seed);
            KOLV_SvmClassifier svm;
            if (!kept) svm.mKernelCacheLimit = 0;
            if (kept == 2) svm.mKernelCacheLimit = 6 * 144;
            KOLV_PatternSet set = Set(odd);
            Outcome r = Capture([&] {
                if (!svm.ReadFile(model.c_str())) return false;
                svm.Classify(set);
                svm.Accuracy(set);
                bool ok = svm.ReTrain(set);
                svm.Classify(set);
                std::printf("new accur = %f\n", double(svm.Accuracy(set)));
                return ok;
            });
            EXPECT_TRUE(r.ok);
            seen[kept] = r.out;
            for (int label : Classes(set)) seen[kept] += std::to_string(label) + " ";
            seen[kept] += "\nbadsv:\n" + kolv_test::ReadFile("badsv");
            seen[kept] += "goodsv:\n" + kolv_test::ReadFile("goodsv");
        }
        std::filesystem::current_path(cwd);
        EXPECT_TRUE(kolv_test::Contains(seen[0], "in train")) << seen[0];
        EXPECT_EQ(seen[1], seen[0]);
        EXPECT_EQ(seen[2], seen[0]);
    }
}

// Sets past the kept matrix (its limit lowered so that a few hundred
// patterns are beyond it) train with a cache of kernel rows smaller than the
// set, so rows give way to others: the same lines, support vectors,
// multipliers and threshold to the last bit as the kept matrix and as the
// plain form, which computes every kernel value where it is used.  The
// cache holds all the rows of the positive multipliers or, when it is too
// small for them, some of them; both ways are asked for.  The noisy and
// random sets keep more positive multipliers than the room holds for most
// of the training, their number crossing the room both ways, and step many
// points that are never stepped again: the regime where whole rows would be
// formed and pushed out before their next use.
TEST(SvmTrain, KernelRowCacheChangesNothing) {
    struct Case {
        const char* name;
        learn_parm parm;
        int points;
        int noise;  // one label in `noise` flipped; 0: every label drawn at random
        int rows;   // rows the cache holds
    };
    const Case cases[] = {
        {"gaussian, all positive rows kept", {1, 0.001f, 0.001f, 10.0f, 0.5f}, 300, 8, 100},
        {"gaussian, some positive rows kept", {1, 0.001f, 0.001f, 10.0f, 0.5f}, 300, 8, 12},
        {"gaussian, four rows", {1, 0.001f, 0.001f, 1.0f, 1.0f}, 300, 5, 4},
        {"linear, some positive rows kept", {0, 0.001f, 0.001f, 0.5f, 1.0f}, 300, 6, 20},
        {"linear, all positive rows kept", {0, 0.001f, 0.001f, 0.5f, 1.0f}, 300, 6, 250},
        {"linear, 2 in 100 flipped, positives about the room", {0, 0.001f, 0.001f, 10.0f, 1.0f}, 200, 50, 150},
        {"linear, random labels", {0, 0.001f, 0.001f, 10.0f, 1.0f}, 400, 0, 60},
        {"gaussian, random labels", {1, 0.001f, 0.001f, 10.0f, 1.0f}, 400, 0, 60},
        {"gaussian, 2 in 100 flipped, positives about the room", {1, 0.001f, 0.001f, 10.0f, 0.3f}, 600, 50, 110},
    };
    const KOLV_FastTier was = KOLV_FastLevel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Uniform uniform{777ULL};
        std::vector<std::vector<float>> rows;
        for (int i = 0; i < c.points; ++i) {
            float x = uniform() * 2.0f, y = uniform() * 2.0f;
            float label = x * x + 0.5f * y > 1.0f ? 1.0f : -1.0f;
            if (c.noise == 0) label = uniform() < 0.0f ? 1.0f : -1.0f;
            else if (i % c.noise == 0) label = -label;
            rows.push_back({x, y, label});
        }
        // 0: the kept matrix, 1: the row cache, 2: the plain form.
        const long long stride = (c.points + 15) / 16 * 16;
        std::string seen[3];
        long long made = 0;
        for (int way = 0; way < 3; ++way) {
            KOLV_SetFastLevel(way == 2 ? KOLV_FastTier::Plain : was);
            std::srand(1);
            KOLV_SvmClassifier svm;
            if (way == 1) svm.mKernelCacheLimit = c.rows * stride;
            KOLV_PatternSet set = Set(rows);
            seen[way] = Capture([&] {
                            svm.SetLearnParm(c.parm);
                            svm.Train(set);
                            return true;
                        }).out;
            const size_t values = size_t(svm.mNumSv) * size_t(svm.mSvLength);
            seen[way].append(reinterpret_cast<const char*>(svm.mSupportVectors.data()),
                             values * sizeof(float));
            seen[way].append(reinterpret_cast<const char*>(svm.mAlpha.data()),
                             size_t(svm.mNumSv) * sizeof(float));
            seen[way].append(reinterpret_cast<const char*>(&svm.mThreshold), sizeof(float));
            seen[way] += std::to_string(std::rand());  // the same draws
            if (way == 1) made = svm.mRowsMade;
        }
        KOLV_SetFastLevel(was);
        EXPECT_TRUE(kolv_test::Contains(seen[0], "error rate =")) << seen[0];
        EXPECT_EQ(seen[1], seen[0]);
        EXPECT_EQ(seen[2], seen[0]);
        // Under the plain tier no row is kept; else rows gave way to others.
        if (KOLV_FastShortcuts()) {
            EXPECT_GT(made, c.rows);
        } else {
            EXPECT_EQ(made, 0);
        }
    }
}

// The memo of learned_func values is a cache, so the plain form has none:
// asked for the same value twice with no step between, it forms the sum
// twice.  A kernel of a type of its own (which training leaves in place)
// counts its calls and, once a step has made multipliers positive, asks
// for one value twice from inside the training.  The fast forms give the
// same training to the last bit.
struct MemoProbe {
    static KOLV_SvmClassifier* svm;
    static long calls;
    static bool inside;
    static long first, second;  // kernel calls of the two asks; -1 before
    static float Kernel(float* a, float* b, int n, float sigma) {
        ++calls;
        if (svm && !inside && second < 0) {
            inside = true;
            long before = calls;
            svm->learned_func(0);
            const long one = calls - before;
            before = calls;
            svm->learned_func(0);
            if (one > 0) {
                first = one;
                second = calls - before;
            }
            inside = false;
        }
        return dot_product_func(a, b, n, sigma);
    }
};
KOLV_SvmClassifier* MemoProbe::svm = nullptr;
long MemoProbe::calls = 0;
bool MemoProbe::inside = false;
long MemoProbe::first = -1;
long MemoProbe::second = -1;

TEST(SvmTrain, PlainFormKeepsNoMemo) {
    std::vector<std::vector<float>> rows;
    for (int i = 0; i < 24; ++i) {
        const float x = float(i % 6) - 2.5f, y = float(i / 6) - 1.5f;
        rows.push_back({x, y, x + 0.3f * y > 0.0f ? 1.0f : -1.0f});
    }
    const KOLV_FastTier was = KOLV_FastLevel();
    std::string seen[2];
    for (int plain = 0; plain < 2; ++plain) {
        KOLV_SetFastLevel(plain ? KOLV_FastTier::Plain : was);
        std::srand(1);
        KOLV_SvmClassifier svm;
        KOLV_PatternSet set = Set(rows);
        const KOLV_KernelFunction before = kernel_func;
        kernel_func = MemoProbe::Kernel;
        MemoProbe::svm = plain ? &svm : nullptr;
        MemoProbe::calls = 0;
        MemoProbe::first = MemoProbe::second = -1;
        seen[plain] = Capture([&] {
                          svm.SetLearnParm(learn_parm{2, 0.001f, 0.001f, 10.0f, 1.0f});
                          svm.Train(set);
                          return true;
                      }).out;
        MemoProbe::svm = nullptr;
        kernel_func = before;
        for (int k = 0; k < svm.mNumSv * 3; ++k) seen[plain] += std::to_string(svm.mSupportVectors[k]) + " ";
        for (int k = 0; k < svm.mNumSv; ++k) seen[plain] += std::to_string(svm.mAlpha[k]) + " ";
        seen[plain] += std::to_string(svm.mThreshold);
    }
    KOLV_SetFastLevel(was);
    EXPECT_GT(MemoProbe::first, 0);
    EXPECT_EQ(MemoProbe::second, MemoProbe::first);
    EXPECT_TRUE(kolv_test::Contains(seen[1], "error rate =")) << seen[1];
    EXPECT_EQ(seen[0], seen[1]);
}

// With negative tolerances every point breaks the optimality conditions and
// every step counts as progress: SMO never settles.
TEST(SvmTrain, GivesUpAfterTheLastPass) {
    KOLV_SvmClassifier svm;
    KOLV_PatternSet set = Set({{1, 0, 1}, {-1, 0, -1}, {2, 1, 1}});
    Outcome r = Capture([&] {
        svm.SetLearnParm(learn_parm{0, -1.0f, -1.0f, 10.0f, 1.0f});
        svm.Train(set);
        return true;
    });
    EXPECT_TRUE(kolv_test::Contains(
        r.out, "Warning: SMO stopped after 10000 passes without converging\nerror rate ="))
        << r.out.substr(0, 400);
}

// Support vectors (1,0,+1), (-1,0,-1) and a planted (0,3,-1): the pattern
// (1,1) of class 1 sums 1 + 1 - 3 < 0, its smallest term is the planted
// vector's; (-1,-1) of class -1 sums -1 - 1 + 3 > 0, its largest term is the
// planted one's again.
TEST(SvmRetrain, PlantedVectorIsFoundAndLeftOut) {
    TempDir dir;
    KOLV_SvmClassifier svm =
        Read(dir, SvFile(0, 0.0f, {{1, 1, 0, 1}, {1, -1, 0, -1}, {1, 0, 3, -1}}));
    KOLV_PatternSet set = Set({{1, 1, 1}, {-1, -1, -1}, {2, 0, 1}, {-2, 0, -1}});
    std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    Outcome r = Capture([&] {
        svm.Classify(set);
        svm.Accuracy(set);
        bool ok = svm.ReTrain(set);
        svm.Classify(set);
        EXPECT_EQ(svm.Accuracy(set), 1.0f);
        return ok;
    });
    std::filesystem::current_path(cwd);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(svm.mBadSv, (std::vector<int>{2, 2}));
    EXPECT_TRUE(kolv_test::Contains(r.out, "badsv 2 0.000000  3.000000  -1.000000\n"
                                           "i=2 removed\nin train, mNumSamples=6\n"))
        << r.out;
    EXPECT_EQ(kolv_test::ReadFile(dir.file("badsv")), "0.000000  3.000000  -1.000000\n");
    EXPECT_EQ(kolv_test::ReadFile(dir.file("goodsv")),
              "1.000000  0.000000  1.000000\n-1.000000  0.000000  -1.000000\n");
    // The set holds its four patterns again, labelled x > 0.
    EXPECT_EQ(Classes(set), (std::vector<int>{1, -1, 1, -1}));
    EXPECT_EQ(svm.mPoints.size(), 4u * 3u);
}

// One-feature data: the report lines hold the two values there are.
TEST(SvmRetrain, ShortVectorsInTheReportFiles) {
    TempDir dir;
    std::string file = "0\n0\n0.001\n0.001\n10\n2 2\n1 1 1\n1 -2 -1\n";
    KOLV_SvmClassifier svm = Read(dir, file);
    KOLV_PatternSet set(1, 2);
    set.mPatterns[0][0] = -1;
    set.mPatterns[0][1] = 1;
    set.mPatterns[1][0] = 3;
    set.mPatterns[1][1] = -1;
    std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    Outcome r = Capture([&] {
        svm.Classify(set);
        return svm.ReTrain(set);
    });
    std::filesystem::current_path(cwd);
    EXPECT_TRUE(r.ok);
    // Both patterns blame the vector at -2: its term is the smallest for the
    // first and the largest for the second.
    EXPECT_EQ(svm.mBadSv, (std::vector<int>{1, 1}));
    EXPECT_TRUE(kolv_test::Contains(r.out, "badsv 1 -2.000000  -1.000000\ni=1 removed\n")) << r.out;
    EXPECT_EQ(kolv_test::ReadFile(dir.file("badsv")), "-2.000000  -1.000000\n");
    EXPECT_EQ(kolv_test::ReadFile(dir.file("goodsv")), "1.000000  1.000000\n");
}

}  // namespace
