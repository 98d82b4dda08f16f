// The multiple-prototype classifier trainer: its progress lines, the
// prototypes it keeps and the classifier file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "KOLV_MpmdClassifier.h"
#include "KOLV_PatternSet.h"
#include "kolv_testing.h"

using kolv_test::Contains;
using kolv_test::ReadFile;
using kolv_test::RunResult;
using kolv_test::TempDir;
using kolv_test::WriteFile;

namespace {

const std::string kAssign = "KOLV_MpmdClassifier::AssignVectors ()\n";
const std::string kSelect = "KOLV_MpmdClassifier::SelectPrototype - ";

std::string Arff(const std::vector<std::vector<float>>& rows) {
    std::string text = "@relation t\n@attribute x real\n@attribute y real\n@attribute class real\n@data\n";
    for (const auto& r : rows)
        text += std::to_string(r[0]) + " " + std::to_string(r[1]) + " " + std::to_string(r[2]) + "\n";
    return text;
}

RunResult Train(const TempDir& dir, const std::string& arff, std::vector<std::string> extra = {}) {
    WriteFile(dir.file("in.arff"), arff);
    std::vector<std::string> args = {"-i", "in.arff", "-c", "class", "-m", "m.txt"};
    args.insert(args.end(), extra.begin(), extra.end());
    kolv_test::RunOptions o;
    o.workdir = dir.path();
    return kolv_test::Run("KOLV_MpmdClassifierTrain", args, o);
}

std::string Model(const TempDir& dir) {
    const std::string file = ReadFile(dir.file("m.txt"));
    return file.substr(0, file.find("@relation"));
}

TEST(MpmdTrain, SeparableClassesNeedNoMorePrototypes) {
    TempDir dir;
    const std::string arff = Arff({{0, 0, 0}, {1, 0, 0}, {10, 0, 1}, {11, 0, 1}});
    RunResult r = Train(dir, arff);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kAssign + kSelect + "Class 0 = 1.000000\n" + kSelect + "Class 1 = 1.000000\n");
    EXPECT_EQ(Model(dir), "MpmdClassifier\n2 2 2\n0 0 0.000000 0.000000\n1 1 10.000000 0.000000\n");
    EXPECT_TRUE(Contains(ReadFile(dir.file("m.txt")), "@relation t\n"));
    // A budget of exactly the class count makes no attempt; one below it is
    // raised to it.
    r = Train(dir, arff, {"-p", "2"});
    EXPECT_EQ(r.out, kAssign);
    r = Train(dir, arff, {"-p", "1"});
    EXPECT_EQ(r.out, kAssign);
    EXPECT_EQ(r.err, "Warning: -p 1 is below the 2 classes of in.arff, using 2\n");
    EXPECT_EQ(Model(dir), "MpmdClassifier\n2 2 2\n0 0 0.000000 0.000000\n1 1 10.000000 0.000000\n");
}

