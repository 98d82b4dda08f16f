#include "KOLV_SvmClassifier.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "KOLV_Fast.h"
#include "KOLV_Matrix.h"
#include "KOLV_Pages.h"
#include "KOLV_PatternSet.h"
#include "KOLV_ProgramStart.h"
#include "KOLV_SvmKernelForms.h"
#include "KOLV_Tool.h"

KOLV_KernelFunction kernel_func = nullptr;

float dot_product_func(float* a, float* b, int n, float) {
    return KOLV_SvmDot(a, b, n);
}

namespace {

// Patterns decided together: the kernel sums of one support vector run
// across them, each pattern's sum still in index order.
const int kBlock = 16;

const int kTile = kSvmTile;

void SkipLine(FILE* stream) {
    int c;
    while ((c = std::fgetc(stream)) != EOF && c != '\n') {
    }
}

// Each number in the file takes at least one character and one separator.
long long BytesLeft(FILE* stream, long long size) {
    long long at = std::ftell(stream);
    return at < 0 || at > size ? 0 : size - at;
}

void Malformed(const char* path) {
    std::printf("Error: support vector file %s is truncated or malformed\n", path);
}

// The name of a side file: the prefix before the file-name part of the path.
std::string SideName(const char* path, const char* prefix) {
    std::string p(path);
    size_t slash = p.rfind('/');
    size_t at = slash == std::string::npos ? 0 : slash + 1;
    return p.substr(0, at) + prefix + p.substr(at);
}

bool CloseChecked(FILE* stream, bool ok) {
    if (std::ferror(stream)) ok = false;
    if (std::fclose(stream) != 0) ok = false;
    return ok;
}

void ReportWrite(const std::string& path) {
    std::fprintf(stderr, "Error: Could not open file %s for write.\n", path.c_str());
}

// The first three stored values of a vector (fewer when it holds fewer),
// as the report files and lines show them.
std::string FirstValues(const float* v, int length, const char* firstSeparator) {
    std::string text;
    char number[64];
    for (int j = 0; j < length && j < 3; ++j) {
        std::snprintf(number, sizeof number, "%f", double(v[j]));
        text += j == 0 ? firstSeparator : "  ";
        text += number;
    }
    return text;
}

}  // namespace

float rbf_kernel(float* a, float* b, int n, float sigma) {
    return KOLV_RbfFromSums(KOLV_SvmDot(a, a, n), KOLV_SvmDot(b, b, n), KOLV_SvmDot(a, b, n),
                            KOLV_RbfDenominator(sigma));
}

void KOLV_SvmClassifier::SelectKernel() {
    if (mKernelType == 0) {
        kernel_func = dot_product_func;
    } else if (mKernelType == 1) {
        kernel_func = rbf_kernel;
    }
}

bool KOLV_SvmClassifier::ReadFile(const char* path) {
    FILE* stream = std::fopen(path, "r");
    if (!stream) {
        std::printf("Cannot open file %s\n", path);
        KOLV_FlushStandardOutput();
        std::exit(1);
    }
    long long size = 0;
    if (std::fseek(stream, 0, SEEK_END) == 0) size = std::ftell(stream);
    std::rewind(stream);

    auto fail = [&](bool malformed) {
        if (malformed) Malformed(path);
        std::fclose(stream);
        return false;
    };
    auto headerFloat = [&](float* value) {
        if (std::fscanf(stream, "%f", value) != 1) return false;
        SkipLine(stream);
        return true;
    };

    int type = 0;
    if (std::fscanf(stream, "%d", &type) != 1) return fail(true);
    SkipLine(stream);
    std::printf("ktype=%d\n", type);
    if (type != 0 && type != 1) {
        std::printf("Error: support vector file %s has unknown kernel type %d\n", path, type);
        return fail(false);
    }
    mKernelType = type;
    if (type == 0) {
        if (!headerFloat(&mThreshold)) return fail(true);
    } else {
        if (!headerFloat(&mSigma)) return fail(true);
    }
    SelectKernel();
    if (!headerFloat(&mEpsilon) || !headerFloat(&mTolerance) || !headerFloat(&mPenaltyC))
        return fail(true);

    int numSv = 0, length = 0;
    if (std::fscanf(stream, "%d %d", &numSv, &length) != 2) return fail(true);
    std::printf("num_sv=%d, datasize=%d\n", numSv, length);
    // Every vector holds at least its label, its last value.
    if (numSv < 0 || length < 0 || (numSv > 0 && length < 1)) return fail(true);
    // Every value needs a character and a separator: counts beyond what the
    // file can hold are refused before anything is allocated.
    long long values = (long long)numSv * ((long long)length + 1);
    if (values > (BytesLeft(stream, size) + 1) / 2) return fail(true);

    mNumSv = 0;
    mSvLength = length;
    mAlpha.assign(size_t(numSv), 0.0f);
    mSupportVectors.assign(size_t(numSv) * size_t(length), 0.0f);
    for (int i = 0; i < numSv; ++i) {
        if (std::fscanf(stream, "%f", &mAlpha[i]) != 1) return fail(true);
        std::printf("i=%d, alpha=%f  ", i, double(mAlpha[i]));
        float* v = SupportVector(i);
        for (int j = 0; j < length; ++j) {
            if (std::fscanf(stream, "%f", &v[j]) != 1) {
                std::printf("\n");
                return fail(true);
            }
            std::printf(" %f", double(v[j]));
        }
        std::printf("\n");
    }
    mNumSv = numSv;
    std::fclose(stream);
    return true;
}

