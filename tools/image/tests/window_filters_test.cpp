// The window filters: the cases that show each rule, and the fast paths
// checked bit for bit against a plain pixel-by-pixel walk of the rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "KOLV_WindowFilters.h"
#include "image_test_util.h"

using image_test::Bits;
using image_test::FromBits;
using image_test::FromImage;
using image_test::Make;
using image_test::Pixels;
using image_test::ToImage;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Runs a filter on a copy of the input, as the programs do.
template <class F>
Pixels Apply(const Pixels& in, F filter) {
    const KOLV_Image input = ToImage(in);
    KOLV_Image output(input);
    filter(input, output);
    return FromImage(output);
}

void ExpectSameBits(const Pixels& actual, const Pixels& expected, const std::string& what) {
    ASSERT_EQ(actual.v.size(), expected.v.size()) << what;
    for (size_t i = 0; i < actual.v.size(); ++i)
        ASSERT_EQ(Bits(actual.v[i]), Bits(expected.v[i]))
            << what << ": pixel " << i << " is " << actual.v[i] << ", expected " << expected.v[i];
}

Pixels Ramp(int w, int h, int d) {
    std::vector<float> v(size_t(w) * h * d);
    for (size_t i = 0; i < v.size(); ++i) v[i] = float(i);
    return Make(w, h, d, v);
}

// ---------------------------------------------------------------------------
// Plain walks of the rules, pixel by pixel

Pixels RefKernel(const Pixels& in, const Pixels& k, int mode) {  // 0 sum, 1 erode, 2 dilate
    Pixels out = in;
    const int hx = k.w / 2, hy = k.h / 2, hz = k.d / 2;
    for (int z = hz; z <= in.d - hz - 1; ++z)
        for (int y = hy; y <= in.h - hy - 1; ++y)
            for (int x = hx; x <= in.w - hx - 1; ++x) {
                float r = mode == 1 ? 1.0f : 0.0f;
                for (int c = 0; c < k.d; ++c)
                    for (int b = 0; b < k.h; ++b)
                        for (int a = 0; a < k.w; ++a) {
                            const float kv = k.at(a, b, c);
                            const float v = in.at(x - hx + a, y - hy + b, z - hz + c);
                            if (mode == 0) r += kv * v;
                            if (mode == 1 && kv > 0.95f && v < r) r = v;
                            if (mode == 2 && kv > 0.95f && v > r) r = v;
                        }
                out.v[x + size_t(y) * in.w + size_t(z) * in.w * in.h] = r;
            }
    return out;
}

std::vector<float> Window(const Pixels& in, int x, int y, int z, int w) {
    const int h = w / 2;
    std::vector<float> v;
    for (int c = std::max(0, z - h); c <= std::min(in.d - 1, z + h); ++c)
        for (int b = std::max(0, y - h); b <= std::min(in.h - 1, y + h); ++b)
            for (int a = std::max(0, x - h); a <= std::min(in.w - 1, x + h); ++a)
                v.push_back(in.at(a, b, c));
    return v;
}

template <class F>
Pixels RefCube(const Pixels& in, int w, F f) {
    Pixels out = in;
    for (int z = 0; z < in.d; ++z)
        for (int y = 0; y < in.h; ++y)
            for (int x = 0; x < in.w; ++x)
                out.v[x + size_t(y) * in.w + size_t(z) * in.w * in.h] = f(Window(in, x, y, z, w));
    return out;
}

// Numbers ascending with -0 before +0, then NaN (the tests use one NaN).
bool MedianBefore(float a, float b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    if (a != b) return a < b;
    return std::signbit(a) && !std::signbit(b);
}

float RefMedian(std::vector<float> v) {
    std::sort(v.begin(), v.end(), MedianBefore);
    return v[v.size() / 2];
}

// The rule as stated: sorted with CompareFloat, whose own order (NaNs of
// several bit patterns included) is checked below.
float RefMedianCompareFloat(std::vector<float> v) {
    std::sort(v.begin(), v.end(), [](float a, float b) { return CompareFloat(a, b) < 0; });
    return v[v.size() / 2];
}

// The list of (value, count) of the rule, O(n^2).
float RefMode(const std::vector<float>& v) {
    std::vector<float> values;
    std::vector<int> counts;
    for (float r : v) {
        for (size_t i = 0; i < values.size(); ++i)
            if (values[i] == r) ++counts[i];
        values.push_back(r);
        counts.push_back(1);
    }
    size_t best = 0;
    for (size_t i = 1; i < values.size(); ++i)
        if (counts[i] > counts[best]) best = i;
    return values[best];
}

