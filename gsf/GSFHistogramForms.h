// The vector forms of the histogram line sweeps: SSE2 and AVX2 versions of
// the plain sweep, and the AVX2 count of a line of stored levels by runs of
// one bin.  Each gives the counts, range and Numpix of the plain form in
// GSFHistograms.cpp; which one runs is the fast switch's choice there.
// Internal to the histogram code.
#ifndef GSF_HISTOGRAM_FORMS_H
#define GSF_HISTOGRAM_FORMS_H

#include <limits>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define GSF_HISTOGRAM_VECTORS 1
#endif

#include "GSFHistogramLine.h"

#if defined(GSF_HISTOGRAM_VECTORS)
namespace {

// Folds the extremes that the lanes of a sweep met into *largest and
// *smallest, as the pixel loop folds its own.
inline void FoldExtremes(const float* highs, const float* lows, int lanes, float* largest,
                         float* smallest) {
    for (int k = 0; k < lanes; ++k) {
        if (highs[k] > *largest) *largest = highs[k];
        if (lows[k] < *smallest) *smallest = lows[k];
    }
}

// ValueAt of pixels p to p + 3 (the reader's decoding steps in a vector).
template <bool Levels>
inline __m128 Values4(const LineTests& t, int p) {
    if (!Levels) return _mm_loadu_ps(t.data + p);
    const __m128i n =
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t.levels + 2 * static_cast<size_t>(p)));
    const __m128 x = _mm_cvtepi32_ps(_mm_unpacklo_epi16(n, _mm_setzero_si128()));
    return _mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(t.step)), _mm_set1_ps(t.min));
}

// The skip test of four pixels at once, lanes all ones where a pixel is
// skipped.  The ordered comparisons are false for a NaN, as the scalar ones.
template <bool Navigated, bool Night, bool Positive, bool Scaled>
inline __m128 Skipped4(const LineTests& t, int p, __m128 x) {
    __m128 skip = _mm_cmpeq_ps(x, _mm_set1_ps(kMissing));
    if (Navigated) {
        const __m128 lat = _mm_loadu_ps(t.lat + p), lon = _mm_loadu_ps(t.lon + p);
        skip = _mm_or_ps(skip, _mm_cmplt_ps(lat, _mm_set1_ps(-90.0f)));
        skip = _mm_or_ps(skip, _mm_cmpgt_ps(lat, _mm_set1_ps(90.0f)));
        skip = _mm_or_ps(skip, _mm_cmplt_ps(lon, _mm_set1_ps(-180.0f)));
        skip = _mm_or_ps(skip, _mm_cmpgt_ps(lon, _mm_set1_ps(180.0f)));
    }
    if (Night)
        skip = _mm_or_ps(skip, _mm_cmpgt_ps(_mm_loadu_ps(t.solarZenith + p), _mm_set1_ps(85.0f)));
    if (Positive) skip = _mm_or_ps(skip, _mm_cmple_ps(x, _mm_setzero_ps()));
    if (Scaled) {
        skip = _mm_or_ps(skip, _mm_cmplt_ps(x, _mm_set1_ps(t.min)));
        skip = _mm_or_ps(skip, _mm_cmpgt_ps(x, _mm_set1_ps(t.max)));
    }
    return skip;
}

// The SSE2 part of Sweep, four pixels at a time from pixel p while four are
// left before `last`, folding the extremes met into *largest and *smallest
// as Sweep8 does.  Returns the first pixel not swept.
template <bool Levels, bool Navigated, bool Night, bool Positive, bool Scaled, bool Range,
          int Step>
