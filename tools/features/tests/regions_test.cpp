// Region outlines, hulls and moments computed by the library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "KOLV_Fast.h"
#include "KOLV_RegionMoments.h"
#include "KOLV_Regions.h"
#include "kolv_testing.h"
#include "texture_test_util.h"

using kolv_test::Captured;
using kolv_test::Contains;
using kolv_test::ReadFile;
using kolv_test::TempDir;
using texture_test::MakeImage;
using texture_test::Noise;

namespace {

// Every setting of the fast switch; one the machine lacks runs its widest.
const KOLV_FastTier kTiers[] = {KOLV_FastTier::Plain, KOLV_FastTier::Sse2, KOLV_FastTier::Avx2,
                                KOLV_FastTier::Avx512};

// An image from rows of text: '.' is 1.0 (never a seed with the default
// range), '0' is 0, 'a' is 0.05, 'b' is 0.08 and 'n' is not a number.
KOLV_Image Picture(const std::vector<std::string>& rows) {
    const int h = int(rows.size()), w = int(rows[0].size());
    return MakeImage(w, h, 1, [&](int x, int y, int) {
        switch (rows[size_t(y)][size_t(x)]) {
            case '0': return 0.0f;
            case 'a': return 0.05f;
            case 'b': return 0.08f;
            case 'n': return std::nanf("");
            default: return 1.0f;
        }
    });
}

struct OutlineRun {
    std::string file;
    std::string out;
    bool ok;
};

OutlineRun Outline(const KOLV_Image& image, bool hull, int type = 1, int maxPoints = 100,
            float minValue = 0.0f, float maxValue = 0.1f, float tolerance = 0.01f) {
    TempDir dir;
    const std::string path = dir.file("out");
    OutlineRun run;
    run.out = Captured([&] {
        if (hull) {
            KOLV_ConvexHull h(minValue, maxValue, tolerance, false, maxPoints, 1, type);
            run.ok = h.ProcessCollection(image, path.c_str());
        } else {
            KOLV_Polygon p(minValue, maxValue, tolerance, false, maxPoints, 1, type);
            run.ok = p.ProcessCollection(image, path.c_str());
        }
    });
    run.file = ReadFile(path);
    return run;
}

struct OutlineCase {
    const char* name;
    std::vector<std::string> rows;
    std::string text;
};

// Every case worked out by hand from the growth, trace and hole rules.
const OutlineCase kOutlines[] = {
    {"BarAtTheTop", {"aaa", "..."}, "3 1 0\n2 0\n0 0\n2 0\n-1 -1\n"},
    {"Block", {"aa.", "aa.", "..."}, "5 1 0\n0 1\n1 1\n1 0\n0 0\n0 1\n-1 -1\n"},
    // The zeros are one region around the 0.05 pixel, which is first its
    // one-pixel hole and then a one-pixel region of its own.
    {"ZerosAroundOnePixel",
     {"000", "0a0", "000"},
     "5 1 0\n0 2\n2 2\n2 0\n0 0\n0 2\n-1 -1\n1 1 1\n1 1\n-1 -1\n1 1 0\n1 1\n-1 -1\n"},
    // A ring with a 2 x 1 hole; the hole's pixels never seed.
    {"Ring",
     {"aaaa", "a..a", "aaaa"},
     "5 1 0\n0 2\n3 2\n3 0\n0 0\n0 2\n-1 -1\n3 1 1\n2 1\n1 1\n2 1\n-1 -1\n"},
    // Open to the right: the fill reaches the box edge, so no hole.
    {"CShape",
     {"aaa", "a..", "aaa"},
     "8 1 0\n0 2\n2 2\n1 2\n0 1\n1 0\n2 0\n0 0\n0 2\n-1 -1\n"},
    // Two blocks meeting at one corner pixel: one region, traced through it.
    {"FigureEight",
     {"aa..", "aa..", "..aa", "..aa"},
     "11 1 0\n0 1\n1 1\n2 2\n2 3\n3 3\n3 2\n2 2\n1 1\n1 0\n0 0\n0 1\n-1 -1\n"},
    {"VerticalLine", {".a.", ".a.", ".a.", ".a."}, "3 1 0\n1 3\n1 0\n1 3\n-1 -1\n"},
    // Two values in one bar: 0.05 and 0.08 are apart by more than the
    // tolerance, so they form two regions.
    {"TwoValues", {"aabb"}, "3 1 0\n1 0\n0 0\n1 0\n-1 -1\n3 1 0\n3 0\n2 0\n3 0\n-1 -1\n"},
};

class Outlines : public ::testing::TestWithParam<OutlineCase> {};

TEST_P(Outlines, TextRecords) {
    const OutlineRun run = Outline(Picture(GetParam().rows), false);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.file, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, Outlines, ::testing::ValuesIn(kOutlines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Outline, ProgressLineOnlyForRegionsThatGrew) {
    const OutlineRun run = Outline(Picture({"000", "0a0", "000"}), false);
    EXPECT_EQ(run.out,
              "KOLV_Polygon: Num Points = 8, Value = 0.000000\n"
              "KOLV_Polygon: Num Points = 1, Value = 0.050000\n");
}

TEST(Outline, DxfLinesRowFirstAndNothingForOnePixel) {
    const std::string head = "0\nSECTION\n2\nENTITIES\n", tail = "0\nENDSEC\n0\nEOF\n";
    auto line = [](int r0, int c0, int r1, int c1) {
        char text[128];
        std::snprintf(text, sizeof text, "0\nLINE\n8\n0\n10\n%d\n20\n%d\n11\n%d\n21\n%d\n", r0,
                      c0, r1, c1);
        return std::string(text);
    };
    // Block points (0,1) (1,1) (1,0) (0,0), given as (x, y): rows first.
    EXPECT_EQ(Outline(Picture({"aa.", "aa.", "..."}), false, 2).file,
              head + line(1, 0, 1, 1) + line(1, 1, 0, 1) + line(0, 1, 0, 0) + line(0, 0, 1, 0) +
                  tail);
    EXPECT_EQ(Outline(Picture({"...", ".a.", "..."}), false, 2).file, head + tail);
    // Hull of the block: a zero-length line at the first point at each end.
    EXPECT_EQ(Outline(Picture({"aa.", "aa.", "..."}), true, 2).file,
              head + line(0, 0, 0, 0) + line(0, 0, 0, 1) + line(0, 1, 1, 1) + line(1, 1, 1, 0) +
                  line(1, 0, 0, 0) + line(0, 0, 0, 0) + tail);
    EXPECT_EQ(Outline(Picture({"...", ".a.", "..."}), true, 2).file, head + tail);
}

TEST(Outline, NoSeedInRangeWritesNothing) {
    // A single number for the range reads as min 0.5, max 0.
    const OutlineRun run = Outline(Picture({"aa", "00"}), false, 1, 100, 0.5f, 0.0f);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.file, "");
    EXPECT_EQ(run.out, "");
}

// A value that is not a number lies in no range and within no tolerance,
// whether it is a pixel, a bound of the range or the tolerance.
TEST(Outline, NotANumberSeedsNothingAndJoinsNothing) {
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        float min, max, tolerance;
        std::string polygons, polygonLines, hulls, hullLines;
    };
    const Case cases[] = {
        {"pixel among values out of range",
         {".....", ".....", "..n..", ".....", "....."},
         0.0f, 0.1f, 0.01f, "", "", "", ""},
        // The pixel is a one-pixel hole of the region around it.
        {"pixel inside a region",
         {"aaa", "ana", "aaa"},
         0.0f, 0.1f, 0.01f,
         "5 1 0\n0 2\n2 2\n2 0\n0 0\n0 2\n-1 -1\n1 1 1\n1 1\n-1 -1\n",
         "KOLV_Polygon: Num Points = 8, Value = 0.050000\n",
         "5 1 0\n0 0\n2 0\n2 2\n0 2\n0 0\n-1 -1\n",
         "Polygon: Num Points = 8, Value = 0.050000\n"},
        {"range minimum", {"aa"}, nan, 0.1f, 0.01f, "", "", "", ""},
        {"range maximum", {"aa"}, 0.0f, nan, 0.01f, "", "", "", ""},
        {"tolerance",
         {"aa"},
         0.0f, 0.1f, nan,
         "1 1 0\n0 0\n-1 -1\n1 1 0\n1 0\n-1 -1\n",
         "KOLV_Polygon: Num Points = 1, Value = 0.050000\n"
         "KOLV_Polygon: Num Points = 1, Value = 0.050000\n",
         "1 1 0\n0 0\n-1 -1\n1 1 0\n1 0\n-1 -1\n",
         "Polygon: Num Points = 1, Value = 0.050000\n"
         "Polygon: Num Points = 1, Value = 0.050000\n"},
    };
    for (const Case& c : cases) {
        const KOLV_Image image = Picture(c.rows);
        const OutlineRun polygons = Outline(image, false, 1, 100, c.min, c.max, c.tolerance);
        EXPECT_TRUE(polygons.ok) << c.name;
        EXPECT_EQ(polygons.file, c.polygons) << c.name;
        EXPECT_EQ(polygons.out, c.polygonLines) << c.name;
        const OutlineRun hulls = Outline(image, true, 1, 100, c.min, c.max, c.tolerance);
        EXPECT_TRUE(hulls.ok) << c.name;
        EXPECT_EQ(hulls.file, c.hulls) << c.name;
        EXPECT_EQ(hulls.out, c.hullLines) << c.name;
    }
}