bool KOLV_SvmClassifier::WriteFile(const char* path) {
    std::string positive = SideName(path, "p_");
    std::string negative = SideName(path, "n_");
    std::printf("svm_p=%s\n", positive.c_str());
    FILE* out = std::fopen(path, "w");
    if (!out) {
        ReportWrite(path);
        return false;
    }
    FILE* pos = std::fopen(positive.c_str(), "w");
    if (!pos) {
        std::fclose(out);
        ReportWrite(positive);
        return false;
    }
    FILE* neg = std::fopen(negative.c_str(), "w");
    if (!neg) {
        std::fclose(out);
        std::fclose(pos);
        ReportWrite(negative);
        return false;
    }
    std::fprintf(out, "%d #kernel type\n", mKernelType);
    if (mKernelType == 0) {
        std::fprintf(out, "%f   #threshold b for linear kernel\n", double(mThreshold));
        std::printf("threshold b=%f\n", double(mThreshold));
    } else if (mKernelType == 1) {
        std::fprintf(out, "%f   # sigma for rbf kernel\n", double(mSigma));
        std::printf("sigma =%f\n", double(mSigma));
    }
    std::fprintf(out, "%f  #epsilon\n", double(mEpsilon));
    std::fprintf(out, "%f  #tolerance\n", double(mTolerance));
    std::fprintf(out, "%f  #penalty_C\n", double(mPenaltyC));
    std::fprintf(out, "%d  %d\n", mNumSv, mSvLength);
    for (int k = 0; k < mNumSv; ++k) {
        const float* v = SupportVector(k);
        std::fprintf(out, "%f  ", double(mAlpha[k]));
        FILE* side = mSvLength > 0 && v[mSvLength - 1] > 0 ? pos : neg;
        for (int j = 0; j < mSvLength; ++j) {
            std::fprintf(out, "%f  ", double(v[j]));
            std::fprintf(side, "%f  ", double(v[j]));
        }
        std::fprintf(out, "\n");
        std::fprintf(side, "\n");
    }
    bool ok = CloseChecked(out, true);
    if (!ok) ReportWrite(path);
    bool okPos = CloseChecked(pos, true);
    if (!okPos) ReportWrite(positive);
    bool okNeg = CloseChecked(neg, true);
    if (!okNeg) ReportWrite(negative);
    return ok && okPos && okNeg;
}

void KOLV_SvmClassifier::SetLearnParm(learn_parm parm) {
    mKernelType = parm.kernel_type;
    mEpsilon = parm.epsilon;
    mTolerance = parm.tolerance;
    mPenaltyC = parm.C;
    mSigma = parm.sigma;
    std::printf("ktype=%d, sigma=%f\n", mKernelType, double(mSigma));
}

void KOLV_SvmClassifier::LoadPoints(KOLV_PatternSet& set) {
    const int d = mNumFeatures;
    const int n = mNumSamples;
    mPoints.assign(size_t(n) * size_t(d + 1), 0.0f);
    mSavedLabels.assign(size_t(n), 0);
    // Feature columns of a row: every column but the class column.
    std::vector<int> columns;
    for (int j = 0; j < set.mDataSize && int(columns.size()) < d; ++j)
        if (j != set.mClassId) columns.push_back(j);
    for (int i = 0; i < n; ++i) {
        float* p = Point(i);
        const float* row = set.mPatterns[i].get();
        for (int j = 0; j < d; ++j) p[j] = row[columns[j]];
        int label = set.GetClass(i);
        p[d] = float(label);
        mSavedLabels[i] = label;
    }
}

