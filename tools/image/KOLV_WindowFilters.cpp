#include "KOLV_WindowFilters.h"
#include "KOLV_LaneDispatch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace {

bool HasPixels(const KOLV_Image& image) {
    return image.mSize.mX > 0 && image.mSize.mY > 0 && image.mSize.mZ > 0;
}

// ---------------------------------------------------------------------------
// Kernel and mask windows

// The output positions whose whole kernel window lies inside the image, on
// one axis: [half, size - half - 1], with half = kernel size / 2.
struct AxisRange {
    int half;
    int lo;
    int hi;  // lo > hi: nothing to compute
    AxisRange(int size, int kernelSize) : half(kernelSize / 2), lo(half), hi(size - half - 1) {}
    bool empty() const { return lo > hi; }
    int count() const { return hi - lo + 1; }
};

struct KernelRanges {
    AxisRange x, y, z;
    KernelRanges(const KOLV_Image& image, const KOLV_Image& kernel)
        : x(image.mSize.mX, kernel.mSize.mX),
          y(image.mSize.mY, kernel.mSize.mY),
          z(image.mSize.mZ, kernel.mSize.mZ) {}
    bool empty() const { return x.empty() || y.empty() || z.empty(); }
};

// Offset of every kernel cell from the top-left-front corner of its window,
// in cell order (plane, row, x), with the cell's value.
struct KernelCell {
    int64_t offset;
    float value;
};

std::vector<KernelCell> KernelCells(const KOLV_Image& image, const KOLV_Image& kernel) {
    std::vector<KernelCell> cells;
    for (int k = 0; k < kernel.mSize.mZ; ++k)
        for (int j = 0; j < kernel.mSize.mY; ++j)
            for (int i = 0; i < kernel.mSize.mX; ++i)
                cells.push_back(
                    {int64_t(k) * image.mPlaneStride + int64_t(j) * image.mRowStride + i,
                     kernel.GetPixel(KOLV_Point(i, j, k))});
    return cells;
}

// The input pixel under the first kernel cell when output (x0, y, z) is
// computed.
int64_t WindowCorner(const KOLV_Image& image, const KernelRanges& r, int y, int z) {
    return int64_t(z - r.z.half) * image.mPlaneStride + int64_t(y - r.y.half) * image.mRowStride +
           (r.x.lo - r.x.half);
}

int64_t RowStart(const KOLV_Image& image, int y, int z) {
    return int64_t(z) * image.mPlaneStride + int64_t(y) * image.mRowStride;
}

// Mask cells take part when above 0.95.
const float kMaskOn = 0.95f;

