// The parser serves one command line per run and cannot be reset, so this
// executable parses exactly once and checks the whole life of that parse.
#include <gtest/gtest.h>

#include <cstring>

#include "KOLV_Getopt.h"

TEST(GetoptOnce, FirstCallParsesLaterCallsHandOutAndStayExhausted) {
    char a0[] = "prog", a1[] = "-i", a2[] = "in.bin", a3[] = "-o", a4[] = "out.bin";
    char* argv[] = {a0, a1, a2, a3, a4, nullptr};
    ASSERT_EQ(glBuffer, nullptr);

    char* value = nullptr;
    ASSERT_EQ(KOLV_Getopt(5, argv, "hi:o:", &value), 'i');
    EXPECT_STREQ(value, "in.bin");
    char* const buffer = glBuffer;
    ASSERT_NE(buffer, nullptr);
    // Values live inside the joined line.
    EXPECT_GE(value, buffer);
    EXPECT_LT(value, buffer + std::strlen("-i in.bin -o out.bin") + 2);

    // Later calls ignore their arguments.
    char b0[] = "prog", b1[] = "-h";
    char* other[] = {b0, b1, nullptr};
    ASSERT_EQ(KOLV_Getopt(2, other, "h", &value), 'o');
    EXPECT_STREQ(value, "out.bin");

    // Exhausted: 0 on every call, the out-parameter untouched.
    char sentinel[] = "untouched";
    value = sentinel;
    EXPECT_EQ(KOLV_Getopt(5, argv, "hi:o:", &value), 0);
    EXPECT_EQ(KOLV_Getopt(5, argv, "hi:o:", &value), 0);
    EXPECT_EQ(value, sentinel);
    EXPECT_EQ(glBuffer, buffer);  // allocated once, never moved
    EXPECT_EQ(glOpts.size(), 2u);
    EXPECT_EQ(glArgs.size(), 2u);
}