void KOLV_SvmClassifier::DecisionSums(const float* points, int count, int stride, float* sums) {
    const int d = mNumFeatures;
    const int L = mSvLength;
    // Vectors of another length than the points' cannot be compared with
    // them (the program refuses such a file before it gets here).
    if (mNumSv > 0 && L != d + 1) {
        std::fill(sums, sums + count, 0.0f);
        return;
    }
    std::vector<float> coefficient(static_cast<size_t>(mNumSv)), svNorm(static_cast<size_t>(mNumSv));
    for (int k = 0; k < mNumSv; ++k) {
        const float* sv = SupportVector(k);
        coefficient[k] = sv[L - 1] * mAlpha[k];
        svNorm[k] = KOLV_SvmDot(sv, sv, d);
    }
    if (mKernelType != 0 && mKernelType != 1) {
        // No kernel of our own: one call of the active kernel per pair.
        for (int i = 0; i < count; ++i) {
            float s = 0.0f;
            for (int k = 0; k < mNumSv; ++k)
                s += coefficient[k] *
                     kernel_func(SupportVector(k), const_cast<float*>(points + size_t(i) * stride),
                                 d, mSigma);
            sums[i] = s;
        }
        return;
    }
    const float denominator = KOLV_RbfDenominator(mSigma);
    // A block of patterns stored feature by feature, so that one support
    // vector's products run across the block.
    std::vector<float> block(size_t(d) * kBlock);
    float ab[kBlock], bb[kBlock], s[kBlock];
    for (int first = 0; first < count; first += kBlock) {
        const int m = std::min(kBlock, count - first);
        for (int p = 0; p < kBlock; ++p) {
            const float* x = points + size_t(first + (p < m ? p : 0)) * stride;
            for (int j = 0; j < d; ++j) block[size_t(j) * kBlock + p] = x[j];
        }
        for (int p = 0; p < kBlock; ++p) {
            bb[p] = 0.0f;
            s[p] = 0.0f;
        }
        for (int j = 0; j < d; ++j) {
            const float* column = &block[size_t(j) * kBlock];
            for (int p = 0; p < kBlock; ++p) bb[p] += column[p] * column[p];
        }
        for (int k = 0; k < mNumSv; ++k) {
            const float* sv = SupportVector(k);
            for (int p = 0; p < kBlock; ++p) ab[p] = 0.0f;
            for (int j = 0; j < d; ++j) {
                const float a = sv[j];
                const float* column = &block[size_t(j) * kBlock];
                for (int p = 0; p < kBlock; ++p) ab[p] += a * column[p];
            }
            const float c = coefficient[k];
            if (mKernelType == 0) {
                for (int p = 0; p < kBlock; ++p) s[p] += c * ab[p];
            } else {
                const float aa = svNorm[k];
                for (int p = 0; p < kBlock; ++p)
                    s[p] += c * KOLV_RbfFromSums(aa, bb[p], ab[p], denominator);
            }
        }
        for (int p = 0; p < m; ++p) sums[first + p] = s[p];
    }
}

void KOLV_SvmClassifier::Classify(KOLV_PatternSet& set) {
    mNumFeatures = set.mPatternSize;
    mNumSamples = set.NumPatterns();
    SelectKernel();
    LoadPoints(set);
    std::vector<float> sums(static_cast<size_t>(mNumSamples));
    DecisionSums(mPoints.data(), mNumSamples, mNumFeatures + 1, sums.data());
    for (int i = 0; i < mNumSamples; ++i) set.SetClass(i, sums[i] > 0.0f ? 1 : -1);
    std::printf("done\n");
}

float KOLV_SvmClassifier::Accuracy(KOLV_PatternSet& set) {
    std::printf("mNumSamples = %d\n", mNumSamples);
    int equal = 0;
    for (int i = 0; i < mNumSamples; ++i) {
        int current = set.GetClass(i);
        if (current == mSavedLabels[i]) {
            ++equal;
        } else {
            std::printf("i=%d, id_saved %d, id classified %d\n", i, mSavedLabels[i], current);
        }
    }
    return float(equal) / float(mNumSamples);
}