// Erosion and dilation keep a running value that a pixel replaces only when
// strictly smaller (larger): equal values keep the one met first, and a pixel
// that is not a number never replaces.
template <bool kMin>
inline float Pick(float v, float acc) {
    return kMin ? (v < acc ? v : acc) : (v > acc ? v : acc);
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
// note about their calling convention without AVX does not apply.
#if defined(__GNUC__) && !defined(__clang__)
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

// One pixel of the kernel sum with the choice of NaN spelled out.  When
// both operands of a product or sum are not numbers, IEEE arithmetic leaves
// open whose NaN comes out, and the processor keeps its first operand's; the
// pixel loop multiplies pixel by coefficient and adds the running sum to the
// product, so the pixel's NaN goes before the coefficient's and the
// product's before the sum's.  The lanes may order the operands either way,
// so a lane that ends as NaN is done again here.
inline float QuietNaN(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    b |= 0x00400000u;
    std::memcpy(&v, &b, 4);
    return v;
}

float KernelSumPixel(const float* src, const KernelCell* cells, int ncells) {
    float sum = 0.0f;
    for (int c = 0; c < ncells; ++c) {
        const float v = src[cells[c].offset], k = cells[c].value;
        const float product = std::isnan(v) ? QuietNaN(v) : (std::isnan(k) ? QuietNaN(k) : v * k);
        sum = std::isnan(product) ? product : (std::isnan(sum) ? sum : product + sum);
    }
    return sum;
}

// out[x] = the sum over the cells, in cell order from 0, of value x src.
KOLV_INLINE void KernelSumRowLanes(const float* corner, const KernelCell* cells, int ncells, int m, float* out) {
    auto redoNaNs = [&](int x, int n) KOLV_INLINE_LAMBDA {
        for (int i = x; i < x + n; ++i)
            if (std::isnan(out[i])) out[i] = KernelSumPixel(corner + i, cells, ncells);
    };
    int x = 0;
    // Four blocks at a time keep four independent sums in flight.
    for (; x + 4 * kLanes <= m; x += 4 * kLanes) {
        LaneF a0 = SplatF(0.0f), a1 = a0, a2 = a0, a3 = a0;
        for (int c = 0; c < ncells; ++c) {
            const LaneF k = SplatF(cells[c].value);
            const float* p = corner + cells[c].offset + x;
            a0 += LoadF(p) * k;
            a1 += LoadF(p + kLanes) * k;
            a2 += LoadF(p + 2 * kLanes) * k;
            a3 += LoadF(p + 3 * kLanes) * k;
        }
        StoreF(out + x, a0);
        StoreF(out + x + kLanes, a1);
        StoreF(out + x + 2 * kLanes, a2);
        StoreF(out + x + 3 * kLanes, a3);
        redoNaNs(x, 4 * kLanes);
    }
    ForLaneBlocks(
        m - x,
        [&](int b) KOLV_INLINE_LAMBDA {
            LaneF a = SplatF(0.0f);
            for (int c = 0; c < ncells; ++c)
                a += LoadF(corner + cells[c].offset + x + b) * SplatF(cells[c].value);
            StoreF(out + x + b, a);
            redoNaNs(x + b, kLanes);
        },
        [&](int b)
            KOLV_INLINE_LAMBDA { out[x + b] = KernelSumPixel(corner + x + b, cells, ncells); });
}

KOLV_LANE_FORMS(KernelSumRow, (const float* corner, const KernelCell* cells, int ncells, int m, float* out), (corner, cells, ncells, m, out))

// out[x] = the running extreme from `start` over src[offsets[c] + x], in
// the order of the offsets.
template <bool kMin>
KOLV_INLINE void ExtremeRowT(const float* src, const int64_t* offsets, int n, int m, float start,
                             float* out) {
    ForLaneBlocks(
        m,
        [&](int x) KOLV_INLINE_LAMBDA {
            LaneF a = SplatF(start);
            for (int c = 0; c < n; ++c) a = PickLanes<kMin>(LoadF(src + offsets[c] + x), a);
            StoreF(out + x, a);
        },
        [&](int x) KOLV_INLINE_LAMBDA {
            float a = start;
            for (int c = 0; c < n; ++c) a = Pick<kMin>(src[offsets[c] + x], a);
            out[x] = a;
        });
}

KOLV_INLINE void ExtremeRowLanes(bool isMin, const float* src, const int64_t* offsets, int n, int m, float start,
                float* out) {
    if (isMin)
        ExtremeRowT<true>(src, offsets, n, m, start, out);
    else
        ExtremeRowT<false>(src, offsets, n, m, start, out);
}

KOLV_LANE_FORMS(ExtremeRow, (bool isMin, const float* src, const int64_t* offsets, int n, int m, float start, float* out), (isMin, src, offsets, n, m, start, out))

// The same over whole rows: out[x] = the running extreme from `start` over
// rows[r][x], in row order.
template <bool kMin>
KOLV_INLINE void ExtremeOfRowsT(const float* const* rows, int n, int m, float start, float* out) {
    ForLaneBlocks(
        m,
        [&](int x) KOLV_INLINE_LAMBDA {
            LaneF a = SplatF(start);
            for (int r = 0; r < n; ++r) a = PickLanes<kMin>(LoadF(rows[r] + x), a);
            StoreF(out + x, a);
        },
        [&](int x) KOLV_INLINE_LAMBDA {
            float a = start;
            for (int r = 0; r < n; ++r) a = Pick<kMin>(rows[r][x], a);
            out[x] = a;
        });
}

KOLV_INLINE void ExtremeOfRowsLanes(bool isMin, const float* const* rows, int n, int m, float start, float* out) {
    if (isMin)
        ExtremeOfRowsT<true>(rows, n, m, start, out);
    else
        ExtremeOfRowsT<false>(rows, n, m, start, out);
}

KOLV_LANE_FORMS(ExtremeOfRows, (bool isMin, const float* const* rows, int n, int m, float start, float* out), (isMin, rows, n, m, start, out))

// Literal running extreme over the active mask cells, one output row at a
// time: every pixel sees the cells in cell order.
void MaskExtremeCells(const KOLV_Image& input, const KOLV_Image& mask, KOLV_Image& output,
                      float start, bool isMin) {
    const KernelRanges r(input, mask);
    std::vector<int64_t> offsets;
    for (const KernelCell& c : KernelCells(input, mask))
        if (c.value > kMaskOn) offsets.push_back(c.offset);
    for (int z = r.z.lo; z <= r.z.hi; ++z)
        for (int y = r.y.lo; y <= r.y.hi; ++y)
            ExtremeRow(isMin, input.mData + WindowCorner(input, r, y, z), offsets.data(),
                       int(offsets.size()), r.x.count(), start,
                       output.mData + RowStart(output, y, z) + r.x.lo);
}

// Erosion or dilation with a mask whose every cell is on: first the extreme
// of each input row's kx pixels, then the extreme of those over the window's
// rows in cell order (plane, then row).  Both stages start from the start
// value and keep the first of equal values, so the result is the first
// extreme in cell order, as in the cell-by-cell walk; the start value taking
// part twice changes nothing.
void MaskExtremeBox(const KOLV_Image& input, const KOLV_Image& mask, KOLV_Image& output,
                    float start, bool isMin) {
    const KernelRanges r(input, mask);
    const int H = input.mSize.mY, D = input.mSize.mZ;
    const int kx = mask.mSize.mX, ky = mask.mSize.mY, kz = mask.mSize.mZ;
    const int m = r.x.count();
    std::vector<int64_t> across(kx);
    for (int i = 0; i < kx; ++i) across[i] = i;
    auto rowExtreme = [&](int yy, int zz, float* dst) {
        ExtremeRow(isMin, input.mData + RowStart(input, yy, zz) + (r.x.lo - r.x.half),
                   across.data(), kx, m, start, dst);
    };
    std::vector<const float*> rows(size_t(ky) * kz);
    if (kz == 1) {
        // A ring of the last ky row extremes of the plane.
        std::vector<float> ring(size_t(ky) * m);
        auto slot = [&](int yy) { return ring.data() + size_t(yy % ky) * m; };
        for (int z = r.z.lo; z <= r.z.hi; ++z) {
            int next = 0;
            for (int y = r.y.lo; y <= r.y.hi; ++y) {
                for (; next <= y - r.y.half + ky - 1; ++next) rowExtreme(next, z, slot(next));
                for (int j = 0; j < ky; ++j) rows[j] = slot(y - r.y.half + j);
                ExtremeOfRows(isMin, rows.data(), ky, m, start,
                              output.mData + RowStart(output, y, z) + r.x.lo);
            }
        }
        return;
    }
    std::vector<float> all(size_t(m) * H * D);
    auto at = [&](int yy, int zz) { return all.data() + (size_t(zz) * H + yy) * m; };
    for (int zz = 0; zz < D; ++zz)
        for (int yy = 0; yy < H; ++yy) rowExtreme(yy, zz, at(yy, zz));
    for (int z = r.z.lo; z <= r.z.hi; ++z)
        for (int y = r.y.lo; y <= r.y.hi; ++y) {
            for (int k = 0; k < kz; ++k)
                for (int j = 0; j < ky; ++j)
                    rows[size_t(k) * ky + j] = at(y - r.y.half + j, z - r.z.half + k);
            ExtremeOfRows(isMin, rows.data(), ky * kz, m, start,
                          output.mData + RowStart(output, y, z) + r.x.lo);
        }
}

bool AllCellsOn(const KOLV_Image& mask) {
    if (!HasPixels(mask)) return false;
    const int64_t n = int64_t(mask.mSize.mX) * mask.mSize.mY * mask.mSize.mZ;
    for (int64_t i = 0; i < n; ++i)
        if (!(mask.mData[i] > kMaskOn)) return false;
    return true;
}

void MaskExtreme(const KOLV_Image& input, const KOLV_Image& mask, KOLV_Image& output, float start,
                 bool isMin) {
    if (!HasPixels(input) || !HasPixels(mask) || KernelRanges(input, mask).empty()) return;
    if (AllCellsOn(mask))
        MaskExtremeBox(input, mask, output, start, isMin);
    else
        MaskExtremeCells(input, mask, output, start, isMin);
}

// ---------------------------------------------------------------------------
// Cube windows

bool CheckWindow(int w, const char* evenMessage) {
    if (w % 2 == 0) {
        std::fprintf(stderr, "%s", evenMessage);
        return false;
    }
    if (w < 1) {
        std::fprintf(stderr, "Error: Window size must be at least 1\n");
        return false;
    }
    return true;
}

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
const uint32_t kNegativeNaNs = 0x007FFFFFu;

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

// Whether every pixel is one of the whole numbers 0..255 (+0, not -0), so a
// 256-bin histogram holds the window exactly.
bool AllByteLevels(const KOLV_Image& image) {
    const int64_t n = int64_t(image.mSize.mX) * image.mSize.mY * image.mSize.mZ;
    for (int64_t i = 0; i < n; ++i) {
        const float v = image.mData[i];
        if (!(v >= 0.0f && v <= 255.0f) || v != float(int(v)) || std::signbit(v)) return false;
    }
    return true;
}

// Median of images of byte levels: a histogram of the window slides along
// each row (one column of the cube leaves, one enters), and the median level
// is tracked from the previous one.
void MedianByteLevels(const KOLV_Image& input, KOLV_Image& output, int w) {
    const int W = input.mSize.mX, H = input.mSize.mY, D = input.mSize.mZ;
    const Clip cx(W, w), cy(H, w), cz(D, w);
    for (int z = 0; z < D; ++z)
        for (int y = 0; y < H; ++y) {
            const int y0 = cy.lo(y), y1 = cy.hi(y), z0 = cz.lo(z), z1 = cz.hi(z);
            const int64_t span = int64_t(y1 - y0 + 1) * (z1 - z0 + 1);
            uint32_t hist[256] = {};
            int median = 0;
            int64_t below = 0;  // window values below `median`
            auto column = [&](int x, int delta) {
                for (int zz = z0; zz <= z1; ++zz) {
                    const float* p = input.mData + RowStart(input, y0, zz) + x;
                    for (int yy = y0; yy <= y1; ++yy, p += W) {
                        const int level = int(*p);
                        hist[level] += delta;
                        if (level < median) below += delta;
                    }
                }
            };
            for (int x = 0; x <= cx.hi(0); ++x) column(x, 1);
            float* out = output.mData + RowStart(output, y, z);
            for (int x = 0; x < W; ++x) {
                const int64_t count = span * (cx.hi(x) - cx.lo(x) + 1);
                const int64_t k = count / 2;
                while (below > k) below -= hist[--median];
                while (below + hist[median] <= k) below += hist[median++];
                out[x] = float(median);
                if (x - cx.half >= 0) column(x - cx.half, -1);
                if (x + cx.half + 1 < W) column(x + cx.half + 1, 1);
            }
        }
}

// Median of any float image, exact in the key order: along each row the
// window is kept as a sorted array of keys.  Every column of the window (its
// pixels over the clipped rows and planes) is sorted once per row; moving one
// pixel on removes the column that leaves and merges in the one that enters,
// which is linear in the window's size.
void MedianKeys(const KOLV_Image& input, KOLV_Image& output, int w) {
    const int W = input.mSize.mX, H = input.mSize.mY, D = input.mSize.mZ;
    const Clip cx(W, w), cy(H, w), cz(D, w);
    const size_t widest = size_t(cx.widest()) * cy.widest() * cz.widest();
    std::vector<uint32_t> columns, window, kept;
    window.reserve(widest);
    kept.reserve(widest);
    for (int z = 0; z < D; ++z)
        for (int y = 0; y < H; ++y) {
            const int y0 = cy.lo(y), y1 = cy.hi(y), z0 = cz.lo(z), z1 = cz.hi(z);
            const size_t c = size_t(y1 - y0 + 1) * (z1 - z0 + 1);
            columns.resize(c * W);
            for (int x = 0; x < W; ++x) {
                uint32_t* col = columns.data() + c * x;
                uint32_t* end = col;
                for (int zz = z0; zz <= z1; ++zz)
                    for (int yy = y0; yy <= y1; ++yy)
                        *end++ = FloatKey(input.mData[RowStart(input, yy, zz) + x]);
                std::sort(col, end);
            }
            auto column = [&](int x) KOLV_INLINE_LAMBDA { return columns.data() + c * x; };
            window.clear();
            for (int x = 0; x <= cx.hi(0); ++x) {
                kept.resize(window.size() + c);
                std::merge(window.begin(), window.end(), column(x), column(x) + c, kept.begin());
                window.swap(kept);
            }
            float* out = output.mData + RowStart(output, y, z);
            for (int x = 0; x < W; ++x) {
                out[x] = KeyFloat(window[window.size() / 2]);
                const int leaving = x - cx.half, entering = x + cx.half + 1;
                if (leaving >= 0) {
                    // The leaving column is a sorted sub-multiset of the window.
                    const uint32_t* l = column(leaving);
                    const uint32_t* lEnd = l + c;
                    kept.clear();
                    for (uint32_t k : window) {
                        if (l != lEnd && k == *l)
                            ++l;
                        else
                            kept.push_back(k);
                    }
                    window.swap(kept);
                }
                if (entering < W) {
                    kept.resize(window.size() + c);
                    std::merge(window.begin(), window.end(), column(entering), column(entering) + c,
                               kept.begin());
                    window.swap(kept);
                }
            }
        }
}

// Median of images of few distinct values: every pixel is replaced by the
// rank of its key among the image's distinct keys, and a histogram of ranks
// slides along each row as for byte levels.  Keys are a bijection of the
// bits, so distinct keys are distinct bit patterns (both zeros, every NaN
// payload), and the rank at position count/2 of the window maps back to the
// very bits the sorted window holds there.  The histogram is two-level,
// fine bins grouped 256 to a coarse bin, so that the median can step over
// whole empty or full groups when it moves far.
constexpr uint32_t kFineBits = 8;
constexpr uint32_t kFinePerCoarse = 1u << kFineBits;
constexpr uint32_t kMaxRanks = kFinePerCoarse * kFinePerCoarse;

struct RankedImage {
    std::vector<uint32_t> keys;   // the distinct keys ascending: rank r is keys[r]
    std::vector<uint16_t> ranks;  // one per pixel, in the image's order
};

// Fills `ranked`, or returns false when the image has more than kMaxRanks
// distinct keys.  Pixels first get the order in which their key was first
// met (an open-addressing table of twice the capacity finds it), then that
// order is renumbered into the sorted one.
bool RankPixels(const KOLV_Image& image, RankedImage& ranked) {
    const size_t n = size_t(image.mSize.mX) * image.mSize.mY * image.mSize.mZ;
    constexpr int kTableBits = 17;
    constexpr uint32_t kTableMask = (1u << kTableBits) - 1;
    struct Slot {
        uint32_t key;
        int32_t id;  // -1: empty
    };
    std::vector<Slot> table(size_t(1) << kTableBits, Slot{0, -1});
    std::vector<uint32_t>& keys = ranked.keys;
    keys.clear();
    ranked.ranks.resize(n);
    uint16_t* ids = ranked.ranks.data();
    uint32_t lastKey = 0;
    int32_t lastId = -1;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t key = FloatKey(image.mData[i]);
        if (key != lastKey || lastId < 0) {
            uint32_t s = (key * 0x9E3779B1u) >> (32 - kTableBits);
            while (table[s].id >= 0 && table[s].key != key) s = (s + 1) & kTableMask;
            if (table[s].id < 0) {
                if (keys.size() == kMaxRanks) return false;
                table[s] = Slot{key, int32_t(keys.size())};
                keys.push_back(key);
            }
            lastKey = key;
            lastId = table[s].id;
        }
        ids[i] = uint16_t(lastId);
    }
    std::vector<uint16_t> order(keys.size());
    for (size_t id = 0; id < order.size(); ++id) order[id] = uint16_t(id);
    std::sort(order.begin(), order.end(),
              [&](uint16_t a, uint16_t b) { return keys[a] < keys[b]; });
    std::vector<uint16_t> rankOfId(keys.size());
    std::vector<uint32_t> sorted(keys.size());
    for (size_t r = 0; r < order.size(); ++r) {
        rankOfId[order[r]] = uint16_t(r);
        sorted[r] = keys[order[r]];
    }
    keys.swap(sorted);
    for (size_t i = 0; i < n; ++i) ids[i] = rankOfId[ids[i]];
    return true;
}

