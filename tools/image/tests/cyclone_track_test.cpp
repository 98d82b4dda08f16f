// Cyclone areas, their matching from frame to frame and the track drawing.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "KOLV_CycloneTrack.h"
#include "kolv_testing.h"

using kolv_test::Captured;

namespace {

using Pixel = std::pair<int, int>;

// Builds a one-plane w x h frame of 2.0, with the listed (x, y) pixels at 3.0; it is 16 x 341 by
// default.
KOLV_Image Frame(const std::vector<Pixel>& cyclonePixels, int w = 16, int h = 341) {
    KOLV_Image image(KOLV_Point(w, h, 1));
    image.SetPixels(2.0f);
    for (const Pixel& p : cyclonePixels) image.SetPixel(KOLV_Point(p.first, p.second, 0), 3.0f);
    return image;
}

// Wind images of the frame's size, u and v constant in plane 30 and far off
// in every other plane.
KOLV_Image Wind(float value, int w = 16, int h = 341) {
    // Plane 30 alone carries the wind under test; every other plane holds 5000, far from every
    // value the tests use.
    KOLV_Image image(KOLV_Point(w, h, 31));
    image.SetPixels(5000.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.SetPixel(KOLV_Point(x, y, 30), value);
    return image;
}

TEST(FindCyclones, AreasCentresAndCounts) {
    const struct {
        const char* name;
        std::vector<Pixel> pixels;
        std::string printed;
        // The seeds case needs 345 rows so that row 341 exists and its pixel can be set.
        int height = 341;
    } cases[] = {
        {"single pixel", {{5, 100}}, "    Cyclone at   5 100 -  1 pixels\n"},
        {"three in a row, each counted once",
         {{10, 50}, {11, 50}, {12, 50}},
         "    Cyclone at  11  50 -  3 pixels\n"},
        {"across the column wrap: one area, plain mean", {{0, 60}, {15, 60}, {15, 61}},
         "    Cyclone at  10  60 -  3 pixels\n"},
        {"diagonal neighbours join; areas in scan order",
         {{3, 200}, {4, 201}, {2, 30}},
         "    Cyclone at   2  30 -  1 pixels\n    Cyclone at   3 200 -  2 pixels\n"},
        {"seeds only on rows 20..340", {{7, 19}, {7, 341}, {3, 0}}, "", 345},
        {"the walk follows rows outside them, up to the edge",
         {{7, 20}, {7, 19}, {7, 18}, {7, 17}, {7, 16}, {7, 15}, {7, 14}, {7, 13},
          {7, 12}, {7, 11}, {7, 10}, {7, 9},  {7, 8},  {7, 7},  {7, 6},  {7, 5},
          {7, 4},  {7, 3},  {7, 2},  {7, 1},  {7, 0}},
         "    Cyclone at   7  10 - 21 pixels\n"},
    };
    // Centres are truncated means: the wrap case gives x (0 + 15 + 15) / 3 = 10 and y 181 / 3 =
    // 60, the diagonal pair gives (3.5, 200.5), printed as 3 200, and the 21-pixel column gives y
    // 210 / 21 = 10.
    for (const auto& c : cases) {
        const KOLV_Image frame = Frame(c.pixels, 16, c.height);
        std::vector<CycloneDescriptor> found;
        EXPECT_EQ(Captured([&] { FindCyclones(frame, found); }), c.printed) << c.name;
    }

    // Values are truncated: 3.9 is a cyclone pixel, 2.99 is not.
    KOLV_Image frame = Frame({});
    frame.SetPixel(KOLV_Point(4, 100, 0), 3.9f);
    frame.SetPixel(KOLV_Point(5, 100, 0), 3.0f);
    frame.SetPixel(KOLV_Point(6, 100, 0), 2.99f);
    // The entry already present must survive; the new area of pixels 4 and 5 has mean x 4.5,
    // stored as 4.
    std::vector<CycloneDescriptor> found = {{7, 7, 7, 7, 7, 7}};
    Captured([&] { FindCyclones(frame, found); });
    ASSERT_EQ(found.size(), 2u);  // appended to what was there
    EXPECT_EQ(found[1].mMatch, 0);
    EXPECT_EQ(found[1].mCenterX, 4);
    EXPECT_EQ(found[1].mCenterY, 100);
    EXPECT_EQ(found[1].mNumPixels, 2);
}

// Runs the tracker between two frames with wind images u and v, and returns what it printed while
// it filled links.
std::string Track(const KOLV_Image& earlier, const KOLV_Image& later, const KOLV_Image& u,
                  const KOLV_Image& v, std::vector<DaoLink>& links) {
    return Captured([&] { KOLV_DaoTrack(earlier, later, u, v, links); });
}

TEST(DaoTrack, LinksWithinSixPixelsOfThePrediction) {
    const KOLV_Image calm = Wind(0.0f);
    const struct {
        const char* name;
        std::vector<Pixel> later;
        std::string match;  // the match line, empty for none
    } cases[] = {
        {"6 pixels: linked", {{5, 106}}, "    Match: Start 5 100 to End 5 106 (6)\n"},
        {"7 pixels: not linked", {{5, 107}}, ""},
        {"diagonal 6.4 truncates to 6", {{9, 105}}, "    Match: Start 5 100 to End 9 105 (6)\n"},
        {"the first of two equals wins", {{3, 100}, {7, 100}},
         "    Match: Start 5 100 to End 3 100 (2)\n"},
    };
    for (const auto& c : cases) {
        // The stale entry must be gone afterwards, since the size is checked as 0 or 1; with calm
        // wind the prediction is the earlier centre (5, 100), so (9, 105) lies sqrt(16 + 25) =
        // 6.40 away, and (3, 100) and (7, 100) both lie 2 away.
        std::vector<DaoLink> links = {{9, 9, 9, 9}};
        const std::string out = Track(Frame({{5, 100}}), Frame(c.later), calm, calm, links);
        const size_t at = out.find("    Match:");
        EXPECT_EQ(at == std::string::npos ? "" : out.substr(at), c.match) << c.name;
        EXPECT_EQ(links.size(), c.match.empty() ? 0u : 1u) << c.name;
    }
}

TEST(DaoTrack, SmallCyclonesSkipLargeOnes) {
    const KOLV_Image calm = Wind(0.0f);
    // The small cyclone has 3 pixels centred on (5, 100); the large one lies only 1 row away, yet
    // it is not linked to it.
    std::vector<Pixel> large;  // 11 pixels centred on (5, 101)
    for (int x = 0; x < 11; ++x) large.push_back({x, 101});
    std::vector<Pixel> ten(large.begin(), large.begin() + 10);  // centre (4, 101)
    const std::vector<Pixel> small = {{4, 100}, {5, 100}, {6, 100}};
    std::vector<Pixel> smallFar = {{5, 104}};

    std::vector<DaoLink> links;
    Track(Frame(small), Frame(large), calm, calm, links);
    EXPECT_TRUE(links.empty());

    std::vector<Pixel> both = large;
    both.insert(both.end(), smallFar.begin(), smallFar.end());
    // With a small area 4 rows off added beside the large one, the small cyclone is linked to that
    // area instead.
    EXPECT_NE(Track(Frame(small), Frame(both), calm, calm, links)
                  .find("    Match: Start 5 100 to End 5 104 (4)\n"),
              std::string::npos);

    // The 10-pixel area, with mean x 4.5 stored as 4, is linked, so the cut between small and
    // large lies between 10 and 11 pixels.
    Track(Frame(small), Frame(ten), calm, calm, links);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].mEndX, 4);