void KOLV_SvmClassifier::AllocateArrays() {
    mAlpha.assign(size_t(mNumSamples), 0.0f);
    mErrorCache.assign(size_t(mNumSamples), 0.0f);
    mSavedLabels.assign(size_t(mNumSamples), 0);
}

void KOLV_SvmClassifier::CleanArrays() {
    mAlpha.clear();
    mErrorCache.clear();
    mSavedLabels.clear();
    mSupportVectors.clear();
    mPoints.clear();
    mNumSv = 0;
    mKernelStore.reset();
    mKernel = nullptr;
    StopRowCache();
    mPositive.clear();
    mNonBound.clear();
}

void KOLV_SvmClassifier::FreeKernel::operator()(float* p) const { KOLV_FreeLargePages(p, mBytes); }

void KOLV_SvmClassifier::FillKernel() {
    const int n = mNumSamples;
    const int d = mNumFeatures;
    mKernelStride = (size_t(n) + kTile - 1) / kTile * kTile;
    // The rows are read all over during training: in large pages where the
    // system offers them, the matrix costs far fewer page faults and
    // address translations.
    const size_t bytes = mKernelStride * size_t(n) * sizeof(float);
    float* start = static_cast<float*>(KOLV_AllocLargePages(bytes));
    mKernelStore = std::unique_ptr<float, FreeKernel>(start, FreeKernel{bytes});
    mKernel = start;
    // The kernels are symmetric to the last bit (the products of a.b and the
    // sum |a|^2 + |b|^2 do not depend on the order of the arguments): the
    // upper triangle is computed and mirrored.
    std::vector<float> norms;
    const bool rbf = kernel_func == rbf_kernel;
    if (rbf) {
        // |x|^2 of every point once, in the kernel's own index order.
        norms.resize(size_t(n));
        for (int i = 0; i < n; ++i) norms[i] = KOLV_SvmDot(Point(i), Point(i), d);
    }
    const float denominator = KOLV_RbfDenominator(mSigma);
    float largest = 0.0f;
    bool finite = true;
    for (int i = 0; i < n; ++i) {
        float* row = start + size_t(i) * mKernelStride;
        // The padding of a row is read with the last columns, never used.
        std::fill(row + n, row + mKernelStride, 0.0f);
        float* a = Point(i);
        for (int j = i; j < n; ++j) {
            float* b = Point(j);
            float v;
            if (rbf) {
                v = KOLV_RbfFromSums(norms[i], norms[j], KOLV_SvmDot(a, b, d), denominator);
            } else {
                v = kernel_func(a, b, d, mSigma);
            }
            row[j] = v;
            if (!std::isfinite(v)) finite = false;
            largest = std::max(largest, std::fabs(v));
        }
    }
    // Mirror in squares that stay in the cache.
    const int kSquare = 64;
    for (int i0 = 0; i0 < n; i0 += kSquare)
        for (int j0 = 0; j0 <= i0; j0 += kSquare)
            for (int i = i0; i < std::min(n, i0 + kSquare); ++i)
                for (int j = j0; j < std::min(i, j0 + kSquare); ++j)
                    start[size_t(i) * mKernelStride + j] = start[size_t(j) * mKernelStride + i];
    mKernelDiagonal.resize(size_t(n));
    for (int i = 0; i < n; ++i) mKernelDiagonal[i] = start[size_t(i) * mKernelStride + i];
    // A NaN or infinite kernel value leaves the bounds unused.
    mKernelMax = finite ? largest : -1.0f;
}

float KOLV_SvmClassifier::Kernel(int i, int j) {
    if (mCacheKernel) return KernelRow(i)[j];
    return kernel_func(Point(i), Point(j), mNumFeatures, mSigma);
}

float KOLV_SvmClassifier::learned_func(int k) {
    const int d = mNumFeatures;
    // f depends only on the multipliers and b: a value formed since the last
    // step that changed them is still exact.
    const bool memo = size_t(k) < mLearnedAt.size();
    if (memo && mLearnedAt[k] == mStepCount) return mLearned[k];
    if (memo && mRowCache.Active()) return CachedLearned(k);
    if (!memo || !mCacheKernel) {
        float s = 0.0f;
        // The positive multipliers in index order: the same sum as a walk
        // over every point that skips the others.
        for (int i : mPositive) s += mAlpha[i] * Point(i)[d] * Kernel(i, k);
        s -= mThreshold;
        if (memo) {
            mLearnedAt[k] = mStepCount;
            mLearned[k] = s;
        }
        return s;
    }
    // The sweeps ask for the following points next: the sums of k's whole
    // block are formed together, each still in index order, and kept until
    // a step changes the multipliers.
    const int block = k / kTile;
    const float* tile = mKernel + size_t(block) * kTile;
    const size_t stride = mKernelStride;
    float acc[kTile];
    KOLV_SvmTileSums(
        mPositive, mAlphaY.data(), [tile, stride](int i) { return tile + size_t(i) * stride; },
        acc);
    const int first = block * kTile;
    const int count = std::min(kTile, mNumSamples - first);
    for (int c = 0; c < count; ++c) {
        mLearnedAt[first + c] = mStepCount;
        mLearned[first + c] = acc[c] - mThreshold;
    }
    return mLearned[k];
}