float RefEnergy(const std::vector<float>& v, bool absolute) {
    float sum = 0.0f;
    for (float r : v) sum += absolute ? std::fabs(r) : r * r;
    return sum / float(v.size());
}

// Pixels drawn from a small set, so that windows hold ties, both zeros, NaN,
// values above 1 and negatives.
Pixels Awkward(int w, int h, int d, unsigned seed) {
    const float set[] = {0.0f, -0.0f, kNaN, 1.0f, 2.5f, -3.0f, 0.75f, 7.0f, 1.0f, 0.5f};
    std::mt19937 rng(seed);
    std::vector<float> v(size_t(w) * h * d);
    for (float& f : v) f = set[rng() % 10];
    return Make(w, h, d, v);
}

// Distinct random values mixed with the values whose order is delicate:
// both zeros, infinities, the smallest subnormals and NaNs of both signs.
Pixels Mixed(int w, int h, int d, unsigned seed) {
    const float set[] = {0.0f,
                         -0.0f,
                         kNaN,
                         FromBits(0xFFC00000u),
                         FromBits(0x7F800001u),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(),
                         1e-45f,
                         -1e-45f,
                         1.0f};
    std::mt19937 rng(seed);
    std::normal_distribution<float> normal(0.0f, 10.0f);
    std::vector<float> v(size_t(w) * h * d);
    for (float& f : v) f = rng() % 2 ? set[rng() % 10] : normal(rng);
    return Make(w, h, d, v);
}

Pixels ByteLevels(int w, int h, int d, unsigned seed, int range) {
    std::mt19937 rng(seed);
    std::vector<float> v(size_t(w) * h * d);
    for (float& f : v) f = float(rng() % range);
    return Make(w, h, d, v);
}

// ---------------------------------------------------------------------------
// Spatial filter

TEST(SpatialFilter, ThreeByThreeComputesTheInteriorOfEveryPlane) {
    // A kernel holding 1 in its first cell picks the pixel up and left:
    // correlation, not convolution.
    const Pixels in = Ramp(10, 10, 2);
    std::vector<float> k(9, 0.0f);
    k[0] = 1.0f;
    const Pixels out = Apply(in, [&](const KOLV_Image& i, KOLV_Image& o) {
        KOLV_SpatialFilter(i, ToImage(Make(3, 3, 1, k)), o);
    });
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) {
                const bool computed = x >= 1 && x <= 8 && y >= 1 && y <= 8;
                ASSERT_EQ(out.at(x, y, z), computed ? in.at(x - 1, y - 1, z) : in.at(x, y, z))
                    << x << " " << y << " " << z;
            }
}

TEST(SpatialFilter, KernelCases) {
    const Pixels in = Ramp(4, 3, 3);
    auto run = [&](const Pixels& k) {
        return Apply(
            in, [&](const KOLV_Image& i, KOLV_Image& o) { KOLV_SpatialFilter(i, ToImage(k), o); });
    };
    // 1 x 1 x 1 holding 2 doubles every pixel.
    Pixels doubled = in;
    for (float& v : doubled.v) v *= 2;
    ExpectSameBits(run(Make(1, 1, 1, {2.0f})), doubled, "1x1x1");
    // All zero: the computed range (x 1..2, y 1) becomes +0.
    const Pixels zero = run(Make(3, 3, 1, std::vector<float>(9, 0.0f)));
    for (int z = 0; z < 3; ++z)
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 3; ++y)
                EXPECT_EQ(Bits(zero.at(x, y, z)),
                          Bits(x >= 1 && x <= 2 && y == 1 ? 0.0f : in.at(x, y, z)));
    // Larger than the image on one axis: nothing computed.
    ExpectSameBits(run(Make(5, 1, 1, std::vector<float>(5, 1.0f))), in, "too wide");
    // Products are added in cell order from 0: 1e8 + 1 is 1e8 in single
    // precision, so the row 1e8, 1, -1e8 over ones sums to 0, not 1.
    const Pixels ordered = Apply(Make(3, 1, 1, {1, 1, 1}), [](const KOLV_Image& i, KOLV_Image& o) {
        KOLV_SpatialFilter(i, ToImage(Make(3, 1, 1, {1e8f, 1.0f, -1e8f})), o);
    });
    EXPECT_EQ(ordered.v, (std::vector<float>{1, 0, 1}));
}

