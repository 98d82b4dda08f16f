/*
 * Provides wind-field tools on a global grid: vorticity from u and v images, a cyclone mask from
 * four images, and a plot of arrows. Each KOLV_Run function reads its files, checks their sizes,
 * builds the output image, calls the worker and returns exit status 0 or 1. Rows map to latitude
 * at half a degree per row from the middle row, and column and row offsets wrap once around the
 * grid. Arrows are drawn by a Bresenham walk that plots into plane 0 through Plot, which drops
 * points off the image, so lines are clipped at the edges.
 */
#include "KOLV_WindField.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "KOLV_ImageTool.h"
#include "KOLV_ProgramStart.h"
#include "KOLV_Tool.h"

namespace {

// Width, height and plane count must all match, so that u and v line up pixel by pixel and plane
// by plane.
bool SameSize(const KOLV_Image& a, const KOLV_Image& b) {
    return a.mSize.mX == b.mSize.mX && a.mSize.mY == b.mSize.mY && a.mSize.mZ == b.mSize.mZ;
}

bool HasPlane(const KOLV_Image& image, int z) {
    if (z >= 0 && z < image.mSize.mZ) return true;
    std::fprintf(stderr, "Error: Input images have no plane %d.\n", z);
    return false;
}

// Plane 0 pixel, skipped when outside the image.
inline void Plot(KOLV_Image& image, int64_t x, int64_t y, float value) {
    // Points outside the image are dropped without a message. This is what clips arrows at the
    // output's edge.
    if (x < 0 || y < 0 || x >= image.mSize.mX || y >= image.mSize.mY || image.mSize.mZ < 1) return;
    image.mData[x + y * int64_t(image.mRowStride)] = value;
}

// Once around the planet: an offset that left the grid by less than one
// width comes back in from the other side.
inline int WrapOnce(int i, int size) {
    // Example with size 720: -3 becomes 717 and 722 becomes 2. An offset of a full width or more
    // stays outside.
    if (i < 0) return i + size;
    if (i >= size) return i - size;
    return i;
}

// Reads the u and v images of the two programs that plot or differentiate a
// wind; false (a message printed) unless there are exactly two.
bool ReadWind(const char* inputList, std::vector<KOLV_Image>& images) {
    if (!KOLV_ReadImageList(inputList, images)) return false;
    if (images.size() != 2) {
        std::fprintf(stderr, "Error: Expected two input images, got %d\n", int(images.size()));
        return false;
    }
    return true;
}

}  // namespace

float KOLV_GridLatitude(int y, int height) {
    // Example: with height 361, row 0 gives |0 - 180| * 0.5 = 90 and row 180 gives 0. Both
    // hemispheres give a positive latitude.
    return float(std::abs(y - height / 2)) * 0.5f;
}

int KOLV_GridRound(float value) {
    // Rounds half away from zero: 2.5 becomes 3.0 and -2.5 becomes -3.0 before KOLV_FloatToInt.
    return KOLV_FloatToInt(value >= 0.0f ? value + 0.5f : value - 0.5f);
}

namespace {

// Bresenham's walk along the major axis of a line from (x, y): `major` steps
// of `majorStep`, a `minorStep` whenever the error term says so.  With
// `swapped` the major axis is y.  The error term is kept in 64 bits: the end
// may lie anywhere an int reaches; the count bounds the walk even if a step
// points away from the end.
void WalkLine(KOLV_Image& image, int64_t x, int64_t y, int64_t major, int64_t minor,
              int majorStep, int minorStep, bool swapped, float value) {
    // The names along and across alias the parameters x and y, so each Plot sees the point just
    // moved.
    int64_t& along = swapped ? y : x;
    int64_t& across = swapped ? x : y;
    // Trace from (0,0) to (4,2), with major 4 and minor 2: the walk plots (0,0), (1,1), (2,1),
    // (3,2) and (4,2).
    int64_t e = 2 * minor - major;
    Plot(image, x, y, value);
    for (int64_t n = 0; n < major; ++n) {
        along += majorStep;
        if (e < 0) {
            e += 2 * minor;
        } else {
            across += minorStep;
            e += 2 * (minor - major);
        }
        Plot(image, x, y, value);
    }
}

}  // namespace