int Sweep4(const LineTests& t, int p, int last, int32_t* counts, float min, float increment,
           float bins, float* largest, float* smallest, int64_t* counted) {
    int64_t n = 0;
    auto count4 = [&](int bin) {
        counts[bin] = static_cast<int32_t>(static_cast<uint32_t>(counts[bin]) +
                                           static_cast<uint32_t>(Step));
        ++n;
    };
    const __m128 nan = _mm_set1_ps(std::numeric_limits<float>::quiet_NaN());
    __m128 highs = _mm_set1_ps(-std::numeric_limits<float>::infinity());
    __m128 lows = _mm_set1_ps(std::numeric_limits<float>::infinity());
    const __m128 vmin = _mm_set1_ps(min), vincrement = _mm_set1_ps(increment);
    const __m128 below = _mm_set1_ps(-1.0f), above = _mm_set1_ps(bins);
    for (; p + 3 <= last; p += 4) {
        const __m128 x = Values4<Levels>(t, p);
        const __m128 skip = Skipped4<Navigated, Night, Positive, Scaled>(t, p, x);
        if (Range) {
            const __m128 kept = _mm_or_ps(_mm_and_ps(skip, nan), _mm_andnot_ps(skip, x));
            highs = _mm_max_ps(kept, highs);  // x > high ? x : high
            lows = _mm_min_ps(kept, lows);    // x < low ? x : low
        }
        if (Step == 0) continue;
        const __m128 position = _mm_mul_ps(_mm_sub_ps(x, vmin), vincrement);
        const __m128 inside =
            _mm_and_ps(_mm_cmpgt_ps(position, below), _mm_cmplt_ps(position, above));
        const int lanes = _mm_movemask_ps(_mm_andnot_ps(skip, inside));
        if (!lanes) continue;
        const __m128i bin = _mm_cvttps_epi32(position);
        if (lanes & 1) count4(_mm_cvtsi128_si32(bin));
        if (lanes & 2) count4(_mm_cvtsi128_si32(_mm_shuffle_epi32(bin, 1)));
        if (lanes & 4) count4(_mm_cvtsi128_si32(_mm_shuffle_epi32(bin, 2)));
        if (lanes & 8) count4(_mm_cvtsi128_si32(_mm_shuffle_epi32(bin, 3)));
    }
    if (Range) {
        alignas(16) float h4[4], l4[4];
        _mm_store_ps(h4, highs);
        _mm_store_ps(l4, lows);
        FoldExtremes(h4, l4, 4, largest, smallest);
    }
    *counted += n;
    return p;
}

// The SSE2 part of TestPositions, four pixels at a time from pixel p; sets
// *outside and *inside when a pixel off or on the globe is met.  Returns the
// first pixel not tested.
inline int TestPositions4(const float* lat, const float* lon, int p, int last, bool* outside,
                          bool* inside) {
    __m128 any = _mm_setzero_ps(), anyIn = _mm_setzero_ps();
    for (; p + 3 <= last; p += 4) {
        const __m128 la = _mm_loadu_ps(lat + p), lo = _mm_loadu_ps(lon + p);
        const __m128 off = _mm_or_ps(_mm_or_ps(_mm_cmplt_ps(la, _mm_set1_ps(-90.0f)),
                                               _mm_cmpgt_ps(la, _mm_set1_ps(90.0f))),
                                     _mm_or_ps(_mm_cmplt_ps(lo, _mm_set1_ps(-180.0f)),
                                               _mm_cmpgt_ps(lo, _mm_set1_ps(180.0f))));
        any = _mm_or_ps(any, off);
        anyIn = _mm_or_ps(anyIn, _mm_andnot_ps(off, _mm_castsi128_ps(_mm_set1_epi32(-1))));
    }
    *outside = _mm_movemask_ps(any) != 0;
    *inside = _mm_movemask_ps(anyIn) != 0;
    return p;
}

// ValueAt of pixels p to p + 7.
template <bool Levels>
__attribute__((target("avx2"))) inline __m256 Values8(const LineTests& t, int p) {
    if (!Levels) return _mm256_loadu_ps(t.data + p);
    const __m128i n =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.levels + 2 * static_cast<size_t>(p)));
    const __m256 x = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(n));
    return _mm256_add_ps(_mm256_mul_ps(x, _mm256_set1_ps(t.step)), _mm256_set1_ps(t.min));
}

