#include "KOLV_RegionMoments.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

// Vector forms of the table sums and the region search, chosen at run time
// through the fast switch on x86-64.
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define KOLV_MOMENTS_VECTORS 1
#endif

#include "KOLV_Fast.h"
#include "KOLV_NumberText.h"
#include "KOLV_Tool.h"
#include "KOLV_Pages.h"

KOLV_MomentsPrm::KOLV_MomentsPrm()
    : mSeedValue(0.0f), mTolerance(0.001f), mNumRegions(0) {}

namespace {

// Powers d^0 .. d^(order-1) of the integers d in [low, high], row by row.
// Products of integers are exact while they stay below 2^53, where glibc's
// pow is exact too; beyond that pow itself gives the value.
class PowerTable {
public:
    void Build(int low, int high, int order) {
        mLow = low;
        mOrder = order;
        mValues.assign(size_t(high - low + 1) * size_t(order), 0.0);
        for (int d = low; d <= high; ++d) {
            double* row = &mValues[size_t(d - low) * size_t(order)];
            double power = 1.0;
            bool exact = true;
            for (int p = 0; p < order; ++p) {
                if (exact && std::fabs(power) < 9007199254740992.0) {
                    row[p] = power;
                    power *= d;
                } else {
                    exact = false;
                    row[p] = std::pow(double(d), double(p));
                }
            }
        }
    }
    const double* Row(int d) const { return &mValues[size_t(d - mLow) * size_t(mOrder)]; }

private:
    int mLow = 0, mOrder = 0;
    std::vector<double> mValues;
};

// entry[e] = float(double(entry[e]) + products[e] * z), two entries per
// instruction with `vectors` (SSE2: the same operations and roundings).
inline void AddPlane(float* entry, const double* products, double z, size_t n, bool vectors) {
    size_t e = 0;
#if defined(KOLV_MOMENTS_VECTORS)
    const __m128d zz = _mm_set1_pd(z);
    for (; vectors && e + 4 <= n; e += 4) {
        const __m128 sums = _mm_loadu_ps(entry + e);
        const __m128d low = _mm_add_pd(_mm_cvtps_pd(sums),
                                       _mm_mul_pd(_mm_loadu_pd(products + e), zz));
        const __m128d high = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(sums, sums)),
                                        _mm_mul_pd(_mm_loadu_pd(products + e + 2), zz));
        _mm_storeu_ps(entry + e, _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)));
    }
#else
    (void)vectors;
#endif
    for (; e < n; ++e) entry[e] = float(double(entry[e]) + products[e] * z);
}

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

// entry[e] = float(double(entry[e]) + ((v x[e]) y[e]) z[e]) for e < n: the
// products and sums in double, each sum rounded to float.  The wider forms
// make the same correctly rounded operations on more entries at once, so
// every machine gets the same bits whichever form it runs.
inline void AddSpreadTail(float* entry, double v, const double* x, const double* y,
                          const double* z, size_t e, size_t n) {
    for (; e < n; ++e) entry[e] = float(double(entry[e]) + ((v * x[e]) * y[e]) * z[e]);
}

inline void AddSpreadPlain(float* entry, double v, const double* x, const double* y,
                           const double* z, size_t n) {
    AddSpreadTail(entry, v, x, y, z, 0, n);
}

#if defined(KOLV_MOMENTS_VECTORS)
inline void AddSpreadSse2(float* entry, double v, const double* x, const double* y,
                          const double* z, size_t n) {
    size_t e = 0;
    const __m128d vv = _mm_set1_pd(v);
    for (; e + 2 <= n; e += 2) {
        const __m128d product = _mm_mul_pd(
            _mm_mul_pd(_mm_mul_pd(vv, _mm_loadu_pd(x + e)), _mm_loadu_pd(y + e)),
            _mm_loadu_pd(z + e));
        const __m128 pair = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(entry + e)));
        const __m128d sum = _mm_add_pd(_mm_cvtps_pd(pair), product);
        _mm_store_sd(reinterpret_cast<double*>(entry + e), _mm_castps_pd(_mm_cvtpd_ps(sum)));
    }
    AddSpreadTail(entry, v, x, y, z, e, n);
}

__attribute__((target("avx2"))) inline void AddSpreadAvx2(float* entry, double v,
                                                          const double* x, const double* y,
                                                          const double* z, size_t n) {
    const __m256d vv = _mm256_set1_pd(v);
    size_t e = 0;
    for (; e + 4 <= n; e += 4) {
        const __m256d product = _mm256_mul_pd(
            _mm256_mul_pd(_mm256_mul_pd(vv, _mm256_loadu_pd(x + e)), _mm256_loadu_pd(y + e)),
            _mm256_loadu_pd(z + e));
        const __m256d sum = _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(entry + e)), product);
        _mm_storeu_ps(entry + e, _mm256_cvtpd_ps(sum));
    }
    AddSpreadTail(entry, v, x, y, z, e, n);
}

__attribute__((target("avx512f"))) inline void AddSpreadAvx512(float* entry, double v,
                                                               const double* x, const double* y,
                                                               const double* z, size_t n) {
    const __m512d vv = _mm512_set1_pd(v);
    size_t e = 0;
    for (; e + 8 <= n; e += 8) {
        const __m512d product = _mm512_mul_pd(
            _mm512_mul_pd(_mm512_mul_pd(vv, _mm512_loadu_pd(x + e)), _mm512_loadu_pd(y + e)),
            _mm512_loadu_pd(z + e));
        const __m512d sum =
            _mm512_add_pd(_mm512_maskz_cvtps_pd(0xFF, _mm256_loadu_ps(entry + e)), product);
        _mm256_storeu_ps(entry + e, _mm512_maskz_cvtpd_ps(0xFF, sum));
    }
    AddSpreadTail(entry, v, x, y, z, e, n);
}
#endif