void DrawLineByIncrementX(KOLV_Image& image, const KOLV_Point& start, const KOLV_Point& end,
                          float value, int xStep, int yStep) {
    // The differences are taken in 64 bits, so ends at opposite int extremes do not overflow
    // before llabs.
    WalkLine(image, start.mX, start.mY, std::llabs(int64_t(end.mX) - start.mX),
             std::llabs(int64_t(end.mY) - start.mY), xStep, yStep, false, value);
}

void DrawLineByIncrementY(KOLV_Image& image, const KOLV_Point& start, const KOLV_Point& end,
                          float value, int xStep, int yStep) {
    WalkLine(image, start.mX, start.mY, std::llabs(int64_t(end.mY) - start.mY),
             std::llabs(int64_t(end.mX) - start.mX), yStep, xStep, true, value);
}

void KOLV_DrawArrowLine(KOLV_Image& image, const KOLV_Point& start, const KOLV_Point& end,
                        float value) {
    const int64_t dx = int64_t(end.mX) - start.mX;
    const int64_t dy = int64_t(end.mY) - start.mY;
    // A zero difference gets a step of -1. This does no harm, because that axis is then the minor
    // one with extent 0 and never steps.
    const int xStep = dx < 1 ? -1 : 1;
    const int yStep = dy < 1 ? -1 : 1;
    // Ties go to the Y walk. With |dx| = |dy| = m the error stays at m, so every step is diagonal;
    // a zero-length arrow plots only its start.
    if (std::llabs(dy) < std::llabs(dx))
        DrawLineByIncrementX(image, start, end, value, xStep, yStep);
    else
        DrawLineByIncrementY(image, start, end, value, xStep, yStep);
}

bool KOLV_DaoVorticity(const KOLV_Image& u, const KOLV_Image& v, KOLV_Image& output, int z) {
    if (!SameSize(u, v)) {
        std::fprintf(stderr, "Error: Input image 1 and 2 are not the same size.\n");
        return false;
    }
    // The output needs only the input's width and height and at least one plane.
    if (output.mSize.mX != u.mSize.mX || output.mSize.mY != u.mSize.mY || output.mSize.mZ < 1) {
        std::fprintf(stderr, "Error: Input images and output image are not the same size.\n");
        return false;
    }
    if (!HasPlane(u, z)) return false;
    const int W = u.mSize.mX, H = u.mSize.mY;
    const float* up = u.mData + int64_t(z) * u.mPlaneStride;
    const float* vp = v.mData + int64_t(z) * v.mPlaneStride;
    // The row spacing is the same everywhere on the grid.
    const int rowStep =
        KOLV_GridRound(float(H) * KOLV_VORTICITY_STEP_DEGREES / 360.0f);
    for (int y = 0; y < H; ++y) {
        const float lat = KOLV_GridLatitude(y, H);
        int dx = 0, dy = 0;
        // Above 80 degrees, dx and dy stay 0, so those rows are written as 0.
        if (!(lat > 80.0f)) {
            // These are the columns spanning the step distance on this latitude circle. The circle
            // shrinks by cos(lat), so dx grows toward the poles.
            dx = KOLV_GridRound(KOLV_VORTICITY_STEP_KM /
                                (std::cos(KOLV_Radians(lat)) * KOLV_EARTH_CIRCUMFERENCE_KM) *
                                float(W));
            dy = rowStep;
        }
        float* out = output.mData + int64_t(y) * output.mRowStride;
        if (dx < 1 || dy < 1) {
            for (int x = 0; x < W; ++x) out[x] = 0.0f;
            continue;
        }
        // Both steps stay below the grid's size (300 km is under a twentieth
        // of the planet up to 80 degrees), so one wrap brings them back in.
        const float* uUp = up + int64_t(WrapOnce(y - dy, H)) * W;
        const float* uDown = up + int64_t(WrapOnce(y + dy, H)) * W;
        const float* vRow = vp + int64_t(y) * W;
        for (int x = 0; x < W; ++x) {
            const float dv = vRow[WrapOnce(x - dx, W)] - vRow[WrapOnce(x + dx, W)];
            // The value is v(x - dx) - v(x + dx) minus u(y - dy) - u(y + dy). The differences are
            // not divided by the step length.
            out[x] = dv - (uUp[x] - uDown[x]);
        }
    }
    return true;
}