TEST(SpatialFilter, WhoseNaNWhenTwoMeet) {
    // A product keeps the pixel's NaN over the coefficient's, and the sum the
    // product's over the running sum's, so the last NaN pixel in cell order
    // decides; signalling NaNs come out quiet.  The rows are long enough for
    // the eight-pixel blocks.
    const int n = 42;
    const float coefficientNaN = FromBits(0x7FC0BEEFu);
    std::vector<float> nans(n), twos(n, 2.0f);
    for (int i = 0; i < n; ++i) nans[i] = FromBits((i % 2 ? 0x7F800000u : 0x7FC00000u) + i + 1);
    auto lastPixel = [](int x) { return 0x7FC00000u + uint32_t(x + 1) + 1; };
    struct Case {
        const char* what;
        const std::vector<float>& pixels;
        std::vector<float> kernel;
        bool fromPixel;
    };
    const Case cases[] = {
        {"NaN pixels", nans, {1.0f, 1.0f, 1.0f}, true},
        {"NaN pixels and coefficients",
         nans,
         {coefficientNaN, coefficientNaN, coefficientNaN},
         true},
        {"one NaN coefficient", twos, {1.0f, coefficientNaN, 1.0f}, false},
    };
    for (const Case& c : cases) {
        const Pixels out = Apply(Make(n, 1, 1, c.pixels), [&](const KOLV_Image& i, KOLV_Image& o) {
            KOLV_SpatialFilter(i, ToImage(Make(3, 1, 1, c.kernel)), o);
        });
        for (int x = 1; x < n - 1; ++x)
            EXPECT_EQ(Bits(out.at(x, 0)), c.fromPixel ? lastPixel(x) : Bits(coefficientNaN))
                << c.what << ", pixel " << x;
    }
}

TEST(KernelFilters, MatchThePlainWalkForOddEvenAndSolidKernels) {
    // Solid masks take the running-extreme path, masks with cells off the
    // cell-by-cell path; both must equal the walk bit for bit (ties between
    // +0 and -0, NaN, values above 1, even sizes, 3-D windows).
    struct Shape {
        int w, h, d;
    };
    const Shape shapes[] = {{1, 1, 1}, {3, 3, 1}, {2, 3, 1}, {3, 3, 3}, {4, 2, 2}, {5, 1, 1},
                            {1, 5, 1}, {3, 1, 2}, {9, 7, 3}, {3, 2, 1}, {2, 2, 4}};
    // Rows of 45 and 41 pixels also take the eight-pixel blocks, four at a
    // time and a last block moved back over computed pixels.
    const Pixels images[] = {Awkward(9, 8, 1, 1), Awkward(7, 6, 4, 2), Awkward(12, 3, 3, 3),
                             Awkward(45, 6, 1, 4), Awkward(41, 4, 3, 5)};
    std::mt19937 rng(7);
    for (const Pixels& in : images)
        for (const Shape& s : shapes)
            for (int solid = 0; solid < 2; ++solid) {
                std::vector<float> cells(size_t(s.w) * s.h * s.d);
                for (float& c : cells)
                    c = solid ? 1.0f : (rng() % 3 == 0 ? 0.5f : (rng() % 2 ? 0.96f : 2.0f));
                const Pixels k = Make(s.w, s.h, s.d, cells);
                const std::string what = std::to_string(s.w) + "x" + std::to_string(s.h) + "x" +
                                         std::to_string(s.d) + (solid ? " solid" : " mixed") +
                                         " on " + std::to_string(in.w) + "x" +
                                         std::to_string(in.h) + "x" + std::to_string(in.d);
                const KOLV_Image kernel = ToImage(k);
                ExpectSameBits(Apply(in, [&](const KOLV_Image& i,
                                             KOLV_Image& o) { KOLV_Erode(i, kernel, o); }),
                               RefKernel(in, k, 1), "erode " + what);
                ExpectSameBits(Apply(in, [&](const KOLV_Image& i,
                                             KOLV_Image& o) { KOLV_Dilate(i, kernel, o); }),
                               RefKernel(in, k, 2), "dilate " + what);
                ExpectSameBits(Apply(in, [&](const KOLV_Image& i,
                                             KOLV_Image& o) { KOLV_SpatialFilter(i, kernel, o); }),
                               RefKernel(in, k, 0), "spatial " + what);
            }
}