template <void (*Add)(float*, double, const double*, const double*, const double*, size_t)>
inline __attribute__((always_inline)) void SumSpread(const KOLV_RegionVoxel* voxels,
                                                     size_t count, const SpreadPowers& powers,
                                                     int cx, int cy, int cz, float* table,
                                                     size_t n) {
    for (size_t i = 0; i < count; ++i) {
        const KOLV_RegionVoxel& p = voxels[i];
        const SpreadPowers::Rows rows = powers.Of(p, cx, cy, cz, n);
        Add(table, p.value, rows.x, rows.y, rows.z, n);
    }
}

using SumFunction = void (*)(const KOLV_RegionVoxel*, size_t, const SpreadPowers&, int, int, int,
                             float*, size_t);

void SumSpreadPlain(const KOLV_RegionVoxel* voxels, size_t count, const SpreadPowers& powers,
                    int cx, int cy, int cz, float* table, size_t n) {
    SumSpread<AddSpreadPlain>(voxels, count, powers, cx, cy, cz, table, n);
}

#if defined(KOLV_MOMENTS_VECTORS)
void SumSpreadSse2(const KOLV_RegionVoxel* voxels, size_t count, const SpreadPowers& powers,
                   int cx, int cy, int cz, float* table, size_t n) {
    SumSpread<AddSpreadSse2>(voxels, count, powers, cx, cy, cz, table, n);
}

__attribute__((target("avx2"))) void SumSpreadAvx2(const KOLV_RegionVoxel* voxels, size_t count,
                                                   const SpreadPowers& powers, int cx, int cy,
                                                   int cz, float* table, size_t n) {
    SumSpread<AddSpreadAvx2>(voxels, count, powers, cx, cy, cz, table, n);
}

// Tables of up to 8 * Chunks entries stay in registers over all voxels: the
// same operations as AddSpreadAvx512 without a store and load of the sums
// between voxels.
template <int Chunks>
__attribute__((target("avx512f"))) void SumSpreadAvx512Held(const KOLV_RegionVoxel* voxels,
                                                            size_t count,
                                                            const SpreadPowers& powers, int cx,
                                                            int cy, int cz, float* table,
                                                            size_t n) {
    const __mmask8 last = __mmask8((1u << (n - 8 * (Chunks - 1))) - 1u);
    float held[8 * Chunks] = {};
    std::copy(table, table + n, held);
    __m256 sums[Chunks];
#pragma GCC unroll 8
    for (int c = 0; c < Chunks; ++c) sums[c] = _mm256_loadu_ps(held + 8 * c);
    for (size_t i = 0; i < count; ++i) {
        const KOLV_RegionVoxel& p = voxels[i];
        const __m512d vv = _mm512_set1_pd(p.value);
        const auto [x, y, z] = powers.Of(p, cx, cy, cz, n);
#pragma GCC unroll 8
        for (int c = 0; c < Chunks; ++c) {
            const __mmask8 m = c == Chunks - 1 ? last : __mmask8(0xFF);
            const __m512d product = _mm512_mul_pd(
                _mm512_mul_pd(_mm512_mul_pd(vv, _mm512_maskz_loadu_pd(m, x + 8 * c)),
                              _mm512_maskz_loadu_pd(m, y + 8 * c)),
                _mm512_maskz_loadu_pd(m, z + 8 * c));
            sums[c] = _mm512_maskz_cvtpd_ps(
                0xFF, _mm512_add_pd(_mm512_maskz_cvtps_pd(0xFF, sums[c]), product));
        }
    }
#pragma GCC unroll 8
    for (int c = 0; c < Chunks; ++c) _mm256_storeu_ps(held + 8 * c, sums[c]);
    std::copy(held, held + n, table);
}

// Tables whose planes fill Planes whole vectors, Z planes: each voxel's
// (v x^p) y^q are formed once for a plane and then taken times every z^r, the
// same products in the same order as SumSpreadAvx512Held makes them.
template <int Planes, int Z>
__attribute__((target("avx512f"))) void SumPlanesAvx512Held(const KOLV_RegionVoxel* voxels,
                                                            size_t count,
                                                            const SpreadPowers& powers, int cx,
                                                            int cy, int cz, float* table,
                                                            size_t n) {
    constexpr int Chunks = Planes * Z;
    const size_t plane = powers.plane;
    __m256 sums[Chunks];
#pragma GCC unroll 8
    for (int c = 0; c < Chunks; ++c) sums[c] = _mm256_loadu_ps(table + 8 * c);
    for (size_t i = 0; i < count; ++i) {
        const KOLV_RegionVoxel& p = voxels[i];
        const __m512d vv = _mm512_set1_pd(p.value);
        const auto [x, y, z] = powers.Of(p, cx, cy, cz, n);
        __m512d xy[Planes];
#pragma GCC unroll 8
        for (int c = 0; c < Planes; ++c)
            xy[c] = _mm512_mul_pd(_mm512_mul_pd(vv, _mm512_loadu_pd(x + 8 * c)),
                                  _mm512_loadu_pd(y + 8 * c));
        // z^0 is exactly 1, and a product with 1 is the product itself.
#pragma GCC unroll 8
        for (int c = 0; c < Planes; ++c)
            sums[c] = _mm512_maskz_cvtpd_ps(
                0xFF, _mm512_add_pd(_mm512_maskz_cvtps_pd(0xFF, sums[c]), xy[c]));
#pragma GCC unroll 8
        for (int r = 1; r < Z; ++r) {
            const __m512d zr = _mm512_set1_pd(z[size_t(r) * plane]);
#pragma GCC unroll 8
            for (int c = 0; c < Planes; ++c) {
                __m256& sum = sums[r * Planes + c];
                sum = _mm512_maskz_cvtpd_ps(
                    0xFF, _mm512_add_pd(_mm512_maskz_cvtps_pd(0xFF, sum),
                                        _mm512_mul_pd(xy[c], zr)));
            }
        }
    }
#pragma GCC unroll 8
    for (int c = 0; c < Chunks; ++c) _mm256_storeu_ps(table + 8 * c, sums[c]);
}