// kCoarse: more than one group of fine bins, so far moves skip groups.
template <bool kCoarse>
void MedianRanksT(const KOLV_Image& input, const RankedImage& ranked, KOLV_Image& output, int w) {
    const int W = input.mSize.mX, H = input.mSize.mY, D = input.mSize.mZ;
    const Clip cx(W, w), cy(H, w), cz(D, w);
    const size_t nRanks = ranked.keys.size();
    const size_t nCoarse = (nRanks + kFinePerCoarse - 1) >> kFineBits;
    std::vector<uint32_t> fine(nCoarse << kFineBits), coarse(nCoarse);
    const uint16_t* ranks = ranked.ranks.data();
    const uint32_t* keys = ranked.keys.data();
    for (int z = 0; z < D; ++z)
        for (int y = 0; y < H; ++y) {
            const int y0 = cy.lo(y), y1 = cy.hi(y), z0 = cz.lo(z), z1 = cz.hi(z);
            const int64_t span = int64_t(y1 - y0 + 1) * (z1 - z0 + 1);
            std::fill(fine.begin(), fine.begin() + nRanks, 0u);
            std::fill(coarse.begin(), coarse.end(), 0u);
            uint32_t median = 0;
            int64_t below = 0;  // window pixels of rank below `median`
            auto column = [&](int x, int delta) KOLV_INLINE_LAMBDA {
                for (int zz = z0; zz <= z1; ++zz) {
                    const uint16_t* p = ranks + RowStart(input, y0, zz) + x;
                    for (int yy = y0; yy <= y1; ++yy, p += W) {
                        const uint32_t r = *p;
                        fine[r] += delta;
                        if (kCoarse) coarse[r >> kFineBits] += delta;
                        below += r < median ? delta : 0;
                    }
                }
            };
            for (int x = 0; x <= cx.hi(0); ++x) column(x, 1);
            float* out = output.mData + RowStart(output, y, z);
            for (int x = 0; x < W; ++x) {
                const int64_t count = span * (cx.hi(x) - cx.lo(x) + 1);
                const int64_t k = count / 2;
                // The median is the least rank whose running count passes k.
                while (below > k) {
                    const uint32_t g = (median >> kFineBits) - 1;
                    if (kCoarse && (median & (kFinePerCoarse - 1)) == 0 && below - coarse[g] > k) {
                        below -= coarse[g];
                        median -= kFinePerCoarse;
                    } else {
                        below -= fine[--median];
                    }
                }
                while (below + fine[median] <= k) {
                    const uint32_t g = median >> kFineBits;
                    if (kCoarse && (median & (kFinePerCoarse - 1)) == 0 && below + coarse[g] <= k) {
                        below += coarse[g];
                        median += kFinePerCoarse;
                    } else {
                        below += fine[median++];
                    }
                }
                out[x] = KeyFloat(keys[median]);
                if (x - cx.half >= 0) column(x - cx.half, -1);
                if (x + cx.half + 1 < W) column(x + cx.half + 1, 1);
            }
        }
}