TEST(KernelFilters, RowLoopsMatchThePixelByPixelForm) {
    // Under every fast tier the filters run their row loops (eight pixels at
    // once, four blocks at a time, a last block moved back; solid masks by
    // the extremes of rows); the pixel-by-pixel form must give the same bits:
    // NaNs of several bit patterns in pixels and coefficients, both zeros,
    // infinities, subnormals, rows shorter than a block and 3-D windows; and
    // rows long enough that, where most windows hold a NaN, the kernel sum
    // leaves the lanes for the pixel-by-pixel form part of the way along.
    struct Shape {
        int w, h, d;
    };
    const Shape shapes[] = {{1, 1, 1}, {3, 3, 1}, {2, 3, 1}, {3, 3, 3}, {5, 1, 1}, {9, 7, 2}};
    const Pixels images[] = {Mixed(7, 5, 1, 21),  Mixed(8, 4, 3, 22),  Mixed(37, 9, 1, 23),
                             Mixed(70, 5, 2, 24), Awkward(33, 6, 4, 25), Mixed(300, 9, 1, 26)};
    std::mt19937 rng(8);
    using Filter = void (*)(const KOLV_Image&, const KOLV_Image&, KOLV_Image&);
    struct Form {
        const char* name;
        Filter rows, pixels;
    };
    const Form forms[] = {{"erode", KOLV_Erode, KOLV_ErodeByPixel},
                          {"dilate", KOLV_Dilate, KOLV_DilateByPixel},
                          {"spatial", KOLV_SpatialFilter, KOLV_SpatialFilterByPixel}};
    for (const Pixels& in : images)
        for (const Shape& s : shapes)
            for (int kind = 0; kind < 3; ++kind) {  // solid, mixed cells, coefficients with NaN
                std::vector<float> cells(size_t(s.w) * s.h * s.d);
                for (float& c : cells)
                    c = kind == 0   ? 1.0f
                        : kind == 1 ? (rng() % 3 == 0 ? 0.5f : 0.96f)
                                    : (rng() % 4 == 0 ? FromBits(0x7FC0BEEFu) : float(rng() % 7) - 3);
                const KOLV_Image kernel = ToImage(Make(s.w, s.h, s.d, cells));
                for (const Form& f : forms) {
                    const std::string what = std::string(f.name) + " " + std::to_string(s.w) +
                                             "x" + std::to_string(s.h) + "x" + std::to_string(s.d) +
                                             " kind " + std::to_string(kind) + " on " +
                                             std::to_string(in.w) + "x" + std::to_string(in.h) +
                                             "x" + std::to_string(in.d);
                    ExpectSameBits(
                        Apply(in, [&](const KOLV_Image& i, KOLV_Image& o) { f.rows(i, kernel, o); }),
                        Apply(in,
                              [&](const KOLV_Image& i, KOLV_Image& o) { f.pixels(i, kernel, o); }),
                        what);
                }
            }
}

TEST(Morphology, StartValuesAndFirstZeroMet) {
    const Pixels big = Make(3, 3, 1, {5, 6, 7, 8, 9, 10, 11, 12, 13});
    const KOLV_Image solid = ToImage(Make(3, 3, 1, std::vector<float>(9, 1.0f)));
    const KOLV_Image off = ToImage(Make(3, 3, 1, std::vector<float>(9, 0.95f)));
    auto erode = [](const Pixels& in, const KOLV_Image& m) {
        return Apply(in, [&](const KOLV_Image& i, KOLV_Image& o) { KOLV_Erode(i, m, o); });
    };
    auto dilate = [](const Pixels& in, const KOLV_Image& m) {
        return Apply(in, [&](const KOLV_Image& i, KOLV_Image& o) { KOLV_Dilate(i, m, o); });
    };
    // Values all above 1 erode to 1; the border keeps its values.
    EXPECT_EQ(erode(big, solid).v, (std::vector<float>{5, 6, 7, 8, 1, 10, 11, 12, 13}));
    // No cell above 0.95: erosion gives 1, dilation 0.
    EXPECT_EQ(erode(big, off).at(1, 1), 1.0f);
    EXPECT_EQ(Bits(dilate(big, off).at(1, 1)), Bits(0.0f));
    // Negative values never dilate above 0; NaN never wins.
    const Pixels negative = Make(3, 1, 1, {-1.0f, kNaN, -0.0f});
    const KOLV_Image row = ToImage(Make(3, 1, 1, {1, 1, 1}));
    EXPECT_EQ(Bits(dilate(negative, row).at(1, 0)), Bits(0.0f));
    EXPECT_EQ(erode(negative, row).at(1, 0), -1.0f);
    // Among equal minima the first met stays: +0 then -0 gives +0, and the
    // other way round -0.
    EXPECT_EQ(Bits(erode(Make(3, 1, 1, {0.0f, -0.0f, 3.0f}), row).at(1, 0)), Bits(0.0f));
    EXPECT_EQ(Bits(erode(Make(3, 1, 1, {-0.0f, 0.0f, 3.0f}), row).at(1, 0)), Bits(-0.0f));
    // All NaN: the start value.
    EXPECT_EQ(erode(Make(3, 1, 1, {kNaN, kNaN, kNaN}), row).at(1, 0), 1.0f);
}

