// The fast forms of SMO training on sets whose kernel matrix is larger than
// training keeps whole: a bounded cache of kernel rows, the least recently
// used giving way, and the sums and error updates that read them.  The plain
// training in KOLV_SvmClassifier.cpp states the algorithm, forming every
// kernel value where it is used; these give its results to the last bit.
//
// Why the values are the same: row i holds K(x_i, x_j) formed with x_i as
// the first argument, and each use reads the row of the point the plain form
// passes first (learned_func's K(i, k) the row of i, the step's K(i1, i) the
// row of i1), so no use rests on the kernel being symmetric.  A value whose
// row is not kept is formed on the spot, the same way.  The Gaussian kernel
// takes |x_i|^2 and |x_j|^2 from sums formed once, with the same operations
// in the same order as rbf_kernel forms them each time.
//
// What is kept, and when.  A row costs n kernel values and pays only where
// it is read again; a value read alone, from a row whose neighbouring values
// were not just read, costs about as much as forming it or more (several
// times as much for the linear kernel on a few features).  So rows are read
// in two ways only: in tiles of kSvmTile columns by the sums of
// learned_func, and along the non-bound points by the error update of a
// step.
//  - The sums read tiles while the rows of all positive multipliers are
//    kept, and while all but a few are (forming the tile's values of the
//    others); otherwise each sum forms its values, as the plain form does.
//    Rows of positive multipliers that gave way (while they outnumbered the
//    room) are made again only once the sums formed since have cost as many
//    kernel values as making them costs.
//  - A step reads the rows of its two points where they are kept.  While
//    the sums read tiles, the row of a point that the step leaves positive
//    is made at once: the sums need it next.  Any other row is made only
//    when the values formed for that point's updates without it would
//    exceed a row within the time a row stays kept (until the cache has
//    made as many rows as it holds): a point stepped now and then never
//    costs a whole row, one stepped again and again has its row after its
//    first steps, and a row is not made only to give way before it has
//    been read as often as it costs.
#include "KOLV_SvmRowCache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "KOLV_Fast.h"
#include "KOLV_Pages.h"
#include "KOLV_SvmClassifier.h"
#include "KOLV_SvmKernelForms.h"

void KOLV_SvmRowCache::FreeRows::operator()(float* p) const {
    KOLV_FreeLargePages(p, mBytes);
}

void KOLV_SvmRowCache::Reset(int n, size_t stride, int rows) {
    Clear();
    if (rows < 1 || n < 1) return;
    const size_t bytes = size_t(rows) * stride * sizeof(float);
    // Zeroed pages, given by the system as they are first written: a cache
    // that never fills never costs its whole room.
    mStore = std::unique_ptr<float, FreeRows>(static_cast<float*>(KOLV_AllocLargePages(bytes)),
                                              FreeRows{bytes});
    mStride = stride;
    mRows = rows;
    mUsed = 0;
    mClock = 0;
    mSlotOf.assign(size_t(n), -1);
    mPointOf.assign(size_t(rows), -1);
    mStamp.assign(size_t(rows), 0);
}

void KOLV_SvmRowCache::Clear() {
    mStore.reset();
    mStride = 0;
    mRows = 0;
    mUsed = 0;
    mSlotOf.clear();
    mPointOf.clear();
    mStamp.clear();
}

float* KOLV_SvmRowCache::Make(int i, int& pushedOut) {
    int slot;
    pushedOut = -1;
    if (mUsed < mRows) {
        slot = mUsed++;
    } else {
        // The least recently used row.  A row costs a kernel value per
        // point to form and the cache holds fewer rows than there are
        // points, so this search costs less than the row it makes room for.
        slot = int(std::min_element(mStamp.begin(), mStamp.end()) - mStamp.begin());
        pushedOut = mPointOf[slot];
        mSlotOf[pushedOut] = -1;
    }
    mSlotOf[i] = slot;
    mPointOf[slot] = i;
    mStamp[slot] = ++mClock;
    return RowAt(slot);
}