TEST(Outline, WriterThatCannotOpenFailsBeforeAnyRegion) {
    std::string err;
    bool ok = true;
    testing::internal::CaptureStderr();
    const std::string out = Captured([&] {
        KOLV_Polygon p(0.0f, 0.1f, 0.01f, false, 100, 1, 1);
        ok = p.ProcessCollection(Picture({"aa"}), "/nonexistent-dir/out");
    });
    err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "Could not open polygon file /nonexistent-dir/out for write.\n");
    testing::internal::CaptureStderr();
    KOLV_ConvexHull h(0.0f, 0.1f, 0.01f, false, 100, 1, 2);
    EXPECT_FALSE(h.ProcessCollection(Picture({"aa"}), "/nonexistent-dir/out"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Could not open Polygon file /nonexistent-dir/out for write.\n");
}

TEST(Outline, TraceThatNeverClosesIsReported) {
    // Started from the last pixel of these scattered pixels instead of the
    // first, the trace runs round a loop that never passes the start again.
    const std::vector<std::string> rows = {"###...", "......", "#.#.##",
                                           "...#..", "#.#.#.", "...##."};
    KOLV_Image image(KOLV_Point(6, 6, 1));
    KOLV_Polygon p(0.0f, 0.1f, 0.01f, false, 100, 1, 1);
    p.mLabels.assign(36, 0);
    for (int i = 0; i < 36; ++i)
        if (rows[size_t(i / 6)][size_t(i % 6)] == '#') p.mLabels[size_t(i)] = -1;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(p.FindBoundary(image, -1, 34));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "KOLV_Polygon: boundary trace did not close at 4 5\n");
}