// Skipped4 on eight pixels, for machines with AVX2 (the same ordered
// comparisons).
template <bool Navigated, bool Night, bool Positive, bool Scaled>
__attribute__((target("avx2"))) inline __m256 Skipped8(const LineTests& t, int p, __m256 x) {
    __m256 skip = _mm256_cmp_ps(x, _mm256_set1_ps(kMissing), _CMP_EQ_OQ);
    if (Navigated) {
        const __m256 lat = _mm256_loadu_ps(t.lat + p), lon = _mm256_loadu_ps(t.lon + p);
        skip = _mm256_or_ps(skip, _mm256_cmp_ps(lat, _mm256_set1_ps(-90.0f), _CMP_LT_OQ));
        skip = _mm256_or_ps(skip, _mm256_cmp_ps(lat, _mm256_set1_ps(90.0f), _CMP_GT_OQ));
        skip = _mm256_or_ps(skip, _mm256_cmp_ps(lon, _mm256_set1_ps(-180.0f), _CMP_LT_OQ));
        skip = _mm256_or_ps(skip, _mm256_cmp_ps(lon, _mm256_set1_ps(180.0f), _CMP_GT_OQ));
    }
    if (Night)
        skip = _mm256_or_ps(skip, _mm256_cmp_ps(_mm256_loadu_ps(t.solarZenith + p),
                                                _mm256_set1_ps(85.0f), _CMP_GT_OQ));
    if (Positive) skip = _mm256_or_ps(skip, _mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_LE_OQ));
    if (Scaled) {
        skip = _mm256_or_ps(skip, _mm256_cmp_ps(x, _mm256_set1_ps(t.min), _CMP_LT_OQ));
        skip = _mm256_or_ps(skip, _mm256_cmp_ps(x, _mm256_set1_ps(t.max), _CMP_GT_OQ));
    }
    return skip;
}

// The vector part of Sweep eight pixels at a time, from pixel p while eight
// are left before `last`; the extremes met are folded into *largest and
// *smallest as Sweep folds its own.  Returns the first pixel not swept.
template <bool Levels, bool Navigated, bool Night, bool Positive, bool Scaled, bool Range,
          int Step>
__attribute__((target("avx2"))) int Sweep8(const LineTests& t, int p, int last, int32_t* counts,
                                           float min, float increment, float bins,
                                           float* largest, float* smallest, int64_t* counted) {
    const __m256 nan = _mm256_set1_ps(std::numeric_limits<float>::quiet_NaN());
    __m256 highs = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
    __m256 lows = _mm256_set1_ps(std::numeric_limits<float>::infinity());
    const __m256 vmin = _mm256_set1_ps(min), vincrement = _mm256_set1_ps(increment);
    const __m256 below = _mm256_set1_ps(-1.0f), above = _mm256_set1_ps(bins);
    int64_t n = 0;
    for (; p + 7 <= last; p += 8) {
        const __m256 x = Values8<Levels>(t, p);
        const __m256 skip = Skipped8<Navigated, Night, Positive, Scaled>(t, p, x);
        if (Range) {
            const __m256 kept = _mm256_or_ps(_mm256_and_ps(skip, nan), _mm256_andnot_ps(skip, x));
            highs = _mm256_max_ps(kept, highs);  // x > high ? x : high
            lows = _mm256_min_ps(kept, lows);    // x < low ? x : low
        }
        if (Step == 0) continue;
        const __m256 position = _mm256_mul_ps(_mm256_sub_ps(x, vmin), vincrement);
        const __m256 inside = _mm256_and_ps(_mm256_cmp_ps(position, below, _CMP_GT_OQ),
                                            _mm256_cmp_ps(position, above, _CMP_LT_OQ));
        const unsigned lanes =
            static_cast<unsigned>(_mm256_movemask_ps(_mm256_andnot_ps(skip, inside)));
        if (!lanes) continue;
        const __m256i bins8 = _mm256_cvttps_epi32(position);
        alignas(32) int32_t bin[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(bin), bins8);
        // In unsigned arithmetic, as Sweep counts.
        if (lanes == 0xFFu &&
            _mm256_movemask_epi8(_mm256_cmpeq_epi32(
                bins8, _mm256_permutevar8x32_epi32(bins8, _mm256_setzero_si256()))) == -1) {
            // Eight neighbours in one bin, as smooth imagery mostly has them:
            // one addition of eight steps.
            uint32_t* c = reinterpret_cast<uint32_t*>(counts);
            c[bin[0]] += 8u * static_cast<uint32_t>(Step);
            n += 8;
        } else if (lanes == 0xFFu) {
            const uint32_t step = static_cast<uint32_t>(Step);
            uint32_t* c = reinterpret_cast<uint32_t*>(counts);
            c[bin[0]] += step;
            c[bin[1]] += step;
            c[bin[2]] += step;
            c[bin[3]] += step;
            c[bin[4]] += step;
            c[bin[5]] += step;
            c[bin[6]] += step;
            c[bin[7]] += step;
            n += 8;
        } else {
            for (int k = 0; k < 8; ++k) {
                if (!(lanes >> k & 1u)) continue;
                counts[bin[k]] = static_cast<int32_t>(static_cast<uint32_t>(counts[bin[k]]) +
                                                      static_cast<uint32_t>(Step));
                ++n;
            }
        }
    }
    if (Range) {
        alignas(32) float h8[8], l8[8];
        _mm256_store_ps(h8, highs);
        _mm256_store_ps(l8, lows);
        FoldExtremes(h8, l8, 8, largest, smallest);
    }
    *counted += n;
    return p;
}

