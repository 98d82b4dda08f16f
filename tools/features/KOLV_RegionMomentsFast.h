// The parts of the region moments shared by the plain algorithm
// (KOLV_RegionMoments.cpp) and its fast forms: the table sums over spread
// power rows (KOLV_RegionMomentSums.cpp) and the packed region search
// (KOLV_RegionSearch.cpp).  Internal to the moments.
#ifndef KOLV_REGION_MOMENTS_FAST_H
#define KOLV_REGION_MOMENTS_FAST_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "KOLV_RegionMoments.h"

namespace kolv_moments {

// Powers spread over the whole table: for an offset d, row d holds at entry
// (p, q, r) the power of d that this axis contributes (d^p for x, d^q for y,
// d^r for z).  A voxel's products are then ((v X[e]) Y[e]) Z[e], read from
// rows that stay put while the voxels are summed.
struct SpreadPowers {
    std::vector<double> x, y, z;
    int lowX = 0, lowY = 0, lowZ = 0;
    size_t plane = 0;  // entries of one plane of the table (orders in x times y)

    // The spread power rows of a voxel at (vx, vy, vz) about (cx, cy, cz).
    struct Rows {
        const double *x, *y, *z;
    };
    Rows Of(const KOLV_RegionVoxel& v, int cx, int cy, int cz, size_t n) const {
        return {&x[size_t(v.x - cx - lowX) * n], &y[size_t(v.y - cy - lowY) * n],
                &z[size_t(v.z - cz - lowZ) * n]};
    }
};

// The table's running sums are doubles: a region may be a whole image.
using SumFunction = void (*)(const KOLV_RegionVoxel*, size_t, const SpreadPowers&, int, int, int,
                             double*, size_t);

// The widest form of the table sums that the fast switch allows.
SumFunction ChooseSum();

// The smallest and largest coordinates of a region's voxels.
struct RegionBox {
    KOLV_RegionVoxel low, high;
};

// The centroid comes from sums of its own, formed like table entries, so it
// is the same whatever the orders (and never read outside a table).
struct CentroidSums {
    double m000 = 0.0, m100 = 0.0, m010 = 0.0, m001 = 0.0;
    void Add(const KOLV_RegionVoxel& p) {
        const double v = p.value;
        m000 += v;
        m100 += v * double(p.x);
        m010 += v * double(p.y);
        m001 += v * double(p.z);
    }
};

// Per voxel of the region search: kFree, kTaken (by an earlier region),
// kMember (of the current region, not yet reached by its search) or kCurrent
// (reached).
enum : unsigned char { kFree, kTaken, kCurrent, kMember };

// Positions packed in one word, 21 bits an axis, for images below 2^21 voxels
// on every axis: a neighbour is then its voxel's word plus a constant.
constexpr int kPackBits = 21;
constexpr uint64_t kPackMask = (uint64_t(1) << kPackBits) - 1;

// A stretch of a row held by a region: x0 .. x1 of row y of plane z.
struct RegionPiece {
    int x0, x1, y, z;
};

// Where the fast search keeps its work between regions.
struct RegionWork {
    std::vector<uint64_t> seeds;      // packed positions still to look at
    std::vector<RegionPiece> pieces;  // the region's row pieces
    size_t count = 0;                 // its voxels
    RegionBox box{};  // its box (the value fields unused)
    std::vector<uint64_t> stack;
    // A box around the region, one voxel wider on every side, with
    // power-of-two sides: 1 for a voxel of the region not yet reached, 0
    // for everything else (also once the region has been searched).
    std::vector<unsigned char> grid;
    std::vector<uint32_t> waiting, order;
    std::vector<const float*> lines;
};

// Sets bytes [from, to) to `byte`.  Row pieces are mostly a few dozen bytes:
// two overlapping stores of 16 or 8 bytes do them without a call.
inline void FillBytes(unsigned char* from, unsigned char* to, unsigned char byte) {
    const size_t n = size_t(to - from);
#if defined(__GNUC__) && defined(__x86_64__)
    if (n >= 16 && n <= 32) {
        const __m128i v = _mm_set1_epi8(char(byte));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(from), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to - 16), v);
        return;
    }
#endif
    if (n >= 8 && n <= 16) {
        const uint64_t v = 0x0101010101010101ull * byte;
        std::memcpy(from, &v, 8);
        std::memcpy(to - 8, &v, 8);
        return;
    }
    std::fill(from, to, byte);
}

using MarkFunction = void (*)(const float*, unsigned char*, const KOLV_Point&, long long, float,
                              float, RegionWork&);

// The widest form of the region marking that the fast switch allows.
MarkFunction ChooseMark();

// The packed search of a region marked by a MarkFunction: in a small grid of
// its own box (false, with nothing done, when the box is too large beside
// the region), or over the whole image.
bool GrowInBox(const float* value, const KOLV_Point& size, long long k, RegionWork& work,
               std::vector<KOLV_RegionVoxel>& region, CentroidSums& centroid);
void GrowPacked(const float* value, unsigned char* state, const KOLV_Point& size, long long k,
                RegionWork& work, std::vector<KOLV_RegionVoxel>& region, CentroidSums& centroid);

}  // namespace kolv_moments

#endif