float KOLV_SvmClassifier::PointSum(int k) {
    // The same products and the same order as learned_func's sums.
    const float* row = KernelRow(k);
    const float* alphaY = mAlphaY.data();
    float s = 0.0f;
    for (int i : mPositive) s += alphaY[i] * row[i];
    return s;
}

float KOLV_SvmClassifier::PointError(int i) {
    float alpha = mAlpha[i];
    if (alpha > 0.0f && alpha < mPenaltyC) return mErrorCache[i];
    return learned_func(i) - Point(i)[mNumFeatures];
}

namespace {

// Keeps a sorted list of indices in step with a property of index i.
void Track(std::vector<int>& list, int i, bool was, bool is) {
    if (was == is) return;
    auto at = std::lower_bound(list.begin(), list.end(), i);
    if (is) {
        list.insert(at, i);
    } else {
        list.erase(at);
    }
}

}  // namespace

void KOLV_SvmClassifier::SetAlpha(int i, float value) {
    const float old = mAlpha[i], C = mPenaltyC;
    mAlpha[i] = value;
    mAlphaY[i] = value * Point(i)[mNumFeatures];
    if (mUseBounds && !mBoundIsDirty[i]) {
        mBoundIsDirty[i] = 1;
        mBoundDirty.push_back(i);
    }
    // The row cache counts the positive points whose rows it keeps.
    if (mRowCache.Active() && (old > 0.0f) != (value > 0.0f) && mRowCache.Holds(i))
        mPositiveRows += value > 0.0f ? 1 : -1;
    Track(mPositive, i, old > 0.0f, value > 0.0f);
    Track(mNonBound, i, old > 0.0f && old < C, value > 0.0f && value < C);
}

void KOLV_SvmClassifier::PairBounds(int i1, int i2, float& L, float& H) const {
    const int d = mNumFeatures;
    const float C = mPenaltyC;
    const float alph1 = mAlpha[i1], alph2 = mAlpha[i2];
    if (PointValue(i1, d) != PointValue(i2, d)) {
        float gamma = alph1 - alph2;
        if (gamma > 0) {
            L = 0;
            H = C - gamma;
        } else {
            L = -gamma;
            H = C;
        }
    } else {
        float gamma = alph1 + alph2;
        if (gamma > C) {
            L = gamma - C;
            H = C;
        } else {
            L = 0;
            H = gamma;
        }
    }
}

float KOLV_SvmClassifier::ClippedMultiplier(float alph2, float y2, float E1, float E2, float eta,
                                            float L, float H) {
    float a2 = alph2 - y2 * (E1 - E2) / eta;
    if (a2 < L) {
        a2 = L;
    } else if (a2 > H) {
        a2 = H;
    }
    return a2;
}

int KOLV_SvmClassifier::takeStep(int i1, int i2) {
    if (i1 == i2) return 0;
    return TryStep(i1, i2, PointError(i1));
}

