/*
 * Fits a Gaussian Markov random field by least squares to the square window around a pixel. Each
 * window pixel's difference from the window mean is regressed on the sums of its symmetric
 * neighbour pairs, which are also taken from the mean. ComputeFeatures gathers these sums per
 * pixel into mQTable and mVTable through FillQs. SumNormalEquations turns them into the normal
 * matrix and vector, on an SSE2 path or a plain loop, and ludcmp and lubksb then solve for the
 * coefficients; the mean squared residual becomes the last feature. Neighbour offsets and tables
 * are kept between calls and rebuilt only when the stride or window size requires it, so each call
 * overwrites the object's shared state.
 */
#include "KOLV_MarkovFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "KOLV_Fast.h"

// The offsets are ordered by growing distance from the centre, and with n neighbours only the
// first n are used. The reach therefore depends on the feature count: 5 features (4 neighbours)
// give a reach of (1, 1), and 19 give (3, 3).
const int MRFNbdX[18] = {1, 0, 1, 1, 2, 0, 1, 2, 2, 1, 2, 2, 3, 0, 1, 3, 3, 1};
const int MRFNbdY[18] = {0, 1, 1, -1, 0, 2, -2, -1, 1, 2, 2, -2, 0, 3, -3, -1, 1, 3};

KOLV_MarkovFeatures::KOLV_MarkovFeatures(int numFeatures, int sampleSize)
    : mSampleSize(sampleSize), mMaxDx(0), mMaxDy(0) {
    // The tables hold 18 offsets, so the test is >= 20 and exactly 19 features pass unchanged.
    if (numFeatures >= 20) {
        std::fprintf(stderr, "KOLV_MarkovFeatures - limit is 19 features.");
        numFeatures = 19;
    }
    // With 1 feature there are no neighbours: the matrix is empty, the solve is skipped, and the
    // only feature is the window's variance about its mean.
    mNumFeatures = std::max(numFeatures, 1);
    mNumNeighbours = mNumFeatures - 1;
    mNbdX.assign(MRFNbdX, MRFNbdX + mNumNeighbours);
    mNbdY.assign(MRFNbdY, MRFNbdY + mNumNeighbours);
    for (int i = 0; i < mNumNeighbours; ++i) {
        mMaxDx = std::max(mMaxDx, std::abs(mNbdX[i]));
        mMaxDy = std::max(mMaxDy, std::abs(mNbdY[i]));
    }
    const size_t n = size_t(mNumNeighbours);
    QMatrix.assign(n * n, 0.0f);
    QVector.assign(n, 0.0f);
    Qs.assign(n, 0.0f);
    mIndex.assign(n, 0);
    mTheta.assign(n, 0.0f);
    // Rounds the neighbour count up to a multiple of 4 so the SSE path can load whole groups of
    // four floats; 18 neighbours give 20, and 0 give 0.
    mPadded = (mNumNeighbours + 3) / 4 * 4;
    mPaddedMatrix.assign(size_t(mPadded) * mPadded, 0.0f);
    std::printf("KOLV_MarkovFeatures: Neighborhood Size (%d, %d)\n", mMaxDx, mMaxDy);
    std::printf("KOLV_MarkovFeatures: Sample Size = %d, Num Features = %d\n", mSampleSize,
                mNumFeatures);
}

int KOLV_MarkovFeatures::Margin() const {
    // Half the window plus the farthest neighbour offset on either axis. With t = 11 and all 18
    // neighbours this is 5 + 3 = 8, so a 17 x 17 plane holds every read.
    return std::max(mSampleSize / 2, 0) + std::max(mMaxDx, mMaxDy);
}

void KOLV_MarkovFeatures::SetStride(int stride) {
    // Offsets depend only on the stride, so they are rebuilt only when a plane with another stride
    // arrives; mOffsetStride starts at -1, which forces the first build.
    if (stride == mOffsetStride) return;
    mOffsets.resize(size_t(mNumNeighbours));
    for (int i = 0; i < mNumNeighbours; ++i) {
        // long long keeps dy * stride out of int range limits; the negated offset gives the
        // mirrored neighbour -r.
        mOffsets[i] = (long long)mNbdY[i] * stride + mNbdX[i];
    }
    mOffsetStride = stride;
}

