/*
 * Checks KOLV_ParseDouble against strtod and KOLV_FormatFixed6 against snprintf with "%*f", first
 * on hand-picked inputs and then on several hundred thousand seeded random ones. For parsing, both
 * the exact bits of the value and the place where reading stopped must agree. For formatting, both
 * the text and the returned length must agree. The two helpers hold every comparison and the tests
 * only feed them inputs, so each failure message names the text or value concerned.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "KOLV_NumberText.h"

namespace {

// Same value (bit for bit, so -0 and NaN payloads count) and same end as strtod.
void ExpectLikeStrtod(const std::string& text) {
    char* wantEnd;
    char* gotEnd;
    // Both ends are measured as offsets from the same c_str() pointer, so "1e+" must stop after
    // the "1" exactly as strtod does, not merely give the same value.
    double want = std::strtod(text.c_str(), &wantEnd);
    double got = KOLV_ParseDouble(text.c_str(), &gotEnd);
    uint64_t a, b;
    // Comparing the raw 64-bit patterns makes -0.0 differ from 0.0 and lets two NaNs with the same
    // bits compare equal, which == on doubles would not do.
    std::memcpy(&a, &want, 8);
    std::memcpy(&b, &got, 8);
    EXPECT_EQ(a, b) << "value of \"" << text << "\"";
    EXPECT_EQ(wantEnd - text.c_str(), gotEnd - text.c_str()) << "end of \"" << text << "\"";
}

// Formats the value both ways with the same minimum width; 512 bytes holds the widest value
// tested, 1e300 in full, which is 301 integer digits plus a point and six decimals, 308
// characters.
void ExpectLikePrintf(double value, int width) {
    char want[512];
    char got[512];
    int n = std::snprintf(want, sizeof want, "%*f", width, value);
    int m = KOLV_FormatFixed6(got, sizeof got, value, width);
    EXPECT_STREQ(want, got) << "value " << value;
    // Equal returns mean KOLV_FormatFixed6 reports the length it wrote the same way snprintf does.
    EXPECT_EQ(n, m);
}

TEST(ParseDouble, TrickyTextsGiveStrtodResults) {
    // The list includes texts with no number at all (empty, a lone sign, ".", "abc"), numbers
    // followed by junk, hex, infinity and NaN spellings, long digit strings, and 9007199254740993,
    // which is 2^53 + 1 and lies exactly halfway between two doubles.
    const char* texts[] = {"0",
                           "-0",
                           "+0",
                           "0.0",
                           "-0.000",
                           "1",
                           "1.",
                           ".5",
                           "-.5",
                           ".",
                           "-",
                           "+",
                           "",
                           "  \t 3.25xyz",
                           "1.5,2.5",
                           "12345678901234567890",
                           "1234567890123456789",
                           "9007199254740993",
                           "9007199254740992.5",
                           "0.1",
                           "0.30000000000000004",
                           "3.14159265358979323846",
                           "1e5",
                           "1E-5",
                           "1e",
                           "1e+",
                           "2.5e-3x",
                           "0x1A",
                           "0X1p3",
                           "0x",
                           "inf",
                           "-Infinity",
                           "nan",
                           "NaN(123)",
                           "1nan",
                           "00000000000000000000001.5",
                           "0.0000000000000000000000000000001",
                           "1.0000000000000000000000001",
                           "123456.123456",
                           "-999999.999999",
                           "4294967296.000001",
                           "?",
                           "abc",
                           "1..2",
                           "--1",
                           "+-1",
                           "0.00000000000000000000001",
                           "1.7976931348623157e308",
                           "1e400",
                           "0.000000000000000000001234",
                           "\v\f\r\n7",
                           "-0.",
                           "9007199254740992",
                           "9007199254740993",
                           "0.9007199254740993",
                           "900719925474099.3",
                           "0000000000000000001",
                           "00000000000000000000",
                           "18446744073709551616",
                           "1844674407370955161.6",
                           "1000000000000000000.0000001",
                           "0.1234567890123456789",
                           "0.12345678901234567890",
                           "1.5e",
                           "7x",
                           "7.5.5"};
    for (const char* text : texts) ExpectLikeStrtod(text);
}

TEST(ParseDouble, RandomDecimalTextsGiveStrtodResults) {
    // The fixed seed gives the same texts on every run, so any failure can be reproduced.
    std::mt19937_64 rng(12345);
    const char alphabet[] = "0123456789";
    for (int i = 0; i < 300000; ++i) {
        std::string text;
        // The parts are an optional sign, 0 to 11 integer digits, a point with 0 to 21 decimals
        // two times in three, and sometimes a trailing blank, comma or 'e'. This yields up to 32
        // digits, and also empty texts, lone signs and lone points.
        if (rng() % 4 == 0) text.push_back("+-"[rng() % 2]);
        int whole = int(rng() % 12);
        for (int k = 0; k < whole; ++k) text.push_back(alphabet[rng() % 10]);
        if (rng() % 3) {
            text.push_back('.');
            int frac = int(rng() % 22);
            for (int k = 0; k < frac; ++k) text.push_back(alphabet[rng() % 10]);
        }
        if (rng() % 8 == 0) text.push_back(" ,e"[rng() % 3]);
        ExpectLikeStrtod(text);
    }
}

TEST(ParseDouble, PrintedFloatsReadBackAsStrtodReadsThem) {
    std::mt19937 rng(7);
    char text[64];
    for (int i = 0; i < 200000; ++i) {
        uint32_t bits = rng();
        float f;
        std::memcpy(&f, &bits, 4);
        if (!std::isfinite(f)) continue;
        // " %10f" gives leading blanks and six rounded decimals; "%.9g" gives nine significant
        // digits, enough to tell any two floats apart, in plain or exponent form.
        std::snprintf(text, sizeof text, " %10f", f);
        ExpectLikeStrtod(text);
        std::snprintf(text, sizeof text, "%.9g", f);
        ExpectLikeStrtod(text);
    }
}

TEST(FormatFixed6, TrickyValuesMatchPrintf) {
    const double values[] = {0.0,
                             -0.0,
                             1.0,
                             2.0,
                             -1.0,
                             0.5,
                             0.0000005,
                             0.0000015,
                             0.0000025,
                             0.0078125,
                             -0.0078125,
                             1e-9,
                             -1e-9,
                             123.456,
                             999999.9999995,
                             999999999999.0,
                             1e12,
                             -1e13,
                             1e300,
                             -1e-300,
                             INFINITY,
                             -INFINITY,
                             NAN,
                             4194304.5,
                             16777217.0,
                             0.1,
                             0.2,
                             0.3,
                             2.5e-7,
                             7.5e-7};
    for (double v : values) {
        // Widths 0 and 1 are narrower than any output, so they test the case where no padding is
        // added at all.
        for (int width : {0, 1, 10, 20}) ExpectLikePrintf(v, width);
    }
}

TEST(FormatFixed6, EveryKindOfFloatMatchesPrintf) {
    std::mt19937 rng(99);
    for (int i = 0; i < 400000; ++i) {
        uint32_t bits = rng();
        // Half the draws near the decimals printed, where rounding matters.
        if (i % 2) bits = (bits & 0x807fffffu) | ((100u + rng() % 60u) << 23);
        float f;
        std::memcpy(&f, &bits, 4);
        ExpectLikePrintf(f, 10);
    }
    // Exact ties of the sixth decimal: k / 2^7 for many k.
    for (int k = -5000; k <= 5000; ++k) ExpectLikePrintf(std::ldexp(double(k), -7), 10);
    // (k + 0.5) * 2^-6 equals (2k + 1) * 2^-7, so every value here is a tie, with positive values
    // up to about 78.
    for (int k = 0; k <= 5000; ++k) ExpectLikePrintf(std::ldexp(double(k) + 0.5, -6), 10);
}

}  // namespace