inline float KOLV_SvmClassifier::KernelValue(int i, int j) const {
    const int d = mNumFeatures;
    const float* a = mPoints.data() + size_t(i) * size_t(d + 1);
    const float* b = mPoints.data() + size_t(j) * size_t(d + 1);
    const float ab = KOLV_SvmDot(a, b, d);
    const float v = mRowsRbf ? KOLV_RbfFromSums(mNorms[i], mNorms[j], ab, mRowsDenominator) : ab;
    if (KOLV_FastChecking) {
        const float exact = kernel_func(const_cast<float*>(a), const_cast<float*>(b), d, mSigma);
        if (std::memcmp(&exact, &v, sizeof v) != 0 && !(std::isnan(exact) && std::isnan(v)))
            KOLV_FastCheckFailed("SVM kernel row cache");
    }
    return v;
}

void KOLV_SvmClassifier::StartRowCache() {
    StopRowCache();
    mRowsMade = 0;
    const int n = mNumSamples;
    const int d = mNumFeatures;
    // Only kernels of this toolkit: their values depend on nothing but the
    // two points, so a kept value is the value formed again.
    if (n < 1 || (kernel_func != rbf_kernel && kernel_func != dot_product_func)) return;
    const size_t stride = (size_t(n) + kSvmTile - 1) / kSvmTile * kSvmTile;
    const long long rows = std::min<long long>(mKernelCacheLimit / (long long)stride, n);
    // Room for the two rows of a step at least, else no cache.
    if (rows < 2) return;
    try {
        mRowCache.Reset(n, stride, int(rows));
    } catch (const std::bad_alloc&) {
        // The cache only saves time: without the room, training goes on
        // computing every value where it is used.
        mRowCache.Clear();
        return;
    }
    mRowsRbf = kernel_func == rbf_kernel;
    mRowsDenominator = KOLV_RbfDenominator(mSigma);
    if (mRowsRbf) {
        mNorms.resize(size_t(n));
        for (int i = 0; i < n; ++i) mNorms[i] = KOLV_SvmDot(Point(i), Point(i), d);
    }
    mKernelDiagonal.resize(size_t(n));
    for (int i = 0; i < n; ++i) mKernelDiagonal[i] = KernelValue(i, i);
    mRowOf.assign(size_t(n), nullptr);
    mFormedFor.assign(size_t(n), 0);
    mFormedFrom.assign(size_t(n), 0);
    mPositiveRows = 0;
    mFormedSince = 0;
    mRowsAt = 0;
    mRowsOfPositive = false;
    mMixedTiles = false;
}

void KOLV_SvmClassifier::StopRowCache() {
    mRowCache.Clear();
    mNorms.clear();
    mRowOf.clear();
    mFormedFor.clear();
    mFormedFrom.clear();
    mRowsOfPositive = false;
    mMixedTiles = false;
}

const float* KOLV_SvmClassifier::MakeRow(int i) {
    const int n = mNumSamples;
    int pushedOut;
    float* row = mRowCache.Make(i, pushedOut);
    if (pushedOut >= 0 && mAlpha[pushedOut] > 0.0f) --mPositiveRows;
    if (mAlpha[i] > 0.0f) ++mPositiveRows;
    ++mRowsMade;
    for (int j = 0; j < n; ++j) row[j] = KernelValue(i, j);
    // A reused slot's padding is still the zeros it was made with.
    return row;
}

void KOLV_SvmClassifier::KeepPositiveRows() {
    mRowsAt = mStepCount;
    const long long positives = (long long)mPositive.size();
    const long long missing = positives - mPositiveRows;
    if (KOLV_FastChecking) {
        long long kept = 0;
        for (int i : mPositive) kept += mRowCache.Holds(i);
        if (kept != mPositiveRows) KOLV_FastCheckFailed("SVM row cache count of kept positive rows");
    }
    // Rows that gave way are made again once the sums formed without them
    // have cost as much as making them.
    mRowsOfPositive = positives <= mRowCache.Capacity() &&
                      (double(missing) * double(mNumSamples) <= double(mFormedSince));
    // With most rows kept, the sums read the kept rows in tiles and form the
    // tile's values of the few others: while at most one positive point in
    // eight has no row, a tile costs at most two sums formed value by value
    // (and the sweeps ask for most of a tile's points in turn).
    mMixedTiles = !mRowsOfPositive && missing * 8 <= positives;
    if (!mRowsOfPositive && !mMixedTiles) return;
    // A use of every kept row of a positive point first, so that the rows
    // made next push out only rows of other points.
    for (int i : mPositive) mRowOf[i] = mRowCache.Find(i);
    if (!mRowsOfPositive) return;
    mFormedSince = 0;
    for (int i : mPositive)
        if (!mRowOf[i]) mRowOf[i] = MakeRow(i);
}