TEST(Outline, LargeSpiralFinishes) {
    // A one-pixel-wide square spiral: one region whose hole is a long
    // corridor, deeper than the hole fill's depth limit.
    const int n = 2000;
    KOLV_Image image(KOLV_Point(n, n, 1));
    image.SetPixels(1.0f);
    int x0 = 0, y0 = 0, x1 = n - 1, y1 = n - 1;
    while (x0 <= x1 && y0 <= y1) {
        for (int x = x0; x <= x1; ++x) image.mData[x + y0 * n] = 0.05f;
        for (int y = y0; y <= y1; ++y) image.mData[x1 + y * n] = 0.05f;
        for (int x = x0; x <= x1; ++x) image.mData[x + y1 * n] = 0.05f;
        for (int y = y0 + 2; y <= y1; ++y) image.mData[x0 + y * n] = 0.05f;
        x0 += 2;
        y0 += 2;
        x1 -= 2;
        y1 -= 2;
        if (x0 <= x1) image.mData[(x0 - 1) + y0 * n] = 0.05f;
    }
    const OutlineRun run = Outline(image, false);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.file.compare(run.file.size() - 6, 6, "-1 -1\n"), 0);
}

TEST(Outline, MarkedHoleSearchFindsTheHolesTheLabelsFind) {
    // The hole search in marks of their own (a copy of each box, the whole
    // image's marks, or copies until the boxes add up to the image) against
    // the search in the labels themselves: fills cut by the depth limit
    // (large open holes, a long corridor), holes open at the box edge,
    // irregular holes, and more holes in one box than there are marks (so
    // the marks start again, in a copy and in the image's marks).
    auto rings = [](int n, int width, bool cut) {
        return MakeImage(n, n, 1, [=](int x, int y, int) {
            const int ring = std::max(std::abs(x - n / 2), std::abs(y - n / 2)) / width;
            if (cut && y == n / 2 && x > n / 2) return 1.0f;
            return ring % 2 ? 1.0f : 0.05f;
        });
    };
    const KOLV_Image noise = MakeImage(150, 120, 1, [](int x, int y, int) {
        const float r = Noise(uint32_t(x + 150 * y));
        return r < 0.5f ? 0.05f : r < 0.6f ? 0.02f : r < 0.7f ? 0.5f : 1.0f;
    });
    // Dominoes of 1.0 in a grid of 0.05: 70,000 two-pixel holes of one
    // region, once filling the image and once inside a margin (its box is
    // then less than the image).
    auto dominoes = [](int margin) {
        return MakeImage(600 + 2 * margin, 701 + 2 * margin, 1, [=](int x, int y, int) {
            x -= margin;
            y -= margin;
            if (x < 0 || y < 0 || x >= 600 || y >= 701) return 1.0f;
            return y % 2 == 1 && x % 3 != 0 ? 1.0f : 0.05f;
        });
    };
    // Lakes of 1.0 (some with islands of 0.05 and 0.02) in 0.05, many of
    // them larger than a fill can reach.
    const KOLV_Image lakes = MakeImage(230, 190, 1, [](int x, int y, int) {
        float value = 0.05f;
        for (uint32_t k = 0; k < 24; ++k) {
            const int cx = int(Noise(3 * k) * 230), cy = int(Noise(3 * k + 1) * 190);
            const int r = 4 + int(Noise(3 * k + 2) * 45);
            const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            if (d2 < r * r) value = d2 < r * r / 16 && k % 3 == 0 ? (k % 2 ? 0.02f : 0.05f) : 1.0f;
        }
        if (Noise(uint32_t(x * 7 + y * 1031 + 5)) < 0.01f) value = 0.05f;
        return value;
    });
    // A one-pixel wall wound into a square spiral: its hole is one corridor
    // far longer than a fill can reach.
    const int side = 130;
    KOLV_Image spiral(KOLV_Point(side, side, 1));
    spiral.SetPixels(1.0f);
    for (int x0 = 0, y0 = 0, x1 = side - 1, y1 = side - 1; x0 <= x1 && y0 <= y1;
         x0 += 2, y0 += 2, x1 -= 2, y1 -= 2) {
        for (int x = x0; x <= x1; ++x) spiral.mData[x + y0 * side] = 0.05f;
        for (int y = y0; y <= y1; ++y) spiral.mData[x1 + y * side] = 0.05f;
        for (int x = x0; x <= x1; ++x) spiral.mData[x + y1 * side] = 0.05f;
        for (int y = y0 + 2; y <= y1; ++y) spiral.mData[x0 + y * side] = 0.05f;
        if (x0 + 2 <= x1 - 2) spiral.mData[(x0 + 1) + (y0 + 2) * side] = 0.05f;
    }
    // Combs: teeth hanging from a bar, their gaps open at the box edge;
    // beside them discs of 0.05 whose box corners are free.
    const KOLV_Image combs = MakeImage(160, 90, 1, [](int x, int y, int) {
        if (y < 40) return y < 3 || (x % 9 < 2 && y < 35 + x % 5) ? 0.05f : 1.0f;
        const int cx = 20 + (x / 40) * 40, cy = 65, r = 8 + (x / 40) * 3;
        const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        return d2 <= r * r && d2 >= (r - 3) * (r - 3) ? 0.05f : 1.0f;
    });
    std::vector<KOLV_Image> owned;
    owned.push_back(rings(130, 3, false));
    owned.push_back(rings(131, 2, true));
    owned.push_back(dominoes(0));
    owned.push_back(dominoes(2));
    const KOLV_Image* all[] = {&noise, &lakes, &spiral, &combs, &owned[0],
                               &owned[1],  &owned[2], &owned[3]};
    // Labels, then the copies only, the image's marks only, and the usual
    // switch from one to the other.
    const double marksAfter[] = {0.0, 1e30, 0.0, 1.0};
    for (const KOLV_Image* image : all) {
        std::string text[4], out[4];
        for (int search = 0; search < 4; ++search) {
            TempDir dir;
            const std::string path = dir.file("out");
            out[search] = Captured([&] {
                KOLV_Polygon p(0.0f, 0.1f, 0.01f, false, 100, 1, 1);
                p.mDirectHoles = search == 0;
                p.mMarksAfter = marksAfter[search];
                EXPECT_TRUE(p.ProcessCollection(*image, path.c_str()));
            });
            text[search] = ReadFile(path);
            if (search == 0) continue;
            EXPECT_EQ(out[search], out[0]) << image->mSize.mX << " " << search;
            EXPECT_TRUE(text[search] == text[0]) << image->mSize.mX << " " << search;
        }
        EXPECT_TRUE(Contains(text[0], " 1 1\n")) << image->mSize.mX;
    }
}

