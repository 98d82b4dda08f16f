/*
 * Measures grey-level run-length texture at a pixel. For each of up to four angles,
 * KOLV_GlrlFeatures walks t lines of t pixels through a mirrored window around the point, clamps
 * each pixel into the level range, and feeds the runs it finds to one shared KOLV_Glrl. It then
 * copies that object's seven features into a column. The KOLV_Glrl must see Initialize, then the
 * AddRunLength calls of one angle, then ComputeFeatures. KOLV_Glrl records which histogram entries
 * it touched, so Initialize clears only those. KOLV_CountOutsideLevels scans plane 0 for main's
 * out-of-range warning.
 */
#include "KOLV_GlrlFeatures.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>

#include "KOLV_Pages.h"
#include "KOLV_Tool.h"

namespace {

// The number of run lengths of a tile size, with the three tables sized in
// 64 bits first: a size whose lengths do not fit an int index, or tables
// the machine cannot hold, is refused with std::bad_alloc before anything is
// allocated (a level count near INT_MAX would otherwise fill gigabytes
// before failing, and a tile size of INT_MAX would overflow its + 1).
int CheckedNumLengths(int tileSize, int numLevels) {
    // Lengths run from 0 up to the tile size. For example, tile 11 and 8 levels give 12 lengths
    // and 12 + 8 + 8 x 12 = 116 int cells to check.
    const int64_t lengths = int64_t(std::max(tileSize, 1)) + 1;
    const double levels = double(std::max(numLevels, 1));
    const double cells = double(lengths) + levels + levels * double(lengths);
    if (lengths > INT_MAX || !KOLV_FitsInMemory(cells * sizeof(int))) throw std::bad_alloc();
    return int(lengths);
}

}  // namespace

// The three tables are sized from mNumLengths and mNumLevels, both computed earlier in this list,
// so the size check runs before any vector is allocated.
KOLV_Glrl::KOLV_Glrl(int tileSize, int numLevels)
    : mNumLengths(CheckedNumLengths(tileSize, numLevels)),
      mNumLevels(std::max(numLevels, 1)),
      mTotalLength(0),
      mMaxRun(0),
      mNumRuns(0),
      mRunHistogram(size_t(mNumLengths), 0),
      mLevelHistogram(size_t(mNumLevels), 0),
      mRunMatrix(size_t(mNumLevels) * size_t(mNumLengths), 0),
      mFeatures{} {}

// The run histogram has only tile size + 1 entries, so it is cleared whole. The level histogram
// and the matrix are cleared only at the entries listed since the last reset, so a reset costs as
// much as the runs added, not levels times lengths.
void KOLV_Glrl::Initialize() {
    std::fill(mRunHistogram.begin(), mRunHistogram.end(), 0);
    for (int level : mUsedLevels) mLevelHistogram[level] = 0;
    for (size_t cell : mUsedCells) mRunMatrix[cell] = 0;
    mUsedLevels.clear();
    mUsedCells.clear();
    mTotalLength = 0;
    mMaxRun = 0;
    mNumRuns = 0;
}

void KOLV_Glrl::AddRunLength(int level, int length) {
    // A run outside the tables is dropped without a trace. EdgeScan's runs always pass, because it
    // clamps levels into 0 .. mNumLevels - 1 and its lengths never exceed the tile size, which is
    // below mNumLengths.
    if (level < 0 || level >= mNumLevels || length < 0 || length >= mNumLengths) return;
    mMaxRun = std::max(mMaxRun, length);
    mTotalLength += length;
    mNumRuns += 1;
    mRunHistogram[length] += 1;
    // The first count of a level records it, both for the next reset and for the level sums in
    // ComputeFeatures.
    if (mLevelHistogram[level]++ == 0) mUsedLevels.push_back(level);
    // Levels times lengths may pass INT_MAX in a table that still fits.
    const size_t cell = size_t(level) * size_t(mNumLengths) + size_t(length);
    if (mRunMatrix[cell]++ == 0) mUsedCells.push_back(cell);
}