int KOLV_SvmClassifier::TryStep(int i1, int i2, float E1) {
    if (i1 == i2) return 0;
    const int d = mNumFeatures;
    const float C = mPenaltyC;
    const float alph1 = mAlpha[i1], y1 = Point(i1)[d];
    const float alph2 = mAlpha[i2], y2 = Point(i2)[d];
    const float s = y1 * y2;
    float L, H;
    PairBounds(i1, i2, L, H);
    if (L == H) return 0;
    float k11, k12, k22;
    if (mCacheKernel) {
        k11 = mKernelDiagonal[i1];
        k12 = KernelRow(i1)[i2];
        k22 = mKernelDiagonal[i2];
    } else if (mRowCache.Active()) {
        k11 = mKernelDiagonal[i1];
        const float* row1 = mRowCache.Find(i1);
        k12 = row1 ? row1[i2] : Kernel(i1, i2);
        k22 = mKernelDiagonal[i2];
    } else {
        k11 = Kernel(i1, i1);
        k12 = Kernel(i1, i2);
        k22 = Kernel(i2, i2);
    }
    const float eta = Eta(k11, k12, k22);
    // A bound multiplier's error is a full sum over the positive multipliers;
    // when bounds on that sum already show that the step cannot move the
    // pair, the step ends as it would with the exact sum.
    if (mUseBounds && !(alph2 > 0.0f && alph2 < C) && mLearnedAt[i2] != mStepCount &&
        StepSurelyFails(i2, E1, eta, L, H))
        return 0;
    if (mCacheKernel && !(alph2 > 0.0f && alph2 < C) && mLearnedAt[i2] != mStepCount) {
        // The sweeps seldom need another sum of i2's block before the next
        // step: this one sum alone, from i2's own kernel row.
        mLearned[i2] = PointSum(i2) - mThreshold;
        mLearnedAt[i2] = mStepCount;
    }
    // Errors have no side effects: formed only once the pair can move.
    const float E2 = PointError(i2);

    float a2;
    if (eta < 0) {
        a2 = ClippedMultiplier(alph2, y2, E1, E2, eta, L, H);
    } else {
        float c1 = eta / 2;
        float c2 = y2 * (E1 - E2) - eta * alph2;
        float Lobj = c1 * L * L + c2 * L;
        float Hobj = c1 * H * H + c2 * H;
        if (Lobj > Hobj + mEpsilon) {
            a2 = L;
        } else if (Lobj < Hobj - mEpsilon) {
            a2 = H;
        } else {
            a2 = alph2;
        }
    }
    if (Unmoved(a2, alph2)) return 0;

    float a1 = alph1 - s * (a2 - alph2);
    if (a1 < 0) {
        a2 = a2 + s * a1;
        a1 = 0;
    } else if (a1 > C) {
        a2 = a2 + s * (a1 - C);
        a1 = C;
    }

    const float t1 = y1 * (a1 - alph1);
    const float t2 = y2 * (a2 - alph2);
    const float b = mThreshold;
    const float b1 = E1 + b + t1 * k11 + t2 * k12;
    const float b2 = E2 + b + t1 * k12 + t2 * k22;
    float bNew;
    if (a1 > 0 && a1 < C) {
        bNew = b1;
    } else if (a2 > 0 && a2 < C) {
        bNew = b2;
    } else {
        bNew = (b1 + b2) * 0.5f;
    }
    const float deltaB = bNew - b;
    mThreshold = bNew;

    // Only the non-bound errors are kept; each is updated on its own.
    if (mCacheKernel) {
        const float* row1 = KernelRow(i1);
        const float* row2 = KernelRow(i2);
        for (int i : mNonBound) mErrorCache[i] += t1 * row1[i] + t2 * row2[i] - deltaB;
    } else if (mRowCache.Active()) {
        UpdateErrorsFromRows(i1, i2, t1, t2, deltaB, a1 > 0.0f, a2 > 0.0f);
    } else {
        for (int i : mNonBound) mErrorCache[i] += t1 * Kernel(i1, i) + t2 * Kernel(i2, i) - deltaB;
    }
    mErrorCache[i1] = 0;
    mErrorCache[i2] = 0;
    SetAlpha(i1, a1);
    SetAlpha(i2, a2);
    ++mStepCount;
    return 1;
}

int KOLV_SvmClassifier::examineExample(int i1) {
    const float C = mPenaltyC;
    const float y1 = Point(i1)[mNumFeatures];
    const float alph1 = mAlpha[i1];
    const float E1 = PointError(i1);
    const float r1 = y1 * E1;
    if (!((r1 < -mTolerance && alph1 < C) || (r1 > mTolerance && alph1 > 0))) return 0;

    // The partner whose error differs most; the lowest index wins a tie.
    int best = -1;
    float tmax = 0;
    for (int k : mNonBound) {
        if (k >= mEndSupport) break;
        float temp = std::fabs(E1 - mErrorCache[k]);
        if (temp > tmax) {
            tmax = temp;
            best = k;
        }
    }
    if (best >= 0 && TryStep(i1, best, E1)) return 1;

    // The errors of i1 stay as they were until a step succeeds, so E1 holds
    // through both sweeps.
    const long long N = mEndSupport;
    long long start = (long long)(double(std::rand()) / 50000.0 * double(N));
    if (N > 0) {
        // The non-bound points from the start position round to it again:
        // those at or after it in index order, then those before it.  A
        // successful step ends the walk, so the list holds still during it.
        const int from = int(start % N);
        auto middle = std::lower_bound(mNonBound.begin(), mNonBound.end(), from);
        for (auto it = middle; it != mNonBound.end() && *it < N; ++it)
            if (TryStep(i1, *it, E1)) return 1;
        for (auto it = mNonBound.begin(); it != middle; ++it)
            if (TryStep(i1, *it, E1)) return 1;
    }
    start = (long long)(double(std::rand()) / 50000.0 * double(N));
    for (long long k = start; k < start + N; ++k) {
        int i2 = int(k % N);
        if (TryStep(i1, i2, E1)) return 1;
    }
    return 0;
}