TEST(Outline, TextNumbersReadAsPrintfWritesThem) {
    // Points go through a buffer of their own: signs, extremes and one
    // outline longer than the buffer.
    std::vector<KOLV_Point> points = {KOLV_Point(0, 2147483647, 3),
                                      KOLV_Point(-2147483647 - 1, -7, 3), KOLV_Point(10, 0, 0)};
    for (int i = 0; i < 3000; ++i) points.emplace_back(i * 7919, -i, 3);
    for (int marker : {1, -1, -2147483647 - 1, 2147483647}) {
        TempDir dir;
        const std::string path = dir.file("out");
        std::string expected;
        char line[64];
        auto add = [&](const char* format, int a, int b) {
            std::snprintf(line, sizeof line, format, a, b);
            expected += line;
        };
        {
            KOLV_PolygonText text;
            ASSERT_TRUE(text.OpenFile(path.c_str()));
            text.WritePolygon(1, points.data(), marker, true);
            add("1 %d 1\n", marker, 0);
            add("%d %d\n-1 -1\n", points[0].mX, points[0].mY);
            text.WritePolygon(int(points.size()), points.data(), marker, false);
            add("%d %d 0\n", int(points.size()) + 1, marker);
            for (const KOLV_Point& p : points) add("%d %d\n", p.mX, p.mY);
            add("%d %d\n-1 -1\n", points[0].mX, points[0].mY);
            text.WriteHull(int(points.size()), 9, points.data(), marker, true);
            add("9 %d 1\n", marker, 0);
            for (const KOLV_Point& p : points)
                if (p.mZ & 1) add("%d %d\n", p.mX, p.mY);
            for (size_t i = points.size() - 1; i-- > 0;)
                if (points[i].mZ & 2) add("%d %d\n", points[i].mX, points[i].mY);
            expected += "-1 -1\n";
            text.WriteHull(1, 1, points.data() + 1, marker, false);
            add("1 %d 0\n", marker, 0);
            add("%d %d\n-1 -1\n", points[1].mX, points[1].mY);
            ASSERT_TRUE(text.CloseFile());
        }
        EXPECT_TRUE(ReadFile(path) == expected) << marker;
    }
}

// --- hulls -------------------------------------------------------------------

struct HullCase {
    const char* name;
    std::vector<std::string> rows;
    int maxPoints;
    std::string text;
};

