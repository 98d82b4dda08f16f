// Navigation repair: the search for a clean block, the outward sweep with its
// extrapolation rule, the pole and date-line rules, grids too small for the
// search, and the along-track interpolation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "GSF.h"
#include "ModisNavigation.h"
#include "kolv_testing.h"

namespace {

using kolv_test::Captured;
using kolv_test::Contains;

// A 1 km navigation grid, latitude falling down the rows and longitude rising
// along them, neighbours `step` degrees apart (one navigation step is 0.0449
// degrees at the equator).
void MakeGrid(ModisIngest& in, int rows, int columns, float lat0 = 10.0f, float lon0 = 20.0f,
              float step = 0.04f) {
    in.ModisMetadata.SpatialResolution = 1000.0f;
    in.ModisMetadata.NavPointInterval = 5;
    in.ModisMetadata.StartNavPoint = 2;
    in.ModisMetadata.NumNavPts = columns;
    in.NavRows = rows;
    in.LatBuffer = calloc2dFloat32Array(rows, columns);
    in.LonBuffer = calloc2dFloat32Array(rows, columns);
    in.gflags = calloc2duint8Array(rows, columns);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            in.LatBuffer[r][c] = lat0 - step * static_cast<float>(r);
            in.LonBuffer[r][c] = lon0 + step * static_cast<float>(c);
        }
}

TEST(NavigationStep, OneIntervalInDegrees) {
    ModisMetadataRecord md;
    md.SpatialResolution = 1000.0f;
    md.NavPointInterval = 5;
    EXPECT_NEAR(ModisNavigationStep(md, 0.0f), 0.0449f, 0.00005f);
    EXPECT_NEAR(5.0f * ModisNavigationStep(md, 0.0f), 0.2245f, 0.0002f);
    EXPECT_NEAR(20.0f * ModisNavigationStep(md, 0.0f), 0.898f, 0.001f);
    EXPECT_GT(ModisNavigationStep(md, 60.0f), ModisNavigationStep(md, 0.0f));
    EXPECT_TRUE(std::isnan(ModisNavigationStep(md, 85.0f)));
}

TEST(CheckLatLons, CleanGridChoosesTheCentreAndRepairsNothing) {
    ModisIngest in;
    MakeGrid(in, 3, 3);
    GSFClearBadLatLonCount();
    int repaired = -1;
    std::string out = Captured([&] { repaired = checkLatLons(in, 3, 3); });
    EXPECT_EQ(repaired, 0);
    EXPECT_EQ(out,
              "found good neighborhood at line 1 pixel 1\n"
              "Latitude neighborhood:\n"
              "10.00000 10.00000 10.00000 \n"
              "9.96000 9.96000 9.96000 \n"
              "9.92000 9.92000 9.92000 \n"
              "Longitude neighborhood:\n"
              "20.00000 20.04000 20.08000 \n"
              "20.00000 20.04000 20.08000 \n"
              "20.00000 20.04000 20.08000 \n"
              "\n"
              "numLines 3 numPts 3\n"
              "interpolated 0 bad lat/lons out of 9 total\n");
    EXPECT_EQ(GSFGetBadLatLonCount(), 0);

    ModisIngest wide;
    MakeGrid(wide, 6, 9);
    out = Captured([&] { checkLatLons(wide, 6, 9); });
    EXPECT_TRUE(Contains(out, "found good neighborhood at line 3 pixel 4\n")) << out;
    EXPECT_TRUE(Contains(out, "interpolated 0 bad lat/lons out of 54 total\n")) << out;
}