void MedianRanks(const KOLV_Image& input, const RankedImage& ranked, KOLV_Image& output, int w) {
    if (ranked.keys.size() > kFinePerCoarse)
        MedianRanksT<true>(input, ranked, output, w);
    else
        MedianRanksT<false>(input, ranked, output, w);
}

// Median of single-plane images for the common window sizes: the keys of
// each full window go through a sorting network, eight pixels at a time.
// The network is the odd-even merge sort of the window's keys padded with
// keys above all others to a power of two, reduced to the compare-exchanges
// that the middle position depends on; a compare-exchange leaves the same
// multiset in the same order as any sort, so the middle key is the value a
// sort puts there.

constexpr int NextPowerOfTwo(int n) {
    int p = 1;
    while (p < n) p *= 2;
    return p;
}

template <class Pair>
constexpr void OddEvenMergePairs(int n, Pair pair) {
    for (int p = 1; p < n; p *= 2)
        for (int k = p; k >= 1; k /= 2)
            for (int j = k % p; j + k < n; j += 2 * k)
                for (int i = 0; i < k && i + j + k < n; ++i)
                    if ((i + j) / (2 * p) == (i + j + k) / (2 * p)) pair(i + j, i + j + k);
}

constexpr int OddEvenMergeCount(int n) {
    int count = 0;
    OddEvenMergePairs(n, [&](int, int) { ++count; });
    return count;
}

