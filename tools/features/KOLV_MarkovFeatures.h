// Gaussian Markov random field texture features of the square window around
// a pixel: the least-squares coefficients of the symmetric neighbour pairs and
// the residual variance.  Single-precision throughout.
#ifndef KOLV_MARKOV_FEATURES_H
#define KOLV_MARKOV_FEATURES_H

#include <cstdio>
#include <vector>

#include "KOLV_Image.h"
#include "KOLV_Matrix.h"
#include "KOLV_MirroredPlane.h"

// The neighbour offsets (dx, dy) in feature order; each stands for the pair
// r and -r.
extern const int MRFNbdX[18];
extern const int MRFNbdY[18];

class KOLV_MarkovFeatures {
public:
    int mNumFeatures;  // at most 19: the coefficients, then the residual variance
    int mSampleSize;   // window size t; the window is 2 * (t / 2) + 1 wide
    int mMaxDx;        // largest |dx| of the neighbour offsets in use
    int mMaxDy;        // largest |dy|
    int mNumNeighbours;
    std::vector<int> mNbdX, mNbdY;
    // The normal equations of the current window (mNumNeighbours square, row
    // major) and the neighbour sums of the current pixel.
    std::vector<float> QMatrix, QVector, Qs;

    // 20 or more features are cut to 19 with a message on stderr, fewer than
    // 1 taken as 1.  Prints the neighbourhood and sample size on stdout.
    KOLV_MarkovFeatures(int numFeatures, int sampleSize);

    // How far a window's reads reach from its centre pixel.
    int Margin() const;

    // The features of the window around point into rows 0 .. mNumFeatures - 1
    // of column's first column.  False, computing nothing, when column has
    // too few rows or the plane does not hold the window.
    bool ComputeFeatures(const KOLV_Image& image, const KOLV_Point& point, KOLV_Matrix& column);
    bool ComputeFeatures(const KOLV_MirroredPlane& plane, const KOLV_Point& point,
                         KOLV_Matrix& column);

    float ComputeMean(const KOLV_MirroredPlane& plane, const KOLV_Point& point) const;
    // Qs[i] = I(s + r_i) + I(s - r_i) - 2 mean.
    void ComputeQs(const KOLV_MirroredPlane& plane, const KOLV_Point& s, float mean);

    // Crout LU decomposition of the n x n row-major a in place, with implicit
    // partial pivoting (a later row wins a tie).  A row of zeros cannot be
    // scaled: message, false, and index is not filled.  A zero pivot is
    // replaced by 1e-20 with a message.
    static bool ludcmp(float* a, int n, int* index, float* d);
    // Solves a x = b in place in b with a decomposition from ludcmp.
    static void lubksb(const float* a, int n, const int* index, float* b);

    void ShowState(FILE* stream) const;

private:
    std::vector<int> mIndex;
    std::vector<float> mTheta;
    std::vector<long long> mOffsets;  // neighbour offsets in plane memory
    int mOffsetStride = -1;
    // The neighbour sums of every window pixel, in rows padded with zeros to
    // a multiple of 4, and the pixels' differences from the mean.  Each sum
    // of the normal equations is then gathered in a register over the
    // pixels, four neighbours at once; every element still receives its
    // terms one at a time in pixel order, so the sums are those of the
    // plain loop.
    int mPadded = 0;
    std::vector<float> mQTable, mVTable, mPaddedMatrix;
    void SetStride(int stride);
    void FillQs(const KOLV_MirroredPlane& plane, int x, int y, float mean, float* out);
    void SumNormalEquations(int pixels);
};

#endif
