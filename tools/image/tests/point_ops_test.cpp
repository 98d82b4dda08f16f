// The point and range operations of the image family.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "KOLV_PointOps.h"
#include "image_test_util.h"
#include "kolv_testing.h"

using image_test::FromImage;
using image_test::Make;
using image_test::Pixels;
using image_test::ToImage;
using kolv_test::Captured;
using kolv_test::TempDir;
using kolv_test::WriteFile;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Runs an operation on a copy of the input (as the programs do) and gives
// the output's pixels.
template <typename F>
std::vector<float> Apply(const Pixels& input, F&& operation) {
    // The output begins as a copy of the input, so any pixel the operation leaves alone, or a
    // whole refused run, reads back as the input value.
    const KOLV_Image in = ToImage(input);
    KOLV_Image out(in);
    operation(in, out);
    return FromImage(out).v;
}

// Equal as stored: NaN matches NaN.
void ExpectPixels(const std::vector<float>& got, const std::vector<float>& want,
                  const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        // NaN never compares equal, so an expected NaN is checked with std::isnan and every other
        // pixel must match exactly.
        if (std::isnan(want[i]))
            EXPECT_TRUE(std::isnan(got[i])) << what << " pixel " << i << " " << got[i];
        else
            EXPECT_EQ(got[i], want[i]) << what << " pixel " << i;
    }
}

// The format must take one double and two ints in that order; a float passed as a is widened to
// double, as a %f argument needs.
std::string Format(const char* format, double a, int b, int c) {
    char line[200];
    std::snprintf(line, sizeof line, format, a, b, c);
    return line;
}

// Pixels inside the closed range [low, high] become 1 and all others 0: both ends count, as 0 and
// 1 with the default range and 0.2 and 0.5 with the narrow one show, while NaN fails every
// comparison and gives 0.
TEST(MakeRegion, MarksTheClosedRange) {
    const Pixels in = Make(7, 1, 1, {-0.5f, 0.0f, 0.5f, 1.0f, 1.5f, kNaN, 0.2f});
    ExpectPixels(Apply(in, [](auto& i, auto& o) { KOLV_MakeRegion(i, 0.0f, 1.0f, o); }),
                 {0, 1, 1, 1, 0, 0, 1}, "default range");
    ExpectPixels(Apply(in, [](auto& i, auto& o) { KOLV_MakeRegion(i, 0.2f, 0.5f, o); }),
                 {0, 0, 1, 0, 0, 0, 1}, "bounds");
}

// 0..99, one of each, shuffled so that the search does not depend on order.
Pixels Hundred(float offset) {
    std::vector<float> v(100);
    // 37 is prime to 100, so i * 37 % 100 reaches every slot once: value 1 goes to slot 37, value
    // 3 to slot 11.
    for (int i = 0; i < 100; ++i) v[size_t((i * 37) % 100)] = float(i) + offset;
    return Make(10, 10, 1, v);
}

// The search starts at the minimum plus 0.01 and climbs in float steps of 0.025, printing each
// level with the count of pixels at or below it and the target, a third of the pixels (33 of 100);
// it stops at the first count above the target, then pixels at or below that level become 0 and
// the rest map linearly from level..max onto 0.25..1.
TEST(WindowXfrm, SearchesTheThirdInSinglePrecisionSteps) {
    const Pixels in = Hundred(0.0f);
    std::string expected = "KOLV_WindowXfrm - Min 0.000000 Max 99.000000\n";
    // The level is kept in float and grown by the same steps so that each printed level matches
    // the function's to the last digit; a double would drift from it.
    float level = 0.0f + 0.01f;
    for (;;) {
        // The values are the whole numbers 0..99, so a level L covers 0..floor(L): 0.01 counts 1,
        // and the first level past 33 counts 34.
        const int count = int(std::floor(level)) + 1;  // the values 0..floor(L)
        expected += Format("KOLV_WindowXfrm - Try %f (%d of %d)\n", level, count, 33);
        // The stopping try is printed too, so its line is formatted before the break.
        if (count > 33) break;
        level += 0.025f;
    }
    std::vector<float> out;
    EXPECT_EQ(Captured([&] { out = Apply(in, [](auto& i, auto& o) { KOLV_WindowXfrm(i, o); }); }),
              expected);
    // 0.01 plus 1320 steps of 0.025 is about 33.01, the first level past 33.
    EXPECT_GT(level, 33.0f);
    EXPECT_LT(level, 33.02f);
    for (size_t i = 0; i < in.v.size(); ++i) {
        const float v = in.v[i];
        if (v <= 33.0f) {
            EXPECT_EQ(out[i], 0.0f) << v;
        }
        if (v == 99.0f) {
            EXPECT_EQ(out[i], 1.0f);
        }
        if (v == 66.0f) {
            // 66 sits about halfway between the level (about 33.01) and 99, so 0.5 * 0.75 + 0.25 =
            // 0.625.
            EXPECT_NEAR(out[i], 0.625f, 1e-3);
        }
        if (v > 33.0f && v < 99.0f) {
            EXPECT_NEAR(out[i], (v - level) / (99.0f - level) * 0.75f + 0.25f, 1e-6) << v;
        }
    }
}