template <int N>
struct MedianNetwork {
    static constexpr int kPadded = NextPowerOfTwo(N);
    static constexpr int kCapacity = OddEvenMergeCount(kPadded) + 1;
    int steps = 0;
    int result = 0;  // register that ends with the key at position N/2
    // Step s writes the smaller key to register lo[s] when keep[s] & 1 and
    // the larger to hi[s] when keep[s] & 2.
    int lo[kCapacity] = {};
    int hi[kCapacity] = {};
    int keep[kCapacity] = {};
};

template <int N>
constexpr MedianNetwork<N> BuildMedianNetwork() {
    constexpr int P = MedianNetwork<N>::kPadded;
    MedianNetwork<N> net{};
    // reg[i]: the register holding sorted position i; a padding key needs no
    // register, so comparisons against it are dropped or become renamings.
    int reg[P] = {};
    bool padding[P] = {};
    for (int i = 0; i < P; ++i) {
        reg[i] = i;
        padding[i] = i >= N;
    }
    int count = 0;
    OddEvenMergePairs(P, [&](int a, int b) {
        if (padding[b]) return;
        if (padding[a]) {
            const int t = reg[a];
            reg[a] = reg[b];
            reg[b] = t;
            padding[a] = false;
            padding[b] = true;
            return;
        }
        net.lo[count] = reg[a];
        net.hi[count] = reg[b];
        ++count;
    });
    net.result = reg[N / 2];
    bool needed[P] = {};
    needed[net.result] = true;
    for (int s = count - 1; s >= 0; --s) {
        net.keep[s] = (needed[net.lo[s]] ? 1 : 0) | (needed[net.hi[s]] ? 2 : 0);
        if (net.keep[s]) needed[net.lo[s]] = needed[net.hi[s]] = true;
    }
    for (int s = 0; s < count; ++s)
        if (net.keep[s]) {
            net.lo[net.steps] = net.lo[s];
            net.hi[net.steps] = net.hi[s];
            net.keep[net.steps] = net.keep[s];
            ++net.steps;
        }
    return net;
}

template <int N>
struct MedianNetworkOf {
    static constexpr MedianNetwork<N> net = BuildMedianNetwork<N>();
};

template <int N, int S>
KOLV_INLINE void NetworkStep(LaneU* v) {
    constexpr const MedianNetwork<N>& net = MedianNetworkOf<N>::net;
    constexpr int a = net.lo[S], b = net.hi[S], keep = net.keep[S];
    const LaneU x = v[a], y = v[b];
    if constexpr ((keep & 1) != 0) v[a] = x < y ? x : y;
    if constexpr ((keep & 2) != 0) v[b] = x < y ? y : x;
}

template <int N, int First, size_t... S>
KOLV_INLINE void RunSteps(LaneU* v, std::index_sequence<S...>) {
    (NetworkStep<N, First + int(S)>(v), ...);
}

// In chunks of at most 128 steps, which keeps every compiler's nesting limit.
template <int N, int First = 0>
KOLV_INLINE void RunNetwork(LaneU* v) {
    constexpr int steps = MedianNetworkOf<N>::net.steps;
    constexpr int chunk = steps - First < 128 ? steps - First : 128;
    RunSteps<N, First>(v, std::make_index_sequence<chunk>());
    if constexpr (First + chunk < steps) RunNetwork<N, First + chunk>(v);
}

template <int w, size_t... I>
KOLV_INLINE void LoadWindow(LaneU* v, const uint32_t* const* rows, int x,
                            std::index_sequence<I...>) {
    ((v[I] = LoadU(rows[I / w] + x + int(I % w))), ...);
}

KOLV_INLINE LaneU KeysOf(const LaneF& f) {
    LaneU b;
    std::memcpy(&b, &f, sizeof b);
    const LaneU negative = LaneU(LaneI(b) >> 31);
    return ((b ^ negative) | (~negative & 0x80000000u)) - kNegativeNaNs;
}