float KOLV_MarkovFeatures::ComputeMean(const KOLV_MirroredPlane& plane,
                                       const KOLV_Point& point) const {
    // An even t is rounded down in h, so t = 10 and t = 11 both give a side of 11; a negative t
    // gives a single pixel.
    const int h = std::max(mSampleSize / 2, 0);
    const int64_t side = 2 * int64_t(h) + 1;
    float sum = 0.0f;
    for (int y = point.mY - h; y <= point.mY + h; ++y) {
        const float* row = plane.Address(point.mX - h, y);
        for (int64_t x = 0; x < side; ++x) sum += row[x];
    }
    return sum / float(side * side);
}

void KOLV_MarkovFeatures::FillQs(const KOLV_MirroredPlane& plane, int x, int y, float mean,
                                 float* out) {
    SetStride(plane.Stride());
    const float* centre = plane.Address(x, y);
    const float twoMean = 2.0f * mean;
    for (int i = 0; i < mNumNeighbours; ++i) {
        // Each partner of a pair is taken from the mean, so the pair sum carries twice the mean.
        out[i] = centre[mOffsets[i]] + centre[-mOffsets[i]] - twoMean;
    }
}

void KOLV_MarkovFeatures::ComputeQs(const KOLV_MirroredPlane& plane, const KOLV_Point& s,
                                    float mean) {
    FillQs(plane, s.mX, s.mY, mean, Qs.data());
}

bool KOLV_MarkovFeatures::ComputeFeatures(const KOLV_Image& image, const KOLV_Point& point,
                                          KOLV_Matrix& column) {
    const int m = Margin();
    // The plane spans exactly the margin around the point, so a point near the image border reads
    // its outside pixels through the plane.
    KOLV_MirroredPlane plane(image, point.mX - m, point.mY - m, 2 * m + 1, 2 * m + 1);
    return ComputeFeatures(plane, point, column);
}

