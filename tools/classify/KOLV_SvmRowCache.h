// A bounded cache of kernel rows for SMO training on sets whose whole kernel
// matrix is beyond what training keeps.  Row i holds K(x_i, x_j) for every
// point j, formed with x_i as the kernel's first argument, as the plain
// training forms K(i, j); the least recently used row makes room for a new
// one.  Only the fast forms use it (KOLV_FAST other than plain).
#ifndef KOLV_SVMROWCACHE_H
#define KOLV_SVMROWCACHE_H

#include <cstddef>
#include <memory>
#include <vector>

#if defined(__GNUC__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

class KOLV_SvmRowCache {
public:
    // Room for `rows` rows of `stride` floats (stride >= n, the columns past
    // n zero) of a set of n points; rows < 1 leaves the cache unused.
    void Reset(int n, size_t stride, int rows);
    // Gives the memory back.
    void Clear();
    bool Active() const { return mRows > 0; }
    int Capacity() const { return mRows; }

    // Row i when it is kept (counting as a use), else nullptr.
    const float* Find(int i) {
        const int slot = mSlotOf[i];
        if (slot < 0) return nullptr;
        mStamp[slot] = ++mClock;
        return RowAt(slot);
    }
    bool Holds(int i) const { return mSlotOf[i] >= 0; }
    // Room for row i, which must not be kept: the least recently used row
    // goes if the cache is full (pushedOut names its point, else -1).  The
    // caller fills the n columns.
    float* Make(int i, int& pushedOut);

private:
    float* RowAt(int slot) const { return mStore.get() + size_t(slot) * mStride; }

    struct FreeRows {
        size_t mBytes;  // as asked of KOLV_AllocLargePages
        void operator()(float* p) const;
    };
    std::unique_ptr<float, FreeRows> mStore;
    size_t mStride = 0;
    int mRows = 0;
    int mUsed = 0;
    unsigned long long mClock = 0;
    std::vector<int> mSlotOf;                // the slot of each point's row, or -1
    std::vector<int> mPointOf;               // the point whose row each slot holds
    std::vector<unsigned long long> mStamp;  // the last use of each slot
};

// learned_func forms the sums of this many consecutive points together, from
// one cache line of each kernel row, and asks for the rows this many points
// ahead.
constexpr int kSvmTile = 16;  // four SSE registers
constexpr long kSvmAhead = 8;

// The sums of one tile of kSvmTile consecutive columns over the rows of the
// positive multipliers: acc[c] = sum over i in `positive`, in order, of
// alphaY[i] * rowOf(i)[c], each lane its own sum in single precision (the
// same operations as one sum at a time).  rowOf(i) points at the tile's
// first column in row i.  The kept kernel matrix and the row cache share it.
template <typename RowOf>
inline void KOLV_SvmTileSums(const std::vector<int>& positive, const float* alphaY, RowOf rowOf,
                             float* acc) {
#if defined(__GNUC__) && defined(__x86_64__)
    __m128 a0 = _mm_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    const int* const last = positive.data() + positive.size();
    for (const int* it = positive.data(); it != last; ++it) {
        const int i = *it;
        // The rows lie far apart in memory: ask for one a few points ahead.
        if (last - it > kSvmAhead)
            _mm_prefetch(reinterpret_cast<const char*>(rowOf(it[kSvmAhead])), _MM_HINT_T0);
        const float* t = rowOf(i);
        const __m128 ay = _mm_set1_ps(alphaY[i]);
        a0 = _mm_add_ps(a0, _mm_mul_ps(ay, _mm_loadu_ps(t)));
        a1 = _mm_add_ps(a1, _mm_mul_ps(ay, _mm_loadu_ps(t + 4)));
        a2 = _mm_add_ps(a2, _mm_mul_ps(ay, _mm_loadu_ps(t + 8)));
        a3 = _mm_add_ps(a3, _mm_mul_ps(ay, _mm_loadu_ps(t + 12)));
    }
    _mm_storeu_ps(acc, a0);
    _mm_storeu_ps(acc + 4, a1);
    _mm_storeu_ps(acc + 8, a2);
    _mm_storeu_ps(acc + 12, a3);
#else
    for (int c = 0; c < kSvmTile; ++c) acc[c] = 0.0f;
    for (int i : positive) {
        const float* t = rowOf(i);
        const float ay = alphaY[i];
        for (int c = 0; c < kSvmTile; ++c) acc[c] += ay * t[c];
    }
#endif
}

#endif