    // A large cyclone may match anything.
    Track(Frame(large), Frame(smallFar), calm, calm, links);
    // links is reused across calls and holds one entry after each, so each call replaces its
    // contents.
    EXPECT_EQ(links.size(), 1u);
}

TEST(DaoTrack, PredictionMovesWithTheWindOfPlane30) {
    // At the equator row of 16 x 341: u = 3000 gives 5000 km in six hours,
    // round(5000 / 40074.152 * 16) = 2 columns; v = 200 gives 333 km,
    // round(333.3 / 40074.152 * 341) = 3 rows.  The other planes hold 5000.
    const KOLV_Image u = Wind(3000.0f), v = Wind(200.0f);
    // The prediction moves from (5, 170) to (7, 173), exactly onto the later cyclone, hence
    // distance 0; at row 50 the rows still move by 3 while the columns move by 4, ending at (9,
    // 53).
    std::vector<DaoLink> links;
    EXPECT_NE(Track(Frame({{5, 170}}), Frame({{7, 173}}), u, v, links)
                  .find("    Match: Start 5 170 to End 7 173 (0)\n"),
              std::string::npos);
    // At 60 degrees (row 50) the same wind moves it twice as many columns.
    EXPECT_NE(Track(Frame({{5, 50}}), Frame({{9, 53}}), u, v, links)
                  .find("    Match: Start 5 50 to End 9 53 (0)\n"),
              std::string::npos);
}