bool KOLV_MarkovFeatures::ComputeFeatures(const KOLV_MirroredPlane& plane, const KOLV_Point& point,
                                          KOLV_Matrix& column) {
    const int m = Margin();
    // The coverage check uses the whole margin, not just the window, because FillQs reads up to
    // mMaxDx and mMaxDy beyond the window edge.
    if (column.mRows < mNumFeatures || column.mCols < 1 ||
        !plane.Covers(point.mX - m, point.mY - m, point.mX + m, point.mY + m)) {
        return false;
    }
    const int n = mNumNeighbours;
    const int h = std::max(mSampleSize / 2, 0);
    const int64_t side = 2 * int64_t(h) + 1;
    // The divisor of the residual variance: 121 for an 11 x 11 window.
    const float count = float(side * side);
    const float mean = ComputeMean(plane, point);

    // One row of neighbour sums per window pixel, rows outer and x inner.
    const size_t pixels = size_t(side * side);
    const size_t P = size_t(mPadded);
    // The tables only grow, and a smaller window reuses them. A grown mQTable starts at zero, and
    // FillQs writes only the first n columns, so the padding columns read as 0 in the SSE sums.
    if (mVTable.size() < pixels) {
        mVTable.resize(pixels);
        mQTable.assign(pixels * P, 0.0f);
    }
    size_t s = 0;
    for (int y = point.mY - h; y <= point.mY + h; ++y) {
        for (int x = point.mX - h; x <= point.mX + h; ++x, ++s) {
            // mVTable holds the centred pixel value, which is the left-hand side of each pixel's
            // regression equation.
            mVTable[s] = plane.At(x, y) - mean;
            FillQs(plane, x, y, mean, &mQTable[s * P]);
        }
    }
    // Afterwards QVector[i] holds the sum of v times q_i over the pixels, and the upper triangle
    // of mPaddedMatrix holds the sums of q_i q_j.
    SumNormalEquations(int(pixels));
    // The normal matrix is symmetric: only its upper triangle is summed, the
    // lower one is copied from it (q_i q_j == q_j q_i exactly).
    for (int i = 0; i < n; ++i) {
        for (int j = i; j < n; ++j) {
            const float sum = mPaddedMatrix[size_t(i) * P + j];
            QMatrix[size_t(i) * n + j] = sum;
            QMatrix[size_t(j) * n + i] = sum;
        }
    }
    // Qs is left with the sums of the last window pixel, the bottom-right one, for ShowState.
    if (pixels > 0)
        std::copy(&mQTable[(pixels - 1) * P], &mQTable[(pixels - 1) * P] + n, Qs.begin());

    // A window whose matrix cannot be decomposed keeps every coefficient at
    // 0, so its last feature is the window's variance.
    std::copy(QVector.begin(), QVector.end(), mTheta.begin());
    // ludcmp overwrites QMatrix with its LU factors, so ShowState shows the factors afterwards,
    // not the normal matrix.
    float d;
    // mTheta already holds QVector, the right-hand side that lubksb solves in place.
    if (n > 0 && ludcmp(QMatrix.data(), n, mIndex.data(), &d)) {
        lubksb(QMatrix.data(), n, mIndex.data(), mTheta.data());
    } else {
        // ludcmp fails only during its row scan, before it changes QMatrix.
        std::fill(mTheta.begin(), mTheta.end(), 0.0f);
    }
    // Feature i goes to row i of the first column; rows are mCols floats apart in mData.
    for (int i = 0; i < n; ++i) column.mData[size_t(i) * column.mCols] = mTheta[i];

    float sum = 0.0f;
    // The residual of each pixel is taken directly from its stored sums and centred value with the
    // solved coefficients.
    for (size_t p = 0; p < pixels; ++p) {
        const float* q = &mQTable[p * P];
        float fit = 0.0f;
        for (int i = 0; i < n; ++i) fit += mTheta[i] * q[i];
        const float e = mVTable[p] - fit;
        sum += e * e;
    }
    // The mean squared residual over the window pixels becomes feature n, the last one.
    column.mData[size_t(n) * column.mCols] = sum / count;
    return true;
}

#if defined(__GNUC__) && defined(__x86_64__)
namespace {

// Sums q_i q_j over the pixels for C blocks of four j from j0 on, each block
// in a register of its own.
template <int C>
inline void SumBlocks(const float* table, int pixels, int P, int i, int j0, float* row) {
    // Named accumulators, so that they stay in registers.
    __m128 a0 = _mm_setzero_ps(), a1 = a0, a2 = a0, a3 = a0, a4 = a0;
    // q steps one padded table row, P floats, per pixel.
    const float* q = table;
    for (int p = 0; p < pixels; ++p, q += P) {
        // Broadcasts q_i to all four lanes, so one multiply forms q_i q_j for four consecutive j.
        const __m128 qi = _mm_set1_ps(q[i]);
        const float* qj = q + j0;
        a0 = _mm_add_ps(a0, _mm_mul_ps(qi, _mm_loadu_ps(qj)));
        if (C > 1) a1 = _mm_add_ps(a1, _mm_mul_ps(qi, _mm_loadu_ps(qj + 4)));
        if (C > 2) a2 = _mm_add_ps(a2, _mm_mul_ps(qi, _mm_loadu_ps(qj + 8)));
        if (C > 3) a3 = _mm_add_ps(a3, _mm_mul_ps(qi, _mm_loadu_ps(qj + 12)));
        // C is a template constant, so the branches not taken compile away and only C accumulators
        // are live.
        if (C > 4) a4 = _mm_add_ps(a4, _mm_mul_ps(qi, _mm_loadu_ps(qj + 16)));
    }
    // Whole blocks are stored; a block never passes P, because the caller counts the 4-float
    // groups left in the row.
    _mm_storeu_ps(row + j0, a0);
    if (C > 1) _mm_storeu_ps(row + j0 + 4, a1);
    if (C > 2) _mm_storeu_ps(row + j0 + 8, a2);
    if (C > 3) _mm_storeu_ps(row + j0 + 12, a3);
    if (C > 4) _mm_storeu_ps(row + j0 + 16, a4);
}

}  // namespace
#endif