const HullCase kHulls[] = {
    {"Block", {"aa.", "aa.", "..."}, 100, "5 1 0\n0 0\n1 0\n1 1\n0 1\n0 0\n-1 -1\n"},
    {"OnePixel", {"...", ".a.", "..."}, 100, "1 1 0\n1 1\n-1 -1\n"},
    {"OnePixelImage", {"a"}, 100, "1 1 0\n0 0\n-1 -1\n"},
    // Every point on one line: each chain jumps from the first to the last.
    {"HorizontalRun", {".....", ".aaaa"}, 100, "3 1 0\n1 1\n4 1\n1 1\n-1 -1\n"},
    // A diamond: collinear edge points are passed over (the later point wins
    // a tie), so the hull has 4 corners and 5 lines.
    {"Diamond",
     {"..a..", ".aaa.", "aaaaa", ".aaa.", "..a.."},
     100,
     "5 1 0\n0 2\n2 0\n4 2\n2 4\n0 2\n-1 -1\n"},
    // With two points a chain, the middle of each chain goes and the points
    // around it take the run's extreme x: largest for the upper chain (both
    // ends move to x = 4), then smallest for the lower one (both to x = 2).
    {"DiamondReduced",
     {"..a..", ".aaa.", "aaaaa", ".aaa.", "..a.."},
     2,
     "3 1 0\n2 2\n2 2\n2 2\n-1 -1\n"},
    // An octagon, limit 3 (k = 1): chains (0,1) (1,0) (3,0) (4,1) (4,3) and
    // (0,1) (0,3) (1,4) (3,4) (4,3) each lose their third and fourth points;
    // (1,0) and (4,3) take x = 4, then (0,3) and (4,3) take x = 0.
    {"OctagonReduced",
     {".aaa.", "aaaaa", "aaaaa", "aaaaa", ".aaa."},
     3,
     "5 1 0\n0 1\n4 0\n0 3\n0 3\n0 1\n-1 -1\n"},
};

class Hulls : public ::testing::TestWithParam<HullCase> {};

TEST_P(Hulls, TextRecords) {
    const OutlineRun run = Outline(Picture(GetParam().rows), true, 1, GetParam().maxPoints);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.file, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, Hulls, ::testing::ValuesIn(kHulls),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Hull, ProgressLineAndSharedLabel) {
    const OutlineRun run = Outline(Picture({"aa.b"}), true);
    EXPECT_EQ(run.out,
              "Polygon: Num Points = 2, Value = 0.050000\n"
              "Polygon: Num Points = 1, Value = 0.080000\n");
    EXPECT_EQ(run.file, "3 1 0\n0 0\n1 0\n0 0\n-1 -1\n1 1 0\n3 0\n-1 -1\n");
}

// The hull of every pixel of a region, with no column filter: the reference
// the program's output must equal.
std::string ReferenceHulls(const KOLV_Image& image, int maxPoints) {
    const int w = image.mSize.mX, h = image.mSize.mY;
    std::vector<int> label(size_t(w * h), 0);
    KOLV_ConvexHull hull(0.0f, 0.1f, 0.01f, false, maxPoints, 1, 1);
    std::string text;
    char line[64];
    for (int i = 0; i < w * h; ++i) {
        if (label[size_t(i)] != 0) continue;
        const float v = image.mData[i];
        if (v < 0.0f || v > 0.1f) continue;
        std::vector<KOLV_Point> points;
        std::vector<int> stack{i};
        while (!stack.empty()) {
            const int k = stack.back();
            stack.pop_back();
            if (label[size_t(k)]) continue;
            label[size_t(k)] = 1;
            points.emplace_back(k % w, k / w, 0);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int x = k % w + dx, y = k / w + dy;
                    if (x < 0 || y < 0 || x >= w || y >= h || label[size_t(x + y * w)]) continue;
                    const float u = image.mData[x + y * w];
                    if (u >= v - 0.01f && u <= v + 0.01f) stack.push_back(x + y * w);
                }
        }
        std::qsort(points.data(), points.size(), sizeof(KOLV_Point),
                   KOLV_PolyClass::CompareLocations);
        const int n = int(points.size());
        int size = hull.MakeHull(n, points.data());
        if (size > 2 * maxPoints) size = hull.ReduceHull(n, points.data());
        if (size == 1) {
            std::snprintf(line, sizeof line, "1 1 0\n%d %d\n", points[0].mX, points[0].mY);
            text += line;
        } else {
            std::snprintf(line, sizeof line, "%d 1 0\n", size);
            text += line;
            for (int k = 0; k < n; ++k)
                if (points[size_t(k)].mZ & 1) {
                    std::snprintf(line, sizeof line, "%d %d\n", points[k].mX, points[k].mY);
                    text += line;
                }
            for (int k = n - 2; k >= 0; --k)
                if (points[size_t(k)].mZ & 2) {
                    std::snprintf(line, sizeof line, "%d %d\n", points[k].mX, points[k].mY);
                    text += line;
                }
        }
        text += "-1 -1\n";
    }
    return text;
}

TEST(Hull, ColumnFilterKeepsTheHullsOfAllPixels) {
    // Random blobs of a few values: regions of every shape, touching and not.
    for (int seed = 0; seed < 12; ++seed) {
        const int w = 40 + seed, h = 30 + 2 * seed;
        const KOLV_Image image = MakeImage(w, h, 1, [&](int x, int y, int) {
            const float n = Noise(uint32_t(seed * 7919 + (x / 3) * 131 + (y / 2) * 17 + x % 2));
            return n < 0.3f ? 0.02f : n < 0.6f ? 0.06f : n < 0.7f ? 0.09f : 1.0f;
        });
        for (int maxPoints : {2, 3, 100}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " limit " << maxPoints);
            EXPECT_EQ(Outline(image, true, 1, maxPoints).file, ReferenceHulls(image, maxPoints));
        }
    }
}

// --- moments -----------------------------------------------------------------

std::string MomentsOf(const KOLV_Image& values, const KOLV_Image& labels, KOLV_Point orders,
                      bool* ok = nullptr) {
    TempDir dir;
    const std::string path = dir.file("m.arff");
    const bool done = KOLV_Moments(values, labels, orders, path.c_str());
    if (ok) *ok = done;
    return done ? ReadFile(path) : std::string();
}

