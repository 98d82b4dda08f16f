#include "KOLV_PointOps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <vector>

#include "KOLV_ColorTable.h"
#include "KOLV_LaneDispatch.h"
#include "KOLV_MirroredPlane.h"
#include "KOLV_Pages.h"
#include "KOLV_ProgramStart.h"

namespace {

size_t PixelCount(const KOLV_Image& image) {
    const KOLV_Point& s = image.mSize;
    if (!image.mData || s.mX <= 0 || s.mY <= 0 || s.mZ <= 0) return 0;
    return size_t(s.mX) * size_t(s.mY) * size_t(s.mZ);
}

bool SameSize(const KOLV_Image& a, const KOLV_Image& b) {
    return a.mSize.mX == b.mSize.mX && a.mSize.mY == b.mSize.mY && a.mSize.mZ == b.mSize.mZ;
}

// The size checks of the operations on two images.
bool CheckTwoSizes(const KOLV_Image& first, const KOLV_Image& second, const KOLV_Image& output) {
    if (!SameSize(output, first)) {
        std::fprintf(stderr, "Error: Input image 1 and output image are not the same size.\n");
        return false;
    }
    if (!SameSize(second, output)) {
        std::fprintf(stderr, "Error: Input image 2 and output image are not the same size.\n");
        return false;
    }
    return true;
}

// Smallest and largest number of the image, each starting from the first
// number met, so that data of any magnitude gives its true range.  False when
// the image holds no numbers.
bool NumberRange(const KOLV_Image& image, float* min, float* max) {
    const size_t n = PixelCount(image);
    const float* v = image.mData;
    size_t first = 0;
    while (first < n && std::isnan(v[first])) ++first;
    if (first == n) return false;
    float lo = v[first];
    float hi = v[first];
    for (size_t i = first + 1; i < n; ++i) {
        // NaN fails both comparisons and so never enters the range.
        if (v[i] > hi) hi = v[i];
        if (v[i] < lo) lo = v[i];
    }
    *min = lo;
    *max = hi;
    return true;
}

size_t NumberCount(const KOLV_Image& image) {
    const size_t n = PixelCount(image);
    size_t count = 0;
    for (size_t i = 0; i < n; ++i) count += !std::isnan(image.mData[i]);
    return count;
}

// A number's bits as an unsigned key in the numbers' order (-0 just below
// +0, which compare equal anyway).
uint32_t OrderedKey(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

// The k-th smallest number of the image (from 0; NaN is no number), k below
// the count of numbers: the top 16 bits of the keys narrow it to one bucket,
// which is then searched alone.
float KthNumber(const KOLV_Image& image, size_t k) {
    const size_t n = PixelCount(image);
    const float* v = image.mData;
    std::vector<uint32_t> buckets(size_t(1) << 16, 0);
    for (size_t i = 0; i < n; ++i)
        if (!std::isnan(v[i])) ++buckets[OrderedKey(v[i]) >> 16];
    size_t below = 0;
    uint32_t bucket = 0;
    while (below + buckets[bucket] <= k) below += buckets[bucket++];
    std::vector<float> candidates;
    candidates.reserve(buckets[bucket]);
    for (size_t i = 0; i < n; ++i)
        if (!std::isnan(v[i]) && OrderedKey(v[i]) >> 16 == bucket) candidates.push_back(v[i]);
    const size_t rank = k - below;
    std::nth_element(candidates.begin(), candidates.begin() + rank, candidates.end());
    return candidates[rank];
}

// The first of n ascending levels at or above the value (n when none),
// without branches on the data.
size_t FirstAtOrAbove(const float* levels, size_t n, float value) {
    const float* base = levels;
    size_t length = n;
    while (length > 1) {
        const size_t half = length / 2;
        base = base[half - 1] < value ? base + half : base;
        length -= half;
    }
    return size_t(base - levels) + (*base < value);
}

int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

void ReportWindowNeeds(int window, long long side) {
    std::fprintf(stderr, "Error: Window size %d needs an image of at least %lld x %lld pixels\n",
                 window, side, side);
}

}  // namespace

void KOLV_MakeRegion(const KOLV_Image& input, float low, float high, KOLV_Image& output) {
    const size_t n = PixelCount(input);
    const float* in = input.mData;
    float* out = output.mData;
    for (size_t i = 0; i < n; ++i) out[i] = (low <= in[i] && in[i] <= high) ? 1.0f : 0.0f;
}

bool KOLV_WindowXfrm(const KOLV_Image& input, KOLV_Image& output) {
    float min, max;
    if (!NumberRange(input, &min, &max)) return false;
    std::printf("KOLV_WindowXfrm - Min %f Max %f\n", double(min), double(max));

    const size_t n = PixelCount(input);
    const float* in = input.mData;
    const int third = int(n) / 3;  // of all pixels, NaN included

    // More than a third of the pixels lie at or below L exactly when L reaches
    // the (third + 1)-th smallest number, found without sorting.  That fixes
    // every level the search tries; one pass then finds for each number the
    // first level that covers it, and the counts are the running sums.
    const bool reachable = NumberCount(input) > size_t(third);
    const float enough = reachable ? KthNumber(input, size_t(third)) : 0.0f;

    std::vector<float> levels;
    bool passed = false;  // the last level counts more than a third
    for (float level = min + 0.01f;; level += 0.025f) {
        levels.push_back(level);
        if (reachable && level >= enough) {
            passed = true;
            break;
        }
        // With two thirds or more not numbers the count never passes the
        // third, and beyond about 2.6e5 the step no longer moves the level.
        if (level >= max || level + 0.025f == level) break;
    }

    std::vector<uint32_t> firstCovered(levels.size(), 0);
    const float last = levels.back();
    for (size_t i = 0; i < n; ++i) {
        // NaN is never at or below a level.
        if (in[i] <= last) ++firstCovered[FirstAtOrAbove(levels.data(), levels.size(), in[i])];
    }
    size_t count = 0;
    for (size_t step = 0; step < levels.size(); ++step) {
        count += firstCovered[step];
        std::printf("KOLV_WindowXfrm - Try %f (%d of %d)\n", double(levels[step]), int(count),
                    third);
    }
    const float level = last;
    if (!passed) {
        KOLV_FlushStandardOutput();
        std::fprintf(stderr, "Warning: KOLV_WindowXfrm - search stopped at %f (%d of %d)\n",
                     double(level), int(count), third);
    }

    float* out = output.mData;
    const float span = max - level;
    for (size_t i = 0; i < n; ++i) {
        const float v = in[i];
        // Worked out for every pixel so that the loop needs no branches.
        const float ramp = float(double((v - level) / span) * 0.75 + 0.25);
        const float top = v >= max ? 1.0f : ramp;
        out[i] = v <= level ? 0.0f : top;
    }
    return true;
}

namespace {

// The box loops are built for AVX2 as well as for the baseline, and the fast
// switch picks one on every call (KOLV_LaneDispatch.h).  Lane arithmetic is
// the same IEEE single precision as the scalar code (no contraction into
// fused multiply-add, no reassociation), so the results are the same bits.

// The box means of one anchor row: each column summed from the anchor row
// down, then the sums of `a` columns left to right, divided by a * a, the
// order of the means as documented.  `columns` holds width - 1 floats,
// `means` lastAx + 1.
template <bool kWide>
KOLV_LANES_INLINE void AnchorRowMeansLanes(const float* in, int width, int ay, int a, int lastAx, float* columns,
                    float* means) {
    const float area = float(a * a);  // a < width and a < height: no overflow
    for (int x = 0; x < width - 1; ++x) columns[x] = 0.0f;
    for (int r = ay; r < ay + a; ++r) {
        const float* row = in + size_t(r) * width;
        for (int x = 0; x < width - 1; ++x) columns[x] += row[x];
    }
    for (int ax = 0; ax <= lastAx; ++ax) means[ax] = 0.0f;
    for (int k = 0; k < a; ++k) {
        const float* c = columns + k;
        for (int ax = 0; ax <= lastAx; ++ax) means[ax] += c[ax];
    }
    for (int ax = 0; ax <= lastAx; ++ax) means[ax] /= area;
}

KOLV_LANE_FORMS(AnchorRowMeans, (const float* in, int width, int ay, int a, int lastAx, float* columns, float* means), (in, width, ay, a, lastAx, columns, means))

// One row's levels against the mean of each pixel's box (`pixelMeans`).
template <bool kWide>
KOLV_LANES_INLINE void LevelRowLanes(const float* row, const float* pixelMeans, int width, float threshold, float low,
              float middle, float high, float* target) {
    for (int x = 0; x < width; ++x) {
        const float m = pixelMeans[x];
        const float v = row[x];
        const float level = v < m - threshold ? low : middle;
        target[x] = v > m + threshold ? high : level;
    }
}

KOLV_LANE_FORMS(LevelRow, (const float* row, const float* pixelMeans, int width, float threshold, float low, float middle, float high, float* target), (row, pixelMeans, width, threshold, low, middle, high, target))

}  // namespace

bool KOLV_RelLevel(const KOLV_Image& input, KOLV_Image& output, float threshold, int window,
                   bool keep) {
    const int a = window;
    if (a < 1) {
        std::fprintf(stderr, "Error: Window size must be at least 1\n");
        return false;
    }
    const int width = input.mSize.mX;
    const int height = input.mSize.mY;
    if (a >= width || a >= height) {
        ReportWindowNeeds(a, a < INT32_MAX ? a + 1 : a);
        return false;
    }
    if (PixelCount(input) == 0) return true;
    // The box means read the input while rows of the output are written.
    KOLV_Image copy;
    const KOLV_Image* source = &input;
    if (&input == &output) {
        copy = input;
        source = &copy;
    }

    const float low = 0.0f;
    const float middle = keep ? 1.0f : 0.5f;
    const float high = keep ? 2.0f : 1.0f;
    // Anchors stop at n - a - 1: the last row and column never enter a mean.
    const int lastAx = width - a - 1;
    const int lastAy = height - a - 1;
    std::vector<float> columns(size_t(width - 1));
    std::vector<float> means(size_t(lastAx) + 1);
    // The box mean of each pixel of a row: the anchors are clamped, so the
    // first and last pixels share the end boxes.
    std::vector<float> pixelMeans(static_cast<size_t>(width));
    const int half = a / 2;
    const float* in = source->mData;
    float* out = output.mData;
    int meansRow = -1;
    for (int y = 0; y < height; ++y) {
        const int ay = Clamp(y - half, 0, lastAy);
        if (ay != meansRow) {
            // Done once per anchor row and shared by the rows that use it.
            AnchorRowMeans(in, width, ay, a, lastAx, columns.data(), means.data());
            for (int x = 0; x < width; ++x) pixelMeans[size_t(x)] = means[size_t(Clamp(x - half, 0, lastAx))];
            meansRow = ay;
        }
        LevelRow(in + size_t(y) * width, pixelMeans.data(), width, threshold, low, middle, high,
                 out + size_t(y) * width);
    }
    return true;
}

namespace {

// Mean and deviation band of one row's windows, summed in the documented
// order (rows of the window outer, columns inner) from a padded plane.
template <bool kWide>
KOLV_LANES_INLINE void SdevRowFromPlaneLanes(const KOLV_MirroredPlane& plane, int y, int width, int h, float count,
                      std::vector<float>& mean, std::vector<float>& band) {
    std::vector<float>& sum = mean;
    std::fill(sum.begin(), sum.end(), 0.0f);
    float* s = sum.data();
    for (int dy = -h; dy <= h; ++dy) {
        const float* row = plane.Address(-h, y + dy);
        for (int dx = 0; dx <= 2 * h; ++dx) {
            const float* p = row + dx;
            for (int x = 0; x < width; ++x) s[x] += p[x];
        }
    }
    for (int x = 0; x < width; ++x) s[x] /= count;
    std::fill(band.begin(), band.end(), 0.0f);
    float* q = band.data();
    for (int dy = -h; dy <= h; ++dy) {
        const float* row = plane.Address(-h, y + dy);
        for (int dx = 0; dx <= 2 * h; ++dx) {
            const float* p = row + dx;
            for (int x = 0; x < width; ++x) {
                const float d = p[x] - s[x];
                q[x] += d * d;
            }
        }
    }
    for (int x = 0; x < width; ++x) q[x] = sqrtf(q[x] / count) * 0.5f;
}

KOLV_LANE_FORMS(SdevRowFromPlane, (const KOLV_MirroredPlane& plane, int y, int width, int h, float count, std::vector<float>& mean, std::vector<float>& band), (plane, y, width, h, count, mean, band))

}  // namespace

bool KOLV_RelLevelSdev(const KOLV_Image& input, KOLV_Image& output, int window) {
    // A window below 1 is refused as the box form refuses it, although the
    // mirrored window of s/2 * 2 + 1 pixels has a meaning for it (0 is the
    // pixel alone): a negative size is no window at all.
    if (window < 1) {
        std::fprintf(stderr, "Error: Window size must be at least 1\n");
        return false;
    }
    int counts[3] = {0, 0, 0};
    if (PixelCount(input) > 0) {
        const int width = input.mSize.mX;
        const int height = input.mSize.mY;
        const int h = window / 2;
        const int64_t side = 2 * int64_t(h) + 1;
        const float count = float(side * side);
        // Every window reads the plane with h mirrored pixels on every side,
        // however many times the mirror repeats the image in it: the only
        // windows refused are those whose plane cannot be held.
        const int64_t paddedWidth = int64_t(width) + 2 * int64_t(h);
        const int64_t paddedHeight = int64_t(height) + 2 * int64_t(h);
        std::optional<KOLV_MirroredPlane> plane;
        if (paddedWidth <= INT32_MAX && paddedHeight <= INT32_MAX &&
            KOLV_FitsInMemory(double(sizeof(float)) * double(paddedWidth) * double(paddedHeight))) {
            try {
                plane.emplace(KOLV_MirroredPlane::WithMargin(input, h));
            } catch (const std::bad_alloc&) {
            }
        }
        if (!plane) {
            std::fprintf(stderr,
                         "Error: Window size %d needs a mirrored plane of %lld x %lld pixels, "
                         "more than memory holds\n",
                         window, (long long)paddedWidth, (long long)paddedHeight);
            return false;
        }

        // The plane and each row of the image are read before that row of
        // plane 0 of the output changes.
        const size_t columns = size_t(width);
        std::vector<float> mean(columns), band(columns);
        for (int y = 0; y < height; ++y) {
            SdevRowFromPlane(*plane, y, width, h, count, mean, band);
            const float* row = input.mData + size_t(y) * width;
            float* target = output.mData + size_t(y) * width;
            for (int x = 0; x < width; ++x) {
                const float v = row[x];
                const int level = v > mean[size_t(x)] + band[size_t(x)]   ? 2
                                  : v < mean[size_t(x)] - band[size_t(x)] ? 0
                                                                          : 1;
                target[x] = float(level);
                ++counts[level];
            }
        }
    }
    std::printf("Counts %d %d %d\n", counts[0], counts[1], counts[2]);
    return true;
}

bool KOLV_Quantize(const KOLV_Image& input, KOLV_Image& output, float low, float high,
                   int levels, bool keep) {
    if (levels < 2) return false;
    const size_t n = PixelCount(input);
    const float* in = input.mData;
    float* out = output.mData;
    const float span = high - low;
    const float scale = float(levels);
    const float top = float(levels - 1);
    for (size_t i = 0; i < n; ++i) {
        const float v = in[i];
        if (std::isnan(v)) {
            out[i] = v;
            continue;
        }
        const float c = v < low ? low : v > high ? high : v;
        const float q = (c - low) / span * scale;
        // q lies in [0, levels] unless the range is empty; the top value is
        // the last level.
        const int l = q >= 0.0f ? (q < scale ? int(q) : levels - 1) : 0;
        out[i] = keep ? float(l) : float(l) / top;
    }
    return true;
}

bool KOLV_QuantizeMap(const KOLV_Image& input, KOLV_Image& output, const char* colorTableFile) {
    KOLV_ColorTable table(0.0f, 1.0f);
    const bool read = table.ReadTxtFile(colorTableFile);
    const size_t n = PixelCount(input);
    const float* in = input.mData;
    float* out = output.mData;
    for (size_t i = 0; i < n; ++i) out[i] = float(table.LookupIndex(in[i]));
    return read;
}

bool KOLV_Arithmetic(const KOLV_Image& first, const KOLV_Image& second, char operation,
                     KOLV_Image& output) {
    if (!CheckTwoSizes(first, second, output)) return false;
    const size_t n = PixelCount(first);
    const float* p = first.mData;
    const float* q = second.mData;
    float* out = output.mData;
    switch (operation) {
        case 'a':
            for (size_t i = 0; i < n; ++i) out[i] = p[i] + q[i];
            break;
        case 's':
            for (size_t i = 0; i < n; ++i) out[i] = p[i] - q[i];
            break;
        case 'm':
            for (size_t i = 0; i < n; ++i) out[i] = p[i] * q[i];
            break;
        case 'd':
            for (size_t i = 0; i < n; ++i) {
                const float quotient = p[i] / q[i];
                out[i] = q[i] == 0.0f ? 1.0f : quotient;
            }
            break;
        default:
            for (size_t i = 0; i < n; ++i) out[i] = 0.0f;
            break;
    }
    return true;
}

bool KOLV_ImageDiff(const KOLV_Image& first, const KOLV_Image& second, float threshold,
                    KOLV_Image& output) {
    if (!CheckTwoSizes(first, second, output)) return false;
    const size_t n = PixelCount(first);
    const float* p = first.mData;
    const float* q = second.mData;
    float* out = output.mData;
    for (size_t i = 0; i < n; ++i) {
        const float d = p[i] - q[i];
        out[i] = d > threshold ? 1.0f : -d > threshold ? 0.0f : 0.5f;
    }
    return true;
}

void KOLV_Scale(const KOLV_Image& input, float factor, KOLV_Image& output) {
    const size_t n = PixelCount(input);
    const float* in = input.mData;
    float* out = output.mData;
    for (size_t i = 0; i < n; ++i) out[i] = factor * in[i];
}

bool KOLV_Inverse(const KOLV_Image& input, KOLV_Image& output) {
    float min, max;
    if (!NumberRange(input, &min, &max)) return false;
    const size_t n = PixelCount(input);
    const float* in = input.mData;
    float* out = output.mData;
    for (size_t i = 0; i < n; ++i) out[i] = max - in[i] + min;
    return true;
}

namespace {

// Prints the size and, for an image with pixels, the mean and population
// deviation, of all pixels or of the finite ones only (NaN when there are
// none); false when there are no pixels.
bool PrintStats(const KOLV_Image& input, bool finiteOnly, double* mean, double* deviation) {
    std::printf("Image Size X %d Y %d Z %d\n", input.mSize.mX, input.mSize.mY, input.mSize.mZ);
    const size_t n = PixelCount(input);
    if (n == 0) return false;
    const float* in = input.mData;
    auto counted = [&](size_t i) { return !finiteOnly || std::isfinite(in[i]); };
    double sum = 0.0;
    size_t count = 0;
    for (size_t i = 0; i < n; ++i)
        if (counted(i)) {
            sum += in[i];
            ++count;
        }
    double m = std::numeric_limits<double>::quiet_NaN();
    double sd = m;
    if (count > 0) {
        m = sum / double(count);
        double squares = 0.0;
        for (size_t i = 0; i < n; ++i)
            if (counted(i)) {
                const double d = in[i] - m;
                squares += d * d;
            }
        sd = std::sqrt(squares / double(count));
    }
    std::printf("Image Mean %lf, Std. Dev. %lf\n", m, sd);
    *mean = m;
    *deviation = sd;
    return true;
}

}  // namespace

void KOLV_ImageStats(const KOLV_Image& input) {
    double mean, deviation;
    PrintStats(input, false, &mean, &deviation);
}

void KOLV_ImageNormalize(const KOLV_Image& input, KOLV_Image& output) {
    // One pixel that is not a number would make every pixel none, and so
    // would one infinite pixel (an infinite mean, or an infinite or NaN
    // deviation): the mean and deviation are those of the finite pixels, and
    // the other pixels stay as they are (an infinite pixel stays infinite
    // rather than being clamped to an end of the range).
    double mean, deviation;
    if (!PrintStats(input, true, &mean, &deviation)) return;
    const size_t n = PixelCount(input);
    const float* in = input.mData;
    float* out = output.mData;
    const float m = float(mean);
    const float sd = float(deviation);
    if (sd == 0.0f) {
        // A constant image sits in the middle of the range.
        for (size_t i = 0; i < n; ++i) out[i] = std::isfinite(in[i]) ? 0.5f : in[i];
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        if (std::isinf(in[i])) {
            out[i] = in[i];
            continue;
        }
        float v = (in[i] - m) / sd * 0.2f + 0.5f;
        // Written so that NaN passes unchanged.
        if (v < 0.0f) v = 0.0f;
        if (v > 1.0f) v = 1.0f;
        out[i] = v;
    }
}

int KOLV_CompareImages(const KOLV_Image& first, const KOLV_Image& second, float margin) {
    const KOLV_Point& a = first.mSize;
    const KOLV_Point& b = second.mSize;
    if (!SameSize(first, second)) {
        std::printf("Image sizes do not match: (%d %d %d) (%d %d %d)\n", a.mX, a.mY, a.mZ, b.mX,
                    b.mY, b.mZ);
        return 3;
    }
    // No difference reaches a margin that is not a number, so any two images
    // of one size would pass as identical: such a margin counts every
    // difference instead, and the first pixels holding different numbers
    // differ (a NaN pixel, or a NaN difference, still never does).
    if (std::isnan(margin)) margin = std::numeric_limits<float>::denorm_min();
    const size_t n = PixelCount(first);
    const float* p = first.mData;
    const float* q = second.mData;
    for (size_t i = 0; i < n; ++i) {
        if (std::fabs(p[i] - q[i]) >= margin) {
            const size_t plane = size_t(a.mX) * size_t(a.mY);
            const int z = int(i / plane);
            const int y = int((i % plane) / size_t(a.mX));
            const int x = int(i % size_t(a.mX));
            std::printf("Images differ at %d %d %d - %f vs %f\n", x, y, z, double(p[i]),
                        double(q[i]));
            return 3;
        }
    }
    return 0;
}
