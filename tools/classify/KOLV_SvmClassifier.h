// A two-class support vector machine: a kernel expansion over stored support
// vectors, read from a support-vector file, and retrained by sequential
// minimal optimisation (SMO) over pairs of Lagrange multipliers.
//
// Labels are -1 and +1; a pattern set hands its class values in as they are.
// Kernels compute in single precision through the process-wide kernel_func.
// The library names no form of the core library: the program that uses it
// links one.
#ifndef KOLV_SVMCLASSIFIER_H
#define KOLV_SVMCLASSIFIER_H

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "KOLV_SvmRowCache.h"

class KOLV_PatternSet;

// The learning parameters of SetLearnParm.
struct learn_parm {
    int kernel_type;  // 0 linear, 1 Gaussian
    float epsilon;
    float tolerance;
    float C;
    float sigma;
};

typedef float (*KOLV_KernelFunction)(float* a, float* b, int n, float sigma);

// The active kernel; ReadFile, Classify, Train and Error_Rate select it from
// the kernel type (0 dot_product_func, 1 rbf_kernel, others leave it).
extern KOLV_KernelFunction kernel_func;

// Sum of a[i] * b[i] in index order; sigma is not used.
float dot_product_func(float* a, float* b, int n, float sigma);
// exp(-(|a|^2 + |b|^2 - 2 a.b) / (2 sigma^2)), each sum in index order.
float rbf_kernel(float* a, float* b, int n, float sigma);

class KOLV_SvmClassifier {
public:
    int mNumFeatures = 0;  // d
    int mNumSamples = 0;   // patterns of the set last classified or trained on
    int mNumSv = 0;
    // The support vectors, one after another, mSvLength values each: the d
    // features, then the label.  Each holds its own copy of the values.
    std::vector<float> mSupportVectors;
    int mSvLength = 0;
    // The patterns of the current set, d + 1 values each (features, class).
    std::vector<float> mPoints;
    std::vector<int> mSavedLabels;
    std::vector<int> mBadSv;
    int mEndSupport = 0;
    std::vector<float> mErrorCache;
    std::vector<float> mAlpha;
    float mThreshold = 0.0f;
    int mKernelType = 0;
    float mEpsilon = 0.0f;
    float mTolerance = 0.0f;
    float mPenaltyC = 0.0f;
    float mSigma = 0.0f;

    KOLV_SvmClassifier() = default;

    // Reads the support-vector file.  A file that does not open ends the
    // program with status 1 ("Cannot open file %s" on stdout); a damaged one
    // gives false after a message on stdout.
    bool ReadFile(const char* path);
    // Writes the support-vector file and, beside it, "p_<name>" and
    // "n_<name>" with the vectors of each label; false when a file cannot be
    // written.
    bool WriteFile(const char* path);
    void SetLearnParm(learn_parm parm);

    // Labels every pattern +1 or -1 (the threshold b takes no part).
    void Classify(KOLV_PatternSet& set);
    // Fraction of the patterns whose class equals their class before the
    // last Classify or Train; NaN for an empty set.
    float Accuracy(KOLV_PatternSet& set);
    void Train(KOLV_PatternSet& set);
    // Leaves out the support vectors that push patterns to the wrong side
    // and trains again on the set and the others.  False when "badsv" or
    // "goodsv" cannot be written (the retraining still happens).
    bool ReTrain(KOLV_PatternSet& set);
    bool SearchBadSv(KOLV_PatternSet& set);

    int examineExample(int i1);
    int takeStep(int i1, int i2);
    float learned_func(int k);
    float Error_Rate();
    void CreateAndSort();
    void AllocateArrays();
    void CleanArrays();

    // Pointer arithmetic rather than indexing: a vector of no values has no
    // element to take the address of.
    float* SupportVector(int k) { return mSupportVectors.data() + size_t(k) * size_t(mSvLength); }
    float* Point(int i) { return mPoints.data() + size_t(i) * size_t(mNumFeatures + 1); }

    // Decision sums of `count` points of `stride` values each (features
    // first): sum over the support vectors of (y_k alpha_k) K(sv_k, x), in
    // support-vector order.  The same values as one kernel_func call per
    // pair, computed for several points at once.
    void DecisionSums(const float* points, int count, int stride, float* sums);

    // SMO gives up after this many passes over the multipliers.
    static const int kMaxPasses = 10000;