TEST(MpmdTrain, BimodalClassGetsASecondPrototype) {
    TempDir dir;
    const RunResult r =
        Train(dir, Arff({{0, 0, 0}, {0, 1, 0}, {20, 0, 0}, {20, 1, 0}, {10, 0, 1}, {10, 1, 1}}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kAssign + kSelect + "Class 0 = 0.500000\n" + kSelect +
                         "Class 1 = 1.000000\n" + kSelect + "selected class 0 (0.500000)\n" +
                         kSelect + "Index 3, Dist 401.000000\n" +
                         "KOLV_MpmdClassifier::Train - Added prototype 3\n" + kAssign +
                         "KOLV_MpmdClassifier::ComputeMeans - 6 samples\n"
                         "KOLV_MpmdClassifier - Prototype 0 Class 0 Samples 2\n"
                         "KOLV_MpmdClassifier - Prototype 1 Class 1 Samples 2\n"
                         "KOLV_MpmdClassifier - Prototype 2 Class 0 Samples 2\n" +
                         kAssign + kSelect + "Class 0 = 1.000000\n" + kSelect +
                         "Class 1 = 1.000000\n");
    EXPECT_EQ(Model(dir),
              "MpmdClassifier\n2 2 3\n0 0 0.000000 0.500000\n1 1 10.000000 0.500000\n"
              "2 0 20.000000 0.500000\n");
}

TEST(MpmdTrain, EmptyClassInvalidClassesAndLargeFeatures) {
    TempDir dir;
    // Class 1 has no patterns: its ratio is not a number and never chosen;
    // its prototype stays zero.  -1 is no class; 0.5 is class 0, truncated,
    // and being far from class 0's prototype it becomes a second one.
    RunResult r = Train(dir, Arff({{0, 0, 0}, {5, 0, 2}, {3, 3, -1}, {4, 4, 0.5}}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Warning: 1 patterns of in.arff have no valid class and are left out\n");
    EXPECT_TRUE(Contains(r.out, kSelect + "Class 1 = -nan\n")) << r.out;
    EXPECT_EQ(Model(dir),
              "MpmdClassifier\n2 3 4\n0 0 0.000000 0.000000\n1 1 0.000000 0.000000\n"
              "2 2 5.000000 0.000000\n3 0 4.000000 4.000000\n");
    // Truncated, 1.5 trains exactly as 1 does.
    r = Train(dir, Arff({{0, 0, 0}, {5, 0, 1.5f}, {6, 0, 1.99f}, {1, 1, 0}}));
    EXPECT_EQ(r.err, "");
    const std::string truncated = Model(dir), out = r.out;
    r = Train(dir, Arff({{0, 0, 0}, {5, 0, 1}, {6, 0, 1}, {1, 1, 0}}));
    EXPECT_EQ(Model(dir), truncated);
    EXPECT_EQ(r.out, out);
    // Squared distances beyond 1e9 still find the nearest prototype.
    r = Train(dir, Arff({{100000, 0, 0}, {100001, 0, 0}, {200000, 0, 1}, {200001, 0, 1}}));
    EXPECT_EQ(r.out, kAssign + kSelect + "Class 0 = 1.000000\n" + kSelect + "Class 1 = 1.000000\n");
}

// The prototype tables grow as prototypes are added, so a huge budget costs
// no memory and trains as any budget the run does not exhaust.
TEST(MpmdTrain, HugeBudgetTrainsAsTheUsableOne) {
    TempDir dir;
    const std::string arff = Arff({{0, 0, 0}, {1, 0, 0}, {9, 9, 0}, {5, 5, 1}, {6, 5, 1}, {0, 9, 1}});
    RunResult r = Train(dir, arff, {"-p", "8"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string model = Model(dir), out = r.out;
    r = Train(dir, arff, {"-p", "20000000"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(Model(dir), model);
}

// A refined prototype moves away from the pattern it started at, and the
// same pattern can be picked again: a run may add more prototypes than it
// has patterns.  Here 5 patterns and 2 classes take 6 additions (patterns
// 4 0 1 0 2 0); every budget from the class count up trains as the budget
// allows, the same as an unbounded one once the run ends by itself.
TEST(MpmdTrain, AdditionsAreNotBoundedByThePatternCount) {
    TempDir dir;
    const std::string arff = Arff({{4, 0, 1}, {3, 0, 1}, {2, 1, 1}, {4, 0, 0}, {1, 1, 1}});
    RunResult r = Train(dir, arff, {"-p", "2147483647"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string unbounded = Model(dir);
    EXPECT_EQ(unbounded.substr(0, unbounded.find('\n', 15) + 1), "MpmdClassifier\n2 2 8\n");
    std::string added;
    for (size_t at = r.out.find("Added prototype "); at != std::string::npos;
         at = r.out.find("Added prototype ", at + 1))
        added += r.out.substr(at + 16, r.out.find('\n', at) - at - 16) + " ";
    EXPECT_EQ(added, "4 0 1 0 2 0 ");
    struct Case {
        const char* budget;
        const char* count;  // prototypes the model holds
    };
    for (const Case& c : std::vector<Case>{{"2", "2"}, {"3", "3"}, {"6", "6"}, {"7", "7"},
                                           {"8", "8"}, {"10", "8"}, {"20000000", "8"}}) {
        r = Train(dir, arff, {"-p", c.budget});
        EXPECT_EQ(r.status, 0) << c.budget << r.err;
        const std::string model = Model(dir);
        EXPECT_EQ(model.substr(0, model.find('\n', 15) + 1),
                  std::string("MpmdClassifier\n2 2 ") + c.count + "\n")
            << c.budget;
        if (std::string(c.count) == "8") {
            EXPECT_EQ(model, unbounded) << c.budget;
        }
    }
}

// Too many classes for memory: the prototypes (count and features) are
// what does not fit once the class tables do.
TEST(MpmdTrain, OutOfMemoryNamesItsCause) {
    TempDir dir;
    WriteFile(dir.file("in.arff"), "@relation t\n@attribute x real\n@attribute class real\n@data\n0 2000000000\n");
    kolv_test::RunOptions o;
    o.workdir = dir.path();
    RunResult r = kolv_test::Run("KOLV_MpmdClassifierTrain", {"-i", "in.arff", "-c", "class", "-m", "m.txt"}, o);
    EXPECT_EQ(r.status, 1);
    const double memory = double(sysconf(_SC_PHYS_PAGES)) * double(sysconf(_SC_PAGE_SIZE));
    const std::string cause = 2000000001.0 * 8.0 > memory ? "2000000001 classes"
                                                          : "2000000001 prototypes of 1 features";
    EXPECT_EQ(r.err,
              "Warning: -p 10 is below the 2000000001 classes of in.arff, using 2000000001\n"
              "Error: Not enough memory for " + cause + " on in.arff\n");
}

TEST(MpmdTrain, FailuresAndHelp) {
    TempDir dir;
    WriteFile(dir.file("in.arff"), Arff({{0, 0, 0}}));
    kolv_test::RunOptions o;
    o.workdir = dir.path();
    RunResult r = kolv_test::Run("KOLV_MpmdClassifierTrain",
                                 {"-i", "in.arff", "-c", "class", "-m", "no/dir/m.txt"}, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Could not open file no/dir/m.txt for write.\n");
    r = kolv_test::Run("KOLV_MpmdClassifierTrain", {"-i", "in.arff", "-c", "nope", "-m", "m.txt"}, o);
    EXPECT_EQ(r.status, 1);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-h"}, {"-i", "in.arff", "-m", "m.txt"}}) {
        r = kolv_test::Run("KOLV_MpmdClassifierTrain", args, o);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("Program: KOLV_MpmdClassifierTrain\n", 0), 0u);
        EXPECT_TRUE(Contains(r.err, "  -m <filename>            Name of the MPMD classifier file\n"));
        EXPECT_TRUE(
            Contains(r.err, "  -p <maxPrototypes>       Maximum number of prototypes to use\n"));
    }
}

// A million patterns as in a whole scene, one feature: class 0 spread evenly
// over 280..281 and 300..301, class 1 over 290..291 (twice as many).  The
// second class-0 group sits nearer class 1's first prototype, so training
// with three prototypes adds one there and refines all three to the means
// of their groups, 280.5, 290.5 and 300.5.  Summed in float, the means were
// off by whole units.
TEST(MpmdTrain, MillionPatternPrototypeMeansAreExact) {
    const int n = 1000000, quarter = n / 4;
    KOLV_PatternSet set(1, n);
    int next[3] = {0, 0, 0};
    const double low[3] = {280.0, 290.0, 300.0};
    const int size[3] = {quarter, 2 * quarter, quarter};
    for (int i = 0; i < n; ++i) {
        // Groups in turn: 280, 290, 300, 290.
        const int g = i % 4 == 3 ? 1 : i % 4;
        const int j = next[g]++;
        set.mPatterns[size_t(i)][0] = float(low[g] + (j + 0.5) / size[g]);
        set.mPatterns[size_t(i)][1] = g == 1 ? 1.0f : 0.0f;
    }
    KOLV_MpmdClassifier mpmd;
    testing::internal::CaptureStdout();
    mpmd.Train(set, 3);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(mpmd.mNumPrototypes, 3) << out;
    const int classes[3] = {0, 1, 0};
    const double means[3] = {280.5, 290.5, 300.5};
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(mpmd.mPrototypeClass[size_t(j)], classes[j]) << j;
        EXPECT_EQ(mpmd.mPrototypeSamples[size_t(j)], size[j]) << j;
        EXPECT_NEAR(mpmd.mPrototypes[size_t(j)].mData[0], means[j], means[j] * 1e-5) << j;
    }
}

TEST(MpmdClassifier, ReadsClassifiesAndRefusesDamage) {
    TempDir dir;
    const std::string good =
        "MpmdClassifier\n2 2 3\n0 0 0.000000 0.500000\n1 1 10.000000 0.500000\n"
        "2 0 20.000000 0.500000\n";
    WriteFile(dir.file("m.txt"), good + "@relation t\n");
    KOLV_MpmdClassifier classifier;
    ASSERT_TRUE(classifier.ReadFile(dir.file("m.txt").c_str()));
    ASSERT_TRUE(classifier.WriteFile(dir.file("again.txt").c_str()));
    EXPECT_EQ(ReadFile(dir.file("again.txt")), good);
    WriteFile(dir.file("in.arff"), Arff({{1, 0, 5}, {9, 1, 5}, {18, 0, 5}}));
    KOLV_PatternSet set;
    ASSERT_TRUE(set.ReadFile(dir.file("in.arff").c_str(), "class", nullptr));
    classifier.Classify(set);
    EXPECT_EQ(set.GetClass(0), 0);
    EXPECT_EQ(set.GetClass(1), 1);
    EXPECT_EQ(set.GetClass(2), 0);

    std::vector<std::string> damaged = {"MpmdClassifier\n2 2\n",
                                        "MpmdClassifier\n2 3 2\n0 0 1 1\n1 1 2 2\n",
                                        "MpmdClassifier\n-2 2 2\n",
                                        "MpmdClassifier\n2 2 2\n0 5 1 1\n1 1 2 2\n",
                                        "MpmdClassifier\n2 2 2\n0 0 1 1\n7 1 2 2\n",
                                        "MpmdClassifier\n2 2 2\n0 0 1 x\n1 1 2 2\n",
                                        "MpmdClassifier\n2000000000 2 2000000000\n0 0 1\n",
                                        // Counts beyond long, or not numbers, were converted
                                        // to long before their range was checked.
                                        "MpmdClassifier\n4 3 3222222222222222222222222222222222222\n",
                                        "MpmdClassifier\n1e300 2 2\n",
                                        "MpmdClassifier\n2 nan 2\n",
                                        "MpmdClassifier\n2 2 -inf\n"};
    for (size_t n = 1; n < good.size(); ++n)
        if (good[n] == ' ' || good[n] == '\n') damaged.push_back(good.substr(0, n));
    for (const std::string& text : damaged) {
        if (text.size() + 1 >= good.size()) continue;
        WriteFile(dir.file("bad.txt"), text);
        KOLV_MpmdClassifier c;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(c.ReadFile(dir.file("bad.txt").c_str())) << text;
        EXPECT_TRUE(Contains(testing::internal::GetCapturedStderr(),
                             "Error: Invalid MPMD classifier file "));
    }
}

}  // namespace