// ---------------------------------------------------------------------------
// Cube windows

TEST(CubeWindows, MatchThePlainWalk) {
    const Pixels images[] = {Awkward(9, 8, 1, 11), Awkward(6, 5, 4, 12), Awkward(1, 7, 1, 13),
                             ByteLevels(17, 9, 1, 14, 256), ByteLevels(8, 6, 3, 15, 4)};
    for (const Pixels& in : images)
        for (int w : {1, 3, 5, 7, 101}) {
            const std::string what = "w " + std::to_string(w) + " on " + std::to_string(in.w) +
                                     "x" + std::to_string(in.h) + "x" + std::to_string(in.d);
            ExpectSameBits(
                Apply(in, [&](const KOLV_Image& i,
                              KOLV_Image& o) { ASSERT_TRUE(KOLV_MedianFilter(i, o, w)); }),
                RefCube(in, w, RefMedian), "median " + what);
            ExpectSameBits(Apply(in, [&](const KOLV_Image& i,
                                         KOLV_Image& o) { ASSERT_TRUE(KOLV_ModeFilter(i, o, w)); }),
                           RefCube(in, w, RefMode), "mode " + what);
            for (bool absolute : {false, true})
                ExpectSameBits(
                    Apply(in, [&](const KOLV_Image& i,
                                  KOLV_Image& o) { ASSERT_TRUE(KOLV_Energy(i, o, w, absolute)); }),
                    RefCube(in, w,
                            [&](const std::vector<float>& v) { return RefEnergy(v, absolute); }),
                    "energy " + what);
        }
}

TEST(Median, SinglePlaneWindowsMatchThePlainWalk) {
    // Single-plane images with w of 3 to 9 sort full windows eight pixels at
    // a time: rows just too short for a block, exactly one block, a block and
    // a moved-back last block, and images lower than the window (no full
    // window at all).
    struct Case {
        int w, width, height;
    };
    const Case cases[] = {{3, 9, 5},  {3, 10, 4},  {3, 11, 3},  {3, 27, 6}, {5, 11, 7},
                          {5, 12, 5}, {5, 21, 9},  {5, 30, 3},  {7, 14, 8}, {7, 23, 7},
                          {9, 16, 9}, {9, 17, 12}, {9, 33, 10}, {9, 40, 4}, {9, 2, 20}};
    unsigned seed = 21;
    for (const Case& c : cases)
        for (const Pixels& in :
             {Mixed(c.width, c.height, 1, seed++), Awkward(c.width, c.height, 1, seed++),
              ByteLevels(c.width, c.height, 1, seed++, 3)})
            ExpectSameBits(
                Apply(in, [&](const KOLV_Image& i,
                              KOLV_Image& o) { ASSERT_TRUE(KOLV_MedianFilter(i, o, c.w)); }),
                RefCube(in, c.w, RefMedianCompareFloat),
                "median w " + std::to_string(c.w) + " on " + std::to_string(c.width) + "x" +
                    std::to_string(c.height));
}

TEST(Median, CornerTakesThePositionHalfTheCount) {
    // w = 3 at (0, 0) sees 4 values, sorted 1 2 3 4: position 2 is 3.
    const Pixels in = Make(3, 3, 1, {4, 1, 9, 2, 3, 9, 9, 9, 9});
    const Pixels out =
        Apply(in, [](const KOLV_Image& i, KOLV_Image& o) { KOLV_MedianFilter(i, o, 3); });
    EXPECT_EQ(out.at(0, 0), 3.0f);
}

