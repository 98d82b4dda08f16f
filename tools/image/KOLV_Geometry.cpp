/*
 * Allocates images with a size check, turns plane 0 about the z axis, cuts boxes out, resamples by
 * box means, and assembles an image from several inputs under a control image. KOLV_MakeImage is
 * the shared gate: KOLV_Rotate and KOLV_Resample compute their result sizes in long long and let
 * it refuse any size whose pixel count exceeds INT_MAX before a pixel is written. KOLV_Crop and
 * KOLV_Collage instead take an output the caller has already sized, and only check it against the
 * input, through KOLV_CropFits or a size comparison. GetRange parses two integers from one option
 * value.
 */
#include "KOLV_Geometry.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "KOLV_Tool.h"

// The product is taken in double so it cannot overflow. For example, 50000 x 50000 x 1 gives
// 2.5e9, above INT_MAX, and is refused. 0 x 3000000000 x 1 passes the product test but is refused
// by the side test.
bool KOLV_MakeImage(long long width, long long height, long long depth, KOLV_Image& image) {
    // Each side on its own too: with another side 0 the pixel count is 0
    // whatever this one is, and the side is kept as an int.
    const bool fits = width >= 0 && height >= 0 && depth >= 0 && width <= INT_MAX &&
                      height <= INT_MAX && depth <= INT_MAX &&
                      double(width) * double(height) * double(depth) <= double(INT_MAX);
    if (!fits) {
        std::fprintf(stderr, "Error: Image size %lld x %lld x %lld is too large\n", width, height,
                     depth);
        return false;
    }
    // image is replaced only on success; on failure the caller's image is left as it was.
    image = KOLV_Image(KOLV_Point(int(width), int(height), int(depth)));
    return true;
}

// --- rotation ------------------------------------------------------------------