// Slot 0 held 1000 (value 0) and slot 1 held 1073 (37 * 73 = 2701), so after the changes the range
// must be -5000..1099 with the leading NaN passed over, and the plain run must report 1000..1099.
TEST(WindowXfrm, RangeStartsFromTheFirstNumber) {
    // Beyond the old start values (-100 for the largest, 100 for the
    // smallest) the range was wrong; a leading NaN is no number.
    Pixels in = Hundred(1000.0f);
    in.v[0] = kNaN;
    in.v[1] = -5000.0f;  // one value below: the range starts at it
    const std::string out = Captured([&] { Apply(in, [](auto& i, auto& o) { KOLV_WindowXfrm(i, o); }); });
    // Only the first printed line is compared; the search lines that follow depend on the range.
    EXPECT_EQ(out.substr(0, out.find('\n') + 1),
              "KOLV_WindowXfrm - Min -5000.000000 Max 1099.000000\n");
    const Pixels plain = Hundred(1000.0f);
    const std::string top =
        Captured([&] { Apply(plain, [](auto& i, auto& o) { KOLV_WindowXfrm(i, o); }); });
    EXPECT_EQ(top.substr(0, top.find('\n') + 1),
              "KOLV_WindowXfrm - Min 1000.000000 Max 1099.000000\n");
}

// The target is 9 / 3 = 3 and the count stays 3 below level 5, never above the target; the first
// level past 5 counts all nine pixels, so every pixel is at or below it and becomes 0.
TEST(WindowXfrm, LastCountIsOfAllPixelsAtOrBelowTheLevel) {
    // Three zeros and six fives: the count jumps from 3 to 9 at L >= 5.
    const Pixels in = Make(9, 1, 1, {5, 0, 5, 5, 0, 5, 5, 0, 5});
    std::vector<float> out;
    const std::string text =
        Captured([&] { out = Apply(in, [](auto& i, auto& o) { KOLV_WindowXfrm(i, o); }); });
    // rfind picks the last try, the one that ended the search.
    const size_t last = text.rfind("Try");
    ASSERT_NE(last, std::string::npos);
    EXPECT_TRUE(kolv_test::Contains(text.substr(last), "(9 of 3)\n")) << text.substr(last);
    ExpectPixels(out, std::vector<float>(9, 0.0f), "all at or below L");
}