TEST(Median, NaNSortsLastAndMinusZeroBeforePlusZero) {
    auto median = [](std::vector<float> v) {
        const Pixels out =
            Apply(Make(int(v.size()), 1, 1, v), [&](const KOLV_Image& i, KOLV_Image& o) {
                KOLV_MedianFilter(i, o, 2 * int(v.size()) + 1);
            });
        return out.at(0, 0);
    };
    EXPECT_EQ(median({kNaN, 5, 1}), 5.0f);                            // 1 5 NaN
    EXPECT_TRUE(std::isnan(median({kNaN, kNaN, 1})));                 // 1 NaN NaN
    EXPECT_EQ(Bits(median({0.0f, -0.0f, 0.0f, -0.0f})), Bits(0.0f));  // -0 -0 +0 +0
    EXPECT_EQ(Bits(median({0.0f, -0.0f, -0.0f})), Bits(-0.0f));       // -0 -0 +0
    const std::vector<float> order = {-std::numeric_limits<float>::infinity(),
                                      -1.0f,
                                      -0.0f,
                                      0.0f,
                                      1e-45f,
                                      2.0f,
                                      std::numeric_limits<float>::infinity(),
                                      kNaN,
                                      FromBits(0xFFC00000u)};
    for (size_t i = 0; i < order.size(); ++i)
        for (size_t j = 0; j < order.size(); ++j)
            EXPECT_EQ(CompareFloat(order[i], order[j]), i < j ? -1 : (i > j ? 1 : 0))
                << i << " " << j;
}

// Distinct floats of random bits: NaNs of both signs and many payloads,
// subnormals, infinities and both zeros among them.
std::vector<float> RandomBitValues(size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    std::set<uint32_t> bits = {0x00000000u, 0x80000000u, 0x7F800000u, 0xFF800000u};
    while (bits.size() < count) bits.insert(uint32_t(rng()));
    std::vector<float> v;
    for (uint32_t b : bits) v.push_back(FromBits(b));
    v.resize(count);
    return v;
}

// Every value of the palette when the image has room, then random draws, in
// a random order; `tiles` draws from the palette's lower half and upper half
// in 4 x 4 tiles instead, so that the median swings far between them.
Pixels FromPalette(int w, int h, int d, const std::vector<float>& palette, bool tiles,
                   std::mt19937& rng) {
    std::vector<float> v(size_t(w) * h * d);
    if (tiles) {
        const size_t half = std::max<size_t>(1, palette.size() / 2);
        for (int z = 0; z < d; ++z)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const size_t base = (x / 4 + y / 4 + z) % 2 ? palette.size() - half : 0;
                    v[x + size_t(y) * w + size_t(z) * w * h] = palette[base + rng() % half];
                }
        return Make(w, h, d, v);
    }
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = i < palette.size() ? palette[i] : palette[rng() % palette.size()];
    std::shuffle(v.begin(), v.end(), rng);
    return Make(w, h, d, v);
}

TEST(Median, RankHistogramMatchesSortingEveryWindow) {
    // Images that are not all byte levels, with at most 65536 distinct
    // values, count the ranks of their values in a sliding histogram; every
    // pixel must keep the bits that sorting each window gives, NaN payloads
    // and the zeros' signs included.  Palettes of one group of 256 ranks and
    // of many groups; the tiled images make the median cross whole groups
    // in both directions.
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> levels255(256), overOneGroup(257), normals(5000);
    for (int k = 0; k < 256; ++k) levels255[k] = float(k) / 255.0f;
    for (int k = 0; k < 257; ++k) overOneGroup[k] = float(k) - 128.5f;
    std::mt19937 draw(41);
    std::normal_distribution<float> normal(0.0f, 100.0f);
    for (float& f : normals) f = normal(draw);
    const std::vector<std::vector<float>> palettes = {
        {0, 0.5f},
        {0.0f, -0.0f, kNaN, FromBits(0xFFC00000u), FromBits(0x7F800001u), FromBits(0x7FC00001u),
         inf, -inf, 1e-45f, -1e-45f, 1},
        {-0.0f, 1, 2},
        levels255,
        overOneGroup,
        normals,
        RandomBitValues(3000, 42),
    };
    struct Size {
        int w, h, d;
    };
    const Size sizes[] = {{1, 1, 1}, {7, 5, 1},  {40, 3, 1}, {2, 14, 1},  {64, 48, 1},
                          {5, 4, 3}, {1, 13, 2}, {9, 2, 4},  {20, 16, 6}, {3, 3, 9}};
    std::mt19937 rng(43);
    for (size_t p = 0; p < palettes.size(); ++p)
        for (const Size& s : sizes)
            for (bool tiles : {false, true}) {
                const Pixels in = FromPalette(s.w, s.h, s.d, palettes[p], tiles, rng);
                for (int w = 1; w <= 31; w += 2) {
                    const Pixels sorted = Apply(in, [&](const KOLV_Image& i, KOLV_Image& o) {
                        ASSERT_TRUE(KOLV_MedianFilterSorted(i, o, w));
                    });
                    const Pixels fast = Apply(in, [&](const KOLV_Image& i, KOLV_Image& o) {
                        ASSERT_TRUE(KOLV_MedianFilter(i, o, w));
                    });
                    ExpectSameBits(fast, sorted,
                                   "palette " + std::to_string(p) + (tiles ? " tiled" : "") +
                                       ", w " + std::to_string(w) + " on " + std::to_string(s.w) +
                                       "x" + std::to_string(s.h) + "x" + std::to_string(s.d));
                }
            }
}

