// The packed region search of the moments program: regions marked whole
// rows at a time (sixteen voxels a compare with AVX-512), then searched in a
// small grid of their own box or with packed positions, visiting the voxels
// in the order of the plain search.
#include <algorithm>
#include <cstdint>
#include <vector>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define KOLV_MOMENTS_VECTORS 1
#endif

#include "KOLV_Fast.h"
#include "KOLV_RegionMomentsFast.h"

namespace kolv_moments {

namespace {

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

}  // namespace

// Sixteen voxels a compare where the fast switch allows AVX-512; every form
// marks the same voxels.
MarkFunction ChooseMark() {
#if defined(KOLV_MOMENTS_VECTORS)
    if (KOLV_FastAllows(KOLV_FastTier::Avx512)) return MarkRegionAvx512;
#endif
    return MarkRegionPlain;
}

namespace {

// Bits of a power-of-two side that holds n.
int SideBits(int n) {
    int bits = 0;
    while ((1 << bits) < n) ++bits;
    return bits;
}

}  // namespace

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

}  // namespace kolv_moments