TEST(WindowXfrm, StopsWithAWarningWhereTheSearchCannotEnd) {
    // The level at which the search over 0..9 reaches the largest value.
    float top = 0.0f + 0.01f;
    while (top < 9.0f) top += 0.025f;
    // top is the first level of the same float steps that is not below 9, the largest number of
    // the first case; there the count is at most 10 against a target of 30 / 3 = 10, so the search
    // gives up at top and prints count and target.
    struct Case {
        const char* name;
        Pixels in;
        std::string warning;
        std::vector<float> out;
    } cases[] = {
        // Two thirds not numbers: the count never passes 10 of 30.
        {"mostly NaN",
         Make(30, 1, 1,
              {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN,
               kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN}),
         Format("Warning: KOLV_WindowXfrm - search stopped at %f (%d of %d)\n", top, 10, 10),
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN,
          kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN}},
        // Near 1e6 the step of 0.025 no longer moves the level.
        {"large values",
         Make(3, 1, 1, {2e6f, 1e6f, 3e6f}),
         "Warning: KOLV_WindowXfrm - search stopped at 1000000.000000 (1 of 1)\n",
         {0.625f, 0.0f, 1.0f}},
    };
    // With 1e6 as minimum, floats there lie 0.0625 apart, so 1e6 + 0.01 and every step of 0.025
    // round back to 1e6; the target is 3 / 3 = 1 and the count stays 1, and 2e6 maps to (2e6 -
    // 1e6) / (3e6 - 1e6) * 0.75 + 0.25 = 0.625.
    for (const Case& c : cases) {
        std::vector<float> out;
        testing::internal::CaptureStderr();
        const std::string text =
            Captured([&] { out = Apply(c.in, [](auto& i, auto& o) { KOLV_WindowXfrm(i, o); }); });
        // The warning goes to stderr, apart from the tries on stdout, and appears exactly once.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning) << c.name;
        // The last try is the level the window is made at.
        const std::string warned = c.warning.substr(c.warning.find("at ") + 3);
        EXPECT_TRUE(kolv_test::Contains(text, "Try " + warned)) << text;
        ExpectPixels(out, c.out, c.name);
    }
}

// With no number in the image, whether two NaN pixels or no pixels at all, both operations return
// false and print nothing, and the marker 7 shows the output is not written.
TEST(WindowXfrmAndInverse, ImageWithoutNumbersIsLeftAlone) {
    for (const Pixels& in : {Make(2, 1, 1, {kNaN, kNaN}), Make(0, 0, 0, {})}) {
        const KOLV_Image image = ToImage(in);
        KOLV_Image out(image);
        if (!in.v.empty()) out.mData[0] = 7.0f;
        bool done = true;
        EXPECT_EQ(Captured([&] { done = KOLV_WindowXfrm(image, out); }), "");
        EXPECT_FALSE(done);
        EXPECT_FALSE(KOLV_Inverse(image, out));
        if (!in.v.empty()) {
            EXPECT_EQ(out.mData[0], 7.0f);
        }
    }
}

// Each number v becomes min + max - v and NaN stays: 3e8 in 2e8..5e8 gives 4e8, and -3e8 in
// -1e9..-2e8 gives -9e8.
TEST(Inverse, MirrorsTheRangeOfAnyMagnitude) {
    ExpectPixels(Apply(Make(4, 1, 1, {2e8f, kNaN, 5e8f, 3e8f}),
                       [](auto& i, auto& o) { KOLV_Inverse(i, o); }),
                 {5e8f, kNaN, 2e8f, 4e8f}, "above 1e8");
    ExpectPixels(Apply(Make(3, 1, 1, {-3e8f, -2e8f, -1e9f}),
                       [](auto& i, auto& o) { KOLV_Inverse(i, o); }),
                 {-9e8f, -1e9f, -2e8f}, "below -1e8");
}

// Integer pixels: every box sum is exact, so a mean taken in any order is
// the float division of the exact sum.
Pixels IntegerScene(int w, int h, int d) {
    // Pixels are (7x + 13y + z) % 10, whole numbers 0..9, whose box sums stay far below 2^24 and
    // so are exact in float.
    std::vector<float> v(size_t(w) * h * d);
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                v[size_t(x) + size_t(y) * w + size_t(z) * w * h] = float((x * 7 + y * 13 + z) % 10);
    return Make(w, h, d, v);
}

// Each pixel of plane 0 is compared with the mean of an a x a box anchored at x - a/2, y - a/2 and
// clamped to 0..size - a - 1; above mean + t gives 1, below mean - t gives 0 and between gives
// 0.5, or 2, 0 and 1 when keep is set.
TEST(RelLevel, ComparesWithTheBoxOfTheClampedAnchor) {
    const int w = 100, h = 100, a = 10;
    const float t = 0.2f;
    const Pixels in = IntegerScene(w, h, 2);
    for (bool keep : {false, true}) {
        const std::vector<float> out =
            Apply(in, [&](auto& i, auto& o) { EXPECT_TRUE(KOLV_RelLevel(i, o, t, a, keep)); });
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Anchors stop at 89: (99, 99) takes the box 89..98.
                const int ax = std::min(std::max(x - a / 2, 0), w - a - 1);
                const int ay = std::min(std::max(y - a / 2, 0), h - a - 1);
                double sum = 0;
                for (int j = ay; j < ay + a; ++j)
                    for (int i = ax; i < ax + a; ++i) sum += in.at(i, j);
                // The sum is exact, so this float division gives the very mean the function must
                // reach, whatever order it adds in.
                const float m = float(sum) / float(a * a);
                const float v = in.at(x, y);
                const float want = v > m + t ? (keep ? 2.0f : 1.0f) : v < m - t ? 0.0f : (keep ? 1.0f : 0.5f);
                ASSERT_EQ(out[size_t(x + y * w)], want) << x << " " << y << " keep " << keep;
            }
        // Plane 1 keeps the input.
        for (size_t i = size_t(w) * h; i < out.size(); ++i) ASSERT_EQ(out[i], in.v[i]);
    }
}