bool KOLV_CheckCycloneInputs(const KOLV_Image* const images[4], const char* const names[4]) {
    // Only width and height are compared with image 0. The plane counts may differ, and plane 0 is
    // checked last.
    for (int i = 1; i < 4; ++i) {
        if (images[i]->mSize.mX != images[0]->mSize.mX ||
            images[i]->mSize.mY != images[0]->mSize.mY) {
            std::fprintf(stderr, "Error: Input images are not the same size.\n");
            return false;
        }
    }
    for (int i = 0; i < 4; ++i) {
        if (images[i]->mSize.mY < 341) {
            std::fprintf(stderr, "Error: Image %s has fewer than 341 rows.\n", names[i]);
            return false;
        }
    }
    for (int i = 0; i < 4; ++i)
        if (!HasPlane(*images[i], 0)) return false;
    return true;
}

void KOLV_DaoCyclone(const KOLV_Image& flag, const KOLV_Image& pressure,
                     const KOLV_Image& vorticity, const KOLV_Image& field, KOLV_Image& output) {
    const int W = flag.mSize.mX, H = flag.mSize.mY;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) output.mData[x + int64_t(y) * output.mRowStride] = 0.0f;
    // Rows outside 20..340 stay 0. The y < H test matters only for callers that skip the 341-row
    // check.
    for (int y = 20; y <= 340 && y < H; ++y) {
        const int64_t row = int64_t(y) * W;
        float* out = output.mData + int64_t(y) * output.mRowStride;
        for (int x = 0; x < W; ++x) {
            // Land is 1 and everything else is 2. A detected cyclone pixel then overwrites this
            // with 3.
            out[x] = flag.mData[row + x] > 0.0f ? 1.0f : 2.0f;
            // A region where the model's fields make false cyclones.
            if (x >= 411 && x <= 469 && y >= 100 && y <= 130) continue;
            const float zeta = vorticity.mData[row + x];
            // A vorticity of 60 or more counts in any row, while 40 or more counts only in rows
            // 101..259. For example, 50 counts at row 200 but not at row 50.
            const bool spinning = zeta >= 60.0f || (zeta >= 40.0f && y >= 101 && y <= 259);
            if (y <= 300 && pressure.mData[row + x] < 1000.0f && field.mData[row + x] > 0.8f &&
                spinning)
                out[x] = 3.0f;
        }
    }
}

bool KOLV_VectorPlot(const KOLV_Image& u, const KOLV_Image& v, KOLV_Image& output, float scale,
                     int z) {
    if (!SameSize(u, v)) {
        std::fprintf(stderr, "Error: Input image 1 and 2 are not the same size.\n");
        return false;
    }
    if (!HasPlane(u, z)) return false;
    const int W = u.mSize.mX, H = u.mSize.mY;
    if (W < 1 || H < 1) return true;  // no cells, no arrows
    // The boxes are sized from the output, so a larger background gives larger boxes. For example,
    // 7920 / 720 = 11 gives hx = 5.
    const int bx = output.mSize.mX / W, by = output.mSize.mY / H;
    const int hx = bx / 2, hy = by / 2;
    const float* up = u.mData + int64_t(z) * u.mPlaneStride;
    const float* vp = v.mData + int64_t(z) * v.mPlaneStride;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const int64_t i = x + int64_t(y) * W;
            int dx = KOLV_FloatToInt(up[i] * scale);
            int dy = KOLV_FloatToInt(vp[i] * scale);
            // The clamp keeps each arrow within half a box. With hx = 5, a u * scale of 12 draws
            // only 5 pixels.
            dx = dx < -hx ? -hx : (dx > hx ? hx : dx);
            dy = dy < -hy ? -hy : (dy > hy ? hy : dy);
            // The box corner fits an int: the output holds it.
            const KOLV_Point start(hx + bx * x, hy + by * y, 0);
            const KOLV_Point end(start.mX + dx, start.mY + dy, 0);
            KOLV_DrawArrowLine(output, start, end, 1.0f);
            // The centre is plotted after the arrow, so it shows 0.6 even where the arrow starts.
            Plot(output, start.mX, start.mY, 0.6f);
        }
    }
    return true;
}