// Bad points anywhere in the grid are extrapolated from good neighbours; on a
// linear grid that gives back the linear values.  A point bad by its position
// only is good once repaired, so it counts once although the sweep passes
// most points several times.  A flagged point stays bad (its flag byte is
// kept) and is repaired again at every visit, still to the linear value.
TEST(CheckLatLons, BadPointsAreRepairedFromGoodNeighbours) {
    struct Point {
        int r, c;
        bool flagged;  // else out of range only
    };
    const std::vector<Point> outOfRange = {{0, 0, false}, {0, 3, false}, {6, 6, false},
                                           {6, 0, false}, {2, 5, false}, {4, 1, false},
                                           {3, 0, false}};
    const std::vector<Point> mixed = {{0, 0, true}, {0, 3, true},  {6, 6, true}, {6, 0, false},
                                      {2, 5, true}, {4, 1, false}, {3, 0, true}};
    for (const auto* points : {&outOfRange, &mixed}) {
        ModisIngest in;
        MakeGrid(in, 7, 7);
        for (const Point& p : *points) {
            if (p.flagged) in.gflags[p.r][p.c] = 1;
            in.LatBuffer[p.r][p.c] = p.flagged ? 999.0f : 45.0f;
            in.LonBuffer[p.r][p.c] = p.flagged ? 0.0f : 200.0f;
        }
        in.gflags[1][1] = ' ';  // a blank flag is a good flag
        GSFClearBadLatLonCount();
        int repaired = -1;
        std::string out = Captured([&] { repaired = checkLatLons(in, 7, 7); });
        EXPECT_GT(GSFGetBadLatLonCount(), 0);  // the out-of-range points were seen by the library
        if (points == &outOfRange) {
            EXPECT_EQ(repaired, static_cast<int>(points->size()));
            EXPECT_TRUE(Contains(out, "interpolated 7 bad lat/lons out of 49 total\n")) << out;
        } else {
            EXPECT_GT(repaired, static_cast<int>(points->size()));
        }
        for (const Point& p : *points) {
            EXPECT_NEAR(in.LatBuffer[p.r][p.c], 10.0f - 0.04f * p.r, 1e-4) << p.r << "," << p.c;
            EXPECT_NEAR(in.LonBuffer[p.r][p.c], 20.0f + 0.04f * p.c, 1e-4) << p.r << "," << p.c;
            EXPECT_EQ(in.gflags[p.r][p.c], p.flagged ? 1 : 0);
        }
    }
}

TEST(CheckLatLons, AFlaggedPointIsRepairedAtEveryVisit) {
    // Three rows: only centre row 1 is tried, and the block at column 3 is the
    // first without the flagged point (0, 1).  The upward sweep reaches (0, 1)
    // as the diagonal of column 2 (near (1, 2), far (2, 3)), then at column 1
    // from (1, 1) and (2, 1); the downward sweep last from (0, 2) and (0, 3),
    // which gives its final value.
    ModisIngest in;
    MakeGrid(in, 3, 5);
    in.LatBuffer[1][2] = 9.97f;  // bends the grid, still coherent
    in.LonBuffer[2][3] = 20.13f;
    in.gflags[0][1] = 9;
    const float nearLat = in.LatBuffer[0][2], farLat = in.LatBuffer[0][3];
    const float nearLon = in.LonBuffer[0][2], farLon = in.LonBuffer[0][3];
    int repaired = -1;
    std::string out = Captured([&] { repaired = checkLatLons(in, 3, 5); });
    EXPECT_EQ(repaired, 3);
    EXPECT_TRUE(Contains(out, "found good neighborhood at line 1 pixel 3\n")) << out;
    EXPECT_TRUE(Contains(out, "interpolated 3 bad lat/lons out of 15 total\n")) << out;
    EXPECT_EQ(in.LatBuffer[0][1], 2.0f * nearLat - farLat);
    EXPECT_EQ(in.LonBuffer[0][1], 2.0f * nearLon - farLon);
}