KOLV_INLINE LaneF FloatsOf(const LaneU& key) {
    const LaneU t = key + kNegativeNaNs;
    const LaneU high = LaneU(LaneI(t) >> 31);
    const LaneU b = (t & 0x7FFFFFFFu & high) | (~t & ~high);
    LaneF f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

KOLV_INLINE void KeysOfRowLanes(const float* src, int n, uint32_t* dst) {
    ForLaneBlocks(
        n,
        [&](int x) KOLV_INLINE_LAMBDA {
            const LaneU k = KeysOf(LoadF(src + x));
            std::memcpy(dst + x, &k, sizeof k);
        },
        [&](int x) KOLV_INLINE_LAMBDA { dst[x] = FloatKey(src[x]); });
}

KOLV_LANE_FORMS(KeysOfRow, (const float* src, int n, uint32_t* dst), (src, n, dst))

// Medians of the pixels x in [w/2, W - w/2) of a row whose w window rows of
// keys are `rows`; needs W - w + 1 >= kLanes.
template <int w>
KOLV_INLINE void MedianNetworkRowT(const uint32_t* const* rows, int W, float* out) {
    constexpr int n = w * w;
    constexpr const MedianNetwork<n>& net = MedianNetworkOf<n>::net;
    ForLaneBlocks(
        W - w + 1,
        [&](int x) KOLV_INLINE_LAMBDA {
            LaneU v[n];
            LoadWindow<w>(v, rows, x, std::make_index_sequence<n>());
            RunNetwork<n>(v);
            StoreF(out + x + w / 2, FloatsOf(v[net.result]));
        },
        [](int) KOLV_INLINE_LAMBDA {});
}

KOLV_INLINE void MedianNetworkRowLanes(int w, const uint32_t* const* rows, int W, float* out) {
    switch (w) {
        case 3:
            MedianNetworkRowT<3>(rows, W, out);
            break;
        case 5:
            MedianNetworkRowT<5>(rows, W, out);
            break;
        case 7:
            MedianNetworkRowT<7>(rows, W, out);
            break;
        case 9:
            MedianNetworkRowT<9>(rows, W, out);
            break;
        default:
            break;
    }
}

KOLV_LANE_FORMS(MedianNetworkRow, (int w, const uint32_t* const* rows, int W, float* out), (w, rows, W, out))

bool HasMedianNetwork(int w) {
    return w == 3 || w == 5 || w == 7 || w == 9;
}

// Single-plane images, w with a network: the rows of keys of the window are
// kept in a ring; pixels whose window is full go through the network, the
// others (within w/2 of the border) select their middle key directly.
void MedianSinglePlane(const KOLV_Image& input, KOLV_Image& output, int w) {
    const int W = input.mSize.mX, H = input.mSize.mY;
    const Clip cx(W, w), cy(H, w);
    const int h = w / 2;
    std::vector<uint32_t> ring(size_t(w) * W), picked(size_t(w) * w);
    std::vector<const uint32_t*> rows(w);
    auto slot = [&](int yy) { return ring.data() + size_t(yy % w) * W; };
    const bool lanes = W - w + 1 >= kLanes;
    int next = 0;
    for (int y = 0; y < H; ++y) {
        const int y0 = cy.lo(y), y1 = cy.hi(y);
        for (; next <= y1; ++next) KeysOfRow(input.mData + RowStart(input, next, 0), W, slot(next));
        const int ny = y1 - y0 + 1;
        for (int j = 0; j < ny; ++j) rows[j] = slot(y0 + j);
        float* out = output.mData + RowStart(output, y, 0);
        const bool network = lanes && ny == w;
        if (network) MedianNetworkRow(w, rows.data(), W, out);
        for (int x = 0; x < W; ++x) {
            if (network && x == h) x = W - h;
            if (x >= W) break;
            size_t count = 0;
            for (int j = 0; j < ny; ++j)
                for (int xx = cx.lo(x); xx <= cx.hi(x); ++xx) picked[count++] = rows[j][xx];
            std::nth_element(picked.begin(), picked.begin() + count / 2, picked.begin() + count);
            out[x] = KeyFloat(picked[count / 2]);
        }
    }
}

// ---------------------------------------------------------------------------
// Mode

// The rule, window by window: the values of the window are sorted with
// their positions, so that equal values group together and each group
// starts at its first occurrence.  Works for any image.
void ModeSorted(const KOLV_Image& input, KOLV_Image& output, int w) {
    const int W = input.mSize.mX, H = input.mSize.mY, D = input.mSize.mZ;
    const Clip cx(W, w), cy(H, w), cz(D, w);
    const size_t cells = size_t(cx.widest()) * cy.widest() * cz.widest();
    std::vector<float> values(cells);
    // (value bits with -0 read as +0) << 32 | position in window order:
    // sorting groups equal values and puts each group's first occurrence first.
    std::vector<uint64_t> order(cells);
    for (int z = 0; z < D; ++z)
        for (int y = 0; y < H; ++y) {
            float* out = output.mData + RowStart(output, y, z);
            for (int x = 0; x < W; ++x) {
                uint32_t count = 0, keyed = 0;
                for (int zz = cz.lo(z); zz <= cz.hi(z); ++zz)
                    for (int yy = cy.lo(y); yy <= cy.hi(y); ++yy) {
                        const float* src = input.mData + RowStart(input, yy, zz);
                        for (int xx = cx.lo(x); xx <= cx.hi(x); ++xx) {
                            const float v = src[xx];
                            values[count] = v;
                            // A value that is not a number equals nothing: it
                            // stays a group of its own and is left out.
                            if (!std::isnan(v)) {
                                const float g = v == 0.0f ? 0.0f : v;
                                uint32_t bits;
                                std::memcpy(&bits, &g, 4);
                                order[keyed++] = (uint64_t(bits) << 32) | count;
                            }
                            ++count;
                        }
                    }
                std::sort(order.begin(), order.begin() + keyed);
                // Every value counts at least once; the first in window order
                // wins among those met once.
                uint32_t bestCount = 1, bestPos = 0;
                for (uint32_t i = 0; i < keyed;) {
                    uint32_t j = i + 1;
                    while (j < keyed && (order[j] >> 32) == (order[i] >> 32)) ++j;
                    const uint32_t groupCount = j - i;
                    const uint32_t first = uint32_t(order[i]);
                    if (groupCount > bestCount || (groupCount == bestCount && first < bestPos)) {
                        bestCount = groupCount;
                        bestPos = first;
                    }
                    i = j;
                }
                out[x] = values[bestPos];
            }
        }
}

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

bool FindModeGroups(const KOLV_Image& image, ModeGroups& groups) {
    const size_t n = size_t(image.mSize.mX) * image.mSize.mY * image.mSize.mZ;
    // Open addressing on the value bits (-0 read as +0).  Bits of a NaN mark
    // an empty slot: a NaN never enters the table.
    const int kSlotBits = 10;
    const uint32_t kEmpty = 0xFFFFFFFFu;
    uint32_t slotKey[1 << kSlotBits];
    uint8_t slotId[1 << kSlotBits];
    std::fill(slotKey, slotKey + (1 << kSlotBits), kEmpty);
    int used = 0;
    bool plusZero = false, minusZero = false;
    int zeroId = -1;
    groups.id.resize(n);
    groups.nan = 256;
    uint32_t lastKey = kEmpty;
    uint8_t lastId = 0;
    for (size_t i = 0; i < n; ++i) {
        const float v = image.mData[i];
        if (std::isnan(v)) {
            if (groups.nan == 256) {
                if (used == 256) return false;
                groups.nan = used;
                groups.value[used] = v;
                groups.bothZeros[used] = false;
                ++used;
            }
            groups.id[i] = uint8_t(groups.nan);
            continue;
        }
        uint32_t key;
        std::memcpy(&key, &v, 4);
        if (v == 0.0f) {
            if (key)
                minusZero = true;
            else
                plusZero = true;
            key = 0;
        }
        if (key != lastKey) {
            uint32_t s = (key * 0x9E3779B1u) >> (32 - kSlotBits);
            while (slotKey[s] != key && slotKey[s] != kEmpty) s = (s + 1) & ((1 << kSlotBits) - 1);
            if (slotKey[s] == kEmpty) {
                if (used == 256) return false;
                slotKey[s] = key;
                slotId[s] = uint8_t(used);
                groups.value[used] = v;
                groups.bothZeros[used] = false;
                if (key == 0) zeroId = used;
                ++used;
            }
            lastKey = key;
            lastId = slotId[s];
        }
        groups.id[i] = lastId;
    }
    if (zeroId >= 0) groups.bothZeros[zeroId] = plusZero && minusZero;
    return true;
}

// The mode over the group numbers.  Along each row a count per group slides
// with the window (one column of the cube leaves, one enters), together with
// how many groups have each count, which gives the highest count `top` at
// once.  The winner is the group with count `top` met first in window order:
// when one group alone has that count and its value does not depend on the
// pixel it is that value; otherwise the window is walked in order up to the
// first pixel whose group has that count.  A top of 1 or less (no two equal
// numbers) leaves the window's first pixel.
void ModeOfGroups(const KOLV_Image& input, const ModeGroups& groups, KOLV_Image& output, int w) {
    const int W = input.mSize.mX, H = input.mSize.mY, D = input.mSize.mZ;
    const Clip cx(W, w), cy(H, w), cz(D, w);
    const size_t widest = size_t(cx.widest()) * cy.widest() * cz.widest();
    std::vector<uint32_t> groupsWith(widest + 1, 0);  // groupsWith[c]: groups counted c times
    const uint8_t* ids = groups.id.data();
    const int nan = groups.nan;
    for (int z = 0; z < D; ++z)
        for (int y = 0; y < H; ++y) {
            const int y0 = cy.lo(y), y1 = cy.hi(y), z0 = cz.lo(z), z1 = cz.hi(z);
            uint32_t count[256] = {};
            uint32_t top = 0;
            int lead = 0;  // the group that last reached `top`
            auto enter = [&](int x) {
                for (int zz = z0; zz <= z1; ++zz) {
                    const uint8_t* p = ids + RowStart(input, y0, zz) + x;
                    for (int yy = y0; yy <= y1; ++yy, p += W) {
                        const int g = *p;
                        if (g == nan) continue;
                        const uint32_t c = ++count[g];
                        --groupsWith[c - 1];
                        ++groupsWith[c];
                        // Without branches: which way they go is a coin toss
                        // on images of few values.
                        const bool up = c >= top;
                        top = up ? c : top;
                        lead = up ? g : lead;
                    }
                }
            };
            auto leave = [&](int x) {
                for (int zz = z0; zz <= z1; ++zz) {
                    const uint8_t* p = ids + RowStart(input, y0, zz) + x;
                    for (int yy = y0; yy <= y1; ++yy, p += W) {
                        const int g = *p;
                        if (g == nan) continue;
                        const uint32_t c = count[g]--;
                        const uint32_t left = --groupsWith[c];
                        ++groupsWith[c - 1];
                        top -= uint32_t(c == top) & uint32_t(left == 0);
                    }
                }
            };
            // The first pixel of the window (x0..x1) whose group has count
            // `top`; one exists as top is the count of some group.
            auto firstOfTop = [&](int x0, int x1) -> int64_t {
                for (int zz = z0; zz <= z1; ++zz)
                    for (int yy = y0; yy <= y1; ++yy) {
                        const int64_t row = RowStart(input, yy, zz);
                        const uint8_t* p = ids + row;
                        for (int xx = x0; xx <= x1; ++xx)
                            if (count[p[xx]] == top) return row + xx;
                    }
                return RowStart(input, y0, z0) + x0;
            };
            for (int x = 0; x <= cx.hi(0); ++x) enter(x);
            float* out = output.mData + RowStart(output, y, z);
            for (int x = 0; x < W; ++x) {
                const int x0 = cx.lo(x), x1 = cx.hi(x);
                if (top <= 1)
                    out[x] = input.mData[RowStart(input, y0, z0) + x0];
                else if (groupsWith[top] == 1 && count[lead] == top && !groups.bothZeros[lead])
                    out[x] = groups.value[lead];
                else
                    out[x] = input.mData[firstOfTop(x0, x1)];
                if (x - cx.half >= 0) leave(x - cx.half);
                if (x + cx.half + 1 < W) enter(x + cx.half + 1);
            }
            std::fill(groupsWith.begin(), groupsWith.begin() + top + 1, 0u);
        }
}

}  // namespace

