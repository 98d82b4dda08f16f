// The editing functions: fold names and merging, both binnings against a
// full sort and scan, attribute removal against removal one name at a time,
// relabelling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "KOLV_PatternEdit.h"
#include "KOLV_PatternSet.h"
#include "kolv_testing.h"

using kolv_test::Captured;
using kolv_test::TempDir;

namespace {

// Quiet NaN is the missing value in these tests. The reference binning, the discretizers and the
// label copy each handle it in their own way, as the tests below check.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A generated set (features x0.., class last) holding the given feature rows
// and class values.
KOLV_PatternSet MakeSet(const std::vector<std::vector<float>>& rows,
                        const std::vector<float>& classes = {}) {
    // With no rows the set still gets one feature, so MakeSet({}) builds an empty set of one
    // feature and a class. Otherwise the first row's width decides, and every later row must be at
    // least that long.
    int d = rows.empty() ? 1 : int(rows[0].size());
    KOLV_PatternSet set(d, int(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        for (int f = 0; f < d; ++f) set.mPatterns[i][f] = rows[i][f];
        // Patterns past the end of classes keep whatever class value the constructor left. With no
        // classes given, no class cell is written.
        if (i < classes.size()) set.mPatterns[i][d] = classes[i];
    }
    return set;
}

// Copies one column from every pattern in pattern order. Tests take these copies before an edit,
// because the edits overwrite the set in place.
std::vector<float> Column(const KOLV_PatternSet& set, int column) {
    std::vector<float> values;
    for (const auto& row : set.mPatterns) values.push_back(row[column]);
    return values;
}

// Renders a set as comparable text: the attribute names, the class index, both sizes, and then
// every pattern including its class cell.
std::string Text(const KOLV_PatternSet& set) {
    std::string text;
    // A trailing asterisk marks a nominal attribute, so a test can see an attribute change kind.
    for (const auto& a : set.mAttributes) text += a->mName + (a->mNumeric ? " " : "* ");
    text += "| class " + std::to_string(set.mClassId) + " size " + std::to_string(set.mDataSize) +
            "/" + std::to_string(set.mPatternSize) + "\n";
    char buf[32];
    for (const auto& row : set.mPatterns) {
        for (int j = 0; j < set.mDataSize; ++j) {
            // %a prints the exact binary value, so rounding cannot hide a difference, and -0
            // prints differently from 0.
            std::snprintf(buf, sizeof buf, " %a", double(row[j]));
            text += buf;
        }
        text += "\n";
    }
    return text;
}

// --- Folds -------------------------------------------------------------------------

TEST(KFSplit, FoldFileNames) {
    struct Case {
        int i, k;
        const char* name;
    };
    // The fold number is zero-padded to the digit count of k - 1. For example, k = 10 gives two
    // digits ("t_09"), k = 100 gives three ("t_007"), and k = 1 gives one digit.
    for (const Case& c : std::vector<Case>{{0, 5, "t_0.arff"},
                                           {4, 5, "t_4.arff"},
                                           {0, 10, "t_00.arff"},
                                           {9, 10, "t_09.arff"},
                                           {7, 100, "t_007.arff"},
                                           {42, 100, "t_042.arff"},
                                           {0, 1, "t_0.arff"}})
        EXPECT_EQ(KOLV_KFPatternSet::GetFileName("t", c.i, c.k), c.name);
    // A 500-character template must come back whole, followed by the two-digit number that k = 12
    // calls for.
    const std::string longTemplate(500, 'x');
    EXPECT_EQ(KOLV_KFPatternSet::GetFileName(longTemplate, 3, 12), longTemplate + "_03.arff");
}

TEST(KFSplit, Refusals) {
    struct Case {
        const char* name;
        std::vector<float> classes;
        int k;
        std::string out, err;
    };
    // The standard-output text for a split the class values cannot support. It is compared byte
    // for byte.
    const std::string bad = " You have input an bad split number, please reduce it! \n";
    // Errors about k or a negative class go to stderr, naming the pattern index. The other
    // refusals print the split message on stdout and leave stderr empty.
    const std::vector<Case> cases = {
        {"k = 0", {0, 0}, 0, "", "Error: Number of folds must be at least 1\n"},
        {"negative class", {0, 1, -1, 0}, 1, "", "Error: Pattern 2 has a negative class value\n"},
        {"class of k - 1", {0, 0, 0, 1, 1}, 3, bad, ""},
        {"class 1 missing", {0, 2, 0, 2}, 1, bad, ""},
        {"stray class value", {0, 1e9f, 1, 0}, 1, bad, ""},
        {"empty set", {}, 1, bad, ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // Every pattern has the single feature 1.0, so only the class values differ between cases.
        std::vector<std::vector<float>> rows(c.classes.size(), std::vector<float>{1.0f});
        KOLV_PatternSet set = MakeSet(rows, c.classes);
        std::string templ = dir.file("t");
        // Stderr is captured around the Captured call, which collects stdout, so the two streams
        // are checked separately.
        testing::internal::CaptureStderr();
        // done starts true, so the EXPECT_FALSE below shows that the call itself returned false.
        bool done = true;
        std::string out = Captured([&] { done = KOLV_KFSplit(set, c.k, templ.c_str(), false, "in.arff"); });
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.name;
        EXPECT_FALSE(done) << c.name;
        EXPECT_EQ(out, c.out) << c.name;
        // A refused split writes no fold file.
        EXPECT_FALSE(std::filesystem::exists(dir.file("t_0.arff"))) << c.name;
    }
}

TEST(KFSplit, MergeOfAllFoldsButOneIsTheRestInFoldOrder) {
    TempDir dir;
    std::vector<std::vector<float>> rows;
    std::vector<float> classes;
    // There are 23 patterns with classes 0, 1, 2 in turn, split into 4 folds, so the folds cannot
    // all be the same size.
    for (int i = 0; i < 23; ++i) {
        rows.push_back({float(i)});
        classes.push_back(float(i % 3));
    }
    KOLV_PatternSet set = MakeSet(rows, classes);
    std::string templ = dir.file("f");
    ASSERT_TRUE(KOLV_KFSplit(set, 4, templ.c_str(), true, "in.arff"));
    std::vector<KOLV_PatternSet> folds(4);
    // The folds are read back under the names GetFileName gives, which ties the split's output
    // names to the merge's input names.
    for (int f = 0; f < 4; ++f)
        ASSERT_TRUE(folds[f].ReadFile(KOLV_KFPatternSet::GetFileName(templ, f, 4).c_str(), "class",
                                      nullptr));
    // The left-out fold is tried first, in the middle and last.
    for (int out : {0, 2, 3}) {
        std::string merged = dir.file("m" + std::to_string(out));
        ASSERT_TRUE(KOLV_KFMerge(templ.c_str(), 4, out, "class", merged.c_str(), false));
        // expected is built from fold 0 with 0 as its second argument, and then gets every kept
        // fold's rows in fold order. The merge must therefore keep both the folds' order and each
        // fold's row order.
        KOLV_PatternSet expected(folds[0], 0);
        for (int f = 0; f < 4; ++f)
            if (f != out)
                for (const auto& row : folds[f].mPatterns) {
                    // Each row holds two floats: the one feature and the class.
                    expected.mPatterns.emplace_back(new float[2]);
                    std::copy_n(row.get(), 2, expected.mPatterns.back().get());
                }
        KOLV_PatternSet got;
        ASSERT_TRUE(got.ReadFile(merged.c_str(), "class", nullptr));
        EXPECT_EQ(Text(got), Text(expected)) << out;
    }
    // With a template that names no fold files, the merge fails.
    EXPECT_FALSE(KOLV_KFMerge((templ + "x").c_str(), 4, 0, "class", dir.file("m").c_str(), false));
}

// --- Discretisation ----------------------------------------------------------------

// Equal-count bins by the literal method: sort (NaN last), bounds at
// (b+1)q - 1, a linear scan for each value.
std::vector<int> ReferenceEqualCount(std::vector<float> values, int levels) {
    std::vector<float> sorted = values;
    // This ordering puts every NaN after all numbers and treats NaNs as equal to each other, so
    // std::sort gets a strict weak order.
    std::sort(sorted.begin(), sorted.end(), [](float a, float b) {
        return !std::isnan(a) && (std::isnan(b) || a < b);
    });
    auto atMost = [](float v, float bound) {  // v <= bound with NaN last
        // A NaN bound means the rank reaches into the NaN tail, so every value, NaN included, fits
        // under it.
        if (std::isnan(bound)) return true;
        return !std::isnan(v) && v <= bound;
    };
    // q is the floor of n / levels. For example, n = 10 and levels = 5 gives q = 2, with bounds at
    // sorted[1], sorted[3], sorted[5] and sorted[7]. The remainder of the division falls into the
    // last bin.
    size_t q = values.size() / size_t(levels);
    std::vector<int> bins;
    for (float v : values) {
        // q - 1 is valid only when levels <= n; the random test keeps levels within that range.
        if (levels <= 1 || atMost(v, sorted[q - 1])) {
            bins.push_back(0);
            continue;
        }
        // A value above every bound gets the last bin.
        int bin = levels - 1;
        // The first bound the value fits under gives its bin. Values tied with a bound all share
        // the lowest such bin, so ties can leave bins uneven or empty.
        for (int b = 1; b <= levels - 2; ++b)
            if (atMost(v, sorted[(b + 1) * q - 1])) {
                bin = b;
                break;
            }
        bins.push_back(bin);
    }
    return bins;
}

TEST(Discretize, EqualCountOfOneToTen) {
    std::vector<std::vector<float>> rows;
    for (int v = 1; v <= 10; ++v) rows.push_back({float(v)});
    // Every class value is 2.
    KOLV_PatternSet set = MakeSet(rows, std::vector<float>(10, 2.0f));
    std::string out = Captured([&] { EXPECT_TRUE(KOLV_Discretize(set, 5)); });
    EXPECT_EQ(out,
              "Attribute 0\n  Level 0 --> Count 2\n  Level 1 --> Count 2\n  Level 2 --> Count 2\n"
              "  Level 3 --> Count 2\n  Level 4 --> Count 2\n");
    EXPECT_EQ(Column(set, 0), (std::vector<float>{0, 0, 1, 1, 2, 2, 3, 3, 4, 4}));
    EXPECT_FALSE(set.mAttributes[0]->mNumeric);
    EXPECT_EQ(set.mAttributes[0]->mCategories, (std::vector<std::string>{"0", "1", "2", "3", "4"}));
    // The class becomes nominal too.
    EXPECT_EQ(set.mAttributes[1]->mCategories, (std::vector<std::string>{"0", "1", "2"}));
}

TEST(Discretize, SelectionMatchesAFullSortOnRandomData) {
    // The fixed seed makes every trial repeat identically from run to run.
    std::mt19937 rng(5);
    for (int trial = 0; trial < 60; ++trial) {
        int n = 1 + int(rng() % 300);
        // levels lies between 1 and min(n, 40), which keeps q at 1 or more in the reference.
        int levels = 1 + int(rng() % std::min(n, 40));
        std::vector<std::vector<float>> rows(n, std::vector<float>(2));
        for (auto& row : rows) {
            // The integers -4 through 7 give many ties across up to 300 rows.
            row[0] = float(int(rng() % 12)) - 4.0f;  // many ties
            // About one value in ten is NaN.
            row[1] = rng() % 10 == 0 ? kNaN : std::uniform_real_distribution<float>(-1, 1)(rng);
        }
        // In every tenth trial the second feature gets -0.0. The reference's < and <= treat it as
        // equal to 0.
        if (trial % 10 == 0) rows[0][1] = -0.0f;
        KOLV_PatternSet set = MakeSet(rows);
        std::vector<float> f0 = Column(set, 0), f1 = Column(set, 1);
        Captured([&] { ASSERT_TRUE(KOLV_Discretize(set, levels)); });
        for (int f = 0; f < 2; ++f) {
            std::vector<int> expected = ReferenceEqualCount(f == 0 ? f0 : f1, levels);
            std::vector<float> got = Column(set, f);
            // Bin numbers are compared as floats, because the discretizer writes them back into
            // the pattern cells.
            ASSERT_EQ(got, std::vector<float>(expected.begin(), expected.end()))
                << "trial " << trial << " feature " << f;
        }
    }
}

TEST(Discretize, FixedWidth) {
    // -2.5 .. 3.7 with width 1: lo -2, hi 3, bins 0..6; -2.5 clamps to 0,
    // 3.7 lands in 5, bin 6 stays empty; NaN goes to bin 0.
    KOLV_PatternSet set = MakeSet({{-2.5f}, {-1.0f}, {0.5f}, {3.7f}, {kNaN}, {2.0f}});
    std::string out = Captured([&] { EXPECT_TRUE(KOLV_DiscretizeEqualSize(set, 1.0f)); });
    EXPECT_EQ(out,
              "Attribute 0\n  Level 0 --> Count 2\n  Level 1 --> Count 1\n  Level 2 --> Count 1\n"
              "  Level 3 --> Count 0\n  Level 4 --> Count 1\n  Level 5 --> Count 1\n"
              "  Level 6 --> Count 0\n");
    EXPECT_EQ(Column(set, 0), (std::vector<float>{0, 1, 2, 5, 0, 4}));
    // All seven bins become categories, including the empty last one.
    EXPECT_EQ(set.mAttributes[0]->mCategories.size(), 7u);
}

TEST(Discretize, NominalAndEmptyFeatures) {
    // Feature 0 nominal: counted, not changed.  Feature 1 has no number:
    // warned about, not changed, not counted.
    KOLV_PatternSet set = MakeSet({{0, kNaN}, {2, kNaN}, {1, kNaN}, {2, kNaN}});
    // Feature 0 becomes nominal with three categories; its values 0, 2, 1, 2 index them.
    set.mAttributes[0]->SetCategories("{a, b, c}");
    for (bool fixed : {false, true}) {
        // Each discretizer runs on its own copy, so both start from the same set.
        KOLV_PatternSet copy = set;
        testing::internal::CaptureStderr();
        std::string out = Captured([&] {
            EXPECT_TRUE(fixed ? KOLV_DiscretizeEqualSize(copy, 1.0f) : KOLV_Discretize(copy, 2));
        });
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Warning: Attribute 1 holds no numbers and is left as it is\n");
        EXPECT_EQ(out, fixed ? "Attribute 0\n  Level 0 --> Count 1\n  Level 1 --> Count 1\n"
                               "  Level 2 --> Count 2\n  Level 3 --> Count 0\n"
                             : "Attribute 0\n  Level 0 --> Count 2\n  Level 1 --> Count 2\n");
        // The first "class " in the text is the class attribute's name. The only expected change
        // is therefore that the class turns nominal, while every cell keeps its value.
        EXPECT_EQ(Text(copy), Text(set).replace(Text(set).find("class "), 6, "class* "));
    }
}

TEST(Discretize, Refusals) {
    KOLV_PatternSet three = MakeSet({{1}, {2}, {3}});
    KOLV_PatternSet empty = MakeSet({});
    // The range is 2e9, so width 100 asks for 2e7 bins. That exceeds the limit named in the
    // message.
    KOLV_PatternSet wide = MakeSet({{-1e9f}, {1e9f}});
    struct Case {
        const char* name;
        KOLV_PatternSet* set;
        bool fixed;
        float value;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"no levels", &three, false, 0, "Error: Cannot make 0 levels from 3 patterns\n"},
        {"more levels than patterns", &three, false, 4,
         "Error: Cannot make 4 levels from 3 patterns\n"},
        {"empty set", &empty, false, 1, "Error: Cannot make 1 levels from 0 patterns\n"},
        {"fixed width on an empty set", &empty, true, 1, "Error: No patterns to discretize\n"},
        {"too many bins", &wide, true, 100, "Error: Width 100 gives more than 16777216 bins for attribute 0\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        // For the equal-count method the value is cast to an int level count.
        bool done = c.fixed ? KOLV_DiscretizeEqualSize(*c.set, c.value)
                            : KOLV_Discretize(*c.set, int(c.value));
        EXPECT_FALSE(done) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.name;
    }
}

// --- Attribute removal -------------------------------------------------------------

KOLV_PatternSet NamedSet(const std::vector<std::string>& names, int classAt, int patterns,
                         std::mt19937& rng) {
    // Builds a set by hand so that names can repeat. classAt of -1 means no class, and then
    // mPatternSize equals mDataSize; otherwise it is one less.
    KOLV_PatternSet set;
    set.mRelation = "r";
    for (const std::string& name : names) set.mAttributes.emplace_back(new KOLV_Attribute(name.c_str()));
    set.mDataSize = int(names.size());
    set.mClassId = classAt;
    set.mClassName = classAt >= 0 ? names[classAt] : "none";
    set.mPatternSize = classAt >= 0 ? set.mDataSize - 1 : set.mDataSize;
    for (int i = 0; i < patterns; ++i) {
        // Each row holds mDataSize integer values from 0 to 99, the class cell included.
        set.mPatterns.emplace_back(new float[set.mDataSize]);
        for (int j = 0; j < set.mDataSize; ++j) set.mPatterns.back()[j] = float(rng() % 100);
    }
    return set;
}

TEST(RemoveAttributes, MaskAndNamesMatchRemovalOneAttributeAtATime) {
    std::mt19937 rng(9);
    for (int trial = 0; trial < 40; ++trial) {
        int size = 2 + int(rng() % 12);
        // Every fourth trial has no class attribute.
        int classAt = trial % 4 == 0 ? -1 : int(rng() % size);
        std::vector<std::string> names;
        // Names are drawn from only eight choices, so repeats occur and removal must go by
        // position, not by name.
        for (int j = 0; j < size; ++j) names.push_back("a" + std::to_string(rng() % 8));  // repeats
        if (classAt >= 0) names[classAt] = "cls";
        KOLV_PatternSet set = NamedSet(names, classAt, 1 + int(rng() % 20), rng);

        // Mask: the literal walk from the last feature down, by index.
        std::string mask;
        // The mask covers every feature plus up to two extra characters. In the reference only '1'
        // removes, and characters past the last feature are never read.
        for (int f = 0; f < set.mPatternSize + int(rng() % 3); ++f) mask += "01x"[rng() % 3];
        KOLV_PatternSet batch = set, single = set;
        ASSERT_TRUE(KOLV_RemoveAttributesMask(batch, mask.c_str()));
        // j walks the attributes from last to first and skips the class, while f counts feature
        // positions down from the last. Removing from the back keeps the lower indices valid. For
        // example, 4 attributes with the class at 1 and mask "101" remove attribute 3, then
        // attribute 0.
        for (int j = single.mDataSize - 1, f = single.mPatternSize - 1; j >= 0; --j) {
            if (j == single.mClassId) continue;
            if (mask[f--] == '1') single.RemAttribute(j);
        }
        EXPECT_EQ(Text(batch), Text(single)) << "mask " << mask;

        // Names: feature names only, each once, removed one after the other.
        std::vector<std::string> list;
        // The list holds a random subset of feature names, each only once. The class named "cls"
        // is never chosen.
        for (int j = 0; j < size; ++j)
            if (j != classAt && rng() % 2 &&
                std::find(list.begin(), list.end(), names[j]) == list.end())
                list.push_back(names[j]);
        std::shuffle(list.begin(), list.end(), rng);
        batch = set;
        single = set;
        // The batch prints one line per listed name, in list order.
        std::string out = Captured([&] { ASSERT_TRUE(KOLV_RemoveAttributes(batch, list)); });
        std::string expectedOut;
        for (const std::string& name : list) {
            expectedOut += "Removing attribute " + name + "\n";
            ASSERT_TRUE(single.RemAttribute(name.c_str()));
        }
        EXPECT_EQ(out, expectedOut);
        EXPECT_EQ(Text(batch), Text(single)) << "trial " << trial;
    }
}

TEST(RemoveAttributes, ByNameStopsAtTheFirstRefusal) {
    std::mt19937 rng(1);
    // Four attributes with the class last and two patterns.
    KOLV_PatternSet base = NamedSet({"x1", "x2", "x3", "class"}, 3, 2, rng);
    struct Case {
        std::vector<std::string> names;
        bool done;
        std::string out, err;
        std::string attributes;  // left on success
    };
    // Every name up to and including the refused one is announced before the refusal stops the
    // call.
    const std::vector<Case> cases = {
        {{"x1", "zz", "x2"}, false, "Removing attribute x1\nRemoving attribute zz\n",
         "Error: Could not find attribute zz\n", ""},
        {{"x2", "class"}, false, "Removing attribute x2\nRemoving attribute class\n",
         "Error: Cannot remove the class attribute class\n", ""},
        {{"x3", "x1"}, true, "Removing attribute x3\nRemoving attribute x1\n", "", "x2 class "},
        // Each listed name removes one attribute: x3 is gone the second time.
        {{"x3", "x1", "x3"}, false,
         "Removing attribute x3\nRemoving attribute x1\nRemoving attribute x3\n",
         "Error: Could not find attribute x3\n", ""},
    };
    for (const Case& c : cases) {
        KOLV_PatternSet set = base;
        // done starts opposite to the expected result, so the call must set it.
        bool done = !c.done;
        testing::internal::CaptureStderr();
        std::string out = Captured([&] { done = KOLV_RemoveAttributes(set, c.names); });
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(done, c.done);
        EXPECT_EQ(out, c.out);
        if (c.done) {
            std::string attributes;
            for (const auto& a : set.mAttributes) attributes += a->mName + " ";
            EXPECT_EQ(attributes, c.attributes);
            // Removing two features moves the class from index 3 to 1 and leaves one feature.
            EXPECT_EQ(set.mClassId, 1);
            EXPECT_EQ(set.mPatternSize, 1);
        }
    }
    // Two attributes of one name: a name listed twice removes both.
    KOLV_PatternSet twins = NamedSet({"x", "y", "x", "class"}, 3, 2, rng);
    // This records pattern 1's value under the second x, to follow it after the first x goes.
    const float third = twins.mPatterns[1][2];
    std::string out = Captured([&] { EXPECT_TRUE(KOLV_RemoveAttributes(twins, {"x"})); });
    ASSERT_EQ(twins.mDataSize, 3);
    EXPECT_EQ(twins.mAttributes[0]->mName, "y");
    EXPECT_EQ(twins.mAttributes[1]->mName, "x");  // the first x went
    // The remaining x moved from column 2 to column 1 and kept its value.
    EXPECT_EQ(twins.mPatterns[1][1], third);
    out = Captured([&] { EXPECT_TRUE(KOLV_RemoveAttributes(twins, {"x", "y"})); });
    EXPECT_EQ(out, "Removing attribute x\nRemoving attribute y\n");
    twins = NamedSet({"x", "y", "x", "class"}, 3, 2, rng);
    // Listing x twice removes both attributes of that name, leaving y and the class.
    out = Captured([&] { EXPECT_TRUE(KOLV_RemoveAttributes(twins, {"x", "x"})); });
    EXPECT_EQ(out, "Removing attribute x\nRemoving attribute x\n");
    ASSERT_EQ(twins.mDataSize, 2);
    EXPECT_EQ(twins.mAttributes[0]->mName, "y");
}

TEST(RemoveAttributes, MaskShorterThanTheFeaturesIsRefused) {
    std::mt19937 rng(2);
    // Five attributes with the class at 4 leave four features, the minimum mask length.
    KOLV_PatternSet set = NamedSet({"a", "b", "c", "d", "class"}, 4, 3, rng);
    KOLV_PatternSet copy = set;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(KOLV_RemoveAttributesMask(set, "010"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: mask must be at least length of patterns (4)\n");
    // The refused mask leaves the set unchanged.
    EXPECT_EQ(Text(set), Text(copy));
    // The 1s at positions 1 and 3 remove b and d.
    ASSERT_TRUE(KOLV_RemoveAttributesMask(set, "0101"));
    EXPECT_EQ(set.mAttributes[0]->mName + set.mAttributes[1]->mName + set.mAttributes[2]->mName, "acclass");
    // Column 1 of each pattern now holds what c held.
    EXPECT_EQ(set.mPatterns[2][1], copy.mPatterns[2][2]);
}

TEST(RemoveAttributes, SelectKeepsTheNamedFeaturesAndTheClass) {
    std::mt19937 rng(4);
    // The class first: features are counted without it.
    KOLV_PatternSet set = NamedSet({"class", "a", "b", "c", "b"}, 0, 3, rng);
    KOLV_PatternSet copy = set;
    // Features are numbered without the class: a is 0, b is 1, c is 2 and the second b is 3. The
    // output names them from the last down. "zz" matches nothing, and listing "class" adds no
    // output line.
    std::string out = Captured([&] { EXPECT_TRUE(KOLV_SelectAttributes(set, {"zz", "b", "class"})); });
    EXPECT_EQ(out, "Keeping attribute b (3)\nKeeping attribute b (1)\n");
    ASSERT_EQ(set.mDataSize, 3);
    EXPECT_EQ(set.mAttributes[0]->mName + set.mAttributes[1]->mName + set.mAttributes[2]->mName,
              "classbb");
    EXPECT_EQ(set.mClassId, 0);
    EXPECT_EQ(set.mPatternSize, 2);
    for (int i = 0; i < 3; ++i) {
        // The kept columns are the old 0, 2 and 4 in their original order.
        EXPECT_EQ(set.mPatterns[i][0], copy.mPatterns[i][0]);
        EXPECT_EQ(set.mPatterns[i][1], copy.mPatterns[i][2]);
        EXPECT_EQ(set.mPatterns[i][2], copy.mPatterns[i][4]);
    }
}

// --- Relabelling -------------------------------------------------------------------

TEST(LabelPatterns, CopiesTruncatedClassValues) {
    KOLV_PatternSet set = MakeSet({{1}, {2}, {3}}, {9, 9, 9});
    // The labels' class values are 2.7, -1.5 and NaN.
    KOLV_PatternSet labels = MakeSet({{0}, {0}, {0}}, {2.7f, -1.5f, kNaN});
    EXPECT_TRUE(KOLV_LabelPatterns(set, labels));
    // A NaN label is no class number: the pattern's class is missing (NaN),
    // not 0.
    const std::vector<float> copied = Column(set, 1);
    ASSERT_EQ(copied.size(), 3u);
    // The copy truncates toward zero: 2.7 gives 2 and -1.5 gives -1, not -2.
    EXPECT_EQ(copied[0], 2);
    EXPECT_EQ(copied[1], -1);
    EXPECT_TRUE(std::isnan(copied[2]));

    KOLV_PatternSet unlabelled = MakeSet({{4}, {5}, {6}});
    unlabelled.RemAttribute(1);  // no class attribute: every label is 0
    EXPECT_TRUE(KOLV_LabelPatterns(set, unlabelled));
    EXPECT_EQ(Column(set, 1), (std::vector<float>{0, 0, 0}));

    KOLV_PatternSet two = MakeSet({{0}, {0}});
    testing::internal::CaptureStderr();
    // Three patterns against two labels are refused, and the message names both counts.
    EXPECT_FALSE(KOLV_LabelPatterns(set, two));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: Number of patterns 3 is not equal to number of labels 2\n");
}

}  // namespace
