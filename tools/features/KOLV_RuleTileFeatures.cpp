#include "KOLV_RuleTileFeatures.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

#include "KOLV_ProgramStart.h"
#include "KOLV_Tool.h"

namespace {

// The mirrored read of the image class: reflections about the first and the
// last pixel, repeated, which makes it periodic with period 2 size - 1.
int64_t Mirror(int64_t x, int64_t size) {
    if (x >= 0 && x < size) return x;
    if (x < 0) x = -x;
    const int64_t period = 2 * size - 1;
    x %= period;
    return x < size ? x : period - x;
}

int64_t FloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The positions of one axis at which a match map is evaluated, and sums of
// such a map over any range of positions.  Every match map is periodic with
// the mirror's period, so when the range a band needs is longer than one
// period, one period is evaluated and a sum counts whole periods.
struct Axis {
    int64_t base = 0;       // first evaluated position
    int64_t count = 0;      // number of evaluated positions
    int64_t period = 1;     // the mirror's period on this axis
    bool periodic = false;  // count == period, base == 0

    Axis(int64_t lo, int64_t hi, int64_t size) {
        period = 2 * size - 1;
        if (hi - lo + 1 <= period) {
            base = lo;
            count = hi - lo + 1;
        } else {
            base = 0;
            count = period;
            periodic = true;
        }
    }

    // Sum of the map over positions lo .. hi, given prefix(k) = sum of the
    // first k evaluated values (k = 0 .. count).
    template <class Prefix>
    int64_t Sum(int64_t lo, int64_t hi, const Prefix& prefix) const {
        if (hi < lo) return 0;
        if (!periodic) return prefix(hi + 1 - base) - prefix(lo - base);
        auto total = [&](int64_t m) {
            const int64_t q = FloorDiv(m, period);
            return q * prefix(period) + prefix(m - q * period);
        };
        return total(hi + 1) - total(lo);
    }
};

}  // namespace

KOLV_RuleFeatures::KOLV_RuleFeatures(const char* path, int tileSize)
    : mTileSize(tileSize), mNumFeatures(0), mMatrix(new KOLV_ImageARMatrix(path)) {
    mNumFeatures = mMatrix->mNumFeatures;
    if (tileSize % 2 != 1) {
        KOLV_FlushStandardOutput();
        std::fprintf(stderr, "RuleFeatures tile size must be odd\n");
        mTileSize = tileSize + 1;
    }
}

void KOLV_RuleFeatures::ComputeFeatures(const KOLV_Image& image, const KOLV_Point& point,
                                        KOLV_Matrix& column) {
    mMatrix->ComputeFeatures(image, point, KOLV_Point(mTileSize, mTileSize, 1));
    const int n = std::min(mNumFeatures, column.mRows);
    for (int k = 0; k < n; ++k) column.mData[size_t(k) * column.mCols] = mMatrix->mFeatures[k];
}