int CompareFloat(float a, float b) {
    const uint32_t ka = FloatKey(a), kb = FloatKey(b);
    return ka > kb ? 1 : (ka < kb ? -1 : 0);
}

void KOLV_SpatialFilter(const KOLV_Image& input, const KOLV_Image& kernel, KOLV_Image& output) {
    if (!HasPixels(input) || !HasPixels(kernel)) return;
    const KernelRanges r(input, kernel);
    if (r.empty()) return;
    const std::vector<KernelCell> cells = KernelCells(input, kernel);
    // One output row at a time, cell by cell: every pixel still adds its
    // products in cell order, starting from 0.
    for (int z = r.z.lo; z <= r.z.hi; ++z)
        for (int y = r.y.lo; y <= r.y.hi; ++y)
            KernelSumRow(input.mData + WindowCorner(input, r, y, z), cells.data(),
                         int(cells.size()), r.x.count(),
                         output.mData + RowStart(output, y, z) + r.x.lo);
}

void KOLV_Erode(const KOLV_Image& input, const KOLV_Image& mask, KOLV_Image& output) {
    MaskExtreme(input, mask, output, 1.0f, true);
}

void KOLV_Dilate(const KOLV_Image& input, const KOLV_Image& mask, KOLV_Image& output) {
    MaskExtreme(input, mask, output, 0.0f, false);
}