TEST(TrackImage, BackgroundLinksAndBlocks) {
    KOLV_Image flag(KOLV_Point(4, 3, 1));
    flag.SetPixel(KOLV_Point(1, 0, 0), 1.0f);
    flag.SetPixel(KOLV_Point(2, 2, 0), 0.99f);
    flag.SetPixel(KOLV_Point(3, 2, 0), 7.0f);
    // The track image is the flag scaled up three times on each axis, each cell 1 where the flag
    // is at least 1 and 2 elsewhere, so 0.99 gives 2 and 7 gives 1.
    KOLV_Image track = KOLV_MakeTrackImage(flag);
    ASSERT_EQ(track.mSize.mX, 12);
    ASSERT_EQ(track.mSize.mY, 9);
    ASSERT_EQ(track.mSize.mZ, 1);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x) {
            const float f = flag.GetPixel(KOLV_Point(x / 3, y / 3, 0));
            EXPECT_EQ(track.GetPixel(KOLV_Point(x, y, 0)), f >= 1.0f ? 1.0f : 2.0f);
        }

    // (0, 0) to (3, 1): scaled (0, 0) to (9, 3).
    KOLV_DrawLink(track, DaoLink{0, 0, 3, 1});
    // Background rows, then the line 5, blocks 4 and the two ends 3.
    const char* expected[9] = {"342111222222", "445551222222", "222115554442",
                               "222222224342", "222222224442", "222222222222",
                               "222222222111", "222222222111", "222222222111"};
    // The start (0, 0) keeps only the 2 x 2 corner of its block, while the end (9, 3) gets a full
    // 3 x 3 block; the 5s run from (2, 1) to (4, 1) and from (5, 2) to (7, 2), replacing the
    // background 1s where they cross the flag's cell.
    for (int y = 0; y < 9; ++y) {
        std::string row;
        for (int x = 0; x < 12; ++x)
            row += char('0' + int(track.GetPixel(KOLV_Point(x, y, 0))));
        EXPECT_EQ(row, expected[y]) << "row " << y;
    }

    // Blocks are clipped at the image's corners.
    KOLV_Image small(KOLV_Point(2, 2, 1));
    // The block at (1, 1) covers the whole 2 x 2 image; the one at (-1, -1) reaches only (0, 0)
    // and overwrites it, so mData[0] is 9 and mData[3], at (1, 1), keeps 4.
    DrawBlock(small, KOLV_Point(1, 1, 0), 4.0f);
    DrawBlock(small, KOLV_Point(-1, -1, 0), 9.0f);
    EXPECT_EQ(small.mData[0], 9.0f);
    EXPECT_EQ(small.mData[3], 4.0f);
}

TEST(FrameNames, DirectoriesAndFixedMonth) {
    // The cyclone name is the directory, then day and hour as two digits each; the wind and
    // ocean-flag names carry a fixed prefix before the day, and the ocean flag always has hour 00.
    EXPECT_EQ(KOLV_CycloneFrameName("cyc", 12, 6), "cyc/cyc_1206.bin");
    EXPECT_EQ(KOLV_WindFrameName("m", 9, 18, 'u'), "m/g99090918_new_u.bin");
    EXPECT_EQ(KOLV_WindFrameName("m", 21, 0, 'v'), "m/g99092100_new_v.bin");
    EXPECT_EQ(KOLV_OceanFlagName("m", 12), "m/g99091200_new_oflg.bin");
    // A 5000-character directory is kept whole in the name.
    const std::string longDir(5000, 'd');
    EXPECT_EQ(KOLV_CycloneFrameName(longDir.c_str(), 1, 0), longDir + "/cyc_0100.bin");
}

}  // namespace
