#include "KOLV_RegionMoments.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

// Vector forms of the plane sums and the seed scan, chosen at run time through
// the fast switch on x86-64.
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define KOLV_MOMENTS_VECTORS 1
#endif

#include "KOLV_Fast.h"
#include "KOLV_NumberText.h"
#include "KOLV_Pages.h"
#include "KOLV_RegionMomentsFast.h"
#include "KOLV_Tool.h"

using namespace kolv_moments;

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

// entry[e] += products[e] * z, two entries per instruction with `vectors`
// (SSE2: the same operations and roundings).
inline void AddPlane(double* entry, const double* products, double z, size_t n, bool vectors) {
    size_t e = 0;
#if defined(KOLV_MOMENTS_VECTORS)
    const __m128d zz = _mm_set1_pd(z);
    for (; vectors && e + 2 <= n; e += 2)
        _mm_storeu_pd(entry + e, _mm_add_pd(_mm_loadu_pd(entry + e),
                                            _mm_mul_pd(_mm_loadu_pd(products + e), zz)));
#else
    (void)vectors;
#endif
    for (; e < n; ++e) entry[e] += products[e] * z;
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

void SumTable(VoxelSpan region, const KOLV_Point& orders, int cx, int cy, int cz,
              bool literal, std::vector<double>& sums, const RegionBox* box);

// One table of moments about (cx, cy, cz): entry (p, q, r) sums
// ((v x^p) y^q) z^r over the region in double and is rounded to float once.
// Decided: the running sums are not stored as float at each step; a region
// may be a whole image, and float sums of a million voxels lose whole units.
// `box`, when given, is the region's box.
void Accumulate(VoxelSpan region, const KOLV_Point& orders, int cx, int cy, int cz,
                bool literal, std::vector<float>& table, const RegionBox* box = nullptr) {
    const size_t n = size_t(orders.mX) * size_t(orders.mY) * size_t(orders.mZ);
    table.assign(n, 0.0f);
    if (table.empty() || region.empty()) return;
    std::vector<double> sums(n, 0.0);
    SumTable(region, orders, cx, cy, cz, literal, sums, box);
    for (size_t e = 0; e < n; ++e) table[e] = float(sums[e]);
}

void SumTable(VoxelSpan region, const KOLV_Point& orders, int cx, int cy, int cz,
              bool literal, std::vector<double>& table, const RegionBox* box) {
    const int X = orders.mX, Y = orders.mY, Z = orders.mZ;
    if (literal) {
        for (const KOLV_RegionVoxel& p : region) {
            const double v = p.value;
            double* entry = table.data();
            for (int r = 0; r < Z; ++r)
                for (int q = 0; q < Y; ++q)
                    for (int s = 0; s < X; ++s, ++entry)
                        *entry += ((v * std::pow(double(p.x - cx), s)) *
                                   std::pow(double(p.y - cy), q)) *
                                  std::pow(double(p.z - cz), r);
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
        double* entry = table.data();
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
    // Each centroid coordinate is the quotient of the double sums rounded
    // once to float, as the float sums' quotient was.
    const double m000 = sums->m000;
    int cx = 0, cy = 0, cz = 0;
    if (float(m000) != 0.0f) {
        cx = KOLV_FloatToInt(float(sums->m100 / m000));
        cy = KOLV_FloatToInt(float(sums->m010 / m000));
        cz = KOLV_FloatToInt(float(sums->m001 / m000));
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
    explicit VoxelBuffer(size_t bytes) : mBytes(bytes) {
        if (bytes == 0) return;
        mData = static_cast<unsigned char*>(KOLV_AllocLargePages(bytes));
        KOLV_PopulatePages(mData, bytes);
    }
    ~VoxelBuffer() { KOLV_FreeLargePages(mData, mBytes); }
    VoxelBuffer(const VoxelBuffer&) = delete;
    VoxelBuffer& operator=(const VoxelBuffer&) = delete;
    unsigned char* Data() const { return mData; }

private:
    unsigned char* mData = nullptr;
    size_t mBytes = 0;
};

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

// The first voxel from k on (or `voxels`) that starts a region: its label
// not negative (nor NaN), no region took it.
long long NextSeed(const float* label, const unsigned char* state, long long k,
                   long long voxels) {
#if defined(KOLV_MOMENTS_VECTORS)
    if (KOLV_FastAllows(KOLV_FastTier::Sse2)) {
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
    const double memory = KOLV_MemoryBytes();
    if (memory > 0.0 && entries * 16.0 > memory / 2) return false;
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