bool KOLV_MedianFilter(const KOLV_Image& input, KOLV_Image& output, int w) {
    if (!CheckWindow(w, "Error: Median filter window size must be odd\n")) return false;
    if (!HasPixels(input)) return true;
    RankedImage ranked;
    // The network, the level histograms and the ranks are fast forms of the
    // sorted window: the plain tier sorts every window.
    if (!KOLV_FastShortcuts())
        MedianKeys(input, output, w);
    else if (input.mSize.mZ == 1 && HasMedianNetwork(w))
        MedianSinglePlane(input, output, w);
    else if (AllByteLevels(input))
        MedianByteLevels(input, output, w);
    else if (RankPixels(input, ranked))
        MedianRanks(input, ranked, output, w);
    else
        MedianKeys(input, output, w);
    return true;
}

bool KOLV_MedianFilterSorted(const KOLV_Image& input, KOLV_Image& output, int w) {
    if (!CheckWindow(w, "Error: Median filter window size must be odd\n")) return false;
    if (HasPixels(input)) MedianKeys(input, output, w);
    return true;
}

namespace {

bool ModeFilter(const KOLV_Image& input, KOLV_Image& output, int w, bool grouped) {
    if (!CheckWindow(w, "Error: Mode filter window size must be odd\n")) return false;
    if (!HasPixels(input)) return true;
    ModeGroups groups;
    // The sliding counts are a fast form of the sorted window.
    if (grouped && KOLV_FastShortcuts() && FindModeGroups(input, groups))
        ModeOfGroups(input, groups, output, w);
    else
        ModeSorted(input, output, w);
    return true;
}

}  // namespace

bool KOLV_ModeFilter(const KOLV_Image& input, KOLV_Image& output, int w) {
    return ModeFilter(input, output, w, true);
}

bool KOLV_ModeFilterSorted(const KOLV_Image& input, KOLV_Image& output, int w) {
    return ModeFilter(input, output, w, false);
}

bool KOLV_Energy(const KOLV_Image& input, KOLV_Image& output, int w, bool absolute) {
    if (!CheckWindow(w, "Error: Window size must be odd\n")) return false;
    if (!HasPixels(input)) return true;
    const int W = input.mSize.mX, H = input.mSize.mY, D = input.mSize.mZ;
    const Clip cx(W, w), cy(H, w), cz(D, w);
    // One output row at a time, offset by offset: every pixel still adds its
    // window in plane, row, x order.
    std::vector<float> acc(W);
    const int h = cx.half;
    for (int z = 0; z < D; ++z)
        for (int y = 0; y < H; ++y) {
            std::fill(acc.begin(), acc.end(), 0.0f);
            for (int zz = cz.lo(z); zz <= cz.hi(z); ++zz)
                for (int yy = cy.lo(y); yy <= cy.hi(y); ++yy) {
                    const float* src = input.mData + RowStart(input, yy, zz);
                    for (int dx = -h; dx <= h; ++dx) {
                        const int x0 = std::max(0, -dx), x1 = std::min(W - 1, W - 1 - dx);
                        if (absolute)
                            for (int x = x0; x <= x1; ++x) acc[x] += std::fabs(src[x + dx]);
                        else
                            for (int x = x0; x <= x1; ++x) acc[x] += src[x + dx] * src[x + dx];
                    }
                }
            const int64_t planeRows = int64_t(cy.hi(y) - cy.lo(y) + 1) * (cz.hi(z) - cz.lo(z) + 1);
            float* out = output.mData + RowStart(output, y, z);
            for (int x = 0; x < W; ++x) {
                const int64_t count = planeRows * (cx.hi(x) - cx.lo(x) + 1);
                out[x] = acc[x] / float(count);
            }
        }
    return true;
}

void KOLV_Boundary(const KOLV_Image& input, KOLV_Image& output) {
    if (!HasPixels(input)) return;
    const int W = input.mSize.mX, H = input.mSize.mY, D = input.mSize.mZ;
    // The neighbourhood test depends on (x, y) only: it always reads plane 0.
    std::vector<uint8_t> zeroNear(size_t(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            bool zero = false;
            for (int dy = -1; dy <= 1 && !zero; ++dy)
                for (int dx = -1; dx <= 1 && !zero; ++dx) {
                    const int xx = x + dx, yy = y + dy;
                    const float v = (xx >= 0 && xx < W && yy >= 0 && yy < H)
                                        ? input.mData[xx + int64_t(yy) * W]
                                        : input.GetPixelSafe2D(KOLV_Point(xx, yy, 0));
                    zero = v == 0.0f;
                }
            zeroNear[x + size_t(y) * W] = zero;
        }
    for (int z = 0; z < D; ++z)
        for (int y = 0; y < H; ++y) {
            const float* src = input.mData + RowStart(input, y, z);
            float* out = output.mData + RowStart(output, y, z);
            const uint8_t* near = zeroNear.data() + size_t(y) * W;
            for (int x = 0; x < W; ++x) out[x] = src[x] == 0.0f ? 0.0f : (near[x] ? 1.0f : 0.0f);
        }
}