KOLV_Image Ones(const KOLV_Image& like) {
    KOLV_Image image(like);
    image.SetPixels(1.0f);
    return image;
}

TEST(Moments, DefaultOrdersGiveRegionAndPixelsOnly) {
    const KOLV_Image labels = MakeImage(2, 1, 1, [](int x, int, int) { return float(x); });
    EXPECT_EQ(MomentsOf(Ones(labels), labels, KOLV_Point(0, 0, 0)),
              "@relation moments\n\n@attribute region real\n@attribute pixels real\n"
              "\n@data\n1\t1\n2\t1\n");
}

TEST(Moments, NegativeLabelsStartNoRegionButJoinNearOnes) {
    const KOLV_Image negative = MakeImage(3, 2, 1, [](int, int, int) { return -1.0f; });
    EXPECT_EQ(MomentsOf(Ones(negative), negative, KOLV_Point(0, 0, 0)),
              "@relation moments\n\n@attribute region real\n@attribute pixels real\n"
              "\n@data\n");
    // -0.0005 joins the region seeded with 0; two planes are one region.
    const KOLV_Image labels = MakeImage(2, 1, 2, [](int x, int, int z) {
        return (x + z) % 2 ? -0.0005f : 0.0f;
    });
    EXPECT_TRUE(Contains(MomentsOf(Ones(labels), labels, KOLV_Point(0, 0, 0)), "@data\n1\t4\n"));
}

TEST(Moments, AttributeNamesRunWithXFastest) {
    const KOLV_Image labels = MakeImage(1, 1, 1, [](int, int, int) { return 0.0f; });
    const std::string text = MomentsOf(Ones(labels), labels, KOLV_Point(3, 3, 1));
    std::string names;
    for (const char* kind : {"central_moment", "normalized_central_moment"})
        for (int q = 0; q < 3; ++q)
            for (int p = 0; p < 3; ++p)
                names += std::string("@attribute ") + kind + "_" + std::to_string(p) + "_" +
                         std::to_string(q) + "_0 real\n";
    EXPECT_TRUE(Contains(text, "@attribute pixels real\n" + names + "\n@data\n")) << text;
}

TEST(Moments, CentroidIsTruncated) {
    // Four voxels in a row at x = 0 .. 3 of row 2, plane 2: cx = 1 (1.5
    // truncated), so the first central moment in x is 2, not 0.
    const KOLV_Image labels = MakeImage(4, 3, 3, [](int, int y, int z) {
        return (y == 2 && z == 2) ? 0.0f : -1.0f;
    });
    KOLV_RegionMomentTables t;
    std::vector<int> region;
    for (int x = 0; x < 4; ++x) region.push_back(x + 2 * 4 + 2 * 12);
    KOLV_ComputeRegionMoments(Ones(labels), region, KOLV_Point(2, 2, 2), t);
    EXPECT_EQ(t.raw[0], 4.0f);
    EXPECT_EQ(t.raw[1], 6.0f);
    EXPECT_EQ(t.central[1], 2.0f);
    const std::string text = MomentsOf(Ones(labels), labels, KOLV_Point(2, 2, 2));
    EXPECT_TRUE(Contains(text, "\n1\t4\t4.000000\t2.000000\t")) << text;
    // The normalised moments: mu / mu0 below order 2, mu / mu0^2 at order 2.
    EXPECT_EQ(t.normalized[1], 0.5f);
    EXPECT_EQ(t.normalized[3], 0.0f);
}

// A region of a million voxels, as a scene's background is: a 1000 x 1000
// plane whose values 283..286 run through every level once in each row and
// once in each column, so every row and column sums to 284,500.  The raw
// moments and the central ones about the truncated centroid (499, 499)
// follow in closed form.  Summed in float, m00 came out 0.7% high and the
// first central moments many times too large.
TEST(Moments, MillionVoxelRegionMomentsAreExact) {
    const int side = 1000;
    std::vector<KOLV_RegionVoxel> region;
    region.reserve(size_t(side) * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int k = (x + 37 * y) % side;
            region.push_back({x, y, 0, float(283.0 + 3.0 * (k + 0.5) / side)});
        }
    KOLV_RegionMomentTables t;
    KOLV_ComputeRegionMoments(region, KOLV_Point(3, 3, 1), t);
    const double line = 284.5 * side;  // each row's and each column's sum
    double sumX = 0, sumX2 = 0, sumD = 0, sumD2 = 0;
    for (int x = 0; x < side; ++x) {
        sumX += x;
        sumX2 += double(x) * x;
        sumD += x - 499;
        sumD2 += double(x - 499) * (x - 499);
    }
    // Entries (p, q) at p + 3 q.
    const struct {
        const std::vector<float>& table;
        int entry;
        double expected;
    } cases[] = {
        {t.raw, 0, line * side},  {t.raw, 1, line * sumX},    {t.raw, 3, line * sumX},
        {t.raw, 2, line * sumX2}, {t.central, 0, line * side}, {t.central, 1, line * sumD},
        {t.central, 3, line * sumD}, {t.central, 2, line * sumD2}, {t.central, 6, line * sumD2},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.table[size_t(c.entry)], c.expected, std::fabs(c.expected) * 1e-5)
            << (&c.table == &t.raw ? "raw " : "central ") << c.entry;
}

