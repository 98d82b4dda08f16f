#include "KOLV_WindowFilters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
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

struct Less {
    bool operator()(float a, float b) const { return a < b; }
};
struct Greater {
    bool operator()(float a, float b) const { return a > b; }
};

// Literal running extreme over the active mask cells, one output row at a
// time: every pixel sees the cells in cell order, so ties and pixels that are
// not numbers behave as in a pixel-by-pixel walk.
template <class Better>
void MaskExtremeCells(const KOLV_Image& input, const KOLV_Image& mask, KOLV_Image& output,
                      float start, Better better) {
    const KernelRanges r(input, mask);
    std::vector<KernelCell> cells;
    for (const KernelCell& c : KernelCells(input, mask))
        if (c.value > kMaskOn) cells.push_back(c);
    std::vector<float> acc(r.x.count());
    for (int z = r.z.lo; z <= r.z.hi; ++z)
        for (int y = r.y.lo; y <= r.y.hi; ++y) {
            std::fill(acc.begin(), acc.end(), start);
            const float* corner = input.mData + WindowCorner(input, r, y, z);
            for (const KernelCell& c : cells) {
                const float* src = corner + c.offset;
                for (int x = 0; x < r.x.count(); ++x)
                    if (better(src[x], acc[x])) acc[x] = src[x];
            }
            std::copy(acc.begin(), acc.end(), output.mData + RowStart(output, y, z) + r.x.lo);
        }
}

// Running extreme of length-L windows along a sequence of n slots, each slot
// a vector of m contiguous floats (van Herk / Gil-Werman: a prefix and a
// suffix extreme per block of L slots, three comparisons per output whatever
// L).  For every window start a in [0, n - L] the slot a + shift of dst gets
// the element-wise extreme of slots a..a+L-1, for the first `outputs` starts
// (at most n - L + 1).  Ties keep the earlier slot, as
// a walk in slot order does.
template <class Better>
void RunningExtreme(const float* src, int64_t srcStride, int n, int m, int L, float* dst,
                    int64_t dstStride, int shift, int outputs, std::vector<float>& pre,
                    std::vector<float>& suf, Better better) {
    if (n < L) return;
    pre.resize(size_t(n) * m);
    suf.resize(size_t(n) * m);
    for (int block = 0; block < n; block += L) {
        const int end = std::min(n, block + L);
        for (int i = block; i < end; ++i) {
            const float* s = src + i * srcStride;
            float* p = pre.data() + size_t(i) * m;
            if (i == block) {
                std::copy(s, s + m, p);
            } else {
                const float* q = p - m;
                for (int e = 0; e < m; ++e) p[e] = better(s[e], q[e]) ? s[e] : q[e];
            }
        }
        for (int i = end - 1; i >= block; --i) {
            const float* s = src + i * srcStride;
            float* u = suf.data() + size_t(i) * m;
            if (i == end - 1) {
                std::copy(s, s + m, u);
            } else {
                const float* q = u + m;
                for (int e = 0; e < m; ++e) u[e] = better(q[e], s[e]) ? q[e] : s[e];
            }
        }
    }
    for (int a = 0; a < outputs && a + L <= n; ++a) {
        const float* p = pre.data() + size_t(a + L - 1) * m;  // the later part
        const float* u = suf.data() + size_t(a) * m;          // the earlier part
        float* d = dst + int64_t(a + shift) * dstStride;
        for (int e = 0; e < m; ++e) d[e] = better(p[e], u[e]) ? p[e] : u[e];
    }
}

// The same along one contiguous line of n floats (slots of one float).
template <class Better>
void RunningExtremeLine(const float* s, int n, int L, float* d, int shift, int outputs,
                        std::vector<float>& pre, std::vector<float>& suf, Better better) {
    if (n < L) return;
    pre.resize(n);
    suf.resize(n);
    float* p = pre.data();
    float* u = suf.data();
    for (int block = 0; block < n; block += L) {
        const int end = std::min(n, block + L);
        p[block] = s[block];
        for (int i = block + 1; i < end; ++i) p[i] = better(s[i], p[i - 1]) ? s[i] : p[i - 1];
        u[end - 1] = s[end - 1];
        for (int i = end - 2; i >= block; --i) u[i] = better(u[i + 1], s[i]) ? u[i + 1] : s[i];
    }
    for (int a = 0; a < outputs && a + L <= n; ++a)
        d[a + shift] = better(p[a + L - 1], u[a]) ? p[a + L - 1] : u[a];
}

