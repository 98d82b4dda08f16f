/*
 * Checks that KOLV_PatternStream writes files byte-for-byte equal to those of
 * KOLV_PatternSet::WriteFile, in text and in binary form, and reports failures to open or write
 * with the same messages. The stream is driven in the order Open with the header set and row
 * count, Write for each row, then Close. OddSet supplies data full of formatting edge cases.
 * Stderr captures what one call prints on the standard error.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "KOLV_PatternSet.h"
#include "KOLV_PatternStream.h"
#include "kolv_testing.h"

namespace {

using kolv_test::ReadFile;
using kolv_test::TempDir;

// Numeric and nominal columns with the class attribute in the middle, and
// enough rows that the text form outgrows the stream's buffer more than once.
// Values include everything the formatter treats specially: negatives, -0,
// NaN, infinities, numbers too wide for the field, and nominal values that
// are no category index.
KOLV_PatternSet OddSet() {
    KOLV_PatternSet set;
    set.mRelation = "odd_values";
    set.mClassName = "class";
    for (const char* name : {"width", "class", "colour", "depth"}) {
        set.mAttributes.emplace_back(new KOLV_Attribute(name));
    }
    // The class and colour columns are nominal, so their values are category indices; rows holding
    // 1.5, -1 or NaN there match no category.
    set.mAttributes[1]->SetCategories("{no, yes}");
    set.mAttributes[2]->SetCategories("{red, green, blue}");
    set.mDataSize = 4;
    set.mPatternSize = 3;
    set.mClassId = 1;

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float specials[][4] = {
        {-3.25f, 1.0f, 2.0f, -0.0f},     {1e12f, 0.0f, 7.0f, 3.4e38f},
        {nan, nan, -1.0f, -inf},         {-0.0f, 1.5f, 0.5f, 1e-7f},
        {-123456.789f, 2.0f, 1.0f, inf}, {0.0000005f, -1.0f, nan, -9.9999995e-7f},
    };
    // The first six rows come from specials; the rest vary so that the text form grows well past
    // the buffer.
    for (int i = 0; i < 60000; ++i) {
        set.mPatterns.emplace_back(new float[4]);
        float* row = set.mPatterns.back().get();
        if (i < 6) {
            std::copy(specials[i], specials[i] + 4, row);
        } else {
            row[0] = float(i) * -0.37f;
            row[1] = float(i % 2);
            row[2] = float(i % 3);
            // ldexp scales i by 2 to the power i mod 40, giving values far too wide for the text
            // field.
            row[3] = std::ldexp(float(i), i % 40);
        }
    }
    return set;
}

bool StreamSet(const KOLV_PatternSet& set, const std::string& path, bool binary) {
    KOLV_PatternStream stream;
    // Open takes the set as the header and the row count in advance; a failed open returns false
    // before any row is written.
    if (!stream.Open(path.c_str(), binary, set, set.NumPatterns())) return false;
    for (const auto& row : set.mPatterns) stream.Write(row.get());
    // Close's result also reports write failures, which the /dev/full checks depend on.
    return stream.Close();
}

std::string Stderr(const std::function<void()>& op) {
    testing::internal::CaptureStderr();
    op();
    return testing::internal::GetCapturedStderr();
}

TEST(PatternStream, WritesTheBytesOfTheWholeSetWriters) {
    TempDir dir;
    KOLV_PatternSet set = OddSet();
    // The class column as a category and as a number (the programs' form).
    for (bool numericClass : {false, true}) {
        // Turning mNumeric on or off for the class changes how both writers print that column.
        set.mAttributes[1]->mNumeric = numericClass;
        for (bool binary : {false, true}) {
            const std::string form = std::string(binary ? "binary" : "text") +
                                     (numericClass ? ", numeric class" : ", nominal class");
            const std::string whole = dir.file("whole");
            const std::string streamed = dir.file("streamed");
            ASSERT_TRUE(set.WriteFile(whole.c_str(), binary));
            ASSERT_TRUE(StreamSet(set, streamed, binary));
            const std::string expected = ReadFile(whole);
            const std::string got = ReadFile(streamed);
            // Sizes are compared first so that a mismatch reports lengths rather than both whole
            // files.
            ASSERT_EQ(got.size(), expected.size()) << form;
            EXPECT_TRUE(got == expected) << form;
        }
    }
}

TEST(PatternStream, EmptySetIsJustTheHeader) {
    TempDir dir;
    KOLV_PatternSet set = OddSet();
    set.mPatterns.clear();
    for (bool binary : {false, true}) {
        ASSERT_TRUE(set.WriteFile(dir.file("whole").c_str(), binary));
        ASSERT_TRUE(StreamSet(set, dir.file("streamed"), binary));
        EXPECT_EQ(ReadFile(dir.file("streamed")), ReadFile(dir.file("whole")));
    }
}

TEST(PatternStream, FailuresAreReportedAsTheWholeSetWritersReportThem) {
    TempDir dir;
    KOLV_PatternSet set = OddSet();
    // A path inside a directory that does not exist, so every open fails.
    const std::string missing = dir.file("no/such/dir.arff");
    for (bool binary : {false, true}) {
        bool opened = true;
        const std::string err = Stderr([&] {
            KOLV_PatternStream stream;
            opened = stream.Open(missing.c_str(), binary, set, set.NumPatterns());
        });
        EXPECT_FALSE(opened);
        EXPECT_EQ(err, "Error: Could not open file " + missing + " for write.\n");
        EXPECT_EQ(err, Stderr([&] { set.WriteFile(missing.c_str(), binary); }));
    }

    // /dev/full can be opened but fails every write with "no space"; the rest of the test is
    // skipped where it cannot be written.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no writable /dev/full";
    KOLV_PatternSet small = OddSet();
    // A three-row set checks failure when little is written, beside the full set whose text
    // outgrows the buffer.
    small.mPatterns.resize(3);
    for (const KOLV_PatternSet* s : {&set, &small}) {
        for (bool binary : {false, true}) {
            bool written = true;
            const std::string err = Stderr([&] { written = StreamSet(*s, "/dev/full", binary); });
            EXPECT_FALSE(written);
            EXPECT_EQ(err, "Error: Could not write to /dev/full\n")
                << s->NumPatterns() << " rows, binary " << binary;
        }
    }
}

}  // namespace