TEST(RelLevel, LastRowAndColumnNeverEnterAMean) {
    // The box 89..98 holds ones; row and column 99 hold zeros but for (99,
    // 99) = 1.1.  Against that box (mean 1) the pixel is in the middle; a box
    // reaching row and column 99 would have a mean of 0.821 and call it high.
    std::vector<float> v(100 * 100, 0.0f);
    for (int y = 89; y <= 98; ++y)
        for (int x = 89; x <= 98; ++x) v[size_t(x + y * 100)] = 1.0f;
    v[99 + 99 * 100] = 1.1f;
    const std::vector<float> out = Apply(Make(100, 100, 1, v), [](auto& i, auto& o) {
        KOLV_RelLevel(i, o, 0.2f, 10, true);
    });
    // With keep set the middle is written as 1; a high call would give 2.
    EXPECT_EQ(out[99 + 99 * 100], 1.0f);
}

// A window below 1, or an image less than a + 1 pixels wide or high, is refused with a message, a
// false result and the output untouched: 10 x 20 fails on its width with a = 10, 20 x 4 on its
// height with a = 4.
TEST(RelLevel, RefusesWindowsTheImageCannotHold) {
    struct Case {
        int w, h, a;
        const char* message;
    } cases[] = {
        {20, 20, 0, "Error: Window size must be at least 1\n"},
        {20, 20, -3, "Error: Window size must be at least 1\n"},
        {10, 20, 10, "Error: Window size 10 needs an image of at least 11 x 11 pixels\n"},
        {20, 4, 4, "Error: Window size 4 needs an image of at least 5 x 5 pixels\n"},
    };
    for (const Case& c : cases) {
        const Pixels in = IntegerScene(c.w, c.h, 1);
        testing::internal::CaptureStderr();
        const std::vector<float> out =
            Apply(in, [&](auto& i, auto& o) { EXPECT_FALSE(KOLV_RelLevel(i, o, 0.2f, c.a, false)); });
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(out, in.v);
    }
    // The smallest image that works.
    const Pixels smallest = IntegerScene(5, 5, 1);
    // 5 x 5 is exactly a + 1 on each side, so a window of 4 is accepted.
    Apply(smallest, [](auto& i, auto& o) { EXPECT_TRUE(KOLV_RelLevel(i, o, 0.2f, 4, false)); });
}

// Random pixels of one plane: sums in another order would round otherwise.
Pixels Scene(int w, int h, unsigned seed) {
    // A fixed seed repeats the same pixels on every run.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(-2.0f, 3.0f);
    std::vector<float> v(size_t(w) * h);
    for (float& f : v) f = value(rng);
    return Make(w, h, 1, v);
}