__attribute__((target("avx512f"))) void SumSpreadAvx512(const KOLV_RegionVoxel* voxels,
                                                        size_t count, const SpreadPowers& powers,
                                                        int cx, int cy, int cz, float* table,
                                                        size_t n) {
    if (powers.plane % 8 == 0 && n / powers.plane >= 2) {
        const size_t planes = powers.plane / 8, z = n / powers.plane;
#define KOLV_PLANES_CASE(P, Z)                                                              \
    if (planes == P && z == Z)                                                             \
        return SumPlanesAvx512Held<P, Z>(voxels, count, powers, cx, cy, cz, table, n);
        KOLV_PLANES_CASE(1, 2) KOLV_PLANES_CASE(1, 3) KOLV_PLANES_CASE(1, 4)
        KOLV_PLANES_CASE(1, 5) KOLV_PLANES_CASE(1, 6) KOLV_PLANES_CASE(1, 7)
        KOLV_PLANES_CASE(1, 8) KOLV_PLANES_CASE(2, 2) KOLV_PLANES_CASE(2, 3)
        KOLV_PLANES_CASE(2, 4) KOLV_PLANES_CASE(3, 2) KOLV_PLANES_CASE(4, 2)
#undef KOLV_PLANES_CASE
    }
    switch ((n + 7) / 8) {
        case 1: return SumSpreadAvx512Held<1>(voxels, count, powers, cx, cy, cz, table, n);
        case 2: return SumSpreadAvx512Held<2>(voxels, count, powers, cx, cy, cz, table, n);
        case 3: return SumSpreadAvx512Held<3>(voxels, count, powers, cx, cy, cz, table, n);
        case 4: return SumSpreadAvx512Held<4>(voxels, count, powers, cx, cy, cz, table, n);
        case 5: return SumSpreadAvx512Held<5>(voxels, count, powers, cx, cy, cz, table, n);
        case 6: return SumSpreadAvx512Held<6>(voxels, count, powers, cx, cy, cz, table, n);
        case 7: return SumSpreadAvx512Held<7>(voxels, count, powers, cx, cy, cz, table, n);
        case 8: return SumSpreadAvx512Held<8>(voxels, count, powers, cx, cy, cz, table, n);
        default: SumSpread<AddSpreadAvx512>(voxels, count, powers, cx, cy, cz, table, n);
    }
}
#endif

// The widest form the fast switch allows.
SumFunction ChooseSum() {
#if defined(KOLV_MOMENTS_VECTORS)
    if (KOLV_FastAllows(KOLV_FastTier::Avx512)) return SumSpreadAvx512;
    if (KOLV_FastAllows(KOLV_FastTier::Avx2)) return SumSpreadAvx2;
    if (KOLV_FastAllows(KOLV_FastTier::Sse2)) return SumSpreadSse2;
#endif
    return SumSpreadPlain;
}

// Rows of `table` (the powers of offsets low .. high of one axis) spread over
// the n entries of a moment table: entry e takes the power index(e).
template <class Index>
void Spread(const PowerTable& table, int low, int high, size_t n, Index index,
            std::vector<double>& out) {
    out.resize(size_t(high - low + 1) * n);
    std::vector<int> at(n);
    for (size_t e = 0; e < n; ++e) at[e] = int(index(e));
    double* row = out.data();
    for (int d = low; d <= high; ++d, row += n) {
        const double* powers = table.Row(d);
        for (size_t e = 0; e < n; ++e) row[e] = powers[at[e]];
    }
}

// The smallest and largest coordinates of a region's voxels.
struct RegionBox {
    KOLV_RegionVoxel low, high;
};

// The voxels of a region as the sums read them: `count` voxels from `first`.
struct VoxelSpan {
    const KOLV_RegionVoxel* first;
    size_t count;
    VoxelSpan(const std::vector<KOLV_RegionVoxel>& v) : first(v.data()), count(v.size()) {}
    VoxelSpan(const KOLV_RegionVoxel* f, size_t n) : first(f), count(n) {}
    const KOLV_RegionVoxel* begin() const { return first; }
    const KOLV_RegionVoxel* end() const { return first + count; }
    const KOLV_RegionVoxel* data() const { return first; }
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    const KOLV_RegionVoxel& operator[](size_t i) const { return first[i]; }
};

