// Grid geometry, line drawing, vorticity, cyclone marks and arrow plots.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "KOLV_WindField.h"
#include "image_test_util.h"

namespace {

using Pixel = std::pair<int, int>;

// The pixels of plane 0 that are not 0, by position.
std::map<Pixel, float> NonZero(const KOLV_Image& image) {
    // Keys are (x, y) pairs ordered by x then y, so two maps compare equal only when the same
    // pixels are non-zero with equal values; planes above 0 are never read.
    std::map<Pixel, float> found;
    for (int y = 0; y < image.mSize.mY; ++y)
        for (int x = 0; x < image.mSize.mX; ++x) {
            const float v = image.GetPixel(KOLV_Point(x, y, 0));
            if (v != 0.0f) found[{x, y}] = v;
        }
    return found;
}

// The tests read every pixel of a new image as 0, so only what a call writes shows up in NonZero.
KOLV_Image Grid(int w, int h, int d = 1) {
    return KOLV_Image(KOLV_Point(w, h, d));
}

// Vorticity of a single unit impulse of u or v at (x, y).
KOLV_Image VorticityOfImpulse(int w, int h, bool inV, int x, int y) {
    // The impulse sits in plane 0 and plane 0 is differentiated. The results below show an output
    // pixel adds v from dx columns to its left and subtracts v from dx columns to its right, adds
    // u from dy rows further down (larger row numbers) and subtracts u from dy rows up, with no
    // scaling.
    KOLV_Image u = Grid(w, h), v = Grid(w, h), out = Grid(w, h);
    (inV ? v : u).SetPixel(KOLV_Point(x, y, 0), 1.0f);
    EXPECT_TRUE(KOLV_DaoVorticity(u, v, out, 0));
    return out;
}

// Rounding saturates at the int maximum for 1e20 and gives 0 for NaN. The latitudes fit half a
// degree per row counted from row rows / 2 in integer division: row 361 of 361 is 181 rows from
// 180, giving 90.5; row 3 of 8 is one row from 4, giving 0.5.
TEST(GridGeometry, RoundsHalfAwayFromZero) {
    const struct {
        float in;
        int out;
    } cases[] = {{5.39f, 5},  {5.5f, 6},  {-5.5f, -6}, {-0.4f, 0},
                 {0.49f, 0}, {1e20f, std::numeric_limits<int>::max()},
                 {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& c : cases) EXPECT_EQ(KOLV_GridRound(c.in), c.out) << c.in;
    EXPECT_EQ(KOLV_GridLatitude(180, 361), 0.0f);
    EXPECT_EQ(KOLV_GridLatitude(0, 361), 90.0f);
    EXPECT_EQ(KOLV_GridLatitude(361, 361), 90.5f);
    EXPECT_EQ(KOLV_GridLatitude(3, 8), 0.5f);
}

TEST(DrawLine, BresenhamPixelsOnEitherDrivingAxis) {
    KOLV_Image image = Grid(8, 5);
    // In these first two calls the last two arguments match the direction from start to end in x
    // and y. Driven by x from (1,1) to (6,3), one pixel per column, y stepping at x = 3 and x = 5.
    DrawLineByIncrementX(image, KOLV_Point(1, 1, 0), KOLV_Point(6, 3, 0), 2.0f, 1, 1);
    EXPECT_EQ(NonZero(image), (std::map<Pixel, float>{
                                  {{1, 1}, 2}, {{2, 1}, 2}, {{3, 2}, 2},
                                  {{4, 2}, 2}, {{5, 3}, 2}, {{6, 3}, 2}}));

    image = Grid(8, 5);
    // Driven by y from row 4 to row 0, with x stepping -1 at rows 3 and 1.
    DrawLineByIncrementY(image, KOLV_Point(3, 4, 0), KOLV_Point(1, 0, 0), 1.0f, -1, -1);
    EXPECT_EQ(NonZero(image), (std::map<Pixel, float>{
                                  {{3, 4}, 1}, {{2, 3}, 1}, {{2, 2}, 1}, {{1, 1}, 1}, {{1, 0}, 1}}));

    // Start and end on one driving coordinate: the start pixel only.
    image = Grid(8, 5);
    // The x change of 4 is not drawn because y, the driving axis, does not move.
    DrawLineByIncrementY(image, KOLV_Point(2, 2, 0), KOLV_Point(6, 2, 0), 1.0f, 1, -1);
    EXPECT_EQ(NonZero(image), (std::map<Pixel, float>{{{2, 2}, 1}}));

    // A line that leaves the image is clipped, in plane 0 only.
    image = Grid(3, 1, 2);
    // The line lands in plane 0 whatever the points' z, and x = -2, -1, 3 and 4 fall outside and
    // are skipped.
    DrawLineByIncrementX(image, KOLV_Point(-2, 0, 1), KOLV_Point(4, 0, 1), 1.0f, 1, -1);
    EXPECT_EQ(NonZero(image), (std::map<Pixel, float>{{{0, 0}, 1}, {{1, 0}, 1}, {{2, 0}, 1}}));
    EXPECT_EQ(image.GetPixel(KOLV_Point(0, 0, 1)), 0.0f);
}

// A v impulse shows only along its own row and a u impulse only along its own column, one pixel
// each side.
TEST(Vorticity, ImpulsesShowTheStepsAndSigns) {
    // 720 x 361: dx 5 and dy 3 at the equator.
    EXPECT_EQ(NonZero(VorticityOfImpulse(720, 361, true, 100, 180)),
              (std::map<Pixel, float>{{{105, 180}, 1}, {{95, 180}, -1}}));
    EXPECT_EQ(NonZero(VorticityOfImpulse(720, 361, false, 100, 180)),
              (std::map<Pixel, float>{{{100, 183}, -1}, {{100, 177}, 1}}));
}

// dx is equal for rows the same distance from row 180 (157 and 203, 20 and 340) and grows toward
// the poles, from 5 at the equator to 31 at rows 20 and 340.
TEST(Vorticity, ColumnStepGrowsWithLatitude) {
    const struct {
        int row;
        int dx;
    } cases[] = {{180, 5}, {157, 6}, {203, 6}, {60, 11}, {20, 31}, {340, 31}};
    for (const auto& c : cases) {
        const std::map<Pixel, float> seen = NonZero(VorticityOfImpulse(720, 361, true, 300, c.row));
        EXPECT_EQ(seen, (std::map<Pixel, float>{{{300 + c.dx, c.row}, 1}, {{300 - c.dx, c.row}, -1}}))
            << "row " << c.row;
    }
}

TEST(Vorticity, PolarRowsAndCoarseGridsAreZero) {
    // Every pixel of u and v differs, so any row that is computed is not 0.
    KOLV_Image u = Grid(720, 361), v = Grid(720, 361), out = Grid(720, 361);
    // i % 97 and i * 7 % 89 make neighbours differ; i * 7 stays well inside int for 260280 pixels.
    for (int i = 0; i < 720 * 361; ++i) {
        u.mData[i] = float(i % 97);
        v.mData[i] = float((i * 7) % 89);
    }
    out.SetPixels(9.0f);  // the output must be overwritten everywhere
    ASSERT_TRUE(KOLV_DaoVorticity(u, v, out, 0));
    for (int y = 0; y < 361; ++y) {
        bool zero = true;
        for (int x = 0; x < 720; ++x) zero = zero && out.GetPixel(KOLV_Point(x, y, 0)) == 0.0f;
        // Rows 0..19 and 341..360 are written 0; every row between has at least one non-zero
        // value.
        EXPECT_EQ(zero, y < 20 || y > 340) << "row " << y;
    }

    // 36 columns: dx rounds to 0 at the equator.
    KOLV_Image coarse = VorticityOfImpulse(36, 361, true, 10, 180);
    EXPECT_TRUE(NonZero(coarse).empty());
}

// Column 0 gets the +1 from column 715, five to its left across the wrap, and column 710 gets the
// -1.
TEST(Vorticity, NeighboursWrapAroundTheGrid) {
    // Column 0 reads columns W - dx and dx.
    EXPECT_EQ(NonZero(VorticityOfImpulse(720, 361, true, 715, 180)),
              (std::map<Pixel, float>{{{0, 180}, 1}, {{710, 180}, -1}}));
    // 70 x 67: row 0 lies at 16.5 degrees with dy = 1, and reads row 66.
    EXPECT_EQ(NonZero(VorticityOfImpulse(70, 67, false, 10, 66)),
              (std::map<Pixel, float>{{{10, 0}, -1}, {{10, 65}, 1}}));
}

// Sizes are compared u with v first, then the inputs with the output; a plane index outside
// 0..depth-1, negative included, is refused with its own message.
TEST(Vorticity, RefusesMismatchedSizesAndMissingPlanes) {
    const struct {
        KOLV_Image u, v, out;
        int z;
        const char* message;
    } cases[] = {
        {Grid(4, 4), Grid(4, 5), Grid(4, 4), 0,
         "Error: Input image 1 and 2 are not the same size.\n"},
        {Grid(4, 4, 2), Grid(4, 4, 1), Grid(4, 4), 0,
         "Error: Input image 1 and 2 are not the same size.\n"},
        {Grid(4, 4), Grid(4, 4), Grid(5, 4), 0,
         "Error: Input images and output image are not the same size.\n"},
        {Grid(4, 4, 2), Grid(4, 4, 2), Grid(4, 4), 2, "Error: Input images have no plane 2.\n"},
        {Grid(4, 4), Grid(4, 4), Grid(4, 4), -1, "Error: Input images have no plane -1.\n"},
    };
    for (const auto& c : cases) {
        KOLV_Image out(c.out);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(KOLV_DaoVorticity(c.u, c.v, out, c.z));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
    // The chosen plane is the one differentiated.
    KOLV_Image u = Grid(720, 361, 2), v = Grid(720, 361, 2), out = Grid(720, 361);
    v.SetPixel(KOLV_Point(100, 180, 1), 1.0f);
    ASSERT_TRUE(KOLV_DaoVorticity(u, v, out, 1));
    EXPECT_EQ(out.GetPixel(KOLV_Point(105, 180, 0)), 1.0f);
}

// ---------------------------------------------------------------------------
// Cyclone marks

TEST(Cyclone, EachTestOfAPixel) {
    // On a 470 x 361 grid, plane 0 of the result is 3 where every cyclone test holds whatever the
    // flag, otherwise 1 for a flag above 0 and 2 for a flag of 0 or below, and 0 on rows outside
    // 20..340 whatever else holds.
    const int W = 470, H = 361;
    KOLV_Image flag = Grid(W, H), pressure = Grid(W, H, 2), vorticity = Grid(W, H),
               field = Grid(W, H);
    pressure.SetPixels(1010.0f);
    struct Case {
        const char* name;
        int x, y;
        float flag, pressure, field, zeta;
        float expected;
    };
    // The cases bound each test: pressure below 1000, field above 0.8, row at most 300, position
    // outside x 411..469 by y 100..130, and vorticity at least 40 on rows 101..259 but at least 60
    // on row 280, with 40 failing on rows 100 and 260.
    const Case cases[] = {
        {"all tests hold", 50, 150, 0, 990, 0.9f, 70, 3},
        {"over land too", 51, 150, 1, 990, 0.9f, 70, 3},
        {"land, no cyclone", 52, 150, 0.5f, 1010, 0.9f, 70, 1},
        {"negative flag is not land", 53, 150, -1, 1010, 0.9f, 70, 2},
        {"pressure 1000", 54, 150, 0, 1000, 0.9f, 70, 2},
        {"field 0.8", 55, 150, 0, 990, 0.8f, 70, 2},
        {"row 300", 56, 300, 0, 990, 0.9f, 70, 3},
        {"row 301", 57, 301, 0, 990, 0.9f, 70, 2},
        {"zeta 40 on row 101", 58, 101, 0, 990, 0.9f, 40, 3},
        {"zeta 40 on row 259", 59, 259, 0, 990, 0.9f, 40, 3},
        {"zeta 40 on row 100", 60, 100, 0, 990, 0.9f, 40, 2},
        {"zeta 40 on row 260", 61, 260, 0, 990, 0.9f, 40, 2},
        {"zeta 39.9 on row 150", 62, 150, 0, 990, 0.9f, 39.9f, 2},
        {"zeta 60 on row 280", 63, 280, 0, 990, 0.9f, 60, 3},
        {"zeta 59.9 on row 280", 64, 280, 0, 990, 0.9f, 59.9f, 2},
        {"excluded area", 440, 120, 0, 990, 0.9f, 70, 2},
        {"excluded area corner", 411, 100, 1, 990, 0.9f, 70, 1},
        {"excluded area far corner", 469, 130, 0, 990, 0.9f, 70, 2},
        {"left of the area", 410, 120, 0, 990, 0.9f, 70, 3},
        {"below the area", 440, 131, 0, 990, 0.9f, 70, 3},
        {"row 19", 70, 19, 1, 990, 0.9f, 70, 0},
        {"row 20", 71, 20, 0, 990, 0.9f, 70, 3},
        {"row 341", 72, 341, 1, 990, 0.9f, 70, 0},
    };
    // Each case owns a distinct pixel, so setting all of them before one call keeps the cases
    // apart.
    for (const Case& c : cases) {
        const KOLV_Point p(c.x, c.y, 0);
        flag.SetPixel(p, c.flag);
        pressure.SetPixel(p, c.pressure);
        field.SetPixel(p, c.field);
        vorticity.SetPixel(p, c.zeta);
    }
    // A value in plane 1 shows whether planes other than 0 survive the copy into out.
    pressure.SetPixel(KOLV_Point(3, 3, 1), 42.0f);
    KOLV_Image out(pressure);
    KOLV_DaoCyclone(flag, pressure, vorticity, field, out);
    for (const Case& c : cases)
        EXPECT_EQ(out.GetPixel(KOLV_Point(c.x, c.y, 0)), c.expected) << c.name;
    // Untouched pixels of the rows examined are 2; the other planes keep the
    // pressure image's values.
    EXPECT_EQ(out.GetPixel(KOLV_Point(0, 200, 0)), 2.0f);
    // This pixel began as the pressure's 1010, so plane 0 outside rows 20..340 is written 0, not
    // left as it was.
    EXPECT_EQ(out.GetPixel(KOLV_Point(0, 0, 0)), 0.0f);
    EXPECT_EQ(out.GetPixel(KOLV_Point(3, 3, 1)), 42.0f);
}

// The three-plane pressure passes and the zero-plane vorticity fails only on its plane, so the
// size check covers width and height; with all four at 340 rows the row check names the first
// image, f.bin.
TEST(Cyclone, InputChecksNameTheImage) {
    const char* const names[4] = {"f.bin", "p.bin", "v.bin", "c.bin"};
    const struct {
        KOLV_Image images[4];
        bool ok;
        const char* message;
    } cases[] = {
        {{Grid(8, 341), Grid(8, 341, 3), Grid(8, 341), Grid(8, 341)}, true, ""},
        {{Grid(8, 341), Grid(8, 341), Grid(9, 341), Grid(8, 341)}, false,
         "Error: Input images are not the same size.\n"},
        {{Grid(8, 341), Grid(8, 341), Grid(8, 341), Grid(8, 342)}, false,
         "Error: Input images are not the same size.\n"},
        {{Grid(8, 340), Grid(8, 340), Grid(8, 340), Grid(8, 340)}, false,
         "Error: Image f.bin has fewer than 341 rows.\n"},
        {{Grid(8, 341), Grid(8, 341), Grid(8, 341, 0), Grid(8, 341)}, false,
         "Error: Input images have no plane 0.\n"},
    };
    for (const auto& c : cases) {
        // The checker takes pointers to the four images in the same order as the names.
        const KOLV_Image* const images[4] = {&c.images[0], &c.images[1], &c.images[2],
                                             &c.images[3]};
        testing::internal::CaptureStderr();
        EXPECT_EQ(KOLV_CheckCycloneInputs(images, names), c.ok);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
}

// ---------------------------------------------------------------------------
// Arrow plots

TEST(VectorPlot, ArrowsFromTheBoxCentre) {
    // One input cell fills the whole output, its box centred at (5, 5) and marked 0.6, arrow
    // pixels 1. The end is the centre plus u * scale and v * scale truncated toward zero, positive
    // v pointing to larger rows; an arrow of 100 pixels keeps only the five up to the edge.
    const struct {
        const char* name;
        float u, v, scale;
        std::map<Pixel, float> expected;
    } cases[] = {
        {"zero vector", 0, 0, 5, {{{5, 5}, 0.6f}}},
        {"u * s = 100: five pixels right", 20, 0, 5,
         {{{5, 5}, 0.6f}, {{6, 5}, 1}, {{7, 5}, 1}, {{8, 5}, 1}, {{9, 5}, 1}, {{10, 5}, 1}}},
        {"truncated toward zero", -0.7f, 2.9f, 1,
         {{{5, 5}, 0.6f}, {{5, 6}, 1}, {{5, 7}, 1}}},
        {"up and left, y drives", -1, -2, 1, {{{5, 5}, 0.6f}, {{4, 4}, 1}, {{4, 3}, 1}}},
        {"diagonal", 3, 3, 1, {{{5, 5}, 0.6f}, {{6, 6}, 1}, {{7, 7}, 1}, {{8, 8}, 1}}},
    };
    for (const auto& c : cases) {
        KOLV_Image u = Grid(1, 1), v = Grid(1, 1), out = Grid(11, 11);
        u.mData[0] = c.u;
        v.mData[0] = c.v;
        ASSERT_TRUE(KOLV_VectorPlot(u, v, out, c.scale, 0));
        EXPECT_EQ(NonZero(out), c.expected) << c.name;
    }
}

TEST(VectorPlot, BoxesComeFromTheOutputSize) {
    // 2 x 1 cells in 6 x 3: boxes of 3, centres (1, 1) and (4, 1).
    KOLV_Image u = Grid(2, 1, 2), v = Grid(2, 1, 2), out = Grid(6, 3);
    // u of cell 0 and v of cell 1 in plane 1; times scale 10 each makes an arrow ten pixels long,
    // yet only one pixel of each is drawn, inside that cell's box of three.
    u.SetPixel(KOLV_Point(0, 0, 1), 1.0f);
    v.SetPixel(KOLV_Point(1, 0, 1), -1.0f);
    ASSERT_TRUE(KOLV_VectorPlot(u, v, out, 10.0f, 1));
    EXPECT_EQ(NonZero(out), (std::map<Pixel, float>{
                                {{1, 1}, 0.6f}, {{2, 1}, 1}, {{4, 1}, 0.6f}, {{4, 0}, 1}}));

    // An even box (a background twice the input) puts the end one past the
    // edge: it is clipped.
    u = Grid(1, 1);
    v = Grid(1, 1);
    u.mData[0] = 100.0f;
    out = Grid(10, 10);
    // Box 10 wide with centre 5: the arrow keeps x 6..9.
    ASSERT_TRUE(KOLV_VectorPlot(u, v, out, 1.0f, 0));
    EXPECT_EQ(NonZero(out), (std::map<Pixel, float>{
                                {{5, 5}, 0.6f}, {{6, 5}, 1}, {{7, 5}, 1}, {{8, 5}, 1}, {{9, 5}, 1}}));

    // Both refusals go to standard error in order; the second fails only because the inputs have a
    // single plane.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(KOLV_VectorPlot(Grid(2, 2), Grid(2, 3), out, 1.0f, 0));
    EXPECT_FALSE(KOLV_VectorPlot(Grid(2, 2), Grid(2, 2), out, 1.0f, 1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: Input image 1 and 2 are not the same size.\n"
              "Error: Input images have no plane 1.\n");
}

}  // namespace