TEST(CheckLatLons, PolesReflectTheExtrapolatedLatitude) {
    struct Case {
        float nearLat, farLat, expected;
    };
    for (const Case& c : {Case{89.5f, 89.0f, 90.0f}, Case{89.8f, 89.5f, 89.9f}}) {
        ModisIngest in;
        MakeGrid(in, 3, 5);
        for (int col = 0; col < 5; ++col) {
            in.LatBuffer[1][col] = c.nearLat;
            in.LatBuffer[2][col] = c.farLat;
            in.LonBuffer[0][col] = in.LonBuffer[1][col] = in.LonBuffer[2][col] = 20.0f;
        }
        in.LatBuffer[0][1] = 999.0f;  // bad by position: good once repaired
        // Above 84 degrees the block tolerance is not a number: the block passes.
        int repaired = -1;
        Captured([&] { repaired = checkLatLons(in, 3, 5); });
        EXPECT_EQ(repaired, 1);
        EXPECT_NEAR(in.LatBuffer[0][1], c.expected, 1e-4) << c.nearLat;
    }
    EXPECT_EQ(fixLatCrossing(90.0f), 90.0f);
    EXPECT_NEAR(fixLatCrossing(90.1f), 89.9f, 1e-5);
    EXPECT_NEAR(fixLatCrossing(-90.5f), -89.5f, 1e-5);
    EXPECT_EQ(fixLonCrossing(180.0f), 180.0f);
    EXPECT_NEAR(fixLonCrossing(180.3f), -179.7f, 1e-4);
    EXPECT_NEAR(fixLonCrossing(-180.5f), 179.5f, 1e-4);
}

TEST(CalculateLongitude, DateLineAndPolarCap) {
    ModisMetadataRecord md;
    md.SpatialResolution = 1000.0f;
    md.NavPointInterval = 5;
    struct Case {
        float lat, nearLon, farLon, expected;
    };
    const Case cases[] = {
        {0.0f, 10.0f, 9.9f, 10.1f},
        {0.0f, 179.8f, 179.6f, 180.0f},     // reaches the date line, kept
        {10.0f, -179.9f, 179.9f, -179.7f},  // across the date line going east
        {10.0f, 179.9f, -179.9f, 179.7f},   // and going west
        {0.0f, -0.1f, 0.1f, -0.3f},         // a small step across 0 is no jump
        {86.0f, -10.0f, 10.0f, -30.0f},     // step not a number: no move by 360
        {88.0f, -10.0f, 10.0f, -30.0f},     // polar cap: no move by 360
    };
    for (const Case& c : cases)
        EXPECT_NEAR(calculateLongitude(md, c.lat, c.nearLon, c.farLon), c.expected, 1e-4)
            << c.lat << " " << c.nearLon << " " << c.farLon;
}

TEST(FindGoodNeighborhood, SearchMovesAwayFromBadAndIncoherentBlocks) {
    ModisIngest in;
    MakeGrid(in, 7, 7);
    in.gflags[3][3] = 1;
    int r = -1, c = -1;
    // Centre row 3: columns 3 and 4 include the flagged point, column 5 does not.
    EXPECT_EQ(findGoodNeighborhood(in, 7, 7, &r, &c), 1);
    EXPECT_EQ(r, 3);
    EXPECT_EQ(c, 5);

    // A block with a jump fails the coherence test and the search goes on.
    ModisIngest jump;
    MakeGrid(jump, 7, 7);
    jump.LatBuffer[2][4] += 1.0f;
    std::string out = Captured([&] { EXPECT_EQ(findGoodNeighborhood(jump, 7, 7, &r, &c), 1); });
    EXPECT_TRUE(Contains(out, "checkNeighborhood failed\n")) << out;
    EXPECT_EQ(r, 3);
    EXPECT_EQ(c, 2);  // columns 3 to 5 of row 3 reach the jump
}