void KOLV_MarkovFeatures::SumNormalEquations(int pixels) {
    const int n = mNumNeighbours;
    const int P = mPadded;
    const float* table = mQTable.data();
    const float* v = mVTable.data();
#if defined(__GNUC__) && defined(__x86_64__)
    // The SSE2 path runs only when KOLV_FastAllows permits that tier.
    if (KOLV_FastAllows(KOLV_FastTier::Sse2)) {
        // QVector, four neighbours at a time.
        for (int i = 0; i < P; i += 4) {
            __m128 acc = _mm_setzero_ps();
            for (int p = 0; p < pixels; ++p) {
                acc = _mm_add_ps(
                    acc, _mm_mul_ps(_mm_set1_ps(v[p]), _mm_loadu_ps(table + size_t(p) * P + i)));
            }
            float out[4];
            _mm_storeu_ps(out, acc);
            // For 18 neighbours the last block covers 16 .. 19 and keeps only 16 and 17.
            for (int k = 0; k < 4 && i + k < n; ++k) QVector[i + k] = out[k];
        }
        // Row i from the block of four that holds the diagonal onwards; the few
        // elements left of the diagonal that this sums are never read.
        for (int i = 0; i < n; ++i) {
            // The start of the 4-aligned block that holds the diagonal: i = 6 gives 4, so columns
            // 4 and 5 are summed but never read.
            const int first = i & ~3;
            // Blocks from first to the padded end: for P = 20 and i = 6, (20 - 4) / 4 = 4 blocks.
            const int blocks = (P - first) / 4;
            float* row = &mPaddedMatrix[size_t(i) * P];
            // Up to five blocks share one sweep over the pixels; for P = 20, row 0 has 5 blocks
            // and needs a single SumBlocks<5> call.
            for (int b0 = 0; b0 < blocks; b0 += 5) {
                const int j0 = first + 4 * b0;
                // The number of blocks left picks the template, capped at five per pass because b0
                // steps by 5.
                switch (std::min(5, blocks - b0)) {
                    case 1:
                        SumBlocks<1>(table, pixels, P, i, j0, row);
                        break;
                    case 2:
                        SumBlocks<2>(table, pixels, P, i, j0, row);
                        break;
                    case 3:
                        SumBlocks<3>(table, pixels, P, i, j0, row);
                        break;
                    case 4:
                        SumBlocks<4>(table, pixels, P, i, j0, row);
                        break;
                    default:
                        SumBlocks<5>(table, pixels, P, i, j0, row);
                        break;
                }
            }
        }
        return;
    }
#endif
    // The plain path computes the same vector and upper triangle, reading only the n real columns.
    for (int i = 0; i < n; ++i) {
        float sum = 0.0f;
        for (int p = 0; p < pixels; ++p) sum += v[p] * table[size_t(p) * P + i];
        QVector[i] = sum;
        // j starts at i; the caller fills the lower triangle.
        for (int j = i; j < n; ++j) {
            float s = 0.0f;
            for (int p = 0; p < pixels; ++p) {
                s += table[size_t(p) * P + i] * table[size_t(p) * P + j];
            }
            mPaddedMatrix[size_t(i) * P + j] = s;
        }
    }
}