    // Training keeps the kernel matrix of the points, and with it the bounds
    // that spare most error sums, while it holds at most this many values
    // and the fast forms are on (KOLV_FAST other than plain); beyond it,
    // the fast forms keep as many whole rows of the matrix as this many
    // values hold (KOLV_SvmRowCache.cpp), and the plain form computes every
    // kernel value where it is used.  Either way training gives the same
    // result to the last bit.
    long long mKernelCacheLimit = 64LL * 1024 * 1024;
    // Rows the row cache formed in the last training; more than it holds
    // when rows gave way to others.  Read by the tests.
    long long mRowsMade = 0;

private:
    void SelectKernel();
    float Kernel(int i, int j);
    void FillKernel();
    const float* KernelRow(int i) const { return mKernel + size_t(i) * mKernelStride; }
    float PointSum(int k);
    void RefreshBounds();
    // The bounds L and H of the pair's second multiplier, as the step forms
    // them.
    void PairBounds(int i1, int i2, float& L, float& H) const;
    // eta = 2 K12 - K11 - K22 in double precision, rounded once.
    static float Eta(float k11, float k12, float k22) {
        return float(2.0 * double(k12) - double(k11) - double(k22));
    }
    // The second multiplier after a step with eta < 0: moved by
    // -y2 (E1 - E2) / eta and clipped to [L, H].
    static float ClippedMultiplier(float alph2, float y2, float E1, float E2, float eta, float L,
                                   float H);
    // True when a step leaves the multiplier at a2 as one that changes
    // nothing.
    bool Unmoved(float a2, float alph2) const {
        return std::fabs(a2 - alph2) < mEpsilon * (a2 + alph2 + mEpsilon);
    }
    // True only when the step of the pair with bound second multiplier i2
    // surely fails, which the error bounds show without forming E2.  Checks
    // the conditions the proof needs and answers false (leaving the pair to
    // the exact step) when one does not hold.
    bool StepSurelyFails(int i2, float E1, float eta, float L, float H);
    bool BoundsShowStepFails(int i2, float E1, float eta, float L, float H);
    // Brings the bounds up to the current multipliers and the rounding
    // factor up to the current count of positive ones; returns the number
    // of terms the factor is for.
    double CurrentBounds();
    // The exact step with eta < 0 from the exact error sum, run dry: true
    // when it changes nothing.  The check build holds the shortcuts to it.
    bool ExactStepFails(int i2, float E1, float eta, float L, float H);
    float PointValue(int i, int j) const { return mPoints[size_t(i) * size_t(mNumFeatures + 1) + size_t(j)]; }
    float PointError(int i);
    int TryStep(int i1, int i2, float E1);
    void SetAlpha(int i, float value);
    void LoadPoints(KOLV_PatternSet& set);

    // The kernel matrix of the training points, row after row, each row
    // padded to whole cache lines.
    struct FreeKernel {
        size_t mBytes;  // as asked of KOLV_AllocLargePages
        void operator()(float* p) const;
    };
    std::unique_ptr<float, FreeKernel> mKernelStore;
    float* mKernel = nullptr;
    std::vector<float> mKernelDiagonal;  // K(x_i, x_i), side by side
    size_t mKernelStride = 0;
    float mKernelMax = 0.0f;  // largest |K| in the matrix
    bool mCacheKernel = false;
    // Indices of the training points whose multiplier is positive, in order.
    std::vector<int> mPositive;
    // Indices of the training points whose multiplier is non-bound, in order.
    std::vector<int> mNonBound;
    std::vector<float> mAlphaY;  // alpha_i y_i of every training point
    // alpha_i y_i as the error sums take it: only positive multipliers count
    // (odd class values can drive a multiplier below 0).
    float SummedAlphaY(int i) const { return mAlpha[i] > 0.0f ? mAlphaY[i] : 0.0f; }
    // learned_func values of the training points and the count of
    // successful steps when each was formed: a cache, kept while the fast
    // forms are on (KOLV_FAST other than plain), empty otherwise.
    unsigned long long mStepCount = 0;
    std::vector<unsigned long long> mLearnedAt;
    std::vector<float> mLearned;

    // For every training point, the decision sum without b in double
    // precision and the sum of |alpha_i y_i K| over the same points, as of
    // the SummedAlphaY values in mBoundAlpha; the points whose multiplier changed since
    // are listed in mBoundDirty.  With a rigorous bound on the rounding of
    // the single precision sum they enclose the exact learned_func value,
    // which is enough to see most steps fail without forming it.
    std::vector<double> mBoundSum;
    std::vector<double> mBoundMass;
    std::vector<float> mBoundAlpha;
    std::vector<char> mBoundIsDirty;
    std::vector<int> mBoundDirty;
    double mBoundDrift = 0.0;  // rounding the double sums may have gathered
    // Relative rounding bound of a single precision sum of mBoundTerms terms.
    double mBoundTerms = -1.0;
    double mBoundGamma = 0.0;
    unsigned long long mBoundAt = 0;
    bool mUseBounds = false;

    // The row cache beyond the kept matrix (KOLV_SvmRowCache.cpp): rows of
    // K(x_i, .) of the positive multipliers, which the sums read, and of the
    // points that steps return to.
    KOLV_SvmRowCache mRowCache;
    std::vector<float> mNorms;      // |x_i|^2 in index order, for the Gaussian kernel
    bool mRowsRbf = false;          // the Gaussian kernel, else the linear one
    float mRowsDenominator = 0.0f;  // 2 sigma^2 as rbf_kernel rounds it
    // The row of every positive point, as of mRowsAt; all of them are kept,
    // and the sums read tiles of them, when mRowsOfPositive.
    std::vector<const float*> mRowOf;
    unsigned long long mRowsAt = 0;
    bool mRowsOfPositive = false;
    // Most of them are kept: the sums read tiles of the kept ones and form
    // the others.
    bool mMixedTiles = false;
    long long mPositiveRows = 0;  // positive points whose rows are kept
    // Kernel values the sums formed since the rows of all positive points
    // were last kept: what making the missing ones again may cost.
    long long mFormedSince = 0;
    // Kernel values formed for each point's error updates without its row,
    // counted from the mRowsMade in mFormedFrom.
    std::vector<long long> mFormedFor;
    std::vector<long long> mFormedFrom;
    void StartRowCache();
    void StopRowCache();
    // K(x_i, x_j) as kernel_func(x_i, x_j) forms it.
    float KernelValue(int i, int j) const;
    const float* MakeRow(int i);
    void KeepPositiveRows();
    float CachedLearned(int k);
    // The step's update of the kept errors of the non-bound points, from the
    // rows of i1 and i2 where they are kept; positive1 and positive2 tell
    // whether the step leaves their multipliers positive.
    void UpdateErrorsFromRows(int i1, int i2, float t1, float t2, float deltaB, bool positive1,
                              bool positive2);
};

#endif