void KOLV_Glrl::ComputeFeatures() {
    const float runs = float(mNumRuns);
    float sre = 0.0f, lre = 0.0f, rln = 0.0f;
    // Length 0 is skipped because runs of length 0 are never added.
    for (int j = 1; j <= mMaxRun; ++j) {
        const float r = float(mRunHistogram[j]);
        const float jj = float(j) * float(j);
        sre += r / jj;
        lre += r * jj;
        rln += r * r;
    }
    // Levels without runs add exact zeros, so summing only the used levels in
    // ascending order gives the sums over every level.
    std::sort(mUsedLevels.begin(), mUsedLevels.end());
    float gln = 0.0f, lgre = 0.0f, hgre = 0.0f;
    for (int i : mUsedLevels) {
        const float l = float(mLevelHistogram[i]);
        const float w = float(i + 1) * float(i + 1);
        gln += l * l;
        lgre += l / w;
        hgre += l * w;
    }
    mFeatures[0] = sre / runs;
    mFeatures[1] = lre / runs;
    mFeatures[2] = gln / runs;
    mFeatures[3] = rln / runs;
    mFeatures[4] = runs / float(mTotalLength);
    mFeatures[5] = lgre / runs;
    mFeatures[6] = hgre / runs;
}

// Dumps the run histogram (lengths 0 to the longest run) and the level histogram. It then dumps
// the matrix, one row per level, over lengths 1 to the longest run.
void KOLV_Glrl::Print(FILE* stream) const {
    std::fprintf(stream, "KOLV_Glrl - levels = %d\n", mNumLevels);
    for (int j = 0; j <= mMaxRun; ++j) std::fprintf(stream, " %04d", mRunHistogram[j]);
    std::fprintf(stream, "\n");
    for (int i = 0; i < mNumLevels; ++i) std::fprintf(stream, " %04d", mLevelHistogram[i]);
    std::fprintf(stream, "\n");
    std::fprintf(stream, "Matrix:\n");
    for (int i = 0; i < mNumLevels; ++i) {
        for (int j = 1; j <= mMaxRun; ++j) {
            std::fprintf(stream, " %06d", mRunMatrix[size_t(i) * mNumLengths + j]);
        }
        std::fprintf(stream, "\n");
    }
    std::fprintf(stream, "\n");
}

// Levels and tile size are raised to at least 1 and the angles are clamped to 1 .. 4, so a column
// needs 7 rows per angle.
KOLV_GlrlFeatures::KOLV_GlrlFeatures(int levels, int tileSize, int numAngles)
    : mNumLevels(std::max(levels, 1)),
      mNumAngles(std::min(std::max(numAngles, 1), 4)),
      mNumFeatures(7 * mNumAngles),
      mTileSize(std::max(tileSize, 1)),
      mGlrl(mTileSize, mNumLevels) {}

// Builds the mirrored square of side 2 * Margin() + 1 centred on the point, then hands it to the
// overload below.
bool KOLV_GlrlFeatures::ComputeFeatures(const KOLV_Image& image, const KOLV_Point& point,
                                        KOLV_Matrix& column) {
    const int m = Margin();
    KOLV_MirroredPlane plane(image, point.mX - m, point.mY - m, 2 * m + 1, 2 * m + 1);
    return ComputeFeatures(plane, point, column);
}