void KOLV_SvmClassifier::Train(KOLV_PatternSet& set) {
    mNumFeatures = set.mPatternSize;
    mNumSamples = set.NumPatterns();
    mEndSupport = mNumSamples;
    AllocateArrays();
    std::printf("in train, mNumSamples=%d\n", mNumSamples);
    LoadPoints(set);
    SelectKernel();
    mPositive.clear();
    mAlphaY.assign(size_t(mNumSamples), 0.0f);
    mStepCount = 1;
    // The memo of learned_func values is exact (f depends only on the
    // multipliers and b, and every step that changes them counts), but it is
    // a cache: the plain form forms every value where it is used.
    if (KOLV_FastShortcuts()) {
        mLearnedAt.assign(size_t(mNumSamples), 0);
        mLearned.assign(size_t(mNumSamples), 0.0f);
    } else {
        mLearnedAt.clear();
        mLearned.clear();
    }
    mNonBound.clear();
    // The kept matrix and the bounds it carries are fast forms: the plain
    // tier computes every kernel value where it is used.
    mCacheKernel = KOLV_FastShortcuts() && (long long)mNumSamples * mNumSamples <= mKernelCacheLimit;
    if (mCacheKernel) FillKernel();
    // Beyond the kept matrix, as many rows of it as the same memory holds.
    if (!mCacheKernel && KOLV_FastShortcuts()) StartRowCache();
    mUseBounds = mCacheKernel && mKernelMax >= 0.0f;
    if (mUseBounds) {
        mBoundSum.assign(size_t(mNumSamples), 0.0);
        mBoundMass.assign(size_t(mNumSamples), 0.0);
        mBoundAlpha.assign(size_t(mNumSamples), 0.0f);
        mBoundIsDirty.assign(size_t(mNumSamples), 0);
        mBoundDirty.clear();
        mBoundDrift = 0.0;
        mBoundTerms = -1.0;
        mBoundAt = mStepCount;
    }

    int numChanged = 0;
    bool examineAll = true;
    int passes = 0;
    while (numChanged > 0 || examineAll) {
        if (passes == kMaxPasses) {
            std::printf("Warning: SMO stopped after %d passes without converging\n", passes);
            break;
        }
        ++passes;
        numChanged = 0;
        if (examineAll) {
            for (int i = 0; i < mNumSamples; ++i) numChanged += examineExample(i);
            std::printf("examine all, numChanged=%d\n", numChanged);
        } else {
            for (int i = 0; i < mNumSamples; ++i)
                if (mAlpha[i] != 0 && mAlpha[i] != mPenaltyC) numChanged += examineExample(i);
        }
        if (examineAll) {
            examineAll = false;
        } else if (numChanged == 0) {
            examineAll = true;
        }
    }
    mKernelStore.reset();
    mKernel = nullptr;
    mCacheKernel = false;
    mUseBounds = false;
    StopRowCache();
    mLearnedAt.clear();
    CreateAndSort();
    std::printf("error rate =%f\n", double(Error_Rate()));
}

void KOLV_SvmClassifier::CreateAndSort() {
    std::vector<float> values;
    std::vector<int> indices;
    for (int i = 0; i < mNumSamples; ++i) {
        if (mAlpha[i] > 0) {
            values.push_back(mAlpha[i]);
            indices.push_back(i);
        }
    }
    const size_t m = values.size();
    for (size_t p = 0; p < m; ++p) {
        for (size_t q = p + 1; q < m; ++q) {
            if (values[q] > values[p]) {
                std::swap(values[p], values[q]);
                std::swap(indices[p], indices[q]);
            }
        }
    }
    const int L = mNumFeatures + 1;
    mNumSv = int(m);
    mSvLength = L;
    mSupportVectors.resize(m * size_t(L));
    for (size_t k = 0; k < m; ++k) {
        std::memcpy(&mSupportVectors[k * L], Point(indices[k]), sizeof(float) * size_t(L));
        mAlpha[k] = values[k];
    }
}