TEST(CheckLatLons, NoCleanBlockIsAFailure) {
    ModisIngest in;
    MakeGrid(in, 4, 4);
    for (int r = 0; r < 4; ++r) in.gflags[r][1] = in.gflags[r][2] = 1;
    int result = 0;
    std::string out = Captured([&] { result = checkLatLons(in, 4, 4); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(out, "cannot find good lat/lon neighborhood\n");
}

TEST(CheckLatLons, GridsTooSmallForTheSearchAreSkipped) {
    const int sizes[][2] = {{1, 1}, {1, 5}, {2, 2}, {2, 7}, {7, 2}};
    for (const auto& s : sizes) {
        ModisIngest in;
        MakeGrid(in, s[0], s[1]);
        in.gflags[0][0] = 1;
        in.LatBuffer[0][0] = 999.0f;
        int result = -1, r = -1, c = -1;
        std::string out = Captured([&] {
            EXPECT_EQ(findGoodNeighborhood(in, s[0], s[1], &r, &c), 0);
            result = checkLatLons(in, s[0], s[1]);
        });
        EXPECT_EQ(result, 0);
        char expected[120];
        snprintf(expected, sizeof expected,
                 "navigation grid of %d x %d points too small to check, lat/lons not repaired\n",
                 s[0], s[1]);
        EXPECT_EQ(out, expected);
        EXPECT_EQ(in.LatBuffer[0][0], 999.0f);
    }
}

TEST(InterpolateLatLong, OneKilometreLayoutWithBackwardAndTrailingLines) {
    // Slopes that single precision adds exactly: 0.125, 0.125 and 0.0625 per line.
    const std::vector<float> a = {10.0f, 10.625f, 11.25f, 11.5625f};
    const std::vector<float> b = {-20.0f, -19.375f, -18.75f, -18.4375f};
    std::vector<float> lat(20, -1.0f), lon(20, -1.0f);
    InterpolateLatLong(a.data(), b.data(), lat.data(), lon.data(), 4, 20, 2, 5);
    for (int k = 0; k < 20; ++k) {
        float expected = k <= 12 ? 10.0f + 0.125f * (k - 2) : 11.25f + 0.0625f * (k - 12);
        EXPECT_EQ(lat[k], expected) << k;
        EXPECT_EQ(lon[k], expected - 30.0f) << k;
    }
    EXPECT_EQ(lat[2], a[0]);
    EXPECT_EQ(lat[7], a[1]);
    EXPECT_EQ(lat[17], a[3]);
}

TEST(InterpolateLatLong, LongitudeAcrossTheDateLine) {
    struct Case {
        std::vector<float> b;
        int start;
        std::vector<float> expected;
    };
    const std::vector<Case> cases = {
        // East to west across the date line within a segment.
        {{179.5f, -179.5f}, 0, {179.5f, 179.7f, 179.9f, -179.9f, -179.7f, -179.5f, -179.3f}},
        // West to east.
        {{-179.5f, 179.5f}, 0, {-179.5f, -179.7f, -179.9f, 179.9f, 179.7f, 179.5f, 179.3f}},
        // Backward lines before the first navigation value cross it too.
        {{-179.9f, -179.5f},
         2,
         {179.94f, -179.98f, -179.9f, -179.82f, -179.74f, -179.66f, -179.58f}},
        // After the last navigation value as well.
        {{179.7f, 179.9f}, 0, {179.7f, 179.74f, 179.78f, 179.82f, 179.86f, 179.9f, 179.94f}},
    };
    for (const Case& c : cases) {
        std::vector<float> lat(7), lon(7);
        std::vector<float> a(c.b.size(), 0.0f);
        InterpolateLatLong(a.data(), c.b.data(), lat.data(), lon.data(),
                           static_cast<int>(c.b.size()), 7, c.start, 5);
        for (int k = 0; k < 7; ++k) EXPECT_NEAR(lon[k], c.expected[k], 2e-4) << c.b[0] << " " << k;
    }
    std::vector<float> a = {0.0f, 0.0f}, b = {179.9f, 179.98f}, lat(8), lon(8);
    InterpolateLatLong(a.data(), b.data(), lat.data(), lon.data(), 2, 8, 0, 4);
    EXPECT_NEAR(lon[7], -179.96f, 2e-4);  // the trailing lines wrap
}

TEST(InterpolateLatLong, SingleNavigationValueGivesAConstantColumn) {
    const float a = 45.5f, b = -120.25f;
    std::vector<float> lat(10, 0.0f), lon(10, 0.0f);
    InterpolateLatLong(&a, &b, lat.data(), lon.data(), 1, 10, 2, 5);
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(lat[k], a);
        EXPECT_EQ(lon[k], b);
    }
    // Fewer output lines than the start: only the lines that exist are written.
    std::vector<float> shortLat(1, 7.0f), shortLon(1, 7.0f);
    InterpolateLatLong(&a, &b, shortLat.data(), shortLon.data(), 1, 1, 2, 5);
    EXPECT_EQ(shortLat[0], a);
}

}  // namespace
