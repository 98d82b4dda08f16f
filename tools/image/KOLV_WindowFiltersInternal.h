// Internals the window filters share between the plain forms
// (KOLV_WindowFilters.cpp) and the fast median and mode strategies
// (KOLV_MedianStrategies.cpp): the lane vectors and their helpers, the
// clipped cube windows and the float keys of the median order.
#ifndef KOLV_WINDOW_FILTERS_INTERNAL_H
#define KOLV_WINDOW_FILTERS_INTERNAL_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "KOLV_Image.h"

namespace kolv_window {

inline int64_t RowStart(const KOLV_Image& image, int y, int z) {
    return int64_t(z) * image.mPlaneStride + int64_t(y) * image.mRowStride;
}

// ---------------------------------------------------------------------------
// Lanes
//
// The inner loops work on eight pixels of a row at once.  The vectors are
// the compiler's generic ones: on x86-64 the row loops are built twice, for
// AVX2 and for the baseline, and the fast switch picks one on every call
// (KOLV_LaneDispatch.h).  Lane arithmetic is the same IEEE single-precision
// arithmetic as the scalar code (no contraction into fused multiply-add), so
// the results are the same bits either way.

#define KOLV_INLINE inline __attribute__((always_inline))
// Lambdas handed to ForLaneBlocks must be inlined too, or they would be
// built for the baseline only.
#define KOLV_INLINE_LAMBDA __attribute__((always_inline))

// The eight-lane vectors only cross calls that are always inlined, so the
// note about their calling convention without AVX does not apply.  It is
// off for these helpers only: whatever includes this header keeps it.  (The
// compiler reports the note where a unit ends, so a source file whose own
// loops hold lane vectors turns it off for itself.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

constexpr int kLanes = 8;
typedef float LaneF __attribute__((vector_size(32)));
typedef uint32_t LaneU __attribute__((vector_size(32)));
typedef int32_t LaneI __attribute__((vector_size(32)));

KOLV_INLINE LaneF LoadF(const float* p) {
    LaneF v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
KOLV_INLINE void StoreF(float* p, const LaneF& v) {
    std::memcpy(p, &v, sizeof v);
}
KOLV_INLINE LaneU LoadU(const uint32_t* p) {
    LaneU v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
KOLV_INLINE LaneF SplatF(float f) {
    return LaneF{} + f;
}

template <bool kMin>
KOLV_INLINE LaneF PickLanes(const LaneF& v, const LaneF& acc) {
    return kMin ? (v < acc ? v : acc) : (v > acc ? v : acc);
}

// Runs block(x) on [x, x + kLanes) for every lane block of [0, n); a last
// partial block is moved back to end at n (recomputing a few pixels, which
// writes the same values again), and rows shorter than a block go pixel by
// pixel.
template <class Block, class Pixel>
KOLV_INLINE void ForLaneBlocks(int n, Block block, Pixel pixel) {
    int x = 0;
    for (; x + kLanes <= n; x += kLanes) block(x);
    if (x < n) {
        if (n >= kLanes)
            block(n - kLanes);
        else
            for (; x < n; ++x) pixel(x);
    }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The clipped extent [lo, hi] of a cube window on one axis.
struct Clip {
    int size;
    int half;
    Clip(int n, int w) : size(n), half(std::min(w / 2, n)) {}
    int lo(int c) const { return std::max(0, c - half); }
    int hi(int c) const { return std::min(size - 1, c + half); }
    // Cells of the widest clipped window.
    int widest() const { return std::min(size, 2 * half + 1); }
};

// Order-preserving bijection from float bits to unsigned keys: numbers in
// numeric order with -0 before +0, then the values that are not numbers.  The
// plain sign-magnitude map would put NaNs with the sign bit first; rotating
// the key space by their count moves them behind +inf.
constexpr uint32_t kNegativeNaNs = 0x007FFFFFu;

inline uint32_t FloatKey(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    const uint32_t t = (b & 0x80000000u) ? ~b : (b | 0x80000000u);
    return t - kNegativeNaNs;
}

inline float KeyFloat(uint32_t key) {
    const uint32_t t = key + kNegativeNaNs;
    const uint32_t b = (t & 0x80000000u) ? (t & 0x7FFFFFFFu) : ~t;
    float v;
    std::memcpy(&v, &b, 4);
    return v;
}

// ---------------------------------------------------------------------------
// The fast median and mode strategies

// Median of images of byte levels (AllByteLevels) by a sliding histogram.
bool AllByteLevels(const KOLV_Image& image);
void MedianByteLevels(const KOLV_Image& input, KOLV_Image& output, int w);

// Median of images of few distinct values by a sliding histogram of ranks.
constexpr uint32_t kFineBits = 8;
constexpr uint32_t kFinePerCoarse = 1u << kFineBits;
constexpr uint32_t kMaxRanks = kFinePerCoarse * kFinePerCoarse;

struct RankedImage {
    std::vector<uint32_t> keys;   // the distinct keys ascending: rank r is keys[r]
    std::vector<uint16_t> ranks;  // one per pixel, in the image's order
};
bool RankPixels(const KOLV_Image& image, RankedImage& ranked);
void MedianRanks(const KOLV_Image& input, const RankedImage& ranked, KOLV_Image& output, int w);

// Median of single-plane images by a sorting network, for the window sizes
// HasMedianNetwork accepts.
bool HasMedianNetwork(int w);
void MedianSinglePlane(const KOLV_Image& input, KOLV_Image& output, int w);

// An image whose pixels fall into at most 256 groups of equal values (byte
// levels, k/255 levels, label images...), each pixel replaced by the number
// of its group.  The pixels that are not numbers share one number, `nan`,
// though each of them equals nothing.
struct ModeGroups {
    std::vector<uint8_t> id;
    float value[256];     // the group's value, as first met
    bool bothZeros[256];  // the group holds +0 and -0, so its value depends on the pixel
    int nan = 256;        // the number of the pixels that are not numbers, 256 if none
};
bool FindModeGroups(const KOLV_Image& image, ModeGroups& groups);
void ModeOfGroups(const KOLV_Image& input, const ModeGroups& groups, KOLV_Image& output, int w);

}  // namespace kolv_window

#endif