TEST(Median, RankHistogramAtAndBeyondItsCapacity) {
    // 65536 distinct values fill every rank; one more is too many for the
    // histogram, and the window is sorted instead.  Both answer to the
    // sorted windows, and the sorted windows answer to the plain walk.
    std::mt19937 rng(44);
    for (size_t distinct : {size_t(65536), size_t(65537)}) {
        const std::vector<float> palette = RandomBitValues(distinct, unsigned(distinct));
        const Pixels in = FromPalette(256, 129, 2, palette, false, rng);
        for (int w : {1, 3, 5}) {
            const std::string what = std::to_string(distinct) + " values, w " + std::to_string(w);
            const Pixels sorted = Apply(in, [&](const KOLV_Image& i, KOLV_Image& o) {
                ASSERT_TRUE(KOLV_MedianFilterSorted(i, o, w));
            });
            ExpectSameBits(
                Apply(in, [&](const KOLV_Image& i,
                              KOLV_Image& o) { ASSERT_TRUE(KOLV_MedianFilter(i, o, w)); }),
                sorted, what);
            if (w == 3)
                ExpectSameBits(sorted, RefCube(in, w, RefMedianCompareFloat),
                               what + " (plain walk)");
        }
    }
}

TEST(Mode, FirstMetWinsTiesAndZerosGroup) {
    auto mode = [](std::vector<float> v) {
        const Pixels out =
            Apply(Make(int(v.size()), 1, 1, v), [&](const KOLV_Image& i, KOLV_Image& o) {
                KOLV_ModeFilter(i, o, 2 * int(v.size()) + 1);
            });
        return out.at(0, 0);
    };
    EXPECT_EQ(mode({5, 7, 7, 5}), 5.0f);
    EXPECT_EQ(mode({7, 5, 5, 7, 5}), 5.0f);
    EXPECT_EQ(Bits(mode({-0.0f, 2.0f, 0.0f})), Bits(-0.0f));  // the zeros count 2
    EXPECT_TRUE(std::isnan(mode({kNaN, kNaN, 3})));           // NaN equals nothing
    EXPECT_EQ(mode({kNaN, 3, 3}), 3.0f);
}

TEST(Mode, SlidingCountsMatchSortingEveryWindow) {
    // Images of at most 256 distinct values take the sliding counts; every
    // pixel must keep the bits that sorting each window gives.  Few values
    // make ties at every count; one value drawn far more often than the
    // others makes a single winner; both zeros in one image make the
    // winner's bits depend on where its group is first met.
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> levels255(256), withNaN(256);
    for (int k = 0; k < 256; ++k) levels255[k] = float(k) / 255.0f;
    for (int k = 0; k < 255; ++k) withNaN[k] = float(k);
    withNaN[255] = kNaN;  // 256 groups with the NaNs' own
    std::vector<float> tooMany(257);
    for (int k = 0; k < 257; ++k) tooMany[k] = float(k) * 0.5f;
    const std::vector<std::vector<float>> palettes = {
        {0, 1},
        {0, 1, 2},
        {3, 3, 3, 3, 3, 1, 2},
        {-0.0f, 4, 5},
        {0.0f, -0.0f, 1, 0.0f, -0.0f},
        {0.0f, -0.0f, kNaN, inf, -inf, 1, 1, FromBits(0xFFC00000u)},
        {kNaN, kNaN, kNaN, 2},
        levels255,
        withNaN,
        tooMany,
    };
    struct Size {
        int w, h, d;
    };
    const Size sizes[] = {{1, 1, 1},  {7, 5, 1}, {16, 9, 1},  {2, 14, 1}, {5, 4, 3},
                          {1, 13, 2}, {9, 2, 4}, {24, 12, 1}, {7, 6, 7}};
    std::mt19937 rng(31);
    for (size_t p = 0; p < palettes.size(); ++p)
        for (const Size& s : sizes) {
            // Every value of the palette when the image has room, in a
            // random order, then random draws.
            std::vector<float> v = palettes[p];
            std::shuffle(v.begin(), v.end(), rng);
            v.resize(size_t(s.w) * s.h * s.d);
            for (size_t i = palettes[p].size(); i < v.size(); ++i)
                v[i] = palettes[p][rng() % palettes[p].size()];
            const Pixels in = Make(s.w, s.h, s.d, v);
            for (int w : {1, 3, 5, 7, 9, 11, 31}) {
                const Pixels sorted = Apply(in, [&](const KOLV_Image& i, KOLV_Image& o) {
                    ASSERT_TRUE(KOLV_ModeFilterSorted(i, o, w));
                });
                const Pixels fast = Apply(in, [&](const KOLV_Image& i, KOLV_Image& o) {
                    ASSERT_TRUE(KOLV_ModeFilter(i, o, w));
                });
                const std::string what = "palette " + std::to_string(p) + ", w " +
                                         std::to_string(w) + " on " + std::to_string(s.w) + "x" +
                                         std::to_string(s.h) + "x" + std::to_string(s.d);
                ExpectSameBits(fast, sorted, what);
                // Too many values for the counts: the sorting is the filter
                // itself, so it answers to the plain walk.
                if (palettes[p].size() > 256)
                    ExpectSameBits(sorted, RefCube(in, w, RefMode), what + " (plain walk)");
            }
        }
}