// A line of 16-bit levels whose pixels need no position or sun test, for
// machines with AVX2.  Where a level's value x = level x step + min rises
// with the level (step above 0, both finite), the line's extremes are the
// values of its lowest and highest level; when those two are kept every
// value between them is, the tests being ranges of x below FLT_MAX.  Every
// pixel being kept, the bins of sixteen at a time are found with Sweep's
// operations and, as smooth imagery mostly has it, one addition counts
// sixteen neighbours in one bin; the line's last pixels go through Sweep.
// The range is widened before anything is counted, which gives the counts
// of counting, taking back and counting again.  False, with nothing
// changed, when the line does not qualify.
__attribute__((target("avx2"))) inline __m256i Load16(const unsigned char* levels, int p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(levels + 2 * static_cast<size_t>(p)));
}
// The lowest and the highest of eight levels.
__attribute__((target("avx2"))) inline int Lowest(__m128i v) {
    return _mm_cvtsi128_si32(_mm_minpos_epu16(v)) & 0xFFFF;
}
__attribute__((target("avx2"))) inline int Highest(__m128i v) {
    return 0xFFFF - Lowest(_mm_xor_si128(v, _mm_set1_epi32(-1)));
}

// The bins of sixteen levels, lanes 0-7 in `low` and 8-15 in `high`: each
// level decoded as ValueAt does, its position (x - min) x increment
// truncated as Sweep truncates it.  A position lies inside the bins exactly
// when its truncation is 0 to NumBins - 1 (one at or beyond NumBins, or too
// large for an int, never truncates into that range; neither does one at or
// below -1).
__attribute__((target("avx2"))) inline void BinsOf16(__m256i v, __m256 step, __m256 base,
                                                    __m256 min, __m256 increment, __m256i* low,
                                                    __m256i* high) {
    const __m256 a = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(v)));
    const __m256 b = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(v, 1)));
    const __m256 xa = _mm256_add_ps(_mm256_mul_ps(a, step), base);
    const __m256 xb = _mm256_add_ps(_mm256_mul_ps(b, step), base);
    *low = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sub_ps(xa, min), increment));
    *high = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sub_ps(xb, min), increment));
}