TEST(Moments, RegionsTakeBackVoxelsOfEarlierRegions) {
    // Labels 0, 0.0008, 0.0015 in a row: region 1 (seed 0) takes the middle
    // voxel; region 2 (seed 0.0015) takes it back, as its label is within
    // 0.001 of 0.0015 too.
    const KOLV_Image labels = MakeImage(3, 1, 1, [](int x, int, int) {
        return x == 0 ? 0.0f : x == 1 ? 0.0008f : 0.0015f;
    });
    EXPECT_TRUE(Contains(MomentsOf(Ones(labels), labels, KOLV_Point(0, 0, 0)),
                         "@data\n1\t2\n2\t2\n"));
}

TEST(Moments, PowerTablesMatchPowBitForBit) {
    // Coordinates up to 300 with orders up to 9: powers beyond 2^53 come
    // from pow, those below from the tables.
    const KOLV_Image values = MakeImage(300, 4, 3, [](int x, int y, int z) {
        return 0.5f + Noise(uint32_t(x + 300 * y + 1200 * z)) * 100.0f;
    });
    std::vector<int> region;
    for (int i = 0; i < 300 * 4 * 3; i += 7) region.push_back(i);
    // A few voxels far apart: sums by planes rather than by spread rows.
    const std::vector<int> sparse = {5, 1200 + 299, 2400 + 150 + 300 * 3, 77 + 300};
    const std::vector<int>* sets[] = {&region, &sparse};
    // Every tier of the fast switch (the machine's widest where it lacks
    // one), tables that fill whole vectors and tables that leave a tail, x-y
    // planes of one, two and three whole vectors.
    const KOLV_FastTier before = KOLV_FastLevel();
    for (KOLV_FastTier tier : kTiers)
        for (const std::vector<int>* voxels : sets)
            for (KOLV_Point orders : {KOLV_Point(9, 3, 2), KOLV_Point(1, 1, 1),
                                      KOLV_Point(4, 4, 3), KOLV_Point(4, 4, 4),
                                      KOLV_Point(5, 3, 7), KOLV_Point(2, 4, 5),
                                      KOLV_Point(8, 3, 2)}) {
                KOLV_SetFastLevel(tier);
                KOLV_RegionMomentTables fast, literal;
                KOLV_ComputeRegionMoments(values, *voxels, orders, fast, false);
                KOLV_ComputeRegionMoments(values, *voxels, orders, literal, true);
                ASSERT_EQ(fast.raw.size(), literal.raw.size());
                for (size_t e = 0; e < fast.raw.size(); ++e) {
                    const char* name = KOLV_FastName(tier);
                    EXPECT_EQ(std::memcmp(&fast.raw[e], &literal.raw[e], 4), 0) << name << e;
                    EXPECT_EQ(std::memcmp(&fast.central[e], &literal.central[e], 4), 0)
                        << name << e;
                    EXPECT_EQ(std::memcmp(&fast.normalized[e], &literal.normalized[e], 4), 0)
                        << name << e;
                }
            }
    KOLV_SetFastLevel(before);
}

// The region search as plainly stated: voxels in z, y, x order seed a region
// when their label is not negative and no region took them; a region's
// search keeps its waiting voxels on a stack, last in first out, marks them
// when they are pushed, looks at +x, -x, +y, -y, +z, -z, and takes a voxel
// whose label lies within 0.001 of the seed's unless this search has it
// already.  The moments are summed in the order the voxels are visited.
std::string PlainMoments(const KOLV_Image& values, const KOLV_Image& labels,
                         KOLV_Point orders) {
    const int w = labels.mSize.mX, h = labels.mSize.mY, d = labels.mSize.mZ;
    const long long n = (long long)w * h * d;
    std::vector<int> owner(size_t(n), 0);  // the last region that took a voxel
    std::string text = "@relation moments\n\n@attribute region real\n@attribute pixels real\n";
    for (const char* kind : {"central_moment", "normalized_central_moment"})
        for (int r = 0; r < orders.mZ; ++r)
            for (int q = 0; q < orders.mY; ++q)
                for (int p = 0; p < orders.mX; ++p)
                    text += std::string("@attribute ") + kind + "_" + std::to_string(p) + "_" +
                            std::to_string(q) + "_" + std::to_string(r) + " real\n";
    text += "\n@data\n";
    int regions = 0;
    char line[64];
    for (long long k = 0; k < n; ++k) {
        if (!(labels.mData[k] >= 0.0f) || owner[size_t(k)] != 0) continue;
        const int region = ++regions;
        const float low = labels.mData[k] - 0.001f, high = labels.mData[k] + 0.001f;
        std::vector<int> visited, stack = {int(k)};
        owner[size_t(k)] = region;
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            visited.push_back(i);
            const int x = i % w, y = (i / w) % h, z = i / (w * h);
            const int next[6][4] = {{x + 1, y, z, i + 1},       {x - 1, y, z, i - 1},
                                    {x, y + 1, z, i + w},       {x, y - 1, z, i - w},
                                    {x, y, z + 1, i + w * h},   {x, y, z - 1, i - w * h}};
            for (const auto& v : next) {
                if (v[0] < 0 || v[0] >= w || v[1] < 0 || v[1] >= h || v[2] < 0 || v[2] >= d)
                    continue;
                const float l = labels.mData[v[3]];
                if (owner[size_t(v[3])] == region || !(l >= low && l <= high)) continue;
                owner[size_t(v[3])] = region;
                stack.push_back(v[3]);
            }
        }
        KOLV_RegionMomentTables tables;
        KOLV_ComputeRegionMoments(values, visited, orders, tables);
        text += std::to_string(region) + "\t" + std::to_string(visited.size());
        for (const std::vector<float>* table : {&tables.central, &tables.normalized})
            for (float m : *table) {
                std::snprintf(line, sizeof line, "\t%f", double(m));
                text += line;
            }
        text += "\n";
    }
    return text;
}

