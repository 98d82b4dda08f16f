#include "KOLV_RegionMoments.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "KOLV_NumberText.h"
#include "KOLV_Tool.h"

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
// instruction where the machine has SSE2 (the same operations and roundings).
void AddPlane(float* entry, const double* products, double z, size_t n) {
    size_t e = 0;
#if defined(__SSE2__)
    const __m128d zz = _mm_set1_pd(z);
    for (; e + 4 <= n; e += 4) {
        const __m128 sums = _mm_loadu_ps(entry + e);
        const __m128d low = _mm_add_pd(_mm_cvtps_pd(sums),
                                       _mm_mul_pd(_mm_loadu_pd(products + e), zz));
        const __m128d high = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(sums, sums)),
                                        _mm_mul_pd(_mm_loadu_pd(products + e + 2), zz));
        _mm_storeu_ps(entry + e, _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)));
    }
#endif
    for (; e < n; ++e) entry[e] = float(double(entry[e]) + products[e] * z);
}

struct Position {
    int x, y, z;
};

Position PositionOf(const KOLV_Image& image, int index) {
    const int w = image.mSize.mX, h = image.mSize.mY;
    return {index % w, (index / w) % h, index / (w * h)};
}

// One table of moments about (cx, cy, cz): entry (p, q, r) sums
// ((v x^p) y^q) z^r over the region in double, each sum step stored as float.
void Accumulate(const KOLV_Image& values, const std::vector<int>& region, const KOLV_Point& orders,
                int cx, int cy, int cz, bool literal, std::vector<float>& table) {
    const int X = orders.mX, Y = orders.mY, Z = orders.mZ;
    table.assign(size_t(X) * size_t(Y) * size_t(Z), 0.0f);
    if (table.empty() || region.empty()) return;
    if (literal) {
        for (int index : region) {
            const Position p = PositionOf(values, index);
            const double v = values.mData[index];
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
    Position low = PositionOf(values, region[0]), high = low;
    for (int index : region) {
        const Position p = PositionOf(values, index);
        low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    PowerTable px, py, pz;
    px.Build(low.x - cx, high.x - cx, X);
    py.Build(low.y - cy, high.y - cy, Y);
    pz.Build(low.z - cz, high.z - cz, Z);
    // (v x^p) y^q once per voxel, then each plane of the table takes its z^r.
    const size_t plane = size_t(X) * size_t(Y);
    std::vector<double> vxy(plane);
    for (int index : region) {
        const Position p = PositionOf(values, index);
        const double v = values.mData[index];
        const double* xs = px.Row(p.x - cx);
        const double* ys = py.Row(p.y - cy);
        const double* zs = pz.Row(p.z - cz);
        for (int q = 0; q < Y; ++q)
            for (int s = 0; s < X; ++s) vxy[size_t(q) * X + s] = (v * xs[s]) * ys[q];
        float* entry = table.data();
        for (int r = 0; r < Z; ++r, entry += plane) {
            const double zr = zs[r];
            AddPlane(entry, vxy.data(), zr, plane);
        }
    }
}

}  // namespace

void KOLV_ComputeRegionMoments(const KOLV_Image& values, const std::vector<int>& region,
                               const KOLV_Point& orders, KOLV_RegionMomentTables& tables,
                               bool literalPowers) {
    // The centroid comes from sums of its own, formed like table entries, so
    // it is the same whatever the orders (and never read outside a table).
    float m000 = 0.0f, m100 = 0.0f, m010 = 0.0f, m001 = 0.0f;
    for (int index : region) {
        const Position p = PositionOf(values, index);
        const double v = values.mData[index];
        m000 = float(double(m000) + v);
        m100 = float(double(m100) + v * double(p.x));
        m010 = float(double(m010) + v * double(p.y));
        m001 = float(double(m001) + v * double(p.z));
    }
    int cx = 0, cy = 0, cz = 0;
    if (m000 != 0.0f) {
        cx = KOLV_FloatToInt(m100 / m000);
        cy = KOLV_FloatToInt(m010 / m000);
        cz = KOLV_FloatToInt(m001 / m000);
    }
    Accumulate(values, region, orders, 0, 0, 0, literalPowers, tables.raw);
    Accumulate(values, region, orders, cx, cy, cz, literalPowers, tables.central);

    const int X = orders.mX, Y = orders.mY, Z = orders.mZ;
    tables.normalized.assign(tables.central.size(), 0.0f);
    if (tables.central.empty()) return;
    const float mu0 = tables.central[0];
    if (mu0 == 0.0f) return;
    size_t e = 0;
    for (int r = 0; r < Z; ++r)
        for (int q = 0; q < Y; ++q)
            for (int p = 0; p < X; ++p, ++e) {
                const int order = p + q + r;
                const double mu = tables.central[e];
                if (order > 1) {
                    const float exponent = float(order) / 2.0f + 1.0f;
                    tables.normalized[e] = float(mu / std::pow(double(mu0), double(exponent)));
                } else {
                    tables.normalized[e] = float(mu / double(mu0));
                }
            }
}

namespace {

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
    std::vector<int> regionOf;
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
    regionOf.assign(size_t(voxels), 0);
    KOLV_MomentsPrm prm;
    const float* label = labels.mData;
    for (int k = 0; k < voxels; ++k) {
        if (!(label[k] >= 0.0f) || regionOf[size_t(k)] != 0) continue;
        const int region = ++prm.mNumRegions;
        prm.mSeedValue = label[k];
        const float low = prm.mSeedValue - prm.mTolerance;
        const float high = prm.mSeedValue + prm.mTolerance;
        prm.mRegion.clear();
        prm.mStack.push_back(k);
        regionOf[size_t(k)] = region;
        // A neighbour joins when it is not yet in this region, also when an
        // earlier region (seeded with another label) took it before.
        auto visit = [&](int n) {
            if (regionOf[size_t(n)] != region && label[n] >= low && label[n] <= high) {
                prm.mStack.push_back(n);
                regionOf[size_t(n)] = region;
            }
        };
        while (!prm.mStack.empty()) {
            const int v = prm.mStack.back();
            prm.mStack.pop_back();
            prm.mRegion.push_back(v);
            const int x = v % w, y = (v / w) % h, z = v / (w * h);
            if (x < w - 1) visit(v + 1);
            if (x > 0) visit(v - 1);
            if (y < h - 1) visit(v + w);
            if (y > 0) visit(v - w);
            if (z < d - 1) visit(v + w * h);
            if (z > 0) visit(v - w * h);
        }
        KOLV_ComputeRegionMoments(values, prm.mRegion, orders, tables);
        std::fprintf(file, "%d\t%d", region, int(prm.mRegion.size()));
        for (float m : tables.central) PutValue(file, m);
        for (float m : tables.normalized) PutValue(file, m);
        std::fputc('\n', file);
    }
    return KOLV_FinishWriting(file, path);
}
