// The conversion family's shared work: image relation names, images to
// pattern sets and back, SVM lines and label files.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "KOLV_Convert.h"
#include "tool_test_util.h"

using tool_test::Capture;
using tool_test::Captured;

namespace {

KOLV_Image MakeImage(int w, int h, int d, const std::vector<float>& values) {
    KOLV_Image image(KOLV_Point(w, h, d));
    for (size_t i = 0; i < values.size(); ++i) image.mData[i] = values[i];
    return image;
}

// A set of n features and a class attribute with the given rows (features,
// then the class value).
KOLV_PatternSet MakeSet(int features, const std::vector<std::vector<float>>& rows) {
    KOLV_PatternSet set(features, int(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        // The bound is inclusive, so each row must hold features + 1 values; the last one goes
        // into the class column.
        for (int j = 0; j <= features; ++j) set.mPatterns[i][j] = rows[i][j];
    }
    return set;
}

// --- image relation name ---------------------------------------------------

TEST(ImageRelation, NameCarriesTheSize) {
    EXPECT_EQ(KOLV_ImageRelationName(KOLV_Point(512, 256, 1)), "image_512_256_1");
    EXPECT_EQ(KOLV_ImageRelationName(KOLV_Point(3, 2, 7)), "image_3_2_7");
}

TEST(ImageRelation, ParseTakesTheNumberAfterEachUnderscore) {
    struct Case {
        const char* relation;
        char missing;
        int x, y, z;
    };
    const Case cases[] = {
        {"image_512_256_1", 0, 512, 256, 1},
        {"image_7x_3_2", 0, 7, 3, 2},    // each number ends at the next non-digit
        {"a_b_c_d", 0, 0, 0, 0},         // no digits: 0 (refused later as a size)
        {"image__4_5", 0, 0, 4, 5},      // two underscores in a row
        {"image_2_2", 'z', 2, 2, -9},    // no third underscore
        {"my_image", 'y', 0, -9, -9},    // "image" after the first one
        {"generated", 'x', -9, -9, -9},  // none at all
    };
    for (const Case& c : cases) {
        // Every coordinate starts at -9, so a field the parser never reaches keeps it; for
        // "generated" all three stay -9.
        KOLV_Point size(-9, -9, -9);
        // The return value is the letter of the first coordinate that has no underscore before it,
        // or 0 when all three were found; for example "image_2_2" gives 'z' and leaves mZ
        // untouched.
        EXPECT_EQ(KOLV_ParseImageRelation(c.relation, size), c.missing) << c.relation;
        EXPECT_EQ(size.mX, c.x) << c.relation;
        EXPECT_EQ(size.mY, c.y) << c.relation;
        EXPECT_EQ(size.mZ, c.z) << c.relation;
    }
}

TEST(ImageRelation, SizesMustBePositiveAndFitAnInt) {
    struct Case {
        KOLV_Point size;
        bool ok;
    };
    // The product must fit an int: 46340 * 46340 = 2147395600 is just under INT_MAX (2147483647),
    // while 65536 * 65536 = 4294967296 is over it.
    const Case cases[] = {
        {KOLV_Point(1, 1, 1), true},
        {KOLV_Point(46340, 46340, 1), true},
        {KOLV_Point(0, 2, 1), false},
        {KOLV_Point(2, 2, 0), false},
        {KOLV_Point(-2, -2, 1), false},
        {KOLV_Point(65536, 65536, 1), false},
        {KOLV_Point(INT_MAX, INT_MAX, INT_MAX), false},
    };
    for (const Case& c : cases) {
        bool ok = false;
        // Capture collects what the check prints, so a refusal is the only case with text on the
        // error stream.
        Captured out = Capture([&] { ok = KOLV_CheckImageSize(c.size); });
        EXPECT_EQ(ok, c.ok) << c.size.mX << " " << c.size.mY << " " << c.size.mZ;
        EXPECT_EQ(out.err.empty(), c.ok);
    }
    Captured out = Capture([] { KOLV_CheckImageSize(KOLV_Point(3, 0, 1)); });
    EXPECT_EQ(out.err, "Error: Bad image size 3 x 0 x 1\n");
}

// --- images to a pattern set and back ----------------------------------------

TEST(ImagesToPatternSet, OnePatternPerPixelWithNamedFeatures) {
    std::vector<KOLV_Image> images;
    images.push_back(MakeImage(2, 2, 1, {1, 2, 3, 4}));
    images.push_back(MakeImage(2, 2, 1, {-5.5f, 6, 7, 8.25f}));
    const std::vector<std::string> names = {"dir/a.bin", "b.bin"};

    // With the class flag on, a class attribute follows the one feature per image. Pattern p takes
    // pixel p of every image in order, so pattern 3 is {4, 8.25} plus the class value, which is 2
    // for every pattern here.
    KOLV_PatternSet set = KOLV_ImagesToPatternSet(images, names, true);
    EXPECT_EQ(set.mRelation, "image_2_2_1");
    ASSERT_EQ(set.mDataSize, 3);
    EXPECT_EQ(set.mAttributes[0]->mName, "dir/a.bin");
    EXPECT_EQ(set.mAttributes[1]->mName, "b.bin");
    EXPECT_EQ(set.mAttributes[2]->mName, "class");
    EXPECT_EQ(set.mClassId, 2);
    ASSERT_EQ(set.NumPatterns(), 4);
    const float expected[4][3] = {{1, -5.5f, 2}, {2, 6, 2}, {3, 7, 2}, {4, 8.25f, 2}};
    for (int p = 0; p < 4; ++p) {
        for (int j = 0; j < 3; ++j) EXPECT_EQ(set.mPatterns[p][j], expected[p][j]) << p << j;
    }

    // Without the class flag there is no class column, mClassId is -1 and each pattern holds only
    // the two features.
    KOLV_PatternSet plain = KOLV_ImagesToPatternSet(images, names, false);
    EXPECT_EQ(plain.mClassId, -1);
    EXPECT_EQ(plain.mDataSize, 2);
    EXPECT_EQ(plain.mPatternSize, 2);
    EXPECT_EQ(plain.mPatterns[3][1], 8.25f);
}

TEST(ImagesToPatternSet, AnInputNamedClassStaysAFeature) {
    std::vector<KOLV_Image> images;
    images.push_back(MakeImage(1, 2, 1, {1, 2}));
    images.push_back(MakeImage(1, 2, 1, {3, 4}));
    // The set is built without a class, so a file named "class" is still taken as an ordinary
    // feature and mClassId stays -1.
    KOLV_PatternSet set = KOLV_ImagesToPatternSet(images, {"class", "b"}, false);
    ASSERT_EQ(set.mDataSize, 2);
    EXPECT_EQ(set.mAttributes[0]->mName, "class");
    EXPECT_EQ(set.mAttributes[1]->mName, "b");
    EXPECT_EQ(set.mClassId, -1);
    EXPECT_EQ(set.mPatterns[1][0], 2.0f);
    EXPECT_EQ(set.mPatterns[1][1], 4.0f);
}

TEST(PatternSetToImage, PixelsAreClassValuesTruncatedTowardZero) {
    // The image has 2 * 1 * 2 = 4 pixels for five patterns. Each pixel takes its pattern's class
    // value truncated toward zero: 2.9 gives 2, -1.7 gives -1 and -0.5 gives 0.
    KOLV_PatternSet set = MakeSet(1, {{0, 2.9f}, {0, -1.7f}, {0, -0.5f}, {0, 7}, {0, 99}});
    KOLV_Image image(KOLV_Point(2, 1, 2));
    KOLV_PatternSetToImage(set, image);
    EXPECT_EQ(image.mData[0], 2.0f);
    EXPECT_EQ(image.mData[1], -1.0f);
    EXPECT_EQ(image.mData[2], 0.0f);
    EXPECT_EQ(image.mData[3], 7.0f);  // the fifth pattern is beyond the image
}

// --- SVM lines ------------------------------------------------------------

TEST(SvmLine, LabelThenEveryFeatureNumberedFromOne) {
    // The label is the class value truncated toward zero, so 2.7 gives 2 and -3.2 gives -3. The
    // minusOne flag changes only a label of 0, which becomes -1. Features are printed with six
    // decimals.
    KOLV_PatternSet set = MakeSet(3, {{0.5f, 0, -2.25f, 0}, {1, 2, 3, 2.7f}, {4, 5, 6, -3.2f}});
    struct Case {
        bool minusOne;
        const char* text;
    };
    const Case cases[] = {
        {false,
         "0 1:0.500000 2:0.000000 3:-2.250000\n"
         "2 1:1.000000 2:2.000000 3:3.000000\n"
         "-3 1:4.000000 2:5.000000 3:6.000000\n"},
        {true,
         "-1 1:0.500000 2:0.000000 3:-2.250000\n"
         "2 1:1.000000 2:2.000000 3:3.000000\n"
         "-3 1:4.000000 2:5.000000 3:6.000000\n"},
    };
    for (const Case& c : cases) {
        std::string out;
        for (int i = 0; i < set.NumPatterns(); ++i) KOLV_AppendSvmLine(set, i, c.minusOne, out);
        EXPECT_EQ(out, c.text) << c.minusOne;
    }
}

TEST(SvmLine, ClassInTheMiddleIsNoFeature) {
    KOLV_PatternSet set = MakeSet(2, {{1, 2, 1}});
    // With the class in column 0, the row {1, 2, 1} has label 1 and features 2 and 1, numbered 1
    // and 2.
    set.mClassId = 0;  // class first: features are the other two columns
    std::string out;
    KOLV_AppendSvmLine(set, 0, false, out);
    EXPECT_EQ(out, "1 1:2.000000 2:1.000000\n");
}

TEST(SvmLine, WithoutClassEveryLabelIsZeroOrMinusOne) {
    KOLV_PatternSet set = MakeSet(1, {{3, 5}});
    // Removing the class column leaves a set with no class, so the label falls back to 0, or to -1
    // when minusOne is set.
    set.RemAttribute(1);
    std::string plain, minus;
    KOLV_AppendSvmLine(set, 0, false, plain);
    KOLV_AppendSvmLine(set, 0, true, minus);
    EXPECT_EQ(plain, "0 1:3.000000\n");
    EXPECT_EQ(minus, "-1 1:3.000000\n");
}

// --- label files ------------------------------------------------------------

struct LabelCase {
    const char* name;
    KOLV_LabelKind kind;
    std::string text;
    int patterns;
    std::vector<float> classes;
    std::string err;
};

class LabelFile : public ::testing::TestWithParam<LabelCase> {};

TEST_P(LabelFile, ClassesAndWarnings) {
    const LabelCase& c = GetParam();
    // Every class starts at -7, so a pattern the reader skipped would show up as -7; no case
    // expects it.
    std::vector<std::vector<float>> rows(size_t(c.patterns), std::vector<float>{0, -7});
    KOLV_PatternSet set = MakeSet(1, rows);
    std::string text = c.text;
    // fmemopen is never given an empty buffer; empty text is read from a fresh temporary file
    // instead.
    FILE* stream = fmemopen(text.empty() ? nullptr : &text[0], text.size(), "r");
    if (text.empty()) stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    Captured out = Capture([&] { KOLV_ApplyLabels(set, stream, "labels.txt", c.kind); });
    std::fclose(stream);
    std::vector<float> classes;
    for (int i = 0; i < set.NumPatterns(); ++i) classes.push_back(set.mPatterns[i][1]);
    EXPECT_EQ(classes, c.classes);
    // Warnings go only to the error stream; nothing is printed on standard output.
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(out.err, c.err);
}

// Labels past the end of the file repeat the last label read, or 0 if none was read. An unreadable
// word takes the label before it (0 for the first), and the warnings count labels from 0. Integer
// labels are read from the start of each word and saturate at the int limits. In Sign mode, a
// value that is not below zero gives 1 (so 0, -0.0 and inf give 1), while negatives and NaN give
// 0.
const LabelCase kLabelCases[] = {
    {"Integers", KOLV_LabelKind::Integer, "1\n-1\n3\n", 3, {1, -1, 3}, ""},
    {"AnyWhiteSpace", KOLV_LabelKind::Integer, "  4 5\t6\r\n", 3, {4, 5, 6}, ""},
    {"NoLastLineEnd", KOLV_LabelKind::Integer, "2\n9", 2, {2, 9}, ""},
    {"NumberAtWordStart", KOLV_LabelKind::Integer, "2.9 +3x\n", 2, {2, 3}, ""},
    {"ExtraLabelsIgnored", KOLV_LabelKind::Integer, "1 2 3 4", 2, {1, 2}, ""},
    {"CarriedOver",
     KOLV_LabelKind::Integer,
     "1\n2\n",
     4,
     {1, 2, 2, 2},
     "Warning: labels.txt ends after 2 labels; the remaining 2 patterns get label 2\n"},
    {"EmptyFileGivesZero",
     KOLV_LabelKind::Integer,
     "",
     2,
     {0, 0},
     "Warning: labels.txt ends after 0 labels; the remaining 2 patterns get label 0\n"},
    {"UnreadableFirstIsZero",
     KOLV_LabelKind::Integer,
     "abc 5\n",
     2,
     {0, 5},
     "Warning: Could not read label 0 from labels.txt; using 0\n"},
    {"UnreadableKeepsTheLabelBefore",
     KOLV_LabelKind::Integer,
     "3 ? 4 x y\n",
     5,
     {3, 3, 4, 4, 4},
     "Warning: Could not read label 1 from labels.txt; using 3\n"
     "Warning: Could not read label 3 from labels.txt; using 4\n"
     "Warning: Could not read label 4 from labels.txt; using 4\n"},
    {"HugeSaturates",
     KOLV_LabelKind::Integer,
     "99999999999 -99999999999",
     2,
     {float(INT_MAX), float(INT_MIN)},
     ""},
    {"SignOfReals", KOLV_LabelKind::Sign, "0.0\n2.5\n-0.1\n-0.0\n1e-30\n", 5, {1, 1, 0, 1, 1}, ""},
    {"SignNotANumber", KOLV_LabelKind::Sign, "nan -nan inf -inf\n", 4, {0, 0, 1, 0}, ""},
    {"SignUnreadableKeepsTheLabelBefore",
     KOLV_LabelKind::Sign,
     "3 x -1 y\n",
     4,
     {1, 1, 0, 0},
     "Warning: Could not read label 1 from labels.txt; using 1\n"
     "Warning: Could not read label 3 from labels.txt; using 0\n"},
};

// Each case's name field becomes its test name, so names must be unique and valid as identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, LabelFile, ::testing::ValuesIn(kLabelCases),
                         [](const testing::TestParamInfo<LabelCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(LabelFile, LongWordsAreReadWhole) {
    // A number after a 100 000-character word is still the next label.
    std::string text = std::string(100000, '7') + "\n5\n";
    FILE* stream = fmemopen(&text[0], text.size(), "r");
    ASSERT_NE(stream, nullptr);
    KOLV_LabelReader reader(stream, KOLV_LabelKind::Integer);
    int label = 0;
    // The 100000 sevens saturate to INT_MAX, and the reader takes the whole word before the next
    // one, so 5 comes second and the file then ends.
    EXPECT_EQ(reader.Next(&label), KOLV_LabelReader::Label);
    EXPECT_EQ(label, INT_MAX);
    EXPECT_EQ(reader.Next(&label), KOLV_LabelReader::Label);
    EXPECT_EQ(label, 5);
    EXPECT_EQ(reader.Next(&label), KOLV_LabelReader::End);
    std::fclose(stream);
}

}  // namespace
