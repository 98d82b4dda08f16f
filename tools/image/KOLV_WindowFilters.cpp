#include "KOLV_WindowFilters.h"
#include "KOLV_LaneDispatch.h"
#include "KOLV_WindowFiltersInternal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

using namespace kolv_window;

// The lane loops of this file pass eight-lane vectors only between inlined
// functions; the compiler's note on their calling convention comes at the
// end of the unit, so it is turned off for this file.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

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

// Mask cells take part when above 0.95.
const float kMaskOn = 0.95f;

// Erosion and dilation keep a running value that a pixel replaces only when
// strictly smaller (larger): equal values keep the one met first, and a pixel
// that is not a number never replaces.
template <bool kMin>
inline float Pick(float v, float acc) {
    return kMin ? (v < acc ? v : acc) : (v > acc ? v : acc);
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
template <bool kWide>
KOLV_INLINE void KernelSumRowLanes(const float* corner, const KernelCell* cells, int ncells, int m, float* out) {
    int redone = 0;
    auto redoNaNs = [&](int x, int n) KOLV_INLINE_LAMBDA {
        for (int i = x; i < x + n; ++i)
            if (std::isnan(out[i])) {
                KOLV_LeaveLanes<kWide>();
                out[i] = KernelSumPixel(corner + i, cells, ncells);
                ++redone;
            }
    };
    int x = 0;
    // Four blocks at a time keep four independent sums in flight.
    for (; x + 4 * kLanes <= m; x += 4 * kLanes) {
        // Where more than half the windows so far held a NaN (a wide kernel
        // over scattered NaN pixels), that many lanes are formed twice and
        // the lanes cost more than they save: the rest of the row goes pixel
        // by pixel, which gives the same bits.
        if (x >= 16 * kLanes && 2 * redone > x) {
            KOLV_LeaveLanes<kWide>();
            for (; x < m; ++x) out[x] = KernelSumPixel(corner + x, cells, ncells);
            return;
        }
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
            KOLV_INLINE_LAMBDA {
                KOLV_LeaveLanes<kWide>();
                out[x + b] = KernelSumPixel(corner + x + b, cells, ncells);
            });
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

template <bool kWide>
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

template <bool kWide>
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

// The plain form of erosion and dilation, pixel by pixel: for every
// computed pixel a running value from `start`, replaced by each pixel under
// a mask cell above 0.95 that is strictly smaller (larger), in cell order.
template <bool kMin>
void MaskExtremePixels(const KOLV_Image& input, const KOLV_Image& mask, KOLV_Image& output,
                       float start) {
    const KernelRanges r(input, mask);
    for (int z = r.z.lo; z <= r.z.hi; ++z)
        for (int y = r.y.lo; y <= r.y.hi; ++y)
            for (int x = r.x.lo; x <= r.x.hi; ++x) {
                float value = start;
                for (int k = 0; k < mask.mSize.mZ; ++k)
                    for (int j = 0; j < mask.mSize.mY; ++j)
                        for (int i = 0; i < mask.mSize.mX; ++i) {
                            if (!(mask.mData[RowStart(mask, j, k) + i] > kMaskOn)) continue;
                            const float v = input.mData[RowStart(input, y - r.y.half + j,
                                                                 z - r.z.half + k) +
                                                        (x - r.x.half + i)];
                            value = Pick<kMin>(v, value);
                        }
                output.mData[RowStart(output, y, z) + x] = value;
            }
}

void MaskExtreme(const KOLV_Image& input, const KOLV_Image& mask, KOLV_Image& output, float start,
                 bool isMin, bool byPixel) {
    if (!HasPixels(input) || !HasPixels(mask) || KernelRanges(input, mask).empty()) return;
    // The row extremes and the lane loops are fast forms of the pixel walk.
    if (byPixel || !KOLV_FastShortcuts()) {
        if (isMin)
            MaskExtremePixels<true>(input, mask, output, start);
        else
            MaskExtremePixels<false>(input, mask, output, start);
    } else if (AllCellsOn(mask)) {
        MaskExtremeBox(input, mask, output, start, isMin);
    } else {
        MaskExtremeCells(input, mask, output, start, isMin);
    }
}

// The plain form of the kernel sum, pixel by pixel: the products of the
// cells in cell order added to a sum from 0 (KernelSumPixel, which also
// states whose NaN comes out).
void SpatialFilterPixels(const KOLV_Image& input, const KOLV_Image& kernel, KOLV_Image& output) {
    const KernelRanges r(input, kernel);
    const std::vector<KernelCell> cells = KernelCells(input, kernel);
    for (int z = r.z.lo; z <= r.z.hi; ++z)
        for (int y = r.y.lo; y <= r.y.hi; ++y) {
            const float* corner = input.mData + WindowCorner(input, r, y, z) - r.x.lo;
            for (int x = r.x.lo; x <= r.x.hi; ++x)
                output.mData[RowStart(output, y, z) + x] =
                    KernelSumPixel(corner + x, cells.data(), int(cells.size()));
        }
}

void SpatialFilter(const KOLV_Image& input, const KOLV_Image& kernel, KOLV_Image& output,
                   bool byPixel) {
    if (!HasPixels(input) || !HasPixels(kernel)) return;
    const KernelRanges r(input, kernel);
    if (r.empty()) return;
    // The lane loops are a fast form of the pixel walk.
    if (byPixel || !KOLV_FastShortcuts()) {
        SpatialFilterPixels(input, kernel, output);
        return;
    }
    const std::vector<KernelCell> cells = KernelCells(input, kernel);
    // One output row at a time, cell by cell: every pixel still adds its
    // products in cell order, starting from 0.
    for (int z = r.z.lo; z <= r.z.hi; ++z)
        for (int y = r.y.lo; y <= r.y.hi; ++y)
            KernelSumRow(input.mData + WindowCorner(input, r, y, z), cells.data(),
                         int(cells.size()), r.x.count(),
                         output.mData + RowStart(output, y, z) + r.x.lo);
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

}  // namespace

int CompareFloat(float a, float b) {
    const uint32_t ka = FloatKey(a), kb = FloatKey(b);
    return ka > kb ? 1 : (ka < kb ? -1 : 0);
}

void KOLV_SpatialFilter(const KOLV_Image& input, const KOLV_Image& kernel, KOLV_Image& output) {
    SpatialFilter(input, kernel, output, false);
}

void KOLV_SpatialFilterByPixel(const KOLV_Image& input, const KOLV_Image& kernel,
                               KOLV_Image& output) {
    SpatialFilter(input, kernel, output, true);
}

void KOLV_Erode(const KOLV_Image& input, const KOLV_Image& mask, KOLV_Image& output) {
    MaskExtreme(input, mask, output, 1.0f, true, false);
}

void KOLV_ErodeByPixel(const KOLV_Image& input, const KOLV_Image& mask, KOLV_Image& output) {
    MaskExtreme(input, mask, output, 1.0f, true, true);
}

void KOLV_Dilate(const KOLV_Image& input, const KOLV_Image& mask, KOLV_Image& output) {
    MaskExtreme(input, mask, output, 0.0f, false, false);
}

void KOLV_DilateByPixel(const KOLV_Image& input, const KOLV_Image& mask, KOLV_Image& output) {
    MaskExtreme(input, mask, output, 0.0f, false, true);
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
