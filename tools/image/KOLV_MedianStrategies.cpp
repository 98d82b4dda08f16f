// The fast strategies of the median and mode filters: sliding histograms of
// byte levels and of ranks, sorting networks over eight pixels at once, and
// sliding counts of few distinct values.  Each gives the bits of the sorted
// window of KOLV_WindowFilters.cpp, and the fast switch chooses them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "KOLV_LaneDispatch.h"
#include "KOLV_WindowFiltersInternal.h"

// The lane loops of this file pass eight-lane vectors only between inlined
// functions; the compiler's note on their calling convention comes at the
// end of the unit, so it is turned off for this file.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace kolv_window {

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

// Median of images of few distinct values: every pixel is replaced by the
// rank of its key among the image's distinct keys, and a histogram of ranks
// slides along each row as for byte levels.  Keys are a bijection of the
// bits, so distinct keys are distinct bit patterns (both zeros, every NaN
// payload), and the rank at position count/2 of the window maps back to the
// very bits the sorted window holds there.  The histogram is two-level,
// fine bins grouped 256 to a coarse bin, so that the median can step over
// whole empty or full groups when it moves far.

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

template <bool kWide>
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

template <bool kWide>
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
    // The 81 keys of a 9 x 9 window, eight lanes each, outgrow the baseline
    // build's sixteen vector registers and spill on every step, and SSE2 has
    // no unsigned minimum: there the network can run slower than sorting
    // each window, so the baseline leaves 9 x 9 windows to the other forms.
    return w == 3 || w == 5 || w == 7 || (w == 9 && KOLV_FastAllows(KOLV_FastTier::Avx2));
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

}  // namespace kolv_window
