/*
 * Unit tests for the attribute and pattern-set classes. They cover tokenising category lists,
 * category lookup and discretization, byte swapping, building empty, generated and header-copied
 * sets, and deep copies. They also cover moving pattern vectors around the class column, removing
 * rows and attributes, moving the class column last, adding a class attribute, and counting or
 * discretizing classes. Sets are built straight through their public fields by MakeSet, which must
 * keep mDataSize, mPatternSize and mClassId consistent with the attribute list; Names and RowOf
 * read the results back.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "KOLV_Pages.h"
#include "KOLV_PatternSet.h"

namespace {

// A set whose attributes are named by names (numeric) with the class at
// classId, and the given rows.
KOLV_PatternSet MakeSet(const std::vector<std::string>& names, int classId,
                        const std::vector<std::vector<float>>& rows) {
    KOLV_PatternSet set;
    for (const std::string& name : names)
        set.mAttributes.emplace_back(new KOLV_Attribute(name.c_str()));
    set.mDataSize = int(names.size());
    set.mClassId = classId;
    // A classId of -1 means no class column; the name is then "none", the same as a
    // default-constructed set.
    set.mClassName = classId >= 0 ? names[classId] : "none";
    // The pattern vector leaves out the class column, so three names with class 1 give data size 3
    // and pattern size 2.
    set.mPatternSize = classId >= 0 ? set.mDataSize - 1 : set.mDataSize;
    for (const auto& values : rows) {
        // Each row holds exactly values.size() floats, and RowOf reads mDataSize of them, so
        // callers pass rows with one value per name.
        KOLV_PatternSet::Row row(new float[values.size()]);
        for (size_t j = 0; j < values.size(); ++j) row[j] = values[j];
        set.mPatterns.push_back(std::move(row));
    }
    return set;
}

std::vector<std::string> Names(const KOLV_PatternSet& set) {
    std::vector<std::string> names;
    for (const auto& a : set.mAttributes) names.push_back(a->mName);
    return names;
}

std::vector<float> RowOf(const KOLV_PatternSet& set, int i) {
    // Copies all mDataSize floats of the row, the class column included.
    return std::vector<float>(set.mPatterns[i].get(), set.mPatterns[i].get() + set.mDataSize);
}

TEST(Attribute, PartitionSplitsOnWhiteSpaceCommasAndBraces) {
    std::vector<std::string> tokens;
    // Spaces, tabs, vertical tabs, form feeds, carriage returns, commas and braces all separate
    // tokens, and runs of them, like the trailing ",,", yield no empty tokens.
    KOLV_Attribute::Partition(" {low,high}\t\v\f\r mid ,,", tokens);
    EXPECT_EQ(tokens, (std::vector<std::string>{"low", "high", "mid"}));
    // A 5000-character token checks that a token is returned whole, however long it is.
    std::string longToken(5000, 'q');
    tokens.clear();
    KOLV_Attribute::Partition(("{" + longToken + "}").c_str(), tokens);
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0], longToken);
}

TEST(Attribute, CategoriesLookUpAndDiscretize) {
    KOLV_Attribute a("colour");
    EXPECT_TRUE(a.mNumeric);
    a.SetCategories("{red, green, red}");
    EXPECT_FALSE(a.mNumeric);
    // Lookup is case-sensitive, and an unknown name gives -1; GetCategoryName gives "?" for any
    // index outside the list.
    EXPECT_EQ(a.GetCategory("red"), 0);
    EXPECT_EQ(a.GetCategory("green"), 1);
    EXPECT_EQ(a.GetCategory("Red"), -1);
    EXPECT_EQ(a.GetCategoryName(1), "green");
    EXPECT_EQ(a.GetCategoryName(-1), "?");
    EXPECT_EQ(a.GetCategoryName(3), "?");
    a.SetCategories("single");
    EXPECT_FALSE(a.mNumeric);  // SetCategories makes nominal however many tokens
    // Discretize(n) replaces the categories with the decimal strings 0 to n-1; with 0 the list is
    // empty, yet the attribute stays nominal.
    a.Discretize(3);
    EXPECT_EQ(a.mCategories, (std::vector<std::string>{"0", "1", "2"}));
    a.Discretize(0);
    EXPECT_TRUE(a.mCategories.empty());
    EXPECT_FALSE(a.mNumeric);
    // The copy keeps both the name and the nominal flag.
    KOLV_Attribute copy(a);
    EXPECT_EQ(copy.mName, "colour");
    EXPECT_FALSE(copy.mNumeric);
}

TEST(Attribute, SwapBytes32ReversesEachWord) {
    unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The count is in 32-bit words: two words reverse bytes 1 to 4 and 5 to 8 separately.
    KOLV_Attribute::SwapBytes32(bytes, 2);
    const unsigned char want[8] = {4, 3, 2, 1, 8, 7, 6, 5};
    EXPECT_EQ(0, std::memcmp(bytes, want, 8));
}

TEST(PatternSet, EmptyAndGeneratedSets) {
    KOLV_PatternSet empty;
    EXPECT_EQ(empty.mRelation, "none");
    EXPECT_EQ(empty.mClassName, "none");
    EXPECT_EQ(empty.mDataSize, 0);
    EXPECT_EQ(empty.mClassId, -1);
    // Even a set with no rows reports one class.
    EXPECT_EQ(empty.FindNumClasses(), 1);

    // With arguments 3 and 2 the set gets numeric features x0 to x2, a class column last, and two
    // rows of zeros.
    KOLV_PatternSet generated(3, 2);
    EXPECT_EQ(Names(generated), (std::vector<std::string>{"x0", "x1", "x2", "class"}));
    for (const auto& a : generated.mAttributes) EXPECT_TRUE(a->mNumeric);
    EXPECT_EQ(generated.mRelation, "generated");
    EXPECT_EQ(generated.mClassName, "class");
    EXPECT_EQ(generated.mClassId, 3);
    EXPECT_EQ(generated.mPatternSize, 3);
    EXPECT_EQ(generated.mDataSize, 4);
    ASSERT_EQ(generated.NumPatterns(), 2);
    EXPECT_EQ(RowOf(generated, 1), (std::vector<float>{0, 0, 0, 0}));

    KOLV_PatternSet noClass = MakeSet({"a", "b"}, -1, {{1, 2}});
    // Without a class column, GetClass gives 0 and SetClass leaves every stored value as it was.
    EXPECT_EQ(noClass.GetClass(0), 0);
    noClass.SetClass(0, 5);
    EXPECT_EQ(RowOf(noClass, 0), (std::vector<float>{1, 2}));
}

// Both constructors that make rows for a count refuse one whose rows the
// machine cannot hold before any is made (they would be made one by one
// until the system ended the program).  A row of three values takes 40
// bytes: a block of 32 for the values and the allocator's word, and its
// pointer; 2^30 such rows take 43 GB where their values and pointers alone
// take 21 GB, which a machine of 32 GB would let through.
TEST(PatternSet, RowsBeyondTheMemoryAreRefusedBeforeAnyIsMade) {
    const KOLV_PatternSet header = MakeSet({"a", "b", "c"}, 2, {});
    for (const int count : {2147483647, 1073741824}) {
        // Counts that this machine could hold are skipped rather than tried, because trying would
        // really make the rows.
        if (KOLV_FitsInMemory(40.0 * count)) {
            std::printf("skipped %d: this machine could hold the rows\n", count);
            continue;
        }
        EXPECT_THROW(KOLV_PatternSet(2, count), std::bad_alloc) << count;
        EXPECT_THROW(KOLV_PatternSet(header, count), std::bad_alloc) << count;
    }
}

TEST(PatternSet, CopiesAreDeepAndHeaderCopiesHaveZeroRows) {
    KOLV_PatternSet set = MakeSet({"a", "c", "b"}, 1, {{1, 2, 3}, {4, 5, 6}});
    set.mRelation = "rel";
    // Copy construction duplicates rows and attributes, so changing the copy leaves the source
    // intact.
    KOLV_PatternSet copy(set);
    copy.mPatterns[0][0] = 99;
    copy.mAttributes[0]->mName = "changed";
    EXPECT_EQ(set.mPatterns[0][0], 1);
    EXPECT_EQ(set.mAttributes[0]->mName, "a");
    EXPECT_EQ(RowOf(copy, 1), RowOf(set, 1));

    // The (set, 3) constructor copies the header only and makes three zero rows of the data size.
    KOLV_PatternSet header(set, 3);
    EXPECT_EQ(Names(header), Names(set));
    EXPECT_EQ(header.mRelation, "rel");
    EXPECT_EQ(header.mClassId, 1);
    ASSERT_EQ(header.NumPatterns(), 3);
    EXPECT_EQ(RowOf(header, 2), (std::vector<float>{0, 0, 0}));

    KOLV_PatternSet assigned;
    assigned = set;
    EXPECT_EQ(RowOf(assigned, 1), (std::vector<float>{4, 5, 6}));
}

TEST(PatternSet, PatternVectorsSkipTheClassColumn) {
    // With the class at column 1 holding 7.9, GetPattern yields columns 0 and 2, and GetClass
    // truncates the class to 7.
    KOLV_PatternSet set = MakeSet({"a", "c", "b"}, 1, {{1, 7.9f, 3}});
    KOLV_Matrix v(2, 1);
    set.GetPattern(0, v);
    EXPECT_EQ(v.mData[0], 1);
    EXPECT_EQ(v.mData[1], 3);
    EXPECT_EQ(set.GetClass(0), 7);
    v.mData[0] = 10;
    v.mData[1] = 30;
    // SetPattern writes only the feature columns, so the class value 7.9 survives.
    set.SetPattern(0, v);
    EXPECT_EQ(RowOf(set, 0), (std::vector<float>{10, 7.9f, 30}));
    // AddPattern appends a row whose class column is 0.
    set.AddPattern(v);
    EXPECT_EQ(RowOf(set, 1), (std::vector<float>{10, 0, 30}));
    set.SetClass(1, -2);
    EXPECT_EQ(set.GetClass(1), -2);
    // A wider matrix: the first column is used.
    KOLV_Matrix wide(2, 3);
    wide.mData[0] = 5;
    wide.mData[3] = 6;
    // In a 2-by-3 matrix stored row by row, mData[0] and mData[3] form the first column; they
    // become the features 5 and 6.
    set.SetPattern(1, wide);
    EXPECT_EQ(RowOf(set, 1), (std::vector<float>{5, -2, 6}));
}

TEST(PatternSet, RemPatternChecksItsIndex) {
    KOLV_PatternSet set = MakeSet({"a"}, -1, {{1}, {2}, {3}});
    // A negative or one-past-the-end index gives false and changes nothing; removing index 1 moves
    // the row holding 3 down into its place.
    EXPECT_FALSE(set.RemPattern(-1));
    EXPECT_FALSE(set.RemPattern(3));
    EXPECT_TRUE(set.RemPattern(1));
    ASSERT_EQ(set.NumPatterns(), 2);
    EXPECT_EQ(set.mPatterns[1][0], 3);
}

TEST(PatternSet, MakeClassLastMovesColumnAndAttribute) {
    KOLV_PatternSet set = MakeSet({"c", "a", "b"}, 0, {{9, 1, 2}, {8, 3, 4}});
    // The class at column 0 moves to the end while the features keep their order, so row {9,1,2}
    // becomes {1,2,9}.
    set.MakeClassLast();
    EXPECT_EQ(Names(set), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(set.mClassId, 2);
    EXPECT_EQ(RowOf(set, 0), (std::vector<float>{1, 2, 9}));
    EXPECT_EQ(RowOf(set, 1), (std::vector<float>{3, 4, 8}));
    set.MakeClassLast();  // already last: unchanged
    EXPECT_EQ(RowOf(set, 0), (std::vector<float>{1, 2, 9}));
}

TEST(PatternSet, RemAttributeKeepsTheCountsConsistent) {
    struct Case {
        const char* name;
        std::vector<std::string> names;
        int classId, patternSize, dataSize;
        std::vector<float> row;
    } cases[] = {
        {"b", {"a", "c"}, -1, 2, 2, {1, 3}},  // the class: id -1, pattern size stays
        {"a", {"b", "c"}, 0, 1, 2, {2, 3}},   // a feature before the class
        {"c", {"a", "b"}, 1, 1, 2, {1, 2}},   // a feature after the class
    };
    // Removing the class sets mClassId to -1 and keeps pattern size 2; a feature before the class
    // shifts mClassId down by one, one after leaves it; either feature cuts the pattern size to 1.
    for (const Case& c : cases) {
        KOLV_PatternSet set = MakeSet({"a", "b", "c"}, 1, {{1, 2, 3}});
        ASSERT_TRUE(set.RemAttribute(c.name));
        EXPECT_EQ(Names(set), c.names) << c.name;
        EXPECT_EQ(set.mClassId, c.classId) << c.name;
        EXPECT_EQ(set.mPatternSize, c.patternSize) << c.name;
        EXPECT_EQ(set.mDataSize, c.dataSize) << c.name;
        EXPECT_EQ(RowOf(set, 0), c.row) << c.name;
    }
    KOLV_PatternSet set = MakeSet({"a", "b"}, -1, {{1, 2}});
    // An unknown name prints an error on stderr, returns false and leaves the data size unchanged.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(set.RemAttribute("z"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Could not find attribute z\n");
    EXPECT_EQ(set.mDataSize, 2);
}

TEST(PatternSet, AddClassAttributeAppendsAZeroColumn) {
    KOLV_PatternSet set = MakeSet({"a", "b"}, -1, {{1, 2}});
    // The new column is named "class" and holds 0 in every existing row.
    set.AddClassAttribute();
    EXPECT_EQ(Names(set), (std::vector<std::string>{"a", "b", "class"}));
    EXPECT_EQ(set.mClassId, 2);
    EXPECT_EQ(set.mClassName, "class");
    EXPECT_EQ(set.mPatternSize, 2);
    EXPECT_EQ(set.mDataSize, 3);
    EXPECT_EQ(RowOf(set, 0), (std::vector<float>{1, 2, 0}));

    // On a set with a class: the old class becomes a feature, so the pattern
    // vector covers every column but the new class.
    KOLV_PatternSet withClass = MakeSet({"a", "k"}, 1, {{1, 4}});
    withClass.AddClassAttribute();
    EXPECT_EQ(withClass.mClassId, 2);
    EXPECT_EQ(withClass.mPatternSize, 2);
    KOLV_Matrix v(2, 1);
    withClass.GetPattern(0, v);
    EXPECT_EQ(v.mData[0], 1);
    EXPECT_EQ(v.mData[1], 4);
}

TEST(PatternSet, FindNumClassesAndDiscretizeClass) {
    // The count is one more than the largest class truncated to int, and at least 1: {0,2,1} gives
    // 3, negatives or no rows give 1, and 2.9 gives 3.
    EXPECT_EQ(MakeSet({"c"}, 0, {{0}, {2}, {1}}).FindNumClasses(), 3);
    EXPECT_EQ(MakeSet({"c"}, 0, {{-1}, {-5}}).FindNumClasses(), 1);
    EXPECT_EQ(MakeSet({"c"}, 0, {}).FindNumClasses(), 1);
    EXPECT_EQ(MakeSet({"c"}, 0, {{2.9f}}).FindNumClasses(), 3);

    KOLV_PatternSet set = MakeSet({"x", "c"}, 1, {{0, 0}, {0, 4}, {0, 2}});
    // Categories run from "0" up to the largest class value, 4 here, while the stored values stay
    // as they were.
    set.DiscretizeClass();
    EXPECT_FALSE(set.mAttributes[1]->mNumeric);
    EXPECT_EQ(set.mAttributes[1]->mCategories, (std::vector<std::string>{"0", "1", "2", "3", "4"}));
    EXPECT_EQ(set.mPatterns[1][1], 4);  // values unchanged

    // A value that is no number within the int range counts for no class.
    KOLV_PatternSet odd = MakeSet({"c"}, 0, {{1}, {INFINITY}, {1e30f}, {NAN}, {-3}});
    odd.DiscretizeClass();
    EXPECT_EQ(odd.mAttributes[0]->mCategories, (std::vector<std::string>{"0", "1"}));

    set.mAttributes[1]->SetCategories("a b");
    set.DiscretizeClass();  // nominal already: nothing
    EXPECT_EQ(set.mAttributes[1]->mCategories, (std::vector<std::string>{"a", "b"}));
}

TEST(PatternSet, DiscretizeAttributeSkipsTheClassColumn) {
    KOLV_PatternSet set = MakeSet({"c", "f0", "f1"}, 0, {{1, 0.5f, 0.7f}, {0, 0.1f, 0.2f}});
    int bins[] = {2, 0};
    // Pattern attribute 1 is data column 2 (f1), because the class at column 0 is skipped; its
    // values 0.7 and 0.2 become bins 2 and 0 of three, while f0 is untouched.
    set.DiscretizeAttribute(1, 3, bins);
    EXPECT_FALSE(set.mAttributes[2]->mNumeric);
    EXPECT_EQ(set.mAttributes[2]->mCategories, (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(RowOf(set, 0), (std::vector<float>{1, 0.5f, 2}));
    EXPECT_EQ(RowOf(set, 1), (std::vector<float>{0, 0.1f, 0}));
    int other[] = {9, 9};
    set.DiscretizeAttribute(1, 5, other);  // nominal now: nothing happens
    EXPECT_EQ(set.mPatterns[0][2], 2);
}

}  // namespace