void KOLV_RuleFeatures::ComputeAll(const KOLV_Image& image,
                                   const std::function<void(const float*)>& emit,
                                   long long bandValues) const {
    const int w = image.mSize.mX, h = image.mSize.mY;
    if (w <= 0 || h <= 0) return;
    const int64_t half = mTileSize / 2;
    const float divisor = float((long long)mTileSize * mTileSize);
    const int numRules = mMatrix->mNumRules;
    const bool withConfidence = mMatrix->mMinConfidence > 0.0f;
    const int perRule = withConfidence ? 2 : 1;
    const int numFeatures = std::max(mNumFeatures, 0);
    if (half < 0) {
        // A tile of -2 or less visits no position: every feature is 0.
        const std::vector<float> zeros(size_t(numFeatures), 0.0f);
        for (int64_t p = 0; p < int64_t(w) * h; ++p) emit(zeros.data());
        return;
    }

    // Plane 0 as the integers the items compare with.
    std::vector<int> values(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            values[size_t(y) * w + x] = KOLV_FloatToInt(image.GetPixelSafe2D(KOLV_Point(x, y, 0)));

    const Axis xs(-half, w - 1 + half, w);
    // For every x offset of any item, the image column each evaluated
    // position reads.
    std::map<int, std::vector<int>> columns;
    auto addColumns = [&](const AssociationItem* items, int n) {
        for (int i = 0; i < n; ++i) {
            std::vector<int>& table = columns[items[i].dx];
            if (!table.empty()) continue;
            table.resize(size_t(xs.count));
            for (int64_t j = 0; j < xs.count; ++j)
                table[size_t(j)] = int(Mirror(xs.base + j + items[i].dx, w));
        }
    };
    for (int r = 0; r < numRules; ++r) {
        addColumns(mMatrix->mRules[r]->mLeft, mMatrix->mRules[r]->mNumLeft);
        addColumns(mMatrix->mRules[r]->mRight, mMatrix->mRules[r]->mNumRight);
    }

    // Rows per band: enough to keep the rows shared with the neighbouring
    // bands few, few enough to keep the band's values within budget.  When a
    // band would need more position rows than one period, one band of all
    // rows reads each period row once.
    int64_t band =
        std::max<int64_t>(bandValues / (int64_t(w) * std::max(numFeatures, 1)), 4 * half);
    band = std::max<int64_t>(1, std::min<int64_t>(band, h));
    if (band + 2 * half > 2 * int64_t(h) - 1) band = h;

    std::vector<float> features;
    std::vector<unsigned char> antecedent(size_t(xs.count)), rule(size_t(xs.count));
    std::vector<int> rowA(size_t(xs.count) + 1), rowR(size_t(xs.count) + 1);
    std::vector<int64_t> sumA, sumR;
    for (int64_t y0 = 0; y0 < h; y0 += band) {
        const int64_t y1 = std::min<int64_t>(y0 + band, h) - 1;
        const int64_t rows = y1 - y0 + 1;
        const Axis ys(y0 - half, y1 + half, h);
        features.assign(size_t(rows) * size_t(w) * size_t(numFeatures), 0.0f);
        // Column prefix sums over the evaluated position rows of each
        // pixel's row sums: row k + 1 holds the sum of the first k + 1.
        sumA.assign(size_t(ys.count + 1) * size_t(w), 0);
        sumR.assign(size_t(ys.count + 1) * size_t(w), 0);
        for (int r = 0; r < numRules; ++r) {
            const KOLV_ImageAR& ar = *mMatrix->mRules[r];
            for (int64_t i = 0; i < ys.count; ++i) {
                const int64_t py = ys.base + i;
                std::fill(antecedent.begin(), antecedent.end(), 1);
                for (int k = 0; k < ar.mNumLeft; ++k) {
                    const AssociationItem& item = ar.mLeft[k];
                    const int* row = values.data() + size_t(Mirror(py + item.dy, h)) * w;
                    const int* column = columns[item.dx].data();
                    for (int64_t j = 0; j < xs.count; ++j)
                        antecedent[j] &= row[column[j]] == item.value;
                }
                rule = antecedent;
                for (int k = 0; k < ar.mNumRight; ++k) {
                    const AssociationItem& item = ar.mRight[k];
                    const int* row = values.data() + size_t(Mirror(py + item.dy, h)) * w;
                    const int* column = columns[item.dx].data();
                    for (int64_t j = 0; j < xs.count; ++j) rule[j] &= row[column[j]] == item.value;
                }
                for (int64_t j = 0; j < xs.count; ++j) {
                    rowA[j + 1] = rowA[j] + antecedent[j];
                    rowR[j + 1] = rowR[j] + rule[j];
                }
                auto prefixA = [&](int64_t k) { return int64_t(rowA[size_t(k)]); };
                auto prefixR = [&](int64_t k) { return int64_t(rowR[size_t(k)]); };
                const int64_t* aboveA = sumA.data() + size_t(i) * w;
                const int64_t* aboveR = sumR.data() + size_t(i) * w;
                int64_t* hereA = sumA.data() + size_t(i + 1) * w;
                int64_t* hereR = sumR.data() + size_t(i + 1) * w;
                if (!xs.periodic) {
                    // Position x + half + 1 - base = x + 2 half + 1 ends the
                    // tile of pixel x; position x - half - base = x starts it.
                    const int64_t span = 2 * half + 1;
                    for (int x = 0; x < w; ++x) {
                        hereA[x] = aboveA[x] + rowA[size_t(x + span)] - rowA[size_t(x)];
                        hereR[x] = aboveR[x] + rowR[size_t(x + span)] - rowR[size_t(x)];
                    }
                } else {
                    for (int x = 0; x < w; ++x) {
                        hereA[x] = aboveA[x] + xs.Sum(x - half, x + half, prefixA);
                        hereR[x] = aboveR[x] + xs.Sum(x - half, x + half, prefixR);
                    }
                }
            }
            const int f = r * perRule;
            for (int64_t y = y0; y <= y1; ++y) {
                float* out = features.data() + size_t(y - y0) * size_t(w) * size_t(numFeatures);
                for (int x = 0; x < w; ++x, out += numFeatures) {
                    auto columnA = [&](int64_t k) { return sumA[size_t(k) * w + x]; };
                    auto columnR = [&](int64_t k) { return sumR[size_t(k) * w + x]; };
                    const int64_t a = ys.Sum(y - half, y + half, columnA);
                    const int64_t n = ys.Sum(y - half, y + half, columnR);
                    float support = 0.0f, confidence = 0.0f;
                    if (n > 0) {
                        support = float(n) / divisor;
                        confidence = float(n) / float(a);
                    }
                    if (f < numFeatures) out[f] = support;
                    if (withConfidence && f + 1 < numFeatures) out[f + 1] = confidence;
                }
            }
        }
        for (int64_t p = 0; p < rows * w; ++p)
            emit(features.data() + size_t(p) * size_t(numFeatures));
    }
}