// The documented deviation levels, read pixel by pixel through the mirrored
// read, in the documented order.
std::vector<float> SdevReference(const Pixels& in, int a, int counts[3]) {
    // Each pixel of plane 0 is compared with the float mean of the (2h + 1) square around it, h =
    // a/2, read through GetPixelSafe2D, with half the population deviation as band: above mean +
    // band is 2, below mean - band is 0, otherwise 1; counts gathers low, middle and high, and
    // other planes keep the input.
    const KOLV_Image image = ToImage(in);
    const int h = a / 2;
    // a = 4 and a = 5 both give h = 2 and a 5 x 5 window of 25; a = 0 gives the pixel alone, n =
    // 1.
    const float n = float((2 * h + 1) * (2 * h + 1));
    std::vector<float> out = in.v;
    counts[0] = counts[1] = counts[2] = 0;
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x) {
            // Sums run row by row, dx inside dy, and the result is compared bit for bit, so this
            // order must match the function's.
            float sum = 0;
            for (int dy = -h; dy <= h; ++dy)
                for (int dx = -h; dx <= h; ++dx)
                    sum += image.GetPixelSafe2D(KOLV_Point(x + dx, y + dy, 0));
            const float mean = sum / n;
            float squares = 0;
            for (int dy = -h; dy <= h; ++dy)
                for (int dx = -h; dx <= h; ++dx) {
                    const float d = image.GetPixelSafe2D(KOLV_Point(x + dx, y + dy, 0)) - mean;
                    squares += d * d;
                }
            const float band = sqrtf(squares / n) * 0.5f;
            const float v = in.at(x, y);
            // A pixel exactly at mean + band or mean - band is neither above nor below and counts
            // as middle.
            const int level = v > mean + band ? 2 : v < mean - band ? 0 : 1;
            out[size_t(x + y * in.w)] = float(level);
            ++counts[level];
        }
    return out;
}

TEST(RelLevelSdev, MatchesTheMirroredWindowForEverySize) {
    Pixels in = IntegerScene(7, 5, 2);
    // Two values on plane 0 break the pattern, one with a fraction and one below all others.
    in.v[3] = 2.5f;
    in.v[11] = -4.0f;
    // 1: the pixel alone; 4: even sizes take s/2 on each side; 12, 19, 21
    // and 41: windows beyond the image reflect more than once, also beyond
    // four times its height.
    for (int a : {1, 3, 4, 5, 12, 19, 21, 41}) {
        int counts[3];
        const std::vector<float> want = SdevReference(in, a, counts);
        std::vector<float> got;
        const std::string text =
            Captured([&] { got = Apply(in, [&](auto& i, auto& o) { KOLV_RelLevelSdev(i, o, a); }); });
        ExpectPixels(got, want, "window " + std::to_string(a));
        // The printed counts are low, middle and high in that order, over plane 0.
        EXPECT_EQ(text, "Counts " + std::to_string(counts[0]) + " " + std::to_string(counts[1]) +
                            " " + std::to_string(counts[2]) + "\n");
    }
    int counts[3];
    // With a = 0 the window is the pixel itself, so the deviation is 0 and all 35 pixels of plane
    // 0 (7 x 5) sit in the middle.
    const std::vector<float> alone = SdevReference(in, 0, counts);
    for (size_t i = 0; i < 35; ++i) EXPECT_EQ(alone[i], 1.0f);
}

TEST(RelLevelSdev, StripsAndWindowsFarBeyondTheImageReadTheMirroredPlane) {
    // However often the mirror repeats the image in the window, the window is
    // read from the image with s/2 mirrored pixels on every side: strips and
    // rows with the default window, windows hundreds of times the image.
    struct Case {
        Pixels in;
        int window;
    };
    // The cases include one-row and one-column strips, windows many times the image and a single
    // pixel with a window of 99.
    const Case cases[] = {
        {Scene(200, 2, 3), 10},   {Scene(500, 1, 4), 10},    {Scene(1, 300, 5), 25},
        {Scene(7, 5, 6), 40},     {Scene(5, 7, 7), 20},      {Make(2, 1, 1, {0, 1}), 1100},
        {Scene(40, 1, 8), 601},   {Make(1, 1, 1, {3}), 99},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.in.w) + " x " + std::to_string(c.in.h) +
                                 ", window " + std::to_string(c.window);
        int counts[3];
        const std::vector<float> want = SdevReference(c.in, c.window, counts);
        std::vector<float> got;
        const std::string text = Captured([&] {
            got = Apply(c.in, [&](auto& i, auto& o) { EXPECT_TRUE(KOLV_RelLevelSdev(i, o, c.window)) << what; });
        });
        ExpectPixels(got, want, what);
        EXPECT_EQ(text, "Counts " + std::to_string(counts[0]) + " " + std::to_string(counts[1]) +
                            " " + std::to_string(counts[2]) + "\n")
            << what;
    }
}