TEST(CubeWindows, EvenOrNonPositiveSizesAreRefusedWithoutTouchingTheOutput) {
    struct Case {
        int w;
        const char* median;
        const char* mode;
        const char* energy;
    };
    const Case cases[] = {
        {4, "Error: Median filter window size must be odd\n",
         "Error: Mode filter window size must be odd\n", "Error: Window size must be odd\n"},
        {0, "Error: Median filter window size must be odd\n",
         "Error: Mode filter window size must be odd\n", "Error: Window size must be odd\n"},
        {-3, "Error: Window size must be at least 1\n", "Error: Window size must be at least 1\n",
         "Error: Window size must be at least 1\n"},
    };
    const Pixels in = Ramp(3, 3, 1);
    for (const Case& c : cases) {
        KOLV_Image input = ToImage(in), output = ToImage(in);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(KOLV_MedianFilter(input, output, c.w));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.median);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(KOLV_ModeFilter(input, output, c.w));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.mode);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(KOLV_Energy(input, output, c.w, false));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.energy);
        ExpectSameBits(FromImage(output), in, "untouched");
    }
}

// ---------------------------------------------------------------------------
// Boundary

TEST(Boundary, Cases) {
    auto boundary = [](const Pixels& in) {
        return Apply(in, [](const KOLV_Image& i, KOLV_Image& o) { KOLV_Boundary(i, o); });
    };
    // A single non-zero pixel in a zero image.
    EXPECT_EQ(boundary(Make(3, 3, 1, {0, 0, 0, 0, 4, 0, 0, 0, 0})).v,
              (std::vector<float>{0, 0, 0, 0, 1, 0, 0, 0, 0}));
    // A 4 x 4 block of ones inside a zero frame: its inner 2 x 2 pixels see
    // no zero.  NaN is non-zero.
    std::vector<float> v(36, 0.0f);
    for (int y = 1; y <= 4; ++y)
        for (int x = 1; x <= 4; ++x) v[x + 6 * y] = 1.0f;
    v[2 + 6 * 2] = kNaN;
    const Pixels b = boundary(Make(6, 6, 1, v));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool inBlock = x >= 1 && x <= 4 && y >= 1 && y <= 4;
            const bool inner = x >= 2 && x <= 3 && y >= 2 && y <= 3;
            EXPECT_EQ(b.at(x, y), inBlock && !inner ? 1.0f : 0.0f) << x << " " << y;
        }
    // At the border the mirrored neighbours count: (0, 0) of this image
    // reads columns 1, 0, 1 and rows 1, 0, 1, all non-zero.
    EXPECT_EQ(boundary(Make(3, 3, 1, {1, 1, 1, 1, 1, 1, 1, 1, 0})).at(0, 0), 0.0f);
    EXPECT_EQ(boundary(Make(3, 3, 1, {1, 1, 1, 1, 1, 1, 1, 1, 0})).at(2, 1), 1.0f);
    // A one-pixel-wide image reflects onto itself.
    EXPECT_EQ(boundary(Make(1, 3, 1, {2, 2, 2})).v, (std::vector<float>{0, 0, 0}));
    // Other planes test their own pixel against plane 0's neighbourhood.
    EXPECT_EQ(boundary(Make(3, 1, 2, {0, 1, 1, 5, 0, 5})).v,
              (std::vector<float>{0, 1, 0, 1, 0, 0}));
}

}  // namespace
