// The table sums of the region moments over spread power rows: the plain
// loop and its SSE2, AVX2 and AVX-512 forms, which make the same correctly
// rounded operations on more entries at once.
#include <algorithm>
#include <cstdint>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
// Defined only for GCC-style compilers on x86-64; elsewhere only the plain form is built, and
// ChooseSum can return nothing but SumSpreadPlain.
#define KOLV_MOMENTS_VECTORS 1
#endif

#include "KOLV_Fast.h"
#include "KOLV_RegionMomentsFast.h"

namespace kolv_moments {

namespace {

// entry[e] += ((v x[e]) y[e]) z[e] for e < n: the products and sums in
// double.  The wider forms make the same correctly rounded operations on
// more entries at once, so every machine gets the same bits whichever form it
// runs.
inline void AddSpreadTail(double* entry, double v, const double* x, const double* y,
                          const double* z, size_t e, size_t n) {
    // The tail starts at e, so each vector form hands over its first unhandled entry, and e == n
    // adds nothing. The parentheses fix the order v·x, then ·y, then ·z, each product rounded,
    // which is the order every vector lane follows.
    for (; e < n; ++e) entry[e] += ((v * x[e]) * y[e]) * z[e];
}

inline void AddSpreadPlain(double* entry, double v, const double* x, const double* y,
                           const double* z, size_t n) {
    AddSpreadTail(entry, v, x, y, z, 0, n);
}

#if defined(KOLV_MOMENTS_VECTORS)
inline void AddSpreadSse2(double* entry, double v, const double* x, const double* y,
                          const double* z, size_t n) {
    size_t e = 0;
    const __m128d vv = _mm_set1_pd(v);
    // Testing e + 2 <= n instead of e < n - 1 keeps n = 0 or 1 from wrapping around. For n = 5,
    // pairs start at 0 and 2, and the tail adds entry 4.
    for (; e + 2 <= n; e += 2) {
        const __m128d product = _mm_mul_pd(
            _mm_mul_pd(_mm_mul_pd(vv, _mm_loadu_pd(x + e)), _mm_loadu_pd(y + e)),
            _mm_loadu_pd(z + e));
        // Unaligned loads and stores, so entry and the rows need no alignment. A separate multiply
        // and add match the tail loop's roundings.
        _mm_storeu_pd(entry + e, _mm_add_pd(_mm_loadu_pd(entry + e), product));
    }
    AddSpreadTail(entry, v, x, y, z, e, n);
}

// The target attribute lets this one function use AVX2 instructions without building the whole
// file for them. It may run only where ChooseSum has seen KOLV_FastAllows grant the Avx2 tier.
__attribute__((target("avx2"))) inline void AddSpreadAvx2(double* entry, double v,
                                                          const double* x, const double* y,
                                                          const double* z, size_t n) {
    const __m256d vv = _mm256_set1_pd(v);
    size_t e = 0;
    // For n = 11, groups of four start at 0 and 4, and the tail adds entries 8..10.
    for (; e + 4 <= n; e += 4) {
        const __m256d product = _mm256_mul_pd(
            _mm256_mul_pd(_mm256_mul_pd(vv, _mm256_loadu_pd(x + e)), _mm256_loadu_pd(y + e)),
            _mm256_loadu_pd(z + e));
        _mm256_storeu_pd(entry + e, _mm256_add_pd(_mm256_loadu_pd(entry + e), product));
    }
    AddSpreadTail(entry, v, x, y, z, e, n);
}

__attribute__((target("avx512f"))) inline void AddSpreadAvx512(double* entry, double v,
                                                               const double* x, const double* y,
                                                               const double* z, size_t n) {
    const __m512d vv = _mm512_set1_pd(v);
    size_t e = 0;
    // For n = 20, groups of eight start at 0 and 8, and the tail adds entries 16..19.
    for (; e + 8 <= n; e += 8) {
        const __m512d product = _mm512_mul_pd(
            _mm512_mul_pd(_mm512_mul_pd(vv, _mm512_loadu_pd(x + e)), _mm512_loadu_pd(y + e)),
            _mm512_loadu_pd(z + e));
        _mm512_storeu_pd(entry + e, _mm512_add_pd(_mm512_loadu_pd(entry + e), product));
    }
    AddSpreadTail(entry, v, x, y, z, e, n);
}
#endif

// The add form is a template argument, and always_inline places this loop inside each
// target-attributed caller, so it is compiled with that caller's instructions.
template <void (*Add)(double*, double, const double*, const double*, const double*, size_t)>
inline __attribute__((always_inline)) void SumSpread(const KOLV_RegionVoxel* voxels,
                                                     size_t count, const SpreadPowers& powers,
                                                     int cx, int cy, int cz, double* table,
                                                     size_t n) {
    for (size_t i = 0; i < count; ++i) {
        const KOLV_RegionVoxel& p = voxels[i];
        // Of gives the x, y and z rows for this voxel's offsets, each holding n entries lined up
        // with the table's entries.
        const SpreadPowers::Rows rows = powers.Of(p, cx, cy, cz, n);
        // Voxels are added in index order, so each entry's sum takes its terms in the same order
        // in every form.
        Add(table, p.value, rows.x, rows.y, rows.z, n);
    }
}

void SumSpreadPlain(const KOLV_RegionVoxel* voxels, size_t count, const SpreadPowers& powers,
                    int cx, int cy, int cz, double* table, size_t n) {
    SumSpread<AddSpreadPlain>(voxels, count, powers, cx, cy, cz, table, n);
}

#if defined(KOLV_MOMENTS_VECTORS)
void SumSpreadSse2(const KOLV_RegionVoxel* voxels, size_t count, const SpreadPowers& powers,
                   int cx, int cy, int cz, double* table, size_t n) {
    SumSpread<AddSpreadSse2>(voxels, count, powers, cx, cy, cz, table, n);
}

// This caller carries the same target as AddSpreadAvx2 so that the always_inline body of SumSpread
// can take that form in.
__attribute__((target("avx2"))) void SumSpreadAvx2(const KOLV_RegionVoxel* voxels, size_t count,
                                                   const SpreadPowers& powers, int cx, int cy,
                                                   int cz, double* table, size_t n) {
    SumSpread<AddSpreadAvx2>(voxels, count, powers, cx, cy, cz, table, n);
}

// Tables of up to 8 * Chunks entries stay in registers over all voxels: the
// same operations as AddSpreadAvx512 without a store and load of the sums
// between voxels.
template <int Chunks>
__attribute__((target("avx512f"))) void SumSpreadAvx512Held(const KOLV_RegionVoxel* voxels,
                                                            size_t count,
                                                            const SpreadPowers& powers, int cx,
                                                            int cy, int cz, double* table,
                                                            size_t n) {
    // Lanes of the last chunk that hold table entries. For n = 13 and Chunks = 2, (1 << 5) - 1
    // gives 0x1F, five lanes. When n fills the chunk, 1 << 8 minus 1 gives 0xFF. This needs
    // 8(Chunks-1) < n <= 8·Chunks, which the switch below ensures.
    const __mmask8 last = __mmask8((1u << (n - 8 * (Chunks - 1))) - 1u);
    // Zero padding up to whole vectors lets the loads at 120 read 8·Chunks values without going
    // past table. Only the first n are copied back.
    double held[8 * Chunks] = {};
    std::copy(table, table + n, held);
    __m512d sums[Chunks];
#pragma GCC unroll 8
    for (int c = 0; c < Chunks; ++c) sums[c] = _mm512_loadu_pd(held + 8 * c);
    for (size_t i = 0; i < count; ++i) {
        const KOLV_RegionVoxel& p = voxels[i];
        const __m512d vv = _mm512_set1_pd(p.value);
        const auto [x, y, z] = powers.Of(p, cx, cy, cz, n);
#pragma GCC unroll 8
        for (int c = 0; c < Chunks; ++c) {
            // Masked zeroing loads keep the last chunk from reading past the rows' n entries. The
            // zeroed lanes only touch padding lanes, and those are dropped at 137.
            const __mmask8 m = c == Chunks - 1 ? last : __mmask8(0xFF);
            const __m512d product = _mm512_mul_pd(
                _mm512_mul_pd(_mm512_mul_pd(vv, _mm512_maskz_loadu_pd(m, x + 8 * c)),
                              _mm512_maskz_loadu_pd(m, y + 8 * c)),
                _mm512_maskz_loadu_pd(m, z + 8 * c));
            // Per lane these are the same three products and one add as AddSpreadAvx512, so the
            // bits match that form.
            sums[c] = _mm512_add_pd(sums[c], product);
        }
    }
#pragma GCC unroll 8
    for (int c = 0; c < Chunks; ++c) _mm512_storeu_pd(held + 8 * c, sums[c]);
    std::copy(held, held + n, table);
}

// Tables whose planes fill Planes whole vectors, Z planes: each voxel's
// (v x^p) y^q are formed once for a plane and then taken times every z^r, the
// same products in the same order as SumSpreadAvx512Held makes them.
template <int Planes, int Z>
__attribute__((target("avx512f"))) void SumPlanesAvx512Held(const KOLV_RegionVoxel* voxels,
                                                            size_t count,
                                                            const SpreadPowers& powers, int cx,
                                                            int cy, int cz, double* table,
                                                            size_t n) {
    // For plane = 16 and n = 48: Planes = 2, Z = 3, six vectors held. No padding or mask is used,
    // because the caller checks that plane is a multiple of 8 and takes Z as n / plane.
    constexpr int Chunks = Planes * Z;
    const size_t plane = powers.plane;
    __m512d sums[Chunks];
#pragma GCC unroll 8
    for (int c = 0; c < Chunks; ++c) sums[c] = _mm512_loadu_pd(table + 8 * c);
    for (size_t i = 0; i < count; ++i) {
        const KOLV_RegionVoxel& p = voxels[i];
        const __m512d vv = _mm512_set1_pd(p.value);
        const auto [x, y, z] = powers.Of(p, cx, cy, cz, n);
        __m512d xy[Planes];
#pragma GCC unroll 8
        // The x and y rows repeat in every plane (their index depends only on e within a plane),
        // so plane 0's products serve all planes.
        for (int c = 0; c < Planes; ++c)
            xy[c] = _mm512_mul_pd(_mm512_mul_pd(vv, _mm512_loadu_pd(x + 8 * c)),
                                  _mm512_loadu_pd(y + 8 * c));
        // z^0 is exactly 1, and a product with 1 is the product itself.
#pragma GCC unroll 8
        for (int c = 0; c < Planes; ++c) sums[c] = _mm512_add_pd(sums[c], xy[c]);
#pragma GCC unroll 8
        for (int r = 1; r < Z; ++r) {
            // The z row is constant across a plane (index e / plane), so its first entry in plane
            // r is z^r, broadcast to all lanes.
            const __m512d zr = _mm512_set1_pd(z[size_t(r) * plane]);
#pragma GCC unroll 8
            for (int c = 0; c < Planes; ++c) {
                // Vector r·Planes + c is chunk c of plane r, matching the table's plane-major
                // layout.
                __m512d& sum = sums[r * Planes + c];
                sum = _mm512_add_pd(sum, _mm512_mul_pd(xy[c], zr));
            }
        }
    }
#pragma GCC unroll 8
    for (int c = 0; c < Chunks; ++c) _mm512_storeu_pd(table + 8 * c, sums[c]);
}

__attribute__((target("avx512f"))) void SumSpreadAvx512(const KOLV_RegionVoxel* voxels,
                                                        size_t count, const SpreadPowers& powers,
                                                        int cx, int cy, int cz, double* table,
                                                        size_t n) {
    // Whole vectors per plane and at least two planes are needed. For X = 4, Y = 2, Z = 3: plane
    // 8, planes 1, z 3, so SumPlanesAvx512Held<1, 3> runs.
    if (powers.plane % 8 == 0 && n / powers.plane >= 2) {
        const size_t planes = powers.plane / 8, z = n / powers.plane;
// Each listed pair becomes an if-and-return; every pair keeps Planes·Z at or below eight vectors.
// Pairs not listed, such as planes 5, fall through to the switch.
#define KOLV_PLANES_CASE(P, Z)                                                              \
    if (planes == P && z == Z)                                                             \
        return SumPlanesAvx512Held<P, Z>(voxels, count, powers, cx, cy, cz, table, n);
        KOLV_PLANES_CASE(1, 2) KOLV_PLANES_CASE(1, 3) KOLV_PLANES_CASE(1, 4)
        KOLV_PLANES_CASE(1, 5) KOLV_PLANES_CASE(1, 6) KOLV_PLANES_CASE(1, 7)
        KOLV_PLANES_CASE(1, 8) KOLV_PLANES_CASE(2, 2) KOLV_PLANES_CASE(2, 3)
        KOLV_PLANES_CASE(2, 4) KOLV_PLANES_CASE(3, 2) KOLV_PLANES_CASE(4, 2)
#undef KOLV_PLANES_CASE
    }
    // The number of 8-entry vectors: n = 13 gives 2. n = 0, or tables over 64 entries, go to the
    // default.
    switch ((n + 7) / 8) {
        case 1: return SumSpreadAvx512Held<1>(voxels, count, powers, cx, cy, cz, table, n);
        case 2: return SumSpreadAvx512Held<2>(voxels, count, powers, cx, cy, cz, table, n);
        case 3: return SumSpreadAvx512Held<3>(voxels, count, powers, cx, cy, cz, table, n);
        case 4: return SumSpreadAvx512Held<4>(voxels, count, powers, cx, cy, cz, table, n);
        case 5: return SumSpreadAvx512Held<5>(voxels, count, powers, cx, cy, cz, table, n);
        case 6: return SumSpreadAvx512Held<6>(voxels, count, powers, cx, cy, cz, table, n);
        case 7: return SumSpreadAvx512Held<7>(voxels, count, powers, cx, cy, cz, table, n);
        case 8: return SumSpreadAvx512Held<8>(voxels, count, powers, cx, cy, cz, table, n);
        // Too many vectors to hold, so the sums are stored and reloaded for each voxel.
        default: SumSpread<AddSpreadAvx512>(voxels, count, powers, cx, cy, cz, table, n);
    }
}
#endif

}  // namespace

// Tiers are tried from the widest down, and the first one KOLV_FastAllows grants wins. Every form
// gives the same bits, so the choice changes only speed.
SumFunction ChooseSum() {
#if defined(KOLV_MOMENTS_VECTORS)
    if (KOLV_FastAllows(KOLV_FastTier::Avx512)) return SumSpreadAvx512;
    if (KOLV_FastAllows(KOLV_FastTier::Avx2)) return SumSpreadAvx2;
    if (KOLV_FastAllows(KOLV_FastTier::Sse2)) return SumSpreadSse2;
#endif
    return SumSpreadPlain;
}

}  // namespace kolv_moments