float KOLV_SvmClassifier::CachedLearned(int k) {
    if (mRowsAt != mStepCount) KeepPositiveRows();
    const int first = k / kSvmTile * kSvmTile;
    const int count = std::min(kSvmTile, mNumSamples - first);
    float acc[kSvmTile];
    if (mRowsOfPositive) {
        // As with the kept matrix: the sums of k's whole tile together.
        const float* const* rowOf = mRowOf.data();
        KOLV_SvmTileSums(
            mPositive, mAlphaY.data(), [rowOf, first](int i) { return rowOf[i] + first; }, acc);
    } else if (mMixedTiles) {
        // The same sums, each lane in the order of the positive points, the
        // values of a point without a row formed for the whole tile.
        float formed[kSvmTile];
        for (int c = 0; c < kSvmTile; ++c) acc[c] = 0.0f;
        const int* const last = mPositive.data() + mPositive.size();
        for (const int* it = mPositive.data(); it != last; ++it) {
            const int i = *it;
            if (last - it > kSvmAhead && mRowOf[it[kSvmAhead]])
                __builtin_prefetch(mRowOf[it[kSvmAhead]] + first);
            const float* t = mRowOf[i];
            if (t) {
                t += first;
            } else {
                for (int c = 0; c < kSvmTile; ++c)
                    formed[c] = c < count ? KernelValue(i, first + c) : 0.0f;
                mFormedSince += count;
                t = formed;
            }
            const float ay = mAlphaY[i];
            for (int c = 0; c < kSvmTile; ++c) acc[c] += ay * t[c];
        }
    } else {
        // Only the value asked for, every kernel value formed.
        float s = 0.0f;
        for (int i : mPositive) s += mAlphaY[i] * KernelValue(i, k);
        mFormedSince += (long long)mPositive.size();
        s -= mThreshold;
        mLearnedAt[k] = mStepCount;
        mLearned[k] = s;
        return s;
    }
    for (int c = 0; c < count; ++c) {
        mLearnedAt[first + c] = mStepCount;
        mLearned[first + c] = acc[c] - mThreshold;
    }
    return mLearned[k];
}

void KOLV_SvmClassifier::UpdateErrorsFromRows(int i1, int i2, float t1, float t2, float deltaB,
                                              bool positive1, bool positive2) {
    const bool tiles = mRowsOfPositive && mPositive.size() + 2 <= size_t(mRowCache.Capacity());
    const long long nonBound = (long long)mNonBound.size();
    auto rowFor = [&](int i, bool positive) {
        const float* row = mRowCache.Find(i);
        if (row) return row;
        if (tiles && positive) return MakeRow(i);
        // The values formed for i's updates without its row, counted while
        // a row made at the first of them would still be kept: once the
        // cache has made as many rows as it holds since, the count starts
        // again.  Past a row's worth, the row is made.
        if (mRowsMade - mFormedFrom[i] >= mRowCache.Capacity()) {
            mFormedFor[i] = 0;
            mFormedFrom[i] = mRowsMade;
        }
        mFormedFor[i] += nonBound;
        if (mFormedFor[i] > mNumSamples) {
            mFormedFor[i] = 0;
            mFormedFrom[i] = mRowsMade;
            row = MakeRow(i);
        }
        return row;
    };
    const float* row1 = rowFor(i1, positive1);
    const float* row2 = rowFor(i2, positive2);
    for (int i : mNonBound) {
        const float k1 = row1 ? row1[i] : KernelValue(i1, i);
        const float k2 = row2 ? row2[i] : KernelValue(i2, i);
        mErrorCache[i] += t1 * k1 + t2 * k2 - deltaB;
    }
}