bool KOLV_MarkovFeatures::ludcmp(float* a, int n, int* index, float* d) {
    // scale[i] is the reciprocal of row i's largest magnitude, so pivot candidates are compared as
    // if every row peaked at 1.
    std::vector<float> scale(size_t(n > 0 ? n : 0));
    *d = 1.0f;
    for (int i = 0; i < n; ++i) {
        float big = 0.0f;
        for (int j = 0; j < n; ++j) {
            const float t = std::fabs(a[i * n + j]);
            if (t > big) big = t;
        }
        // A row of zeros returns here, before a has been changed.
        if (big == 0.0f) {
            std::fprintf(stderr,
                         "KOLV_MarkovFeatures::ludcmp - singular matrix cannot be decomposed.");
            return false;
        }
        scale[i] = 1.0f / big;
    }
    // Crout order: the upper part of column j (rows above j) comes first, then its lower part,
    // each reduced by the earlier columns.
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < j; ++i) {
            float sum = a[i * n + j];
            for (int k = 0; k < i; ++k) sum -= a[i * n + k] * a[k * n + j];
            a[i * n + j] = sum;
        }
        float big = 0.0f;
        int imax = j;
        for (int i = j; i < n; ++i) {
            float sum = a[i * n + j];
            for (int k = 0; k < j; ++k) sum -= a[i * n + k] * a[k * n + j];
            a[i * n + j] = sum;
            const float t = scale[i] * std::fabs(sum);
            if (t >= big) {
                big = t;
                imax = i;
            }
        }
        // Whole rows are swapped so the finished L columns move with their rows; d changes sign
        // with each swap, tracking the determinant's sign.
        if (j != imax) {
            for (int k = 0; k < n; ++k) std::swap(a[imax * n + k], a[j * n + k]);
            *d = -*d;
            // The scale of the row moved down to imax goes with it; scale[j] is not read again.
            scale[imax] = scale[j];
        }
        // index records the swap so lubksb can replay it on the right-hand side.
        index[j] = imax;
        if (a[j * n + j] == 0.0f) {
            std::fprintf(stderr, "KOLV_MarkovFeatures - Fudging pivot element to 1e-20");
            a[j * n + j] = 1e-20f;
        }
        // Divides the part of column j below the diagonal by the pivot to form L; the last column
        // has no such part.
        if (j != n - 1) {
            const float inverse = 1.0f / a[j * n + j];
            for (int i = j + 1; i < n; ++i) a[i * n + j] *= inverse;
        }
    }
    return true;
}

void KOLV_MarkovFeatures::lubksb(const float* a, int n, const int* index, float* b) {
    int first = -1;  // first row with a non-zero right-hand side
    for (int i = 0; i < n; ++i) {
        // Replays ludcmp's row swaps in order while doing forward substitution with the
        // unit-diagonal L.
        const int ip = index[i];
        float sum = b[ip];
        b[ip] = b[i];
        // Leading zeros of b add nothing, so the sum starts at the first non-zero entry.
        if (first >= 0) {
            for (int j = first; j < i; ++j) sum -= a[i * n + j] * b[j];
        } else if (sum != 0.0f) {
            first = i;
        }
        b[i] = sum;
    }
    // Back substitution with U, whose diagonal holds the pivots.
    for (int i = n - 1; i >= 0; --i) {
        float sum = b[i];
        for (int j = i + 1; j < n; ++j) sum -= a[i * n + j] * b[j];
        b[i] = sum / a[i * n + i];
    }
}

// Prints n x n values with five decimals each; with no neighbours only the labels appear.
void KOLV_MarkovFeatures::ShowState(FILE* stream) const {
    const int n = mNumNeighbours;
    std::fprintf(stream, "QMatrix:\n");
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j)
            std::fprintf(stream, "%7.5f ", double(QMatrix[size_t(i) * n + j]));
        std::fprintf(stream, "\n");
    }
    std::fprintf(stream, "\nQVector: ");
    for (int i = 0; i < n; ++i) std::fprintf(stream, "%7.5f ", double(QVector[i]));
    std::fprintf(stream, "\nQs: ");
    for (int i = 0; i < n; ++i) std::fprintf(stream, "%7.5f ", double(Qs[i]));
    std::fprintf(stream, "\n");
}