TEST(Moments, RegionSearchVisitsVoxelsAsThePlainSearch) {
    const KOLV_FastTier before = KOLV_FastLevel();
    // Values of many magnitudes, so that float sums taken in another order
    // come out different.
    auto valuesFor = [](const KOLV_Image& labels) {
        KOLV_Image values(labels);
        const size_t n = size_t(labels.mSize.mX) * labels.mSize.mY * labels.mSize.mZ;
        for (size_t i = 0; i < n; ++i)
            values.mData[i] = 0.001f + Noise(uint32_t(i) * 7u + 3u) * (i % 3 ? 1.0f : 977.0f);
        return values;
    };
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        int w, h, d;
        std::function<float(int, int, int)> label;
    };
    const Case cases[] = {
        // Labels a little apart: chains of tolerance, regions taking back
        // voxels of earlier ones, negative labels joining regions seeded
        // near 0, and labels that never join.
        {"near labels", 19, 13, 11,
         [&](int x, int y, int z) {
             const float pick = Noise(uint32_t(x / 2 + 31 * y + 977 * (z / 2)));
             const float near[] = {0.0f, 0.0005f, 0.0009f, 0.0015f, 0.002f, -0.0005f,
                                   -0.0012f, 1.0f, nan};
             return near[int(pick * 9.0f)];
         }},
        // Boxes of one label each on a negative background, some touching.
        {"boxes", 23, 21, 9,
         [](int x, int y, int z) {
             return (x % 8 == 7 && y % 5 != 0) || z == 4 ? -1.0f : float(x / 8 + 3 * (y / 7));
         }},
        // A thin lattice through a large volume, a comb whose teeth meet
        // only at the back, and a hollow shell holding another label.
        {"lattice", 40, 40, 40,
         [](int x, int y, int z) {
             return (x % 8 == 1) + (y % 8 == 2) + (z % 8 == 3) >= 2 ? 2.0f : -1.0f;
         }},
        {"comb and shell", 17, 15, 12,
         [](int x, int y, int z) {
             if (x < 8) return (x % 2 == 0 || y == 0) ? 5.0f : 6.0f;
             const int m = std::max(std::abs(x - 12), std::max(std::abs(y - 7), std::abs(z - 6)));
             return m == 3 ? 7.0f : m < 3 ? 8.0f : 0.25f;
         }},
        // One region over the whole image; images one voxel thin.
        {"one region", 9, 8, 7, [](int, int, int) { return 0.5f; }},
        {"row", 31, 1, 1, [](int x, int, int) { return x % 7 == 3 ? -1.0f : 0.0f; }},
        {"column of planes", 1, 3, 17, [](int, int y, int z) { return float((y + z) % 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KOLV_Image labels = MakeImage(c.w, c.h, c.d, c.label);
        const KOLV_Image values = valuesFor(labels);
        // Every tier of the fast switch; plain takes the plain search.
        for (KOLV_FastTier tier : kTiers)
            for (KOLV_Point orders : {KOLV_Point(3, 3, 3), KOLV_Point(4, 4, 4)}) {
                KOLV_SetFastLevel(tier);
                // Line by line, so that a failure shows the first region that differs.
                const std::string fast = MomentsOf(values, labels, orders),
                                  plain = PlainMoments(values, labels, orders);
                size_t at = 0;
                while (at < fast.size() && at < plain.size() && fast[at] == plain[at]) ++at;
                const size_t from =
                    fast.rfind('\n', at) == std::string::npos ? 0 : fast.rfind('\n', at);
                EXPECT_EQ(fast.substr(from, 120), plain.substr(from, 120))
                    << "tier " << KOLV_FastName(tier);
            }
    }
    KOLV_SetFastLevel(before);
}

TEST(Moments, RefusedCases) {
    const KOLV_Image labels = MakeImage(2, 2, 1, [](int, int, int) { return 0.0f; });
    const KOLV_Image other = MakeImage(2, 3, 1, [](int, int, int) { return 1.0f; });
    struct Case {
        KOLV_Point orders;
        const KOLV_Image* values;
        const char* err;
    };
    const Case cases[] = {
        {KOLV_Point(-1, 2, 2), &labels, "Error: Moment orders -1 2 2 cannot be used.\n"},
        {KOLV_Point(100000, 100000, 100000), &labels,
         "Error: Moment orders 100000 100000 100000 cannot be used.\n"},
        {KOLV_Point(2, 2, 2), &other,
         "Error: Value image and label image are not the same size.\n"},
    };
    for (const Case& c : cases) {
        bool ok = true;
        testing::internal::CaptureStderr();
        MomentsOf(*c.values, labels, c.orders, &ok);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_FALSE(ok);
    }
}

}  // namespace