// One table of moments about (cx, cy, cz): entry (p, q, r) sums
// ((v x^p) y^q) z^r over the region in double, each sum step stored as float.
// `box`, when given, is the region's box.
void Accumulate(VoxelSpan region, const KOLV_Point& orders, int cx, int cy, int cz,
                bool literal, std::vector<float>& table, const RegionBox* box = nullptr) {
    const int X = orders.mX, Y = orders.mY, Z = orders.mZ;
    table.assign(size_t(X) * size_t(Y) * size_t(Z), 0.0f);
    if (table.empty() || region.empty()) return;
    if (literal) {
        for (const KOLV_RegionVoxel& p : region) {
            const double v = p.value;
            float* entry = table.data();
            for (int r = 0; r < Z; ++r)
                for (int q = 0; q < Y; ++q)
                    for (int s = 0; s < X; ++s, ++entry)
                        *entry = float(double(*entry) + ((v * std::pow(double(p.x - cx), s)) *
                                                         std::pow(double(p.y - cy), q)) *
                                                            std::pow(double(p.z - cz), r));
        }
        return;
    }
    KOLV_RegionVoxel low = region[0], high = low;
    if (box) {
        low = box->low;
        high = box->high;
    } else {
        for (const KOLV_RegionVoxel& p : region) {
            low.x = std::min(low.x, p.x);
            low.y = std::min(low.y, p.y);
            low.z = std::min(low.z, p.z);
            high.x = std::max(high.x, p.x);
            high.y = std::max(high.y, p.y);
            high.z = std::max(high.z, p.z);
        }
    }
    PowerTable px, py, pz;
    px.Build(low.x - cx, high.x - cx, X);
    py.Build(low.y - cy, high.y - cy, Y);
    pz.Build(low.z - cz, high.z - cz, Z);
    const size_t n = table.size();
    const double spans = double(high.x - low.x + 1) + double(high.y - low.y + 1) +
                         double(high.z - low.z + 1);
    // Spread rows pay off when they are few beside the voxels and small.
    if (spans <= double(region.size()) && spans * double(n) <= double(1 << 20)) {
        SpreadPowers spread;
        spread.lowX = low.x - cx;
        spread.lowY = low.y - cy;
        spread.lowZ = low.z - cz;
        spread.plane = size_t(X) * size_t(Y);
        const size_t plane = size_t(X) * size_t(Y);
        Spread(px, low.x - cx, high.x - cx, n, [&](size_t e) { return e % size_t(X); }, spread.x);
        Spread(py, low.y - cy, high.y - cy, n, [&](size_t e) { return e / size_t(X) % size_t(Y); },
               spread.y);
        Spread(pz, low.z - cz, high.z - cz, n, [&](size_t e) { return e / plane; }, spread.z);
        ChooseSum()(region.data(), region.size(), spread, cx, cy, cz, table.data(), n);
        return;
    }
    // (v x^p) y^q once per voxel, then each plane of the table takes its z^r.
    const size_t plane = size_t(X) * size_t(Y);
    std::vector<double> vxy(plane);
    const bool vectors = KOLV_FastAllows(KOLV_FastTier::Sse2);
    for (const KOLV_RegionVoxel& p : region) {
        const double v = p.value;
        const double* xs = px.Row(p.x - cx);
        const double* ys = py.Row(p.y - cy);
        const double* zs = pz.Row(p.z - cz);
        for (int q = 0; q < Y; ++q)
            for (int s = 0; s < X; ++s) vxy[size_t(q) * X + s] = (v * xs[s]) * ys[q];
        float* entry = table.data();
        for (int r = 0; r < Z; ++r, entry += plane)
            AddPlane(entry, vxy.data(), zs[r], plane, vectors);
    }
}

}  // namespace

void KOLV_ComputeRegionMoments(const KOLV_Image& values, const std::vector<int>& region,
                               const KOLV_Point& orders, KOLV_RegionMomentTables& tables,
                               bool literalPowers) {
    const int w = values.mSize.mX, h = values.mSize.mY;
    std::vector<KOLV_RegionVoxel> voxels;
    voxels.reserve(region.size());
    for (int index : region)
        voxels.push_back({index % w, (index / w) % h, index / (w * h), values.mData[index]});
    KOLV_ComputeRegionMoments(voxels, orders, tables, literalPowers);
}

namespace {

// The tables of one region; the raw table only when asked for (the pattern
// set holds the central and normalised ones).
// The centroid comes from sums of its own, formed like table entries, so it
// is the same whatever the orders (and never read outside a table).
struct CentroidSums {
    float m000 = 0.0f, m100 = 0.0f, m010 = 0.0f, m001 = 0.0f;
    void Add(const KOLV_RegionVoxel& p) {
        const double v = p.value;
        m000 = float(double(m000) + v);
        m100 = float(double(m100) + v * double(p.x));
        m010 = float(double(m010) + v * double(p.y));
        m001 = float(double(m001) + v * double(p.z));
    }
};

// `sums`, when given, are the centroid sums of the region's voxels in their
// order, taken while the region was found; `box`, when given, its box.
void RegionMoments(VoxelSpan region, const KOLV_Point& orders, KOLV_RegionMomentTables& tables,
                   bool literalPowers, bool raw,
                   const CentroidSums* sums = nullptr, const RegionBox* box = nullptr) {
    CentroidSums own;
    if (!sums) {
        for (const KOLV_RegionVoxel& p : region) own.Add(p);
        sums = &own;
    }
    const float m000 = sums->m000;
    int cx = 0, cy = 0, cz = 0;
    if (m000 != 0.0f) {
        cx = KOLV_FloatToInt(sums->m100 / m000);
        cy = KOLV_FloatToInt(sums->m010 / m000);
        cz = KOLV_FloatToInt(sums->m001 / m000);
    }
    if (raw)
        Accumulate(region, orders, 0, 0, 0, literalPowers, tables.raw, box);
    else
        tables.raw.clear();
    Accumulate(region, orders, cx, cy, cz, literalPowers, tables.central, box);

    const int X = orders.mX, Y = orders.mY, Z = orders.mZ;
    tables.normalized.assign(tables.central.size(), 0.0f);
    if (tables.central.empty()) return;
    const float mu0 = tables.central[0];
    if (mu0 == 0.0f) return;
    // mu0 to each order's power, taken once per order.
    std::vector<double> scale(size_t(X) + size_t(Y) + size_t(Z), 0.0);
    for (size_t order = 2; order < scale.size(); ++order) {
        const float exponent = float(order) / 2.0f + 1.0f;
        scale[order] = std::pow(double(mu0), double(exponent));
    }
    size_t e = 0;
    for (int r = 0; r < Z; ++r)
        for (int q = 0; q < Y; ++q)
            for (int p = 0; p < X; ++p, ++e) {
                const int order = p + q + r;
                const double mu = tables.central[e];
                if (order > 1) {
                    tables.normalized[e] = float(mu / scale[size_t(order)]);
                } else {
                    tables.normalized[e] = float(mu / double(mu0));
                }
            }
}

}  // namespace

void KOLV_ComputeRegionMoments(const std::vector<KOLV_RegionVoxel>& region,
                               const KOLV_Point& orders, KOLV_RegionMomentTables& tables,
                               bool literalPowers) {
    RegionMoments(region, orders, tables, literalPowers, true);
}