template <bool Positive, bool Scaled>
__attribute__((target("avx2"))) bool AddLevelsLine(GSFHistogram* h, const LineTests& t,
                                                   int first, int last) {
    const float inf = std::numeric_limits<float>::infinity();
    if (!(t.step > 0.0f && t.step < inf && t.min > -inf && t.min < inf)) return false;
    if (last - first + 1 < 16) return false;
    const unsigned char* levels = t.levels;

    __m256i lows = _mm256_set1_epi16(-1), highs = _mm256_setzero_si256();
    int p = first;
    for (; p + 15 <= last; p += 16) {
        const __m256i v = Load16(levels, p);
        lows = _mm256_min_epu16(lows, v);
        highs = _mm256_max_epu16(highs, v);
    }
    int lo = Lowest(_mm_min_epu16(_mm256_castsi256_si128(lows), _mm256_extracti128_si256(lows, 1)));
    int hi =
        Highest(_mm_max_epu16(_mm256_castsi256_si128(highs), _mm256_extracti128_si256(highs, 1)));
    for (; p <= last; ++p) {
        uint16_t n;
        memcpy(&n, levels + 2 * static_cast<size_t>(p), 2);
        if (n < lo) lo = n;
        if (n > hi) hi = n;
    }
    const float low = static_cast<float>(lo) * t.step + t.min;
    const float high = static_cast<float>(hi) * t.step + t.min;
    const LineTests plain{nullptr, nullptr, nullptr, nullptr, t.min, t.max, nullptr, 0.0f};
    if (!Kept<false, false, Positive, Scaled>(plain, 0, low) ||
        !Kept<false, false, Positive, Scaled>(plain, 0, high) || !(high < FLT_MAX))
        return false;

    float largest = h->Max, smallest = h->Min;
    if (high > largest) largest = high;
    if (low < smallest) smallest = low;
    if (largest > h->Max || smallest < h->Min)
        GSFRescaleHistogram(h, largest > h->Max ? largest : h->Max,
                            smallest < h->Min ? smallest : h->Min);

    const float bins = static_cast<float>(h->NumBins);
    const float min = h->Min, increment = h->Increment;
    int64_t counted = 0;
    if (!(min > -inf && min < inf && increment >= 0.0f && increment < inf)) {
        counted = Sweep<true, false, false, Positive, Scaled, false, 1>(
            t, first, last, h->Bins, min, increment, bins, nullptr, nullptr);
        AddToNumpix(h, counted);
        return true;
    }
    const __m256 vstep = _mm256_set1_ps(t.step), vbase = _mm256_set1_ps(t.min);
    const __m256 vmin = _mm256_set1_ps(min), vincrement = _mm256_set1_ps(increment);
    const int numBins = h->NumBins;
    uint32_t* counts = reinterpret_cast<uint32_t*>(h->Bins);
    for (p = first; p + 15 <= last; p += 16) {
        __m256i low, high;
        BinsOf16(Load16(levels, p), vstep, vbase, vmin, vincrement, &low, &high);
        const int bin = _mm_cvtsi128_si32(_mm256_castsi256_si128(low));
        const __m256i same = _mm256_set1_epi32(bin);
        const unsigned equal = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(
                                   _mm256_cmpeq_epi32(low, same)))) |
                               static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(
                                   _mm256_cmpeq_epi32(high, same))))
                                   << 8;
        if (equal == 0xFFFFu && bin >= 0 && bin < numBins) {
            counts[bin] += 16u;
            counted += 16;
            continue;
        }
        // Across one bin boundary: the lanes of the first lane's bin and
        // those of the last lane's, each counted where it is a bin.
        const int other = _mm256_extract_epi32(high, 7);
        const __m256i second = _mm256_set1_epi32(other);
        const unsigned either =
            equal |
            static_cast<unsigned>(_mm256_movemask_ps(
                _mm256_castsi256_ps(_mm256_cmpeq_epi32(low, second)))) |
            static_cast<unsigned>(_mm256_movemask_ps(
                _mm256_castsi256_ps(_mm256_cmpeq_epi32(high, second))))
                << 8;
        if (either == 0xFFFFu) {
            const unsigned first = static_cast<unsigned>(__builtin_popcount(equal));
            if (bin >= 0 && bin < numBins) {
                counts[bin] += first;
                counted += first;
            }
            if (other >= 0 && other < numBins) {
                counts[other] += 16u - first;
                counted += 16 - first;
            }
            continue;
        }
        // Anything else lane by lane, runs of one bin counted at once.
        alignas(32) int32_t bins[16];
        _mm256_store_si256(reinterpret_cast<__m256i*>(bins), low);
        _mm256_store_si256(reinterpret_cast<__m256i*>(bins + 8), high);
        int run = bins[0];
        unsigned length = 0;
        for (int k = 0; k <= 16; ++k) {
            if (k < 16 && bins[k] == run) {
                ++length;
                continue;
            }
            if (run >= 0 && run < numBins) {
                counts[run] += length;
                counted += length;
            }
            if (k < 16) {
                run = bins[k];
                length = 1;
            }
        }
    }
    if (p <= last)
        counted += Sweep<true, false, false, Positive, Scaled, false, 1>(
            t, p, last, h->Bins, min, increment, bins, nullptr, nullptr);
    AddToNumpix(h, counted);
    return true;
}

}  // namespace
#endif

#endif