TEST(RelLevelSdev, RefusesWindowsBelowOneAndPlanesBeyondMemory) {
    // The output is left as it was and nothing is printed: the program
    // writes the unchanged copy and ends with status 1.
    struct Case {
        Pixels in;
        int window;
    };
    // INT32_MIN and the negative sizes fall below 1; 1 << 30 puts 2^29 pixels on each side, a
    // plane of about 2^30 x 2^30, and 2147483647 halves to 1073741823, so 4 + 2 * 1073741823
    // exceeds the largest int.
    const Case cases[] = {
        {IntegerScene(7, 5, 2), 0},
        {IntegerScene(7, 5, 2), -3},
        {Make(5, 5, 1, std::vector<float>(25, 1.0f)), -5},
        {Make(4, 2, 1, {0, 1, 2, 3, 4, 5, 6, 7}), INT32_MIN},
        // Planes of about 2^60 pixels, or sides beyond the largest int.
        {Make(4, 2, 1, {0, 1, 2, 3, 4, 5, 6, 7}), 1 << 30},
        {Make(4, 2, 1, {0, 1, 2, 3, 4, 5, 6, 7}), 2147483647},
    };
    for (const Case& c : cases) {
        std::vector<float> got;
        const std::string text = Captured([&] {
            got = Apply(c.in, [&](auto& i, auto& o) { EXPECT_FALSE(KOLV_RelLevelSdev(i, o, c.window)); });
        });
        EXPECT_EQ(text, "") << c.window;
        ExpectPixels(got, c.in.v, "window " + std::to_string(c.window));
    }
}

TEST(Quantize, LevelsOfTheUnitRange) {
    const Pixels in = Make(7, 1, 1, {1.0f, 0.99f, 0.5f, -0.2f, kNaN, 1.5f, 0.125f});
    ExpectPixels(Apply(in, [](auto& i, auto& o) { KOLV_Quantize(i, o, 0, 1, 8, false); }),
                 {1, 1, 4.0f / 7.0f, 0, kNaN, 1, 1.0f / 7.0f}, "n 8");
    ExpectPixels(Apply(in, [](auto& i, auto& o) { KOLV_Quantize(i, o, 0, 1, 8, true); }),
                 {7, 7, 4, 0, kNaN, 7, 1}, "n 8 kept");
    ExpectPixels(Apply(in, [](auto& i, auto& o) { KOLV_Quantize(i, o, 0, 1, 2, false); }),
                 {1, 1, 1, 0, kNaN, 1, 0}, "n 2");
    // Fewer than two levels is refused, leaving the output as the input.
    for (int levels : {1, 0, -4}) {
        ExpectPixels(Apply(in, [&](auto& i, auto& o) {
                         EXPECT_FALSE(KOLV_Quantize(i, o, 0, 1, levels, false));
                     }),
                     in.v, "too few levels");
    }
}

// Each table line is index, low, high and three colour values; a pixel takes the index of the slot
// whose range holds it, 0.1, 0.45 and 0.9 giving 0, 1 and 2, and a pixel in no slot, NaN included,
// gives 0.
TEST(QuantizeMap, IndexOfTheColourTableSlot) {
    TempDir dir;
    WriteFile(dir.file("table.txt"), "0 0 0.3 0 0 0\n1 0.3 0.6 255 255 255\n2 0.6 1 1 2 3\n");
    // Here slot 2 is read, then index 300 exceeds 255 and reading stops, so slot 1 is never read
    // and 0.45 falls to 0 while 0.9 still gives 2.
    WriteFile(dir.file("bounds.txt"), "2 0.6 1 1 2 3\n300 0 1 0 0 0\n1 0.3 0.6 1 1 1\n");
    const Pixels in = Make(6, 1, 1, {0.1f, 0.45f, 0.9f, 1.5f, kNaN, -1.0f});
    struct Case {
        std::string file;
        bool read;
        std::vector<float> out;
        const char* message;
    } cases[] = {
        {dir.file("table.txt"), true, {0, 1, 2, 0, 0, 0}, ""},
        // The slots read before the bad one are kept.
        {dir.file("bounds.txt"), false, {0, 0, 2, 0, 0, 0},
         "Error: Array index 300 is out of bounds. Max is 255"},
        {dir.file("none.txt"), false, {0, 0, 0, 0, 0, 0}, nullptr},
    };
    for (const Case& c : cases) {
        // read starts as the opposite of the expected result, so the check passes only if the call
        // set it.
        bool read = !c.read;
        std::vector<float> out;
        testing::internal::CaptureStderr();
        Captured([&] {
            out = Apply(in, [&](auto& i, auto& o) { read = KOLV_QuantizeMap(i, o, c.file.c_str()); });
        });
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(read, c.read) << c.file;
        // The bounds message ends without a newline, the open failure's with one; even a missing
        // table writes 0 into every pixel.
        EXPECT_EQ(err, c.message ? c.message : "Error: Could not open color table " + c.file + "\n");
        ExpectPixels(out, c.out, c.file);
    }
}