float KOLV_SvmClassifier::Error_Rate() {
    SelectKernel();
    std::vector<float> sums(static_cast<size_t>(mNumSamples));
    DecisionSums(mPoints.data(), mNumSamples, mNumFeatures + 1, sums.data());
    int errors = 0;
    for (int i = 0; i < mNumSamples; ++i)
        if (float(mSavedLabels[i]) * sums[i] < 0) ++errors;
    return float(errors) / float(mNumSamples);
}

bool KOLV_SvmClassifier::SearchBadSv(KOLV_PatternSet& set) {
    const int d = set.mPatternSize;
    const int numSv = mSvLength == d + 1 ? mNumSv : 0;
    KOLV_Matrix x(d, 1);
    std::vector<float> features(static_cast<size_t>(d > 0 ? d : 1));
    SelectKernel();
    for (int j = 0; j < set.NumPatterns(); ++j) {
        int y = set.GetClass(j);
        set.GetPattern(j, x);
        for (int i = 0; i < d; ++i) features[i] = float(x.mData[size_t(i) * x.mCols]);
        float s = 0.0f;
        float smallest = 999.0f, largest = -999.0f;
        int iSmallest = 0, iLargest = 0;
        for (int k = 0; k < numSv; ++k) {
            float* sv = SupportVector(k);
            float term = sv[mSvLength - 1] * mAlpha[k] * kernel_func(sv, features.data(), d, mSigma);
            s += term;
            if (term < smallest) {
                smallest = term;
                iSmallest = k;
            } else if (term > largest) {
                largest = term;
                iLargest = k;
            }
        }
        if (float(y) * s < 0) {
            if (y > 0) {
                mBadSv.push_back(iSmallest);
            } else if (y < 0) {
                mBadSv.push_back(iLargest);
            }
        }
    }

    bool ok = true;
    FILE* bad = std::fopen("badsv", "w");
    if (!bad) {
        ReportWrite("badsv");
        ok = false;
    }
    FILE* good = std::fopen("goodsv", "w");
    if (!good) {
        ReportWrite("goodsv");
        ok = false;
    }
    for (int k = 0; k < mNumSv; ++k) {
        const float* sv = SupportVector(k);
        bool isBad = std::find(mBadSv.begin(), mBadSv.end(), k) != mBadSv.end();
        std::string line = FirstValues(sv, mSvLength, "") + "\n";
        if (isBad) {
            if (bad) std::fputs(line.c_str(), bad);
            std::printf("badsv %d%s\n", k, FirstValues(sv, mSvLength, " ").c_str());
        } else if (good) {
            std::fputs(line.c_str(), good);
        }
    }
    if (bad && !CloseChecked(bad, true)) {
        ReportWrite("badsv");
        ok = false;
    }
    if (good && !CloseChecked(good, true)) {
        ReportWrite("goodsv");
        ok = false;
    }
    return ok;
}

bool KOLV_SvmClassifier::ReTrain(KOLV_PatternSet& set) {
    const int n = mNumSamples;
    for (int i = 0; i < n; ++i) set.SetClass(i, mSavedLabels[i]);
    bool ok = SearchBadSv(set);

    const int d = set.mPatternSize;
    KOLV_Matrix x(d, 1);
    int appended = 0;
    const int numSv = mSvLength == d + 1 ? mNumSv : 0;
    for (int k = 0; k < numSv; ++k) {
        if (std::find(mBadSv.begin(), mBadSv.end(), k) != mBadSv.end()) {
            std::printf("i=%d removed\n", k);
            continue;
        }
        const float* sv = SupportVector(k);
        for (int j = 0; j < d; ++j) x.mData[size_t(j) * x.mCols] = sv[j];
        set.AddPattern(x);
        set.SetClass(set.NumPatterns() - 1, KOLV_FloatToInt(sv[mSvLength - 1]));
        ++appended;
    }
    CleanArrays();
    Train(set);
    for (int k = 0; k < appended; ++k) set.RemPattern(set.NumPatterns() - 1);
    mPoints.resize(size_t(n) * size_t(mNumFeatures + 1));
    return ok;
}