int KOLV_RunDaoVorticity(const char* inputList, const char* output, int z) {
    std::vector<KOLV_Image> images;
    if (!ReadWind(inputList, images)) return 1;
    // The output is one plane with the input's width and height.
    KOLV_Image result(KOLV_Point(images[0].mSize.mX, images[0].mSize.mY, 1));
    if (!KOLV_DaoVorticity(images[0], images[1], result, z)) return 1;
    return result.WriteBinFile(output, true) ? 0 : 1;
}

int KOLV_RunDaoCyclone(const char* flag, const char* pressure, const char* vorticity,
                       const char* field, const char* output) {
    const char* const names[4] = {flag, pressure, vorticity, field};
    KOLV_Image images[4];
    for (int i = 0; i < 4; ++i)
        if (!images[i].ReadBinFile(names[i])) return 1;
    const KOLV_Image* const inputs[4] = {&images[0], &images[1], &images[2], &images[3]};
    if (!KOLV_CheckCycloneInputs(inputs, names)) return 1;
    // The output copies the pressure image for its size and planes; plane 0 is then overwritten.
    KOLV_Image result(images[1]);
    KOLV_DaoCyclone(images[0], images[1], images[2], images[3], result);
    return result.WriteBinFile(output, true) ? 0 : 1;
}

int KOLV_RunVectorPlot(const char* inputList, const char* output, int box, float scale, int z,
                       const char* background) {
    std::vector<KOLV_Image> images;
    if (!ReadWind(inputList, images)) return 1;
    // For example, 0 becomes 1 and 10 becomes 11. A value of -2 becomes -1 and is refused below.
    if (box % 2 == 0) ++box;  // the arrow starts in the box's middle pixel
    if (box < 1) {
        std::fprintf(stderr, "Error: Box size must be at least 1.\n");
        return 1;
    }
    const int W = images[0].mSize.mX, H = images[0].mSize.mY;
    KOLV_Image result;
    bool haveCanvas = false;
    bool backgroundFailed = false;
    if (background) {
        std::printf("Reading background image %s\n", background);
        KOLV_FlushStandardOutput();
        KOLV_Image read;
        if (read.ReadBinFile(background)) {
            // Each dimension must give at least one output pixel per input pixel.
            if (W > 0 && H > 0 && (read.mSize.mX / W < 1 || read.mSize.mY / H < 1)) {
                std::fprintf(stderr, "Error: Background %s is too small for the input\n",
                             background);
                return 1;
            }
            result = std::move(read);
            haveCanvas = true;
        } else {
            backgroundFailed = true;
        }
    }
    if (!haveCanvas) {
        // b * b pixels per cell: at 720 x 361 cells and b = 11 about 126 MB.
        const int64_t width = int64_t(box) * W, height = int64_t(box) * H;
        // The size is checked in 64 bits before narrowing to int, so a huge box is refused instead
        // of wrapping.
        bool fits = width <= INT_MAX && height <= INT_MAX;
        if (fits) {
            try {
                result = KOLV_Image(KOLV_Point(int(width), int(height), 1));
            } catch (const std::bad_array_new_length&) {
                fits = false;
            }
        }
        if (!fits) {
            std::fprintf(stderr, "Error: Box size %d is too large for the input.\n", box);
            return 1;
        }
    }
    if (!KOLV_VectorPlot(images[0], images[1], result, scale, z)) return 1;
    if (!result.WriteBinFile(output, true)) return 1;
    // With an unreadable background, the plot is still written on the empty canvas, but the run
    // reports 1.
    return backgroundFailed ? 1 : 0;
}