// a adds, s subtracts, m multiplies and d divides; any other letter, the null character too,
// writes 0. Division by 0 gives 1 for both -2 / 0 and 0 / 0, and -2 * 0 gives -0, which equals 0.
TEST(Arithmetic, EveryOperationLetter) {
    const Pixels p = Make(2, 2, 1, {1, 6, -2, 0});
    const Pixels q = Make(2, 2, 1, {2, 3, 0, 0});
    struct Case {
        char op;
        std::vector<float> out;
    } cases[] = {
        {'a', {3, 9, -2, 0}},   {'s', {-1, 3, -2, 0}},  {'m', {2, 18, -0.0f, 0}},
        {'d', {0.5f, 2, 1, 1}}, {'x', {0, 0, 0, 0}},    {'\0', {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const std::vector<float> out = Apply(p, [&](auto& i, auto& o) {
            EXPECT_TRUE(KOLV_Arithmetic(i, ToImage(q), c.op, o));
        });
        ExpectPixels(out, c.out, std::string("operation ") + c.op);
    }
}

// Both operations refuse an input whose shape differs from the output's even with the same pixel
// count (2 x 2 x 1 against 2 x 1 x 2), name the input, return false and leave the output alone;
// when both inputs differ, as in the second case, only input 1 is named.
TEST(TwoImageOperations, RefuseImagesOfOtherSizes) {
    const KOLV_Image first = ToImage(Make(2, 2, 1, {1, 2, 3, 4}));
    const KOLV_Image other = ToImage(Make(2, 1, 2, {1, 2, 3, 4}));
    struct Case {
        const KOLV_Image* second;
        const KOLV_Image* output;
        const char* message;
    } cases[] = {
        {&other, &first, "Error: Input image 2 and output image are not the same size.\n"},
        {&first, &other, "Error: Input image 1 and output image are not the same size.\n"},
    };
    for (const Case& c : cases) {
        for (int diff = 0; diff < 2; ++diff) {
            KOLV_Image out(*c.output);
            testing::internal::CaptureStderr();
            const bool done = diff ? KOLV_ImageDiff(first, *c.second, 0.0f, out)
                                   : KOLV_Arithmetic(first, *c.second, 'a', out);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
            EXPECT_FALSE(done);
            EXPECT_EQ(FromImage(out).v, FromImage(*c.output).v);
        }
    }
}

// With d = p - q, above t gives 1, below -t gives 0 and otherwise 0.5: at t = 0, 0.5 gives 1 and
// -0.5 gives 0, at t = 0.6 both give 0.5, and NaN fails both tests and gives 0.5.
TEST(ImageDiff, MarksTheSideOfTheThreshold) {
    const Pixels p = Make(5, 1, 1, {1, 1, 1, kNaN, 2});
    const KOLV_Image q = ToImage(Make(5, 1, 1, {1, 0.5f, 1.5f, 0, 1.25f}));
    ExpectPixels(Apply(p, [&](auto& i, auto& o) { KOLV_ImageDiff(i, q, 0.0f, o); }),
                 {0.5f, 1, 0, 0.5f, 1}, "t 0");
    ExpectPixels(Apply(p, [&](auto& i, auto& o) { KOLV_ImageDiff(i, q, 0.6f, o); }),
                 {0.5f, 0.5f, 0.5f, 0.5f, 1}, "t 0.6");
}

TEST(Scale, MultipliesEveryPixel) {
    ExpectPixels(Apply(Make(3, 1, 1, {1, -2, kNaN}), [](auto& i, auto& o) { KOLV_Scale(i, 2.5f, o); }),
                 {2.5f, -5, kNaN}, "2.5");
}

// The ramp 0..3 has mean 1.5 and population variance (2.25 + 0.25 + 0.25 + 2.25) / 4 = 1.25, root
// 1.118034; an empty image prints only its size, and a NaN makes both statistics nan.
TEST(ImageStats, PopulationMeanAndDeviation) {
    const KOLV_Image ramp = ToImage(Make(4, 1, 1, {0, 1, 2, 3}));
    EXPECT_EQ(Captured([&] { KOLV_ImageStats(ramp); }),
              "Image Size X 4 Y 1 Z 1\nImage Mean 1.500000, Std. Dev. 1.118034\n");
    const KOLV_Image empty = ToImage(Make(0, 2, 1, {}));
    EXPECT_EQ(Captured([&] { KOLV_ImageStats(empty); }), "Image Size X 0 Y 2 Z 1\n");
    // The statistics of all pixels, as its help says; the normaliser prints
    // those of the numbers only.
    const KOLV_Image gap = ToImage(Make(3, 1, 1, {0, kNaN, 30}));
    EXPECT_EQ(Captured([&] { KOLV_ImageStats(gap); }),
              "Image Size X 3 Y 1 Z 1\nImage Mean nan, Std. Dev. nan\n");
    KOLV_Image out(gap);
    EXPECT_EQ(Captured([&] { KOLV_ImageNormalize(gap, out); }),
              "Image Size X 3 Y 1 Z 1\nImage Mean 15.000000, Std. Dev. 15.000000\n");
    const KOLV_Image none = ToImage(Make(2, 1, 1, {kNaN, kNaN}));
    out = none;
    EXPECT_EQ(Captured([&] { KOLV_ImageNormalize(none, out); }),
              "Image Size X 2 Y 1 Z 1\nImage Mean nan, Std. Dev. nan\n");
}

// Each number becomes (v - mean) / deviation * 0.2 + 0.5, clamped to 0..1, with mean and
// population deviation taken over the numbers; a deviation of 0, as for a constant image or a
// single number, gives 0.5.
TEST(ImageNormalize, CentresOnHalfAndClamps) {
    // For the outlier case the mean is 100 / 10 = 10 and the variance (9 * 100 + 90 * 90) / 10 =
    // 900; for the low clamp the mean is 90 / 10 = 9 and the variance (81 + 9 * 1) / 10 = 9.
    const float kLow = (0.0f - 10.0f) / 30.0f * 0.2f + 0.5f;
    const float kHigh = (10.0f - 9.0f) / 3.0f * 0.2f + 0.5f;
    struct Case {
        const char* name;
        Pixels in;
        std::vector<float> out;
    } cases[] = {
        // Mean 10, deviation 30: 0 gives 0.4333, 100 gives 1.1, clamped.
        {"outlier", Make(10, 1, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 100}),
         {kLow, kLow, kLow, kLow, kLow, kLow, kLow, kLow, kLow, 1.0f}},
        // Mean 9, deviation 3: 0 gives -0.1, clamped.
        {"low clamp", Make(10, 1, 1, {0, 10, 10, 10, 10, 10, 10, 10, 10, 10}),
         {0.0f, kHigh, kHigh, kHigh, kHigh, kHigh, kHigh, kHigh, kHigh, kHigh}},
        {"constant", Make(3, 1, 1, {0.7f, 0.7f, 0.7f}), {0.5f, 0.5f, 0.5f}},
        // Pixels that are not numbers stay so and are left out of the mean
        // and the deviation: here mean 15, deviation 15.
        {"NaN", Make(4, 1, 1, {0, kNaN, 30, kNaN}),
         {(0.0f - 15.0f) / 15.0f * 0.2f + 0.5f, kNaN, (30.0f - 15.0f) / 15.0f * 0.2f + 0.5f, kNaN}},
        {"NaN beside one number", Make(2, 1, 1, {1, kNaN}), {0.5f, kNaN}},
        {"no numbers", Make(2, 1, 1, {kNaN, kNaN}), {kNaN, kNaN}},
    };
    for (const Case& c : cases) {
        std::vector<float> out;
        Captured([&] { out = Apply(c.in, [](auto& i, auto& o) { KOLV_ImageNormalize(i, o); }); });
        ExpectPixels(out, c.out, c.name);
    }
}

}  // namespace