bool KOLV_Rotate(const KOLV_Image& image, double angle, KOLV_Image& result) {
    const int nx = image.mSize.mX, ny = image.mSize.mY;
    const double c = std::cos(angle), s = std::sin(angle);
    // Start values that the four corners always overwrite.
    long long minX = 9999999, minY = 9999999, maxX = -9999999, maxY = -9999999;
    // Corners in a frame with x to the right and y upward: the image lies below the x axis, its
    // rows going down to -ny.
    const double corners[4][2] = {{double(nx), -double(ny)}, {double(nx), 0.0},
                                  {0.0, -double(ny)}, {0.0, 0.0}};
    for (const auto& corner : corners) {
        const long long x = KOLV_FloatToInt(corner[0] * c - corner[1] * s);
        const long long y = KOLV_FloatToInt(corner[0] * s + corner[1] * c);
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    // With angle 0 a 4 x 3 image gives x in [0, 4] and y in [-3, 0], so the result is 4 x 3 like
    // the input.
    const long long width = maxX - minX, height = maxY - minY;
    std::printf("Rotate::ComputeGeometry - Min  (%lld %lld)\n", minX, minY);
    std::printf("Rotate::ComputeGeometry - Max  (%lld %lld)\n", maxX, maxY);
    std::printf("Rotate::ComputeGeometry - Size (%lld %lld)\n", width, height);
    if (!KOLV_MakeImage(width, height, 1, result)) return false;
    // An input without pixels or sides still gets a sized result, but no pixel is sampled into it.
    if (!image.mData || nx <= 0 || ny <= 0) return true;
    float* out = result.mData;
    for (long long yo = 0; yo < height; ++yo) {
        // Each output pixel is mapped back by the inverse turn: Y is the upward coordinate of row
        // yo, with the top row at maxY, and X is the coordinate of column xo.
        const double Y = double(maxY - yo);
        for (long long xo = 0; xo < width; ++xo, ++out) {
            const double X = double(xo + minX);
            // The row is the negated upward coordinate. At angle 0, output (xo, yo) reads source
            // (xo, yo), since X = xo and Y = -yo.
            const int sx = KOLV_FloatToInt(X * c + Y * s);
            const int sy = -KOLV_FloatToInt(-X * s + Y * c);
            // Output pixels whose source falls outside the input are not written and keep the
            // value the new image was made with.
            if (sx >= 0 && sx < nx && sy >= 0 && sy < ny) *out = image.mData[sx + sy * nx];
        }
    }
    return true;
}

// --- crop ------------------------------------------------------------------------

bool KOLV_CropFits(const KOLV_Point& size, const long long origin[3], const long long extent[3]) {
    const long long sides[3] = {size.mX, size.mY, size.mZ};
    bool fits = true;
    for (int a = 0; a < 3; ++a)
        fits = fits && origin[a] >= 0 && extent[a] >= 1 && sides[a] >= extent[a] + origin[a];
    if (!fits)
        std::fprintf(stderr, "Error: Origin for crop is invalid. Input image is not big enough.\n");
    return fits;
}

bool KOLV_Crop(const KOLV_Image& image, const KOLV_Point& origin, KOLV_Image& output) {
    const KOLV_Point& out = output.mSize;
    // Widened to long long so that origin + extent cannot overflow in the check.
    const long long corner[3] = {origin.mX, origin.mY, origin.mZ};
    const long long extent[3] = {out.mX, out.mY, out.mZ};
    if (!KOLV_CropFits(image.mSize, corner, extent)) return false;
    float* dst = output.mData;
    // Copies one run of out.mX pixels per row and plane, starting at the box's first column; the
    // output is filled contiguously in the same order.
    for (int z = 0; z < out.mZ; ++z)
        for (int y = 0; y < out.mY; ++y) {
            const float* src = image.mData + image.GetIndex(KOLV_Point(origin.mX, origin.mY + y,
                                                                       origin.mZ + z));
            std::copy(src, src + out.mX, dst);
            dst += out.mX;
        }
    return true;
}

void GetRange(const char* text, int* min, int* max) {
    // Null text is read as empty and gives 0 and 0.
    if (!text) text = "";
    char* end = nullptr;
    const long a = std::strtol(text, &end, 10);
    // Reading continues where the first number stopped. "10 20" gives 10 and 20, "10-20" gives 10
    // and -20, and "5" gives 5 and 0.
    const long b = std::strtol(end, nullptr, 10);
    // Values beyond int are clamped to INT_MIN or INT_MAX.
    auto clamp = [](long v) { return int(std::max<long>(INT_MIN, std::min<long>(INT_MAX, v))); };
    if (min) *min = clamp(a);
    if (max) *max = clamp(b);
}

// --- resampling --------------------------------------------------------------------

bool KOLV_Resample(const KOLV_Image& image, double s, KOLV_Image& result) {
    // r is the number of input pixels per output pixel; a factor of 0.5 gives r = 2.
    const double r = 1.0 / s;
    const int w = image.mSize.mX, h = image.mSize.mY;
    // The 0.001 keeps a product such as 49.9999 from truncating one pixel short. With w = 100 and
    // s = 0.5, fw = 50.001 and the width is 50.
    const double fw = double(w) / r + 0.001, fh = double(h) / r + 0.001;
    // A size that is not finite or is too large becomes LLONG_MAX so KOLV_MakeImage refuses it
    // instead of the cast overflowing; a negative factor gives a negative size, which is refused
    // too.
    const long long width = std::isfinite(fw) && fw < 9e18 ? (long long)fw : LLONG_MAX;
    const long long height = std::isfinite(fh) && fh < 9e18 ? (long long)fh : LLONG_MAX;
    std::printf("X %lld Y %lld\n", width, height);
    if (!KOLV_MakeImage(width, height, image.mSize.mZ, result)) return false;
    // A new image without pixels may still have up to INT_MAX rows or
    // columns, none of which would be written.
    if (!result.mData) return true;
    const bool empty = !image.mData || w <= 0 || h <= 0;
    float* out = result.mData;
    // Only the first width x height pixels, plane 0 of the result, are written.
    for (long long yo = 0; yo < height; ++yo) {
        const int cy = KOLV_FloatToInt(double(yo) * r);
        // The window spans r / 2 on either side of the centre. With r = 2 and yo = 3, cy = 6 and
        // the rows are 5 to 7.
        const int y0 = KOLV_FloatToInt(cy - r / 2), y1 = KOLV_FloatToInt(cy + r / 2);
        for (long long xo = 0; xo < width; ++xo, ++out) {
            const int cx = KOLV_FloatToInt(double(xo) * r);
            const int x0 = KOLV_FloatToInt(cx - r / 2), x1 = KOLV_FloatToInt(cx + r / 2);
            float sum = 0.0f;
            int count = 0;
            if (!empty) {
                // Windows lying wholly inside the image read rows directly; the others go through
                // GetPixelSafe2D pixel by pixel.
                const bool inside = x0 >= 0 && x1 < w && y0 >= 0 && y1 < h;
                for (int y = y0; y <= y1; ++y) {
                    if (inside) {
                        const float* row = image.mData + size_t(y) * size_t(w);
                        for (int x = x0; x <= x1; ++x) sum += row[x];
                    } else {
                        for (int x = x0; x <= x1; ++x)
                            sum += image.GetPixelSafe2D(KOLV_Point(x, y, 0));
                    }
                }
                // An empty input leaves count at 0, so every output pixel becomes NaN.
                if (x1 >= x0 && y1 >= y0) count = (x1 - x0 + 1) * (y1 - y0 + 1);
            }
            *out = count > 0 ? sum / float(count) : std::numeric_limits<float>::quiet_NaN();
        }
    }
    return true;
}

// --- collage ---------------------------------------------------------------------

bool KOLV_Collage(const KOLV_Image& control, const std::vector<KOLV_Image>& inputs, int count,
                  KOLV_Image& output) {
    const KOLV_Point& size = control.mSize;
    auto same = [&](const KOLV_Point& p) {
        return p.mX == size.mX && p.mY == size.mY && p.mZ == size.mZ;
    };
    // Only the first count inputs are checked and used, so count must not exceed inputs.size().
    for (int k = 0; k < count; ++k)
        if (!same(inputs[size_t(k)].mSize)) {
            std::fprintf(stderr, "Error: Input image %d and control image are not the same size.\n",
                         k);
            return false;
        }
    if (!same(output.mSize)) {
        std::fprintf(stderr, "Error: Output and control images are not the same size.\n");
        return false;
    }
    // A control without pixels picks nothing, and output is left as it is.
    if (!control.mData) return true;
    size_t i = 0;
    for (int z = 0; z < size.mZ; ++z)
        for (int y = 0; y < size.mY; ++y)
            for (int x = 0; x < size.mX; ++x, ++i) {
                const float value = control.mData[i];
                // The control value is truncated to an input index; for example 2.7 picks input 2.
                const int k = KOLV_FloatToInt(value);
                // A control value that is not a number names no image either.
                if (std::isnan(value) || k < 0 || k >= count) {
                    std::fprintf(stderr, "Error: Control pixel %d at %d %d %d, no corresponding image.\n",
                                 k, x, y, z);
                    // Returning here leaves output filled only up to the pixel before this one.
                    return false;
                }
                // The same flat index is valid in every image because all of them have the
                // control's size.
                output.mData[i] = inputs[size_t(k)].mData[i];
            }
    return true;
}