namespace {

// Zeroed memory for per-voxel work arrays, asked for in huge pages where the
// system grants them and mapped in one request: a scene-sized array in small
// pages, or faulted in page by page while regions reach ahead of the scan,
// costs more than the whole region search.  Throws std::bad_alloc when
// refused.
class VoxelBuffer {
public:
    explicit VoxelBuffer(size_t bytes) {
        if (bytes == 0) return;
        const size_t huge = size_t(2) << 20;
        const size_t rounded = (bytes + huge - 1) / huge * huge;
        mLength = rounded + huge;
        void* map = mmap(nullptr, mLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1,
                         0);
        if (map == MAP_FAILED) throw std::bad_alloc();
        mMap = static_cast<unsigned char*>(map);
        mData = mMap + (huge - reinterpret_cast<uintptr_t>(mMap) % huge) % huge;
        KOLV_AdviseHugePages(mData, rounded);
        KOLV_PopulatePages(mData, rounded);
    }
    ~VoxelBuffer() {
        if (mMap) munmap(mMap, mLength);
    }
    VoxelBuffer(const VoxelBuffer&) = delete;
    VoxelBuffer& operator=(const VoxelBuffer&) = delete;
    unsigned char* Data() const { return mData; }

private:
    unsigned char* mMap = nullptr;
    unsigned char* mData = nullptr;
    size_t mLength = 0;
};

// Per voxel of the region search: kFree, kTaken (by an earlier region),
// kMember (of the current region, not yet reached by its search) or kCurrent
// (reached).
enum : unsigned char { kFree, kTaken, kCurrent, kMember };

// Finds the region of voxel k (labels within low .. high), its voxels in
// prm.mRegion in visiting order.
void GrowRegion(const float* label, const float* value, unsigned char* state,
                const KOLV_Point& size, long long k, float low, float high, KOLV_MomentsPrm& prm,
                CentroidSums& centroid) {
    const int w = size.mX, h = size.mY, d = size.mZ;
    const long long plane = (long long)w * h;
    // The stack is used as an array with room for a voxel's six
    // neighbours above its top, so that a neighbour is written always and
    // kept or not by moving the top: the join tests do not branch.
    // Voxels wait on it without their values, which are read once a
    // voxel is taken rather than for every neighbour looked at.
    std::vector<KOLV_RegionVoxel>& stack = prm.mStack;
    if (stack.size() < 8) stack.resize(8);
    size_t top = 0;
    stack[top++] = {int(k % w), int((k / w) % h), int(k / plane), 0.0f};
    state[size_t(k)] = kCurrent;
    // A neighbour joins when it is not yet in this region, also when an
    // earlier region (seeded with another label) took it before.
    auto visit = [&](long long n, int x, int y, int z) {
        const float l = label[n];
        const unsigned char was = state[size_t(n)];
        const bool join = (was != kCurrent) & (l >= low) & (l <= high);
        stack[top] = {x, y, z, 0.0f};
        state[size_t(n)] = join ? (unsigned char)kCurrent : was;
        top += join;
    };
    while (top > 0) {
        KOLV_RegionVoxel v = stack[--top];
        if (stack.size() < top + 7) stack.resize(2 * (top + 7));
        const int x = v.x, y = v.y, z = v.z;
        const long long i = x + w * (y + (long long)h * z);
        v.value = value[i];
        // The search sweeps a region slab by slab in x, so the lines two
        // ahead in x are wanted soon; ask for them now.
        __builtin_prefetch(label + i + 32);
        __builtin_prefetch(value + i + 32);
        prm.mRegion.push_back(v);
        centroid.Add(v);
        if (x < w - 1) visit(i + 1, x + 1, y, z);
        if (x > 0) visit(i - 1, x - 1, y, z);
        if (y < h - 1) visit(i + w, x, y + 1, z);
        if (y > 0) visit(i - w, x, y - 1, z);
        if (z < d - 1) visit(i + plane, x, y, z + 1);
        if (z > 0) visit(i - plane, x, y, z - 1);
    }
}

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
#if defined(__SSE2__)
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

// Bit j set when voxel a + j joins (its label in [low, high], not yet
// marked), for j < n <= 16.
inline uint32_t JoinBits(const float* label, const unsigned char* state, long long a, int n,
                         float low, float high) {
    uint32_t bits = 0;
    for (int j = 0; j < n; ++j)
        bits |= uint32_t(state[size_t(a + j)] != kMember && label[a + j] >= low &&
                         label[a + j] <= high)
                << j;
    return bits;
}

#if defined(KOLV_MOMENTS_VECTORS)
// JoinBits with sixteen voxels compared at once; lanes past n are not read.
__attribute__((target("avx512f,avx512bw,avx512vl"))) inline uint32_t JoinBitsAvx512(
    const float* label, const unsigned char* state, long long a, int n, float low, float high) {
    const __mmask16 m = __mmask16((uint32_t(1) << n) - 1);
    const __m512 l = _mm512_maskz_loadu_ps(m, label + a);
    const __mmask16 in = _mm512_mask_cmp_ps_mask(
        _mm512_mask_cmp_ps_mask(m, l, _mm512_set1_ps(low), _CMP_GE_OQ), l, _mm512_set1_ps(high),
        _CMP_LE_OQ);
    const __m128i marks = _mm_maskz_loadu_epi8(m, state + a);
    return _mm_mask_cmpneq_epi8_mask(in, marks, _mm_set1_epi8(char(kMember)));
}
#endif

// The voxels of a region are those its search reaches: the 6-connected
// voxels with labels in [low, high] around its first voxel, wherever earlier
// regions took them.  Which voxels they are does not depend on the order the
// search visits them, so they are found first, whole rows of them at a time:
// one voxel's row is taken as far as it joins on both sides, and the
// neighbouring rows of the piece are looked at along its length, up to
// sixteen voxels at a time.  Each piece is marked kMember and kept in
// work.pieces.
template <uint32_t (*Join)(const float*, const unsigned char*, long long, int, float, float)>
inline __attribute__((always_inline)) void MarkRegionWith(const float* label,
                                                          unsigned char* state,
                                                          const KOLV_Point& size, long long k,
                                                          float low, float high,
                                                          RegionWork& work) {
    const int w = size.mX, h = size.mY, d = size.mZ;
    const long long plane = (long long)w * h;
    const uint64_t dy = uint64_t(1) << kPackBits, dz = uint64_t(1) << (2 * kPackBits);
    std::vector<uint64_t>& seeds = work.seeds;
    auto all = [](int n) { return (uint32_t(1) << n) - 1; };
    // Pushes the first voxel of each joining stretch of the row at `row`
    // (its x = 0) between x0 and x1.
    auto look = [&](long long row, uint64_t at, int x0, int x1) __attribute__((always_inline)) {
        uint32_t before = 0;
        for (int a = x0; a <= x1; a += 16) {
            const int n = std::min(16, x1 - a + 1);
            const uint32_t now = Join(label, state, row + a, n, low, high);
            for (uint32_t starts = now & ~((now << 1) | before); starts; starts &= starts - 1)
                seeds.push_back(at + uint64_t(a + __builtin_ctz(starts)));
            before = (now >> (n - 1)) & 1u;
        }
    };
    seeds.clear();
    work.pieces.clear();
    work.count = 0;
    const int kx = int(k % w), ky = int((k / w) % h), kz = int(k / plane);
    work.box.low.x = work.box.high.x = kx;
    work.box.low.y = work.box.high.y = ky;
    work.box.low.z = work.box.high.z = kz;
    seeds.push_back(uint64_t(kx) | uint64_t(ky) * dy | uint64_t(kz) * dz);
    bool first = true;
    while (!seeds.empty()) {
        const uint64_t at = seeds.back();
        seeds.pop_back();
        const int x = int(at & kPackMask), y = int((at >> kPackBits) & kPackMask),
                  z = int(at >> (2 * kPackBits));
        const long long row = w * (y + (long long)h * z);
        // The first voxel starts its region whatever its label; a waiting
        // one may have been taken by a piece marked after it was pushed.
        if (!first && state[size_t(row + x)] == kMember) continue;
        first = false;
        int x0 = x, x1 = x;
        while (x0 > 0) {
            const int n = std::min(16, x0);
            const uint32_t stops = ~Join(label, state, row + x0 - n, n, low, high) & all(n);
            if (stops) {
                x0 -= n - 1 - (31 - __builtin_clz(stops));
                break;
            }
            x0 -= n;
        }
        while (x1 < w - 1) {
            const int n = std::min(16, w - 1 - x1);
            const uint32_t stops = ~Join(label, state, row + x1 + 1, n, low, high) & all(n);
            if (stops) {
                x1 += __builtin_ctz(stops);
                break;
            }
            x1 += n;
        }
        FillBytes(state + row + x0, state + row + x1 + 1, kMember);
        work.pieces.push_back({x0, x1, y, z});
        work.count += size_t(x1 - x0 + 1);
        work.box.low.x = std::min(work.box.low.x, x0);
        work.box.high.x = std::max(work.box.high.x, x1);
        work.box.low.y = std::min(work.box.low.y, y);
        work.box.high.y = std::max(work.box.high.y, y);
        work.box.low.z = std::min(work.box.low.z, z);
        work.box.high.z = std::max(work.box.high.z, z);
        const uint64_t base = at - uint64_t(x);
        if (y < h - 1) look(row + w, base + dy, x0, x1);
        if (y > 0) look(row - w, base - dy, x0, x1);
        if (z < d - 1) look(row + plane, base + dz, x0, x1);
        if (z > 0) look(row - plane, base - dz, x0, x1);
    }
}

using MarkFunction = void (*)(const float*, unsigned char*, const KOLV_Point&, long long, float,
                              float, RegionWork&);

void MarkRegionPlain(const float* label, unsigned char* state, const KOLV_Point& size,
                     long long k, float low, float high, RegionWork& work) {
    MarkRegionWith<JoinBits>(label, state, size, k, low, high, work);
}

#if defined(KOLV_MOMENTS_VECTORS)
__attribute__((target("avx512f,avx512bw,avx512vl"))) void MarkRegionAvx512(
    const float* label, unsigned char* state, const KOLV_Point& size, long long k, float low,
    float high, RegionWork& work) {
    MarkRegionWith<JoinBitsAvx512>(label, state, size, k, low, high, work);
}
#endif

// Sixteen voxels a compare where the fast switch allows AVX-512; every form
// marks the same voxels.
MarkFunction ChooseMark() {
#if defined(KOLV_MOMENTS_VECTORS)
    if (KOLV_FastAllows(KOLV_FastTier::Avx512)) return MarkRegionAvx512;
#endif
    return MarkRegionPlain;
}

// Bits of a power-of-two side that holds n.
int SideBits(int n) {
    int bits = 0;
    while ((1 << bits) < n) ++bits;
    return bits;
}

// The search of a region found by MarkRegionWith, in a small grid of its own
// box: the same voxels in the same order as GrowRegion, as a neighbour joins
// exactly when it belongs to the region and has not been reached.  False,
// with nothing done, when the box is too large beside the region.
bool GrowInBox(const float* value, const KOLV_Point& size, long long k, RegionWork& work,
               std::vector<KOLV_RegionVoxel>& region, CentroidSums& centroid) {
    const int bx = SideBits(work.box.high.x - work.box.low.x + 3),
              by = SideBits(work.box.high.y - work.box.low.y + 3),
              bz = SideBits(work.box.high.z - work.box.low.z + 3);
    const int bits = bx + by + bz;
    if (bits > 24 || (size_t(1) << bits) > std::max<size_t>(size_t(1) << 16, 64 * work.count))
        return false;
    const size_t cells = size_t(1) << bits;
    if (work.grid.size() < cells) work.grid.assign(cells, 0);
    unsigned char* grid = work.grid.data();
    // Box position p holds voxel (ox + p.x, oy + p.y, oz + p.z).
    const int ox = work.box.low.x - 1, oy = work.box.low.y - 1, oz = work.box.low.z - 1;
    for (const RegionPiece& piece : work.pieces)
        FillBytes(grid + (size_t(piece.x0 - ox) | size_t(piece.y - oy) << bx |
                          size_t(piece.z - oz) << (bx + by)),
                  grid + (size_t(piece.x1 - ox) | size_t(piece.y - oy) << bx |
                          size_t(piece.z - oz) << (bx + by)) + 1,
                  (unsigned char)1);
    const int w = size.mX, h = size.mY;
    const long long plane = (long long)w * h;
    const uint32_t dy = uint32_t(1) << bx, dz = uint32_t(1) << (bx + by);
    const uint32_t maskX = dy - 1, maskY = (uint32_t(1) << by) - 1;
    if (work.waiting.size() < work.count + 8) work.waiting.resize(work.count + 8);
    uint32_t* stack = work.waiting.data();
    if (work.order.size() < work.count) work.order.resize(work.count);
    uint32_t* order = work.order.data();
    size_t top = 0, taken = 0;
    const uint32_t start = uint32_t(k % w - ox) | uint32_t((k / w) % h - oy) << bx |
                           uint32_t(k / plane - oz) << (bx + by);
    grid[start] = 0;
    // The lines of the region's values, asked for while it is searched, one
    // a step, so that they are there when the values are read below.
    std::vector<const float*>& lines = work.lines;
    lines.clear();
    for (const RegionPiece& piece : work.pieces) {
        const float* row = value + w * (piece.y + (long long)h * piece.z);
        for (int x = piece.x0; x <= piece.x1; x += 16) lines.push_back(row + x);
        lines.push_back(row + piece.x1);
    }
    const float* const* line = lines.data();
    const float* const* const lastLine = line + lines.size();
    // A neighbour is written always and kept or not by moving the top; the
    // box's rim is never part of the region, so no side needs a test.  The
    // last neighbour kept is the next voxel taken: it is kept in a register
    // too, so the search need not wait for it to come back from the stack.
    uint32_t last = 0;
    unsigned kept = 0;
    auto visit = [&](uint32_t n) {
        const unsigned char join = grid[n];
        stack[top] = n;
        grid[n] = 0;
        top += join;
        last = join ? n : last;
        kept |= join;
    };
    for (uint32_t at = start;;) {
        order[taken++] = at;
        if (line < lastLine) __builtin_prefetch(*line++);
        kept = 0;
        visit(at + 1);
        visit(at - 1);
        visit(at + dy);
        visit(at - dy);
        visit(at + dz);
        visit(at - dz);
        if (__builtin_expect(kept != 0, 1)) {
            --top;
            at = last;
        } else {
            if (top == 0) break;
            at = stack[--top];
        }
    }
    // Positions and values in visiting order, summed in that order.
    // Entries past the region's voxels are left from larger regions before:
    // the region array only grows, so that it is not cleared every time.
    if (region.size() < work.count) region.resize(work.count);
    KOLV_RegionVoxel* out = region.data();
    CentroidSums sums = centroid;
    for (size_t i = 0; i < taken; ++i, ++out) {
        const uint32_t at = order[i];
        const int x = ox + int(at & maskX), y = oy + int((at >> bx) & maskY),
                  z = oz + int(at >> (bx + by));
        out->x = x;
        out->y = y;
        out->z = z;
        out->value = value[x + w * (y + (long long)h * z)];
        sums.Add(*out);
    }
    centroid = sums;
    return true;
}

// The search of a region whose voxels are marked kMember, for boxes too
// large for GrowInBox: the same voxels in the same order as GrowRegion.
// The waiting voxels are packed.
void GrowPacked(const float* value, unsigned char* state, const KOLV_Point& size, long long k,
                RegionWork& work, std::vector<KOLV_RegionVoxel>& region,
                CentroidSums& centroid) {
    const int w = size.mX, h = size.mY, d = size.mZ;
    const long long plane = (long long)w * h;
    const uint64_t dx = 1, dy = uint64_t(1) << kPackBits, dz = uint64_t(1) << (2 * kPackBits);
    // At most every voxel of the region waits at once, with room above the
    // top for a voxel's six neighbours.
    if (work.stack.size() < work.count + 8) work.stack.resize(work.count + 8);
    uint64_t* stack = work.stack.data();
    // Entries past the region's voxels are left from larger regions before:
    // the region array only grows, so that it is not cleared every time.
    if (region.size() < work.count) region.resize(work.count);
    KOLV_RegionVoxel* out = region.data();
    size_t top = 0;
    stack[top++] = uint64_t(k % w) | uint64_t((k / w) % h) * dy | uint64_t(k / plane) * dz;
    state[size_t(k)] = kCurrent;
    auto visit = [&](long long n, uint64_t at) {
        const unsigned char was = state[size_t(n)];
        const bool join = was == kMember;
        stack[top] = at;
        state[size_t(n)] = join ? (unsigned char)kCurrent : was;
        top += join;
    };
    while (top > 0) {
        const uint64_t at = stack[--top];
        const int x = int(at & kPackMask), y = int((at >> kPackBits) & kPackMask),
                  z = int(at >> (2 * kPackBits));
        const long long i = x + w * (y + (long long)h * z);
        // Field by field: a whole record built on the stack and copied
        // would wait for its four parts to be stored.
        out->x = x;
        out->y = y;
        out->z = z;
        out->value = value[i];
        centroid.Add(*out++);
        if (x < w - 1) visit(i + 1, at + dx);
        if (x > 0) visit(i - 1, at - dx);
        if (y < h - 1) visit(i + w, at + dy);
        if (y > 0) visit(i - w, at - dy);
        if (z < d - 1) visit(i + plane, at + dz);
        if (z > 0) visit(i - plane, at - dz);
    }
}

// The first voxel from k on (or `voxels`) that starts a region: its label
// not negative (nor NaN), no region took it.
long long NextSeed(const float* label, const unsigned char* state, long long k,
                   long long voxels) {
#if defined(__SSE2__)
    // Sixteen voxels a step while none of them starts one.
    const __m128 zero = _mm_setzero_ps();
    for (; k + 16 <= voxels; k += 16) {
        const int seeds =
            (_mm_movemask_ps(_mm_cmpge_ps(_mm_loadu_ps(label + k), zero)) |
             _mm_movemask_ps(_mm_cmpge_ps(_mm_loadu_ps(label + k + 4), zero)) << 4 |
             _mm_movemask_ps(_mm_cmpge_ps(_mm_loadu_ps(label + k + 8), zero)) << 8 |
             _mm_movemask_ps(_mm_cmpge_ps(_mm_loadu_ps(label + k + 12), zero)) << 12) &
            _mm_movemask_epi8(
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + k)),
                               _mm_set1_epi8(kFree)));
        if (seeds) return k + __builtin_ctz(unsigned(seeds));
    }