// Erosion or dilation with a mask whose every cell is on: the box extreme is
// taken axis by axis (x, then y, then z) with running extremes.  Taking the
// earlier candidate on ties at every stage picks, among equal values (+0 and
// -0), the first one in cell order, and pixels that are not numbers are read
// as the value that never wins, so the result equals the cell-by-cell walk.
template <class Better>
void MaskExtremeBox(const KOLV_Image& input, const KOLV_Image& mask, KOLV_Image& output,
                    float start, float neverWins, Better better) {
    const KernelRanges r(input, mask);
    const int W = input.mSize.mX, H = input.mSize.mY, D = input.mSize.mZ;
    const int kx = mask.mSize.mX, ky = mask.mSize.mY, kz = mask.mSize.mZ;
    const int64_t plane = input.mPlaneStride;
    const int m = r.x.count();
    // Buffers are sized for what each stage needs: one plane when the mask
    // is flat, the whole volume only when the z stage needs every plane.
    const int64_t span = kz == 1 ? plane : plane * D;
    std::unique_ptr<float[]> a(new float[span]);
    std::unique_ptr<float[]> b(kz == 1 ? nullptr : new float[span]);
    std::vector<float> pre, suf, line(W);
    for (int z = 0; z < D; ++z) {
        if (kz == 1 && (z < r.z.lo || z > r.z.hi)) continue;
        float* xs = a.get() + (kz == 1 ? 0 : z * plane);
        // x: every row of the plane, into the computed columns.
        for (int y = 0; y < H; ++y) {
            const float* src = input.mData + RowStart(input, y, z);
            for (int x = 0; x < W; ++x) line[x] = std::isnan(src[x]) ? neverWins : src[x];
            RunningExtremeLine(line.data(), W, kx, xs + int64_t(y) * W, r.x.half, r.x.count(), pre,
                               suf, better);
        }
        // y: rows as slots, the computed columns as vectors; a flat mask goes
        // straight to the output.
        float* ys = kz == 1 ? output.mData + z * plane : b.get() + z * plane;
        RunningExtreme(xs + r.x.lo, W, H, m, ky, ys + r.x.lo, W, r.y.half, r.y.count(), pre, suf,
                       better);
    }
    if (kz > 1) {
        // z: planes as slots, one computed row at a time.
        for (int y = r.y.lo; y <= r.y.hi; ++y) {
            const int64_t base = int64_t(y) * W + r.x.lo;
            RunningExtreme(b.get() + base, plane, D, m, kz, output.mData + base, plane, r.z.half,
                           r.z.count(), pre, suf, better);
        }
    }
    for (int z = r.z.lo; z <= r.z.hi; ++z)
        for (int y = r.y.lo; y <= r.y.hi; ++y) {
            float* row = output.mData + RowStart(output, y, z);
            for (int x = r.x.lo; x <= r.x.hi; ++x) row[x] = better(row[x], start) ? row[x] : start;
        }
}

bool AllCellsOn(const KOLV_Image& mask) {
    if (!HasPixels(mask)) return false;
    const int64_t n = int64_t(mask.mSize.mX) * mask.mSize.mY * mask.mSize.mZ;
    for (int64_t i = 0; i < n; ++i)
        if (!(mask.mData[i] > kMaskOn)) return false;
    return true;
}

template <class Better>
void MaskExtreme(const KOLV_Image& input, const KOLV_Image& mask, KOLV_Image& output, float start,
                 float neverWins, Better better) {
    if (!HasPixels(input) || !HasPixels(mask) || KernelRanges(input, mask).empty()) return;
    if (AllCellsOn(mask))
        MaskExtremeBox(input, mask, output, start, neverWins, better);
    else
        MaskExtremeCells(input, mask, output, start, better);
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
            auto column = [&](int x) { return columns.data() + c * x; };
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
    std::vector<float> acc(r.x.count());
    for (int z = r.z.lo; z <= r.z.hi; ++z)
        for (int y = r.y.lo; y <= r.y.hi; ++y) {
            std::fill(acc.begin(), acc.end(), 0.0f);
            const float* corner = input.mData + WindowCorner(input, r, y, z);
            for (const KernelCell& c : cells) {
                const float* src = corner + c.offset;
                const float k = c.value;
                for (int x = 0; x < r.x.count(); ++x) acc[x] += k * src[x];
            }
            std::copy(acc.begin(), acc.end(), output.mData + RowStart(output, y, z) + r.x.lo);
        }
}

void KOLV_Erode(const KOLV_Image& input, const KOLV_Image& mask, KOLV_Image& output) {
    MaskExtreme(input, mask, output, 1.0f, std::numeric_limits<float>::infinity(), Less());
}

void KOLV_Dilate(const KOLV_Image& input, const KOLV_Image& mask, KOLV_Image& output) {
    MaskExtreme(input, mask, output, 0.0f, -std::numeric_limits<float>::infinity(), Greater());
}

bool KOLV_MedianFilter(const KOLV_Image& input, KOLV_Image& output, int w) {
    if (!CheckWindow(w, "Error: Median filter window size must be odd\n")) return false;
    if (!HasPixels(input)) return true;
    if (AllByteLevels(input))
        MedianByteLevels(input, output, w);
    else
        MedianKeys(input, output, w);
    return true;
}

bool KOLV_ModeFilter(const KOLV_Image& input, KOLV_Image& output, int w) {
    if (!CheckWindow(w, "Error: Mode filter window size must be odd\n")) return false;
    if (!HasPixels(input)) return true;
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
    return true;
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