// Returns false without writing when the column has too few rows or the plane does not reach the
// window. Feature k of angle a goes to row 7a + k of column 0; for example, LGRE (k = 5) at 90
// degrees (a = 2) goes to row 19.
bool KOLV_GlrlFeatures::ComputeFeatures(const KOLV_MirroredPlane& plane, const KOLV_Point& point,
                                        KOLV_Matrix& column) {
    const int m = Margin();
    if (column.mRows < mNumFeatures || column.mCols < 1 ||
        !plane.Covers(point.mX - m, point.mY - m, point.mX + m, point.mY + m)) {
        return false;
    }
    static const int kDegrees[4] = {0, 45, 90, 135};
    for (int a = 0; a < mNumAngles; ++a) {
        ComputeFeaturesAtAngle(plane, point, kDegrees[a]);
        for (int k = 0; k < 7; ++k) {
            column.mData[size_t(7 * a + k) * column.mCols] = mGlrl.mFeatures[k];
        }
    }
    return true;
}

// Each angle sets the first pixel of the first line, the step along a line and the shift between
// lines. Example: at 0 degrees with t = 11, h = 5, so the lines are the rows y - 5 .. y + 5 from x
// - 5 rightward.
void KOLV_GlrlFeatures::ComputeFeaturesAtAngle(const KOLV_MirroredPlane& plane,
                                               const KOLV_Point& point, int degrees) {
    const int t = mTileSize;
    const int h = t / 2;
    KOLV_Point start, step, next;
    switch (degrees) {
        case 45:
            start = KOLV_Point(point.mX - t + 1, point.mY, 0);
            step = KOLV_Point(1, -1, 0);
            next = KOLV_Point(1, 1, 0);
            break;
        case 90:
            start = KOLV_Point(point.mX - h, point.mY - h, 0);
            step = KOLV_Point(0, 1, 0);
            next = KOLV_Point(1, 0, 0);
            break;
        case 135:
            start = KOLV_Point(point.mX - t + 1, point.mY, 0);
            step = KOLV_Point(1, 1, 0);
            next = KOLV_Point(1, -1, 0);
            break;
        default:  // 0 degrees
            start = KOLV_Point(point.mX - h, point.mY - h, 0);
            step = KOLV_Point(1, 0, 0);
            next = KOLV_Point(0, 1, 0);
            break;
    }
    // Resetting here makes each angle's features describe only its own t lines, which give at
    // least t runs.
    mGlrl.Initialize();
    for (int line = 0; line < t; ++line) {
        EdgeScan(plane, start, step);
        start.mX += next.mX;
        start.mY += next.mY;
    }
    mGlrl.ComputeFeatures();
}

void KOLV_GlrlFeatures::EdgeScan(const KOLV_MirroredPlane& plane, const KOLV_Point& start,
                                 const KOLV_Point& step) {
    const float* first = plane.Address(start.mX, start.mY);
    // The step becomes one pointer offset: a step of (1, -1) moves by 1 - stride floats per pixel.
    const long long advance = (long long)step.mY * plane.Stride() + step.mX;
    const int top = mNumLevels - 1;
    int current = 0;
    int length = 0;
    for (int i = 0; i < mTileSize; ++i) {
        // Each value is truncated, clamped, and closes the current run when the level changes; the
        // last run is added after the loop. Example with 3 levels: 2.7, 5, -1 read as 2, 2, 0,
        // giving runs (2, 2) and (0, 1).
        int level = KOLV_FloatToInt(first[i * advance]);
        level = level < 0 ? 0 : level > top ? top : level;
        if (length > 0 && level != current) {
            mGlrl.AddRunLength(current, length);
            length = 0;
        }
        current = level;
        ++length;
    }
    if (length > 0) mGlrl.AddRunLength(current, length);
}

long long KOLV_CountOutsideLevels(const KOLV_Image& image, int levels) {
    // An image without data or planes counts 0. Otherwise only the mX x mY values of plane 0 are
    // read.
    if (!image.mData || image.mSize.mZ < 1) return 0;
    const long long n = (long long)image.mSize.mX * image.mSize.mY;
    long long count = 0;
    for (long long p = 0; p < n; ++p) {
        const int level = KOLV_FloatToInt(image.mData[p]);
        if (level < 0 || level > levels) ++count;
    }
    return count;
}