#endif
    for (; k < voxels; ++k)
        if (label[k] >= 0.0f && state[size_t(k)] == kFree) return k;
    return voxels;
}

bool OrdersUsable(const KOLV_Point& orders) {
    if (orders.mX < 0 || orders.mY < 0 || orders.mZ < 0) return false;
    const double entries = double(orders.mX) * double(orders.mY) * double(orders.mZ);
    if (entries > double(INT_MAX) / 4) return false;
    // Three tables, and their names in the header; beyond the machine's
    // memory the system would grant them and then end the program.
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && pageSize > 0 && entries * 16.0 > double(pages) * double(pageSize) / 2)
        return false;
    return true;
}

void PutValue(FILE* file, float value) {
    char text[400];
    text[0] = '\t';
    const int n = KOLV_FormatFixed6(text + 1, sizeof text - 1, double(value), 0);
    std::fwrite(text, 1, size_t(n) + 1, file);
}

}  // namespace

bool KOLV_Moments(const KOLV_Image& values, const KOLV_Image& labels, const KOLV_Point& orders,
                  const char* path) {
    if (!OrdersUsable(orders)) {
        std::fprintf(stderr, "Error: Moment orders %d %d %d cannot be used.\n", orders.mX,
                     orders.mY, orders.mZ);
        return false;
    }
    const KOLV_Point& size = labels.mSize;
    if (values.mSize.mX != size.mX || values.mSize.mY != size.mY ||
        values.mSize.mZ != size.mZ) {
        std::fprintf(stderr, "Error: Value image and label image are not the same size.\n");
        return false;
    }
    KOLV_RegionMomentTables tables;
    try {
        tables.raw.reserve(size_t(orders.mX) * size_t(orders.mY) * size_t(orders.mZ));
        tables.central.reserve(tables.raw.capacity());
        tables.normalized.reserve(tables.raw.capacity());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "Error: Moment orders %d %d %d cannot be used.\n", orders.mX,
                     orders.mY, orders.mZ);
        return false;
    }

    FILE* file = std::fopen(path, "w");
    if (!file) {
        std::fprintf(stderr, "Error: Could not open file %s for write.\n", path);
        return false;
    }
    std::fputs("@relation moments\n\n@attribute region real\n@attribute pixels real\n", file);
    for (const char* kind : {"central_moment", "normalized_central_moment"})
        for (int r = 0; r < orders.mZ; ++r)
            for (int q = 0; q < orders.mY; ++q)
                for (int p = 0; p < orders.mX; ++p)
                    std::fprintf(file, "@attribute %s_%d_%d_%d real\n", kind, p, q, r);
    std::fputs("\n@data\n", file);

    const int w = size.mX, h = size.mY, d = size.mZ;
    const long long voxels = labels.mData ? (long long)w * h * d : 0;
    // Search states, zeroed: all free.
    VoxelBuffer stateBuffer{size_t(voxels)};
    unsigned char* const state = stateBuffer.Data();
    KOLV_MomentsPrm prm;
    const float* label = labels.mData;
    const float* value = values.mData;
    // Packed positions hold every image of fewer than 2^21 voxels an axis;
    // wider ones, and every image where the fast switch is off, take the
    // plain search.
    const bool packed = KOLV_FastShortcuts() && w <= int(kPackMask) && h <= int(kPackMask) &&
                        d <= int(kPackMask);
    RegionWork work;
    const MarkFunction mark = ChooseMark();
    for (long long k = 0; k < voxels; ++k) {
        k = NextSeed(label, state, k, voxels);
        if (k == voxels) break;
        const int region = ++prm.mNumRegions;
        prm.mSeedValue = label[k];
        const float low = prm.mSeedValue - prm.mTolerance;
        const float high = prm.mSeedValue + prm.mTolerance;
        // Summed as voxels are taken.
        CentroidSums centroid;
        size_t count;
        if (packed) {
            mark(label, state, size, k, low, high, work);
            if (!GrowInBox(value, size, k, work, prm.mRegion, centroid))
                GrowPacked(value, state, size, k, work, prm.mRegion, centroid);
            for (const RegionPiece& piece : work.pieces) {
                const long long row = w * (piece.y + (long long)h * piece.z);
                FillBytes(state + row + piece.x0, state + row + piece.x1 + 1,
                          (unsigned char)kTaken);
            }
            count = work.count;
        } else {
            prm.mRegion.clear();
            GrowRegion(label, value, state, size, k, low, high, prm, centroid);
            count = prm.mRegion.size();
            for (const KOLV_RegionVoxel& v : prm.mRegion)
                state[size_t(v.x + w * (v.y + (long long)h * v.z))] = kTaken;
        }
        RegionMoments(VoxelSpan(prm.mRegion.data(), count), orders, tables, false, false,
                      &centroid, packed ? &work.box : nullptr);
        std::fprintf(file, "%d\t%d", region, int(count));
        for (float m : tables.central) PutValue(file, m);
        for (float m : tables.normalized) PutValue(file, m);
        std::fputc('\n', file);
    }
    return KOLV_FinishWriting(file, path);
}
