// The Hoeffding tree library: statistics, gain and bound, the split decision
// and its timing, routing of values that do not fit, classification, and the
// tree file writer and reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "KOLV_HTree.h"
#include "kolv_testing.h"

namespace {

using kolv_test::ReadFile;
using kolv_test::TempDir;
using kolv_test::WriteFile;

// Tests for a Hoeffding tree classifier over nominal features. They cover its entropy and gain
// statistics, the Hoeffding bound, when the root splits during sample-by-sample training, how
// values that fit no category are routed or left uncounted, classification, the text tree file and
// checking a read tree against a data set. MakeSet builds a pattern set whose last column is the
// class, and SplitAfter and TreeText drive training and file output. Captured stdout and stderr
// hold the split reports and error messages, which several tests compare word for word.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A generated set whose features have the given category counts (0: numeric)
// and whose class is nominal with numClasses categories.
KOLV_PatternSet MakeSet(const std::vector<int>& categories, int numClasses,
                        const std::vector<std::vector<float>>& rows) {
    // nf is the number of features; the class sits in column nf, so each row must hold at least nf
    // + 1 values.
    const int nf = int(categories.size());
    KOLV_PatternSet set(nf, int(rows.size()));
    for (int j = 0; j < nf; ++j) {
        // A category count of 0 leaves feature j without Discretize, which the tests treat as
        // numeric.
        if (categories[j] > 0) set.mAttributes[j]->Discretize(categories[j]);
    }
    set.mAttributes[nf]->Discretize(numClasses);
    for (size_t i = 0; i < rows.size(); ++i) {
        for (int j = 0; j <= nf; ++j) set.mPatterns[i][j] = rows[i][j];
    }
    return set;
}

// Trains sample by sample; the 1-based number of the sample after which the
// root first split, 0 when it never did.
int SplitAfter(KOLV_HTree& tree, const KOLV_PatternSet& set, float delta) {
    // Each AddSample is followed by an IsLeaf check, so the returned count is the exact sample
    // that made the first split.
    tree.InitTree(set);
    for (int i = 0; i < set.NumPatterns(); ++i) {
        tree.AddSample(set, i, delta);
        if (!tree.IsLeaf()) return i + 1;
    }
    return 0;
}

// EXPECT_TRUE only records a failed write, so the file is still read afterwards and the text
// compared.
std::string TreeText(const KOLV_HTree& tree, const TempDir& dir, const char* name = "t.tree") {
    EXPECT_TRUE(tree.WriteFile(dir.file(name).c_str()));
    return ReadFile(dir.file(name));
}

// --- Statistics, gain and the bound -------------------------------------------

TEST(Statistics, InformationInBitsLeavesOutZeroCounts) {
    // Each case gives per-category counts and the entropy in bits expected from them.
    struct Case {
        std::vector<int> counts;
        float bits;
    } cases[] = {
        {{1, 1}, 1.0f}, {{5, 0, 5}, 1.0f}, {{1, 1, 1, 1}, 2.0f},
        {{7}, 0.0f},    {{0, 0}, 0.0f},    {{}, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(KOLV_AttributeInfo::Information(c.counts.data(), int(c.counts.size())),
                        c.bits);
    }
    // Single-precision terms: p = 1/3 as a float, ln p / ln 2 in float.
    int thirds[] = {1, 2};
    // The expected value repeats the library's float steps in the same order, which lets EXPECT_EQ
    // ask for exact equality instead of a tolerance.
    float p1 = 1.0f / 3.0f, p2 = 2.0f / 3.0f, ln2 = std::log(2.0f);
    float expected = 0.0f;
    expected -= p1 * (std::log(p1) / ln2);
    expected -= p2 * (std::log(p2) / ln2);
    EXPECT_EQ(KOLV_AttributeInfo::Information(thirds, 2), expected);
}

TEST(Statistics, CountsOnlyValuesAndClassesInRange) {
    // Three feature values and two classes.
    KOLV_AttributeInfo info(3, 2);
    info.AddSample(0, 1);
    info.AddSample(2, 0);
    info.AddSample(2, 0);
    // Value -1, value 3 (three values), class -1 and class 2 (two classes) fall outside the ranges
    // and change no count at all.
    for (auto vc : std::vector<std::pair<int, int>>{{-1, 0}, {3, 0}, {0, -1}, {0, 2}}) {
        info.AddSample(vc.first, vc.second);
    }
    EXPECT_EQ(info.mNumSamples, 3);
    EXPECT_EQ(info.mValueCounts, (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(info.mClassCounts, (std::vector<int>{2, 1}));
    // mCounts is laid out value by value with one slot per class: (0,1) lands at 0*2+1 = 1, and
    // the two (2,0) samples at 2*2+0 = 4.
    EXPECT_EQ(info.mCounts, (std::vector<int>{0, 1, 0, 0, 2, 0}));

    // A feature without categories never counts; its gain is 0 and it is pure.
    KOLV_AttributeInfo numeric(0, 2);
    numeric.AddSample(0, 0);
    EXPECT_EQ(numeric.mNumSamples, 0);
    EXPECT_EQ(numeric.InformationGain(), 0.0f);
    int cls = 0;
    bool pure = false;
    // With no counts at all the statistics report pure.
    numeric.MajorityClass(cls, pure);
    EXPECT_TRUE(pure);
}

TEST(Statistics, GainBestClassAndPurity) {
    // Value 0 always class 1, value 1 always class 0: the value tells the class.
    KOLV_AttributeInfo telling(3, 2);
    telling.AddSample(0, 1);
    telling.AddSample(1, 0);
    EXPECT_FLOAT_EQ(telling.InformationGain(), 1.0f);
    EXPECT_EQ(telling.BestClass(0), 1);
    EXPECT_EQ(telling.BestClass(1), 0);
    // A value without samples, or one outside 0..2, gets class 0.
    EXPECT_EQ(telling.BestClass(2), 0);  // no samples
    EXPECT_EQ(telling.BestClass(-1), 0);
    EXPECT_EQ(telling.BestClass(3), 0);

    // Both classes in one value: no gain; equal counts give the first class.
    KOLV_AttributeInfo blind(2, 3);
    blind.AddSample(0, 2);
    blind.AddSample(0, 1);
    EXPECT_FLOAT_EQ(blind.InformationGain(), 0.0f);
    EXPECT_EQ(blind.BestClass(0), 1);

    // cls starts at 7 to show that an impure result leaves it untouched.
    int cls = 7;
    bool pure = true;
    blind.MajorityClass(cls, pure);
    EXPECT_FALSE(pure);
    EXPECT_EQ(cls, 7);  // only the flag is set
    KOLV_AttributeInfo empty(2, 2), single(2, 2);
    single.AddSample(1, 1);
    single.AddSample(0, 1);
    // empty has no samples and single saw only class 1; both count as pure.
    empty.MajorityClass(cls, pure);
    EXPECT_TRUE(pure);
    pure = false;
    single.MajorityClass(cls, pure);
    EXPECT_TRUE(pure);
}

TEST(Bound, EpsilonInDoubleFromTheFloatDelta) {
    // R = log2 c and epsilon = sqrt(R² ln(1/delta) / 2n), worked in double from the float delta
    // and rounded to float at the end.
    auto expected = [](int c, int n, float delta) {
        double r = std::log(double(c)) / std::log(2.0);
        return float(std::sqrt(r * r * std::log(1.0 / double(delta)) / (2.0 * n)));
    };
    EXPECT_EQ(KOLV_HTree::Epsilon(2, 3, 0.01f), expected(2, 3, 0.01f));
    EXPECT_EQ(KOLV_HTree::Epsilon(3, 1000, 1e-7f), expected(3, 1000, 1e-7f));
    // Two classes give R = 1, so n = 2 and delta 0.01 give sqrt(4.605 / 4) ≈ 1.073.
    EXPECT_FLOAT_EQ(KOLV_HTree::Epsilon(2, 2, 0.01f), float(std::sqrt(std::log(100.0) / 4.0)));
    EXPECT_EQ(KOLV_HTree::Epsilon(1, 10, 0.01f), 0.0f);  // one class: R = 0
    // delta 1 gives ln 1 = 0 and a zero bound; delta 2 makes ln(1/delta) negative, so the square
    // root is NaN.
    EXPECT_EQ(KOLV_HTree::Epsilon(2, 10, 1.0f), 0.0f);
    EXPECT_TRUE(std::isnan(KOLV_HTree::Epsilon(2, 10, 2.0f)));
}

// --- The split decision --------------------------------------------------------

TEST(Split, TimingByDeltaAndNeverSplittingCases) {
    // One binary feature that tells the class exactly, alternating a/0, b/1.
    const std::vector<std::vector<float>> alternating = {{0, 0}, {1, 1}, {0, 0},
                                                         {1, 1}, {0, 0}, {1, 1}};
    // splitAfter is the 1-based sample after which the root first splits, 0 for never; a NaN or
    // infinite bound never falls below the lead, so those cases stay 0.
    struct Case {
        const char* name;
        float delta;
        std::vector<int> categories;
        int numClasses;
        std::vector<std::vector<float>> rows;
        int splitAfter;
    } cases[] = {
        // Lead 1 bit; bound sqrt(ln 100 / 2n) drops below 1 at n = 3.
        {"default delta", 0.01f, {2}, 2, alternating, 3},
        // sqrt(ln 20 / 4) = 0.87 < 1: the first impure sample already splits.
        {"delta 0.05", 0.05f, {2}, 2, alternating, 2},
        {"delta 1: bound 0", 1.0f, {2}, 2, alternating, 2},
        {"delta above 1: bound NaN", 2.0f, {2}, 2, alternating, 0},
        {"delta 0: bound infinite", 0.0f, {2}, 2, alternating, 0},
        {"single class", 1.0f, {2}, 1, {{0, 0}, {1, 0}, {0, 0}, {1, 0}}, 0},
        // The first feature with statistics has no categories: always pure.
        {"numeric first feature", 1.0f, {0, 2}, 2, {{0.5f, 0, 0}, {1.5f, 1, 1}, {0, 1, 1}}, 0},
        // Two equally good features: no lead, no split.
        {"tied features", 1.0f, {2, 2}, 2, {{0, 0, 0}, {1, 1, 1}, {0, 0, 0}}, 0},
        // Three classes: R = log2 3, bound sqrt(2.51 ln 2 / 4) = 0.66 < 1 bit.
        {"three classes delta 0.5", 0.5f, {3}, 3, {{1, 1}, {2, 2}}, 2},
        {"three classes delta 0.2", 0.2f, {3}, 3, {{1, 1}, {2, 2}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KOLV_PatternSet set = MakeSet(c.categories, c.numClasses, c.rows);
        KOLV_HTree tree;
        // The split report goes to stdout; it is captured only to keep the test output quiet and
        // is thrown away.
        testing::internal::CaptureStdout();
        EXPECT_EQ(SplitAfter(tree, set, c.delta), c.splitAfter);
        testing::internal::GetCapturedStdout();
    }
}

TEST(Split, ChildrenGetBestClassesAndFreshStatisticsButNotTheSplitFeature) {
    // x0 with 3 categories (class = value, value 0 never seen), x1 binary,
    // x2 numeric.
    KOLV_PatternSet set = MakeSet({3, 2, 0}, 3, {{1, 0, 9, 1}, {2, 0, 9, 2}});
    KOLV_HTree tree;
    tree.InitTree(set);
    testing::internal::CaptureStdout();
    tree.Train(set, 0.5f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Split on x0\n  Value 0, Class 0\n  Value 1, Class 1\n  Value 2, Class 2\n");
    ASSERT_FALSE(tree.IsLeaf());
    EXPECT_EQ(tree.mName, "x0");
    EXPECT_EQ(tree.mAttribute, 0);
    EXPECT_EQ(tree.mNumChildren, 3);
    // Once split, a node keeps no statistics of its own; counting goes on in the children.
    EXPECT_TRUE(tree.mAttributeInfo.empty());
    ASSERT_EQ(tree.mChildren.size(), 3u);
    for (int v = 0; v < 3; ++v) {
        const KOLV_HTree& child = *tree.mChildren[v];
        EXPECT_TRUE(child.IsLeaf());
        EXPECT_EQ(child.mClass, v);  // value 0 had no samples: class 0
        // Each child keeps one statistics slot per feature, but slot 0 is empty, so x0 is not
        // counted again below this split.
        EXPECT_EQ(child.mNumAttributes, 3);
        EXPECT_EQ(child.mNumClasses, 3);
        ASSERT_EQ(child.mAttributeInfo.size(), 3u);
        EXPECT_FALSE(child.mAttributeInfo[0]);
        ASSERT_TRUE(child.mAttributeInfo[1]);
        EXPECT_EQ(child.mAttributeInfo[1]->mNumValues, 2);
        EXPECT_EQ(child.mAttributeInfo[1]->mNumSamples, 0);
        // Two x1 values times three classes give six counts, all zero in a fresh leaf.
        EXPECT_EQ(child.mAttributeInfo[1]->mCounts, (std::vector<int>{0, 0, 0, 0, 0, 0}));
        ASSERT_TRUE(child.mAttributeInfo[2]);
        EXPECT_EQ(child.mAttributeInfo[2]->mNumValues, 0);
    }
}

TEST(Split, LeafClassStaysAsMadeWhileCountsGrow) {
    // After the split on x0, leaf 1 (class 1) sees only class-0 samples of a
    // feature that tells nothing: it does not change its class.
    KOLV_PatternSet set =
        MakeSet({2, 2}, 2, {{0, 0, 0}, {1, 0, 1}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}});
    KOLV_HTree tree;
    testing::internal::CaptureStdout();
    tree.Train(set, 0.05f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Split on x0\n  Value 0, Class 0\n  Value 1, Class 1\n");
    ASSERT_EQ(tree.mChildren.size(), 2u);
    EXPECT_EQ(tree.mChildren[1]->mClass, 1);
    // The three later samples are counted in leaf 1 as class 0, yet the leaf keeps class 1, which
    // it got at the split.
    EXPECT_EQ(tree.mChildren[1]->mAttributeInfo[1]->mClassCounts, (std::vector<int>{3, 0}));
}

TEST(Split, ValuesThatCannotRouteOrCountAreSkipped) {
    KOLV_PatternSet set = MakeSet({2, 3}, 2, {{0, 0, 0}, {1, 0, 1}});
    KOLV_HTree tree;
    testing::internal::CaptureStdout();
    tree.Train(set, 0.05f);
    ASSERT_EQ(tree.mChildren.size(), 2u);
    // Snapshot of the written tree before the odd samples, kept in its own temporary directory.
    const std::string before = [&] {
        TempDir dir;
        return TreeText(tree, dir);
    }();
    // At the split: "?" (-1), NaN, a category beyond the tree's, infinity.
    // At the leaf: a class that is negative, beyond C, not whole, or NaN.
    KOLV_PatternSet odd = MakeSet({2, 3}, 2,
                                  {{-1, 0, 0},
                                   {kNaN, 0, 0},
                                   {2, 0, 0},
                                   {std::numeric_limits<float>::infinity(), 0, 0},
                                   {0, 0, -1},
                                   {0, 0, 2},
                                   {0, 0, 0.5f},
                                   {0, 0, kNaN}});
    // None of these samples may route or count; the file text compared below shows that nothing
    // changed.
    for (int i = 0; i < odd.NumPatterns(); ++i) tree.AddSample(odd, i, 0.05f);
    testing::internal::GetCapturedStdout();
    TempDir dir;
    EXPECT_EQ(TreeText(tree, dir), before);

    // A feature value out of range is left out of that feature's counts only.
    KOLV_PatternSet half = MakeSet({2, 3}, 2, {{0, 7, 1}});
    tree.AddSample(half, 0, 0.05f);
    const KOLV_HTree& leaf = *tree.mChildren[0];
    // Slot 0 of the leaf is empty, so x1 is the only feature counted there, and its count stays 0.
    EXPECT_EQ(leaf.mAttributeInfo[1]->mNumSamples, 0);
}

TEST(Split, ClassValuesThatAreNotFiniteNeitherSizeNorCount) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::vector<float> classes;
        int numClasses;
    } cases[] = {
        {{0, 1, inf}, 2},
        {{2, -inf, 0}, 3},
        {{kNaN, 1}, 2},
        {{inf, -inf, kNaN}, 1},  // nothing usable: one class, nothing counted
        {{0, 4, 1}, 5},          // finite values keep their meaning
    };
    for (const Case& c : cases) {
        std::vector<std::vector<float>> rows;
        // Feature 0 is 0 in every row; only the class value differs.
        for (float cls : c.classes) rows.push_back({0, cls});
        // MakeSet always discretizes the class to 2, so NumClasses comes from the class values:
        // the largest finite one plus 1, at least 1; {0, 4, 1} gives 5 and {2, -inf, 0} gives 3.
        const KOLV_PatternSet set = MakeSet({2}, 2, rows);
        SCOPED_TRACE(c.numClasses);
        EXPECT_EQ(KOLV_HTree::NumClasses(set), c.numClasses);
        // A class count and two value counts per class for the one feature.
        EXPECT_EQ(KOLV_HTree::LeafTableBytes(set), 3.0 * c.numClasses * sizeof(int));
        KOLV_HTree tree;
        tree.Train(set, 0.05f);
        EXPECT_EQ(tree.mNumClasses, c.numClasses);
        int finite = 0;
        for (float cls : c.classes) finite += std::isfinite(cls) ? 1 : 0;
        // Only samples whose class is finite reach the root's statistics.
        EXPECT_EQ(tree.mAttributeInfo[0]->mNumSamples, finite);
    }
}

TEST(Classify, RoutesAndGivesClassZeroWhereARouteIsMissing) {
    // x0 = 0 gives class 2 and x0 = 1 gives class 1; with three classes and delta 0.5 the root
    // splits after the second sample.
    KOLV_PatternSet train = MakeSet({2, 3}, 3, {{0, 0, 2}, {1, 0, 1}});
    KOLV_HTree tree;
    testing::internal::CaptureStdout();
    tree.Train(train, 0.5f);
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(tree.IsLeaf());

    KOLV_PatternSet set = MakeSet(
        {2, 3}, 3, {{0, 2, 0}, {1, 1, 0}, {-1, 0, 1}, {2, 0, 1}, {kNaN, 0, 1}, {1.75f, 0, 0}});
    // Classify writes each result into the set's class column, which GetClass reads back.
    EXPECT_TRUE(tree.Classify(set));
    std::vector<int> classes;
    for (int i = 0; i < set.NumPatterns(); ++i) classes.push_back(set.GetClass(i));
    EXPECT_EQ(classes, (std::vector<int>{2, 1, 0, 0, 0, 1}));

    // A matrix with no feature values cannot be routed and gets class 0.
    KOLV_Matrix tooShort(0, 1);
    EXPECT_EQ(tree.ClassifyPattern(tooShort), 0);
}

// --- Tree file ----------------------------------------------------------------

// A tree written by hand: split on f1 (index 1) into three leaves.
const char kHandTree[] =
    "Tree 2 3\n"
    "(Node f1 1 3)\n"
    "  (Leaf 2)\n"
    "    (AttrInfo 2 3 3)\n"
    "      (ValueCounts 1 2)\n"
    "      (ClassCounts 0 1 2)\n"
    "      (Counts 0 0 1 0 1 1)\n"
    "    (NULL)\n"
    "  (Leaf 0) (NULL) (NULL)\n"  // whitespace is free between the items
    "  (Leaf\n1)\n"
    "    (AttrInfo 0 3 0)(ValueCounts)(ClassCounts 0 0 0)(Counts)\n"
    "    (NULL)\n"
    "@relation r\n@attribute f0 {a, b}\n";

// The hand-written file puts a feature and class count on the header, then name, split feature and
// child count on each Node, then the class on each Leaf followed by one AttrInfo or NULL per
// feature; text after the last leaf is accepted.
TEST(TreeFile, ReadsAnIndependentlyWrittenFile) {
    TempDir dir;
    WriteFile(dir.file("hand.tree"), kHandTree);
    KOLV_HTree tree;
    ASSERT_TRUE(tree.ReadFile(dir.file("hand.tree").c_str()));
    EXPECT_EQ(tree.mName, "f1");
    EXPECT_EQ(tree.mAttribute, 1);
    EXPECT_EQ(tree.mNumAttributes, 2);
    EXPECT_EQ(tree.mNumClasses, 3);
    ASSERT_EQ(tree.mChildren.size(), 3u);
    const KOLV_HTree& first = *tree.mChildren[0];
    EXPECT_EQ(first.mClass, 2);
    ASSERT_EQ(first.mAttributeInfo.size(), 2u);
    ASSERT_TRUE(first.mAttributeInfo[0]);
    EXPECT_FALSE(first.mAttributeInfo[1]);
    EXPECT_EQ(first.mAttributeInfo[0]->mCounts, (std::vector<int>{0, 0, 1, 0, 1, 1}));
    EXPECT_EQ(first.mAttributeInfo[0]->mNumClasses, 3);
    EXPECT_EQ(tree.mChildren[2]->mClass, 1);
    EXPECT_EQ(tree.mChildren[2]->mAttributeInfo[0]->mNumValues, 0);

    // The matrix holds one value per feature, and mData[1] is f1, the split feature.
    KOLV_Matrix x(2, 1);
    int expected[] = {2, 0, 1};
    for (int v = 0; v < 3; ++v) {
        x.mData[1] = float(v);
        EXPECT_EQ(tree.ClassifyPattern(x), expected[v]);
    }

    // Written back in the writer's layout.
    EXPECT_EQ(TreeText(tree, dir),
              "Tree 2 3\n"
              "(Node f1 1 3)\n"
              "  (Leaf 2)\n"
              "    (AttrInfo 2 3 3)\n"
              "      (ValueCounts     1     2)\n"
              "      (ClassCounts     0     1     2)\n"
              "      (Counts     0     0     1     0     1     1)\n"
              "    (NULL)\n"
              "  (Leaf 0)\n"
              "    (NULL)\n"
              "    (NULL)\n"
              "  (Leaf 1)\n"
              "    (AttrInfo 0 3 0)\n"
              "      (ValueCounts)\n"
              "      (ClassCounts     0     0     0)\n"
              "      (Counts)\n"
              "    (NULL)\n");
}

TEST(TreeFile, WriteReadWriteIsByteIdentical) {
    // A deterministic noisy stream over four features: enough for a tree of
    // several levels with statistics everywhere.
    std::vector<std::vector<float>> rows;
    // A linear congruential generator with a fixed seed, so every run sees the same stream and
    // grows the same tree.
    unsigned state = 12345;
    auto next = [&state](unsigned n) {
        state = state * 1103515245u + 12345u;
        return float((state >> 16) % n);
    };
    for (int i = 0; i < 3000; ++i) {
        float a = next(3), b = next(2), c = next(4), d = next(2);
        // Class 1 when a = 0 or (a = 1 and b = 1); about one row in ten takes a random class 0 to
        // 2 as noise.
        float cls = (a == 0 || (a == 1 && b == 1)) ? 1.0f : 0.0f;
        if (next(10) == 0) cls = next(3);
        rows.push_back({a, b, c, d, cls});
    }
    KOLV_PatternSet set = MakeSet({3, 2, 4, 2}, 3, rows);
    KOLV_HTree tree;
    testing::internal::CaptureStdout();
    tree.Train(set, 0.01f);
    // Any stdout means at least one split was reported.
    EXPECT_NE(testing::internal::GetCapturedStdout(), "");
    ASSERT_FALSE(tree.IsLeaf());
    ASSERT_FALSE(tree.mChildren[0]->IsLeaf() && tree.mChildren[1]->IsLeaf() &&
                 tree.mChildren[2]->IsLeaf());

    TempDir dir;
    const std::string first = TreeText(tree, dir, "a.tree");
    KOLV_HTree back;
    ASSERT_TRUE(back.ReadFile(dir.file("a.tree").c_str()));
    // Writing, reading back and writing again must give the same bytes.
    EXPECT_EQ(TreeText(back, dir, "b.tree"), first);
}

TEST(TreeFile, LargeCountsKeepAllTheirDigits) {
    KOLV_HTree tree;
    // A one-feature, one-class leaf built by hand, with no training.
    tree.mNumAttributes = 1;
    tree.mNumClasses = 1;
    tree.mAttributeInfo.emplace_back(new KOLV_AttributeInfo(1, 1));
    KOLV_AttributeInfo& info = *tree.mAttributeInfo[0];
    // 1234567 is wider than the five-digit field, so the writer widens it rather than cutting
    // digits.
    info.mNumSamples = info.mValueCounts[0] = info.mClassCounts[0] = info.mCounts[0] = 1234567;
    TempDir dir;
    const std::string text = TreeText(tree, dir);
    EXPECT_EQ(text,
              "Tree 1 1\n(Leaf 0)\n  (AttrInfo 1 1 1234567)\n    (ValueCounts 1234567)\n"
              "    (ClassCounts 1234567)\n    (Counts 1234567)\n");
    KOLV_HTree back;
    ASSERT_TRUE(back.ReadFile(dir.file("t.tree").c_str()));
    EXPECT_EQ(back.mAttributeInfo[0]->mCounts[0], 1234567);
    EXPECT_EQ(back.mAttributeInfo[0]->mNumSamples, 1234567);
}

TEST(TreeFile, OpenFailuresNameTheFile) {
    TempDir dir;
    KOLV_HTree tree;
    const std::string missing = dir.file("missing.tree");
    testing::internal::CaptureStderr();
    // The error message names the path and says whether the read or the write could not open.
    EXPECT_FALSE(tree.ReadFile(missing.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: Could not open file " + missing + " for read.\n");
    const std::string nowhere = dir.file("no/such/dir.tree");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(tree.WriteFile(nowhere.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: Could not open file " + nowhere + " for write.\n");
}

TEST(TreeFile, WriteToAFullDeviceFails) {
    // /dev/full opens but fails every write, so the failure comes from writing rather than
    // opening; the test is skipped where it does not exist.
    FILE* probe = std::fopen("/dev/full", "w");
    if (!probe) GTEST_SKIP() << "no /dev/full";
    std::fclose(probe);
    KOLV_HTree tree;
    tree.mNumClasses = 1;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(tree.WriteFile("/dev/full"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Could not write to /dev/full\n");
}

// depth Node lines, each with one child on feature 0, end in a class-1 leaf whose single feature
// has no statistics.
std::string Chain(int depth) {
    // depth single-child nodes on attribute 0, then a leaf.
    std::string text = "Tree 1 2\n";
    for (int i = 0; i < depth; ++i) text += "(Node f 0 1)\n";
    return text + "(Leaf 1) (NULL)\n";
}

TEST(TreeFile, RefusesBadFilesWithAReason) {
    // Consistent statistics for two values, two classes and one sample: value 0 with class 1, so
    // Counts slot 0*2+1 = 1 holds the 1.
    const std::string stats = " (ValueCounts 1 0) (ClassCounts 0 1) (Counts 0 1 0 0)\n";
    // Each case pairs a file with the reason printed for it, for example "AttrInfo 2 2 2" claims
    // two samples where the counts hold one, and "Counts 1 0 0 0" files the sample under class 0
    // while ClassCounts says class 1.
    struct Case {
        std::string text;
        const char* reason;
    } cases[] = {
        {"", "unexpected end of file"},
        {"Tres 1 2\n(Leaf 0)\n(NULL)\n", "no \"Tree\" header"},
        {"Tree 1\n", "unexpected end of file"},
        {"Tree -1 2\n(Leaf 0)\n", "negative count"},
        {"Tree 1 0\n(Leaf 0)\n(NULL)\n", "class count below 1"},
        {"Tree 1 99999999999\n", "number out of range"},
        {"Tree 1 2\n(Leaf 2)\n(NULL)\n", "leaf class out of range"},
        {"Tree 1 2\n(Leaf -1)\n(NULL)\n", "leaf class out of range"},
        {"Tree 1 2\n(Leaf 0\n(NULL)\n", "unexpected text"},
        {"Tree 2 2\n(Leaf 0)\n(NULL)\n", "unexpected end of file"},
        {"Tree 1 2\n(Node f 1 2)\n", "split attribute out of range"},
        {"Tree 1 2\n(Node f -1 2)\n", "split attribute out of range"},
        {"Tree 1 2\n(Node f 0 0)\n", "node without children"},
        {"Tree 1 2\n(Node f 0 3)\n(Leaf 0) (NULL)\n(Leaf 1) (NULL)\n", "unexpected end of file"},
        {"Tree 1 2\n(Node f 0 2147483647)\n(Leaf 0) (NULL)\n", "unexpected end of file"},
        {"Tree 1 2\n(Node f 0 x)\n", "number expected"},
        {"Tree 1 2\n(Leaf 0)\n(AttrInfo 2 3 1)" + stats, "class count differs from the header"},
        {"Tree 1 2\n(Leaf 0)\n(AttrInfo 2 2 2)" + stats,
         "counts do not add up to the sample count"},
        {"Tree 1 2\n(Leaf 0)\n(AttrInfo 2 2 1) (ValueCounts 1 0) (ClassCounts 0 1)"
         " (Counts 1 0 0 0)\n",
         "counts do not add up"},
        {"Tree 1 2\n(Leaf 0)\n(AttrInfo 2 2 1) (ValueCounts 0 1) (ClassCounts 0 1)"
         " (Counts 0 1 0 0)\n",
         "counts do not add up"},
        {"Tree 1 2\n(Leaf 0)\n(AttrInfo 2 2 -1)" + stats, "negative count"},
        {"Tree 1 2\n(Leaf 0)\n(AttrInfo 2 2 1) (ValueCounts 1 0 (ClassCounts 0 1)\n",
         "unexpected text"},
        {"Tree 1 2\n(Leaf 0)\n(AttrInfo 2 2 1) (ValueCounts 1 x)\n", "number expected"},
        {"Tree 1 2\n(Leaf 0)\n(AttrInfo 2 2 1) (ValueCount 1 0) (ClassCounts 0 1)\n",
         "unexpected text"},
        // A huge record announced by a short file: read up to the end, no
        // allocation ahead.
        {"Tree 1 2\n(Leaf 0)\n(AttrInfo 2000000000 2 0) (ValueCounts 0 0 0\n",
         "unexpected end of file"},
        {"Tree 1 2\n(Leaf 0)\n(AttrInfo 1 2 1) (ValueCounts 1) (ClassCounts 0 1)"
         " (Counts 0 99999999999)\n",
         "number out of range"},
        {"Tree 1 2\n(Node " + std::string(100, 'n') + " 0 1)\n(Leaf 0) (NULL)\n",
         "word longer than 99 characters"},
        {"Tree 1 2\n(Leaf 0)\n" + std::string(100, 'x') + "\n", "word longer than 99 characters"},
        {Chain(KOLV_HTree::kMaxDepth + 1), "tree deeper than 1000 levels"},
    };
    TempDir dir;
    const std::string path = dir.file("bad.tree");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WriteFile(path, c.text);
        KOLV_HTree tree;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(tree.ReadFile(path.c_str()));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Error: Invalid tree file " + path + ": " + c.reason + "\n");
        // A refused file leaves the tree as it was.
        EXPECT_TRUE(tree.IsLeaf());
        EXPECT_EQ(tree.mNumClasses, 0);
    }
}

TEST(TreeFile, AcceptsTheLongestWordsAndTheDeepestTree) {
    TempDir dir;
    const std::string path = dir.file("edge.tree");
    // 99 characters is the longest word accepted; the 99-character word in the leaf's statistics
    // slot leaves that slot empty.
    WriteFile(path, "Tree 1 2\n(Node " + std::string(99, 'n') + " 0 1)\n(Leaf 0) " +
                        std::string(99, 'x') + "\n");
    KOLV_HTree tree;
    ASSERT_TRUE(tree.ReadFile(path.c_str()));
    EXPECT_EQ(tree.mName, std::string(99, 'n'));
    EXPECT_FALSE(tree.mChildren[0]->mAttributeInfo[0]);

    // kMaxDepth nodes are accepted, one more is refused above.
    WriteFile(path, Chain(KOLV_HTree::kMaxDepth));
    KOLV_HTree deep;
    ASSERT_TRUE(deep.ReadFile(path.c_str()));
    // Feature 0 is 0, which leads through every single-child node to the class-1 leaf.
    KOLV_Matrix x(1, 1);
    EXPECT_EQ(deep.ClassifyPattern(x), 1);
    std::string written = "Tree 1 2\n";
    for (int i = 0; i < KOLV_HTree::kMaxDepth; ++i)
        written += std::string(2 * i, ' ') + "(Node f 0 1)\n";
    written += std::string(2 * KOLV_HTree::kMaxDepth, ' ') + "(Leaf 1)\n";
    written += std::string(2 * KOLV_HTree::kMaxDepth + 2, ' ') + "(NULL)\n";
    EXPECT_EQ(TreeText(deep, dir, "again.tree"), written);
}

// --- Continuing a read tree ------------------------------------------------------

TEST(Continue, TreeMustFitTheSet) {
    // The trained tree splits on x0 with two categories and keeps statistics for x1 with three
    // categories at its leaves.
    KOLV_PatternSet train = MakeSet({2, 3}, 2, {{0, 0, 0}, {1, 0, 1}});
    KOLV_HTree tree;
    testing::internal::CaptureStdout();
    tree.Train(train, 0.05f);
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(tree.IsLeaf());

    struct Case {
        std::vector<int> categories;
        std::string message;
    } cases[] = {
        {{2, 3}, ""},
        {{2, 3, 2}, "Error: Tree file T has 2 features, data set S has 3\n"},
        {{2}, "Error: Tree file T has 2 features, data set S has 1\n"},
        // The split on x0.
        {{3, 3}, "Error: Tree file T has 2 categories for feature x0, data set S has 3\n"},
        // The statistics of x1 at the leaves.
        {{2, 4}, "Error: Tree file T has 3 categories for feature x1, data set S has 4\n"},
        {{2, 0}, "Error: Tree file T has 3 categories for feature x1, data set S has 0\n"},
    };
    for (const Case& c : cases) {
        // No rows: only the feature count and the category counts are checked.
        KOLV_PatternSet set = MakeSet(c.categories, 2, {});
        testing::internal::CaptureStderr();
        // The check returns true only when the set fits, and names the tree T and the set S in its
        // messages.
        EXPECT_EQ(tree.CheckPatternSet(set, "T", "S"), c.message.empty());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
}

}  // namespace
