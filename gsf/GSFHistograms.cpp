// Channel histograms: accumulated line by line while a file is written, over
// a value range that widens as lines arrive, and stored in the channel
// records where they are rewritten in place.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define GSF_HISTOGRAM_AVX2 1
#endif

#include "GSFInternal.h"

int16_t NumHistogramBins = 256;
int16_t NumStandardHistogramBins = 256;

namespace {

// The marker of a missing pixel value.
const float kMissing = FLT_MAX;

bool NightSkipped(int units) {
    return units == GSF_UNITS_PERCENT_ALBEDO || units == GSF_UNITS_REFLECTANCE ||
           units == GSF_UNITS_DAYTIME;
}

bool PositiveOnly(int units) {
    return units == GSF_UNITS_KELVIN || units == GSF_UNITS_PERCENT_ALBEDO ||
           units == GSF_UNITS_REFLECTANCE;
}

// Bin of a value, or -1 when it falls outside the bins (also for a NaN or an
// infinite product).
int BinOf(const GSFHistogram* h, float value) {
    float position = (value - h->Min) * h->Increment;
    int bin = TruncToInt(position);
    return bin >= 0 && bin < h->NumBins ? bin : -1;
}

float BinValue(const GSFHistogram* h, int bin) {
    return static_cast<float>(bin) / h->Increment + h->Min;
}

bool ValidBinCount(int numBins) {
    return numBins >= 1 && numBins <= INT16_MAX;
}

bool WriteBlock(_GSFType* gsf, const GSFHistogram* h) {
    size_t n = static_cast<size_t>(h->NumBins);
    return GSFWrite(gsf, &h->NumBins, 2, 1) == 1 && GSFWrite(gsf, &h->Max, 4, 1) == 1 &&
           GSFWrite(gsf, &h->Min, 4, 1) == 1 && GSFWrite(gsf, h->Bins, 4, n) == n;
}

void PrintOne(const GSFHistogram* h) {
    printf("Max %5.2f,  Min %5.2f,  Numpix %f,  Increment %f\n", h->Max, h->Min, h->Numpix,
           h->Increment);
    for (int k = 0; k < h->NumBins; ++k) printf("%5.2f %d, ", BinValue(h, k), h->Bins[k]);
    printf("\n");
}

}  // namespace

GSFHistogram* GSFCreateHistogram(int numBins) {
    if (!ValidBinCount(numBins))
        FatalExit(-1, "GSFCreateHistogram: error: invalid number of bins %d\n", numBins);
    GSFHistogram* h = static_cast<GSFHistogram*>(calloc(1, sizeof(GSFHistogram)));
    if (!h) FatalExit(-1, "GSFCreateHistogram: error: cannot allocate memory for histogram");
    h->Bins = static_cast<int32_t*>(calloc(numBins, sizeof(int32_t)));
    if (!h->Bins)
        FatalExit(-1, "GSFCreateHistogram: error: cannot allocate memory for histogram bins");
    h->NumBins = static_cast<int16_t>(numBins);
    h->Max = -FLT_MAX;
    h->Min = FLT_MAX;
    return h;
}

void GSFFreeHistogram(GSFHistogram* histogram) {
    if (!histogram) return;
    free(histogram->Bins);
    free(histogram);
}

void GSFCreateChannelHistograms(_GSFType* gsf) {
    for (int slot = 0; slot < GSF_MAX_CHANNELS; ++slot) {
        GSFChannel* c = &gsf->Channels[slot];
        if (!SlotDefined(gsf, slot) || c->Histogram) continue;
        c->Histogram = GSFCreateHistogram(NumHistogramBins);
        c->HistogramOn = 1;
    }
}

void GSFFreeChannelHistograms(_GSFType* gsf) {
    // Every slot of the table: a histogram never outlives its handle, also
    // when its slot was left undefined.
    for (int slot = 0; slot < GSF_MAX_CHANNELS; ++slot) {
        GSFChannel* c = &gsf->Channels[slot];
        GSFFreeHistogram(c->Histogram);
        GSFFreeHistogram(c->StandardHistogram);
        c->Histogram = nullptr;
        c->StandardHistogram = nullptr;
    }
}

namespace {

// The pixels of a line that a histogram counts, with the tests that do not
// apply to the channel taken out at compile time.  Written as plain
// comparisons so that a NaN value or position is kept.
struct LineTests {
    const float* data;
    const float* lat;
    const float* lon;
    const float* solarZenith;
    float min, max;  // the channel's scale range
    // A line counted from its stored 16-bit levels instead of `data`: each
    // value is decoded as a reader decodes it, level x step + min.
    const unsigned char* levels;
    float step;
};

// The value of pixel p, from Data or from its stored level.
template <bool Levels>
inline float ValueAt(const LineTests& t, int p) {
    if (!Levels) return t.data[p];
    uint16_t n;
    memcpy(&n, t.levels + 2 * static_cast<size_t>(p), 2);
    return static_cast<float>(n) * t.step + t.min;
}

template <bool Navigated, bool Night, bool Positive, bool Scaled>
inline bool Kept(const LineTests& t, int p, float x) {
    bool skip = x == kMissing;
    if (Navigated)
        skip |= (t.lat[p] < -90.0f) | (t.lat[p] > 90.0f) | (t.lon[p] < -180.0f) |
                (t.lon[p] > 180.0f);
    if (Night) skip |= t.solarZenith[p] > 85.0f;
    if (Positive) skip |= x <= 0.0f;
    if (Scaled) skip |= (x < t.min) | (x > t.max);
    return !skip;
}

// Adds `count` to Numpix as that many additions of 1.0f would: exactly,
// while the float holds every whole number on the way.
void AddToNumpix(GSFHistogram* h, int64_t count) {
    const double numpix = h->Numpix;
    if (numpix >= 0.0 && numpix == std::floor(numpix) &&
        numpix + static_cast<double>(count) <= 16777216.0) {
        h->Numpix = static_cast<float>(numpix + static_cast<double>(count));
        return;
    }
    for (int64_t k = 0; k < count; ++k) h->Numpix += 1.0f;
}

#if defined(__SSE2__)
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
#endif

#if defined(GSF_HISTOGRAM_AVX2)
bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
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
        for (int k = 0; k < 8; ++k) {
            if (h8[k] > *largest) *largest = h8[k];
            if (l8[k] < *smallest) *smallest = l8[k];
        }
    }
    *counted += n;
    return p;
}
#endif

// One sweep over the kept values of pixels first..last.  With `Range` it
// widens [*low, *high] to take them in, as a pass in pixel order would;
// with `Step` +1 or -1 it adds them to, or takes them back from, the bins of
// the range (min, increment, bins) and returns how many fell into a bin.
//
// With SSE2 four pixels go at once.  The extremes of a set of numbers do not
// depend on the order in which they are met, except that a pass in order
// keeps the first of a 0 and a -0 (settled after the sweep); a NaN or a
// skipped pixel (made a NaN here) never replaces an extreme, as in that
// pass.  A value's bin is truncated((x - Min) x Increment) when that lies in
// 0 to NumBins - 1: exactly the positions above -1 and below NumBins (a NaN
// is neither).
template <bool Levels, bool Navigated, bool Night, bool Positive, bool Scaled, bool Range,
          int Step>
int64_t Sweep(const LineTests& t, int first, int last, int32_t* counts, float min,
              float increment, float bins, float* high, float* low) {
    float largest = Range ? *high : 0.0f, smallest = Range ? *low : 0.0f;
    int64_t counted = 0;
    auto count = [&](int bin) {
        // In unsigned arithmetic: a count that is added and taken back
        // again comes out as it was, also at the top of the range.
        counts[bin] = static_cast<int32_t>(static_cast<uint32_t>(counts[bin]) +
                                           static_cast<uint32_t>(Step));
        ++counted;
    };
    int p = first;
#if defined(GSF_HISTOGRAM_AVX2)
    if (HaveAvx2())
        p = Sweep8<Levels, Navigated, Night, Positive, Scaled, Range, Step>(
            t, p, last, counts, min, increment, bins, &largest, &smallest, &counted);
#endif
#if defined(__SSE2__)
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
        if (lanes & 1) count(_mm_cvtsi128_si32(bin));
        if (lanes & 2) count(_mm_cvtsi128_si32(_mm_shuffle_epi32(bin, 1)));
        if (lanes & 4) count(_mm_cvtsi128_si32(_mm_shuffle_epi32(bin, 2)));
        if (lanes & 8) count(_mm_cvtsi128_si32(_mm_shuffle_epi32(bin, 3)));
    }
    if (Range) {
        alignas(16) float h4[4], l4[4];
        _mm_store_ps(h4, highs);
        _mm_store_ps(l4, lows);
        for (int k = 0; k < 4; ++k) {
            if (h4[k] > largest) largest = h4[k];
            if (l4[k] < smallest) smallest = l4[k];
        }
    }
#endif
    for (; p <= last; ++p) {
        const float x = ValueAt<Levels>(t, p);
        if (!Kept<Navigated, Night, Positive, Scaled>(t, p, x)) continue;
        if (Range) {
            if (x > largest) largest = x;
            if (x < smallest) smallest = x;
        }
        if (Step == 0) continue;
        const float position = (x - min) * increment;
        if (position > -1.0f && position < bins) count(static_cast<int>(position));
    }
    if (Range) {
        // An extreme of zero that the pass in order would have taken from a
        // pixel is the first kept zero, whatever its sign; one it started
        // with stays.
        const bool zeroHigh = largest == 0.0f && *high != 0.0f;
        const bool zeroLow = smallest == 0.0f && *low != 0.0f;
        if (zeroHigh || zeroLow) {
            for (p = first; p <= last; ++p) {
                const float x = ValueAt<Levels>(t, p);
                if (x == 0.0f && Kept<Navigated, Night, Positive, Scaled>(t, p, x)) break;
            }
            const float zero = p <= last ? ValueAt<Levels>(t, p) : 0.0f;
            if (zeroHigh) largest = zero;
            if (zeroLow) smallest = zero;
        }
        *high = largest;
        *low = smallest;
    }
    return counted;
}

// A line into the histogram: the range of its kept values (widening the
// histogram when they exceed it), then their bins.  Counts are whole
// numbers, so they come out the same in any order; the line is therefore
// counted in the same sweep that finds its range, and only when the range
// widens are those counts taken back and the line counted again in the new
// bins.
template <bool Levels, bool Navigated, bool Night, bool Positive, bool Scaled>
void AddLine(GSFHistogram* h, const LineTests& t, int first, int last) {
    float largest = h->Max, smallest = h->Min;
    const float bins = static_cast<float>(h->NumBins);
    const float min = h->Min, increment = h->Increment;
    int64_t counted = Sweep<Levels, Navigated, Night, Positive, Scaled, true, 1>(
        t, first, last, h->Bins, min, increment, bins, &largest, &smallest);
    if (largest > h->Max || smallest < h->Min) {
        Sweep<Levels, Navigated, Night, Positive, Scaled, false, -1>(
            t, first, last, h->Bins, min, increment, bins, nullptr, nullptr);
        GSFRescaleHistogram(h, largest > h->Max ? largest : h->Max,
                            smallest < h->Min ? smallest : h->Min);
        counted = Sweep<Levels, Navigated, Night, Positive, Scaled, false, 1>(
            t, first, last, h->Bins, h->Min, h->Increment, bins, nullptr, nullptr);
    }
    AddToNumpix(h, counted);
}

#if defined(GSF_HISTOGRAM_AVX2)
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
#endif

// AddLine for a line without position or sun test.
template <bool Levels, bool Positive, bool Scaled>
void AddPlainLine(GSFHistogram* h, const LineTests& t, int first, int last) {
#if defined(GSF_HISTOGRAM_AVX2)
    if (Levels && HaveAvx2() && AddLevelsLine<Positive, Scaled>(h, t, first, last)) return;
#endif
    AddLine<Levels, false, false, Positive, Scaled>(h, t, first, last);
}

template <bool Levels, bool Navigated, bool Night, bool Positive>
void AddLineScaled(bool scaled, GSFHistogram* h, const LineTests& t, int first, int last) {
    if (!Navigated && !Night) {
        if (scaled)
            AddPlainLine<Levels, Positive, true>(h, t, first, last);
        else
            AddPlainLine<Levels, Positive, false>(h, t, first, last);
    } else if (scaled) {
        AddLine<Levels, Navigated, Night, Positive, true>(h, t, first, last);
    } else {
        AddLine<Levels, Navigated, Night, Positive, false>(h, t, first, last);
    }
}

template <bool Levels, bool Navigated, bool Night>
void AddLinePositive(bool positive, bool scaled, GSFHistogram* h, const LineTests& t, int first,
                     int last) {
    if (positive)
        AddLineScaled<Levels, Navigated, Night, true>(scaled, h, t, first, last);
    else
        AddLineScaled<Levels, Navigated, Night, false>(scaled, h, t, first, last);
}

template <bool Levels, bool Navigated>
void AddLineNight(bool night, bool positive, bool scaled, GSFHistogram* h, const LineTests& t,
                  int first, int last) {
    if (night)
        AddLinePositive<Levels, Navigated, true>(positive, scaled, h, t, first, last);
    else
        AddLinePositive<Levels, Navigated, false>(positive, scaled, h, t, first, last);
}

template <bool Levels>
void AddLineNavigated(bool navigated, bool night, bool positive, bool scaled, GSFHistogram* h,
                      const LineTests& t, int first, int last) {
    if (navigated)
        AddLineNight<Levels, true>(night, positive, scaled, h, t, first, last);
    else
        AddLineNight<Levels, false>(night, positive, scaled, h, t, first, last);
}

}  // namespace

namespace {

// Whether pixels first..last all pass the position test (a NaN position
// passes it, as the ordered comparisons do), and whether they all fail it.
void TestPositions(const float* lat, const float* lon, int first, int last, bool* allInside,
                   bool* allOutside) {
    bool outside = false, inside = false;
    int p = first;
#if defined(__SSE2__)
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
    outside = _mm_movemask_ps(any) != 0;
    inside = _mm_movemask_ps(anyIn) != 0;
#endif
    for (; p <= last; ++p) {
        const bool off =
            (lat[p] < -90.0f) | (lat[p] > 90.0f) | (lon[p] < -180.0f) | (lon[p] > 180.0f);
        outside |= off;
        inside |= !off;
    }
    *allInside = !outside;
    *allOutside = !inside;
}

// Whether the pixels of first..last that pass the position test form one
// run (there is at least one), and where it lies.
bool InsideRun(const float* lat, const float* lon, int first, int last, int* runFirst,
               int* runLast) {
    auto inside = [lat, lon](int p) {
        return !((lat[p] < -90.0f) | (lat[p] > 90.0f) | (lon[p] < -180.0f) | (lon[p] > 180.0f));
    };
    int a = first;
    while (a <= last && !inside(a)) ++a;
    int b = last;
    while (b >= a && !inside(b)) --b;
    if (a > b) return false;
    for (int p = a; p <= b; ++p)
        if (!inside(p)) return false;
    *runFirst = a;
    *runLast = b;
    return true;
}

}  // namespace

void GSFIncrementHistogram(_GSFType* gsf, int slot) {
    LinePositions unknown;
    IncrementLineHistogram(gsf, slot, &unknown);
}

void IncrementLineHistogram(_GSFType* gsf, int slot, LinePositions* positions,
                            const unsigned char* levels) {
    if (!gsf->HistogramFlag || !SlotDefined(gsf, slot)) return;
    GSFChannel* c = &gsf->Channels[slot];
    GSFHistogram* h = c->Histogram;
    if (!c->HistogramOn || !h || !c->Data) return;

    if (!gsf->LatLonReady) GSFInterpolateLatLong(gsf);
    // Only the night test looks at the sun, only for some units, and of the
    // angles it needs the solar zenith alone, which costs less than half of
    // all three.
    const bool nightTest = NightSkipped(c->Units);
    const float* solarZenith = nightTest ? GSFLineSolarZenith(gsf) : nullptr;
    const float* lat = gsf->Latitude;
    const float* lon = gsf->Longitude;

    int first = gsf->PaddingLeft < 0 ? 0 : gsf->PaddingLeft;
    int last =
        gsf->PaddingRight < gsf->PixelsPerLine - 1 ? gsf->PaddingRight : gsf->PixelsPerLine - 1;
    if (gsf->PaddingLeft > gsf->PaddingRight || first > last) return;

    bool navigated = gsf->NumNavPoints > 0 && lat && lon;
    // A line whose pixels are all inside the globe skips no pixel for its
    // position: the test is made once for the line instead of per channel.
    if (navigated) {
        if (!positions->checked || positions->first != first || positions->last != last) {
            positions->checked = true;
            positions->first = first;
            positions->last = last;
            TestPositions(lat, lon, first, last, &positions->allInside, &positions->allOutside);
            positions->insideRun = false;
            if (!positions->allInside && !positions->allOutside)
                positions->insideRun = InsideRun(lat, lon, first, last, &positions->insideFirst,
                                                 &positions->insideLast);
        }
        if (positions->allInside) navigated = false;
        // Pixels off the globe only before and after one run of pixels on
        // it: that run alone is counted, and no pixel of it needs the test.
        if (positions->insideRun) {
            first = positions->insideFirst;
            last = positions->insideLast;
            navigated = false;
        }
        // Not a pixel of a line wholly off the globe is counted: its range
        // and bins stay as they are, and Numpix takes its addition of none.
        if (positions->allOutside) {
            AddToNumpix(h, 0);
            return;
        }
    }
    const bool scaled = c->StorageType == GSF_SCALED_BYTE || c->StorageType == GSF_SCALED_SHORT;
    const bool fromLevels = levels && c->StorageType == GSF_SCALED_SHORT;
    const LineTests tests{c->Data, lat, lon, solarZenith, c->Min, c->Max,
                          fromLevels ? levels : nullptr, fromLevels ? ChannelLUTStep(c) : 0.0f};
    const bool night = nightTest && solarZenith;
    const bool positive = PositiveOnly(c->Units);
    if (fromLevels)
        AddLineNavigated<true>(navigated, night, positive, scaled, h, tests, first, last);
    else
        AddLineNavigated<false>(navigated, night, positive, scaled, h, tests, first, last);
}

void GSFIncrementChannelHistograms(_GSFType* gsf) {
    for (int slot = 0; slot < GSF_MAX_CHANNELS; ++slot)
        if (SlotDefined(gsf, slot)) GSFIncrementHistogram(gsf, slot);
}

void GSFRescaleHistogram(GSFHistogram* h, float newMax, float newMin) {
    float increment = static_cast<float>(h->NumBins - 1) / (newMax - newMin);
    if (h->Numpix == 0.0f) {
        h->Max = newMax;
        h->Min = newMin;
        h->Increment = increment;
        return;
    }
    // Every old bin must find its place in the new range, or nothing moves.
    GSFHistogram moved = *h;
    moved.Max = newMax;
    moved.Min = newMin;
    moved.Increment = increment;
    for (int k = 0; k < h->NumBins; ++k)
        if (BinOf(&moved, BinValue(h, k)) < 0) return;
    int32_t* bins = static_cast<int32_t*>(calloc(h->NumBins, sizeof(int32_t)));
    if (!bins) FatalExit(-1, "GSFRescaleHistogram: Cannot allocate memory for new histogram");
    for (int k = 0; k < h->NumBins; ++k) bins[BinOf(&moved, BinValue(h, k))] += h->Bins[k];
    free(h->Bins);
    h->Bins = bins;
    h->Max = newMax;
    h->Min = newMin;
    h->Increment = increment;
}

void GSFSetHistogramBins(int numBins) {
    if (!ValidBinCount(numBins)) {
        printf("GSFSetHistogramBins: invalid number of bins %d\n", numBins);
        return;
    }
    NumHistogramBins = static_cast<int16_t>(numBins);
}

void GSFSetStandardHistogramBins(int numBins) {
    if (!ValidBinCount(numBins)) {
        printf("GSFSetStandardHistogramBins: invalid number of bins %d\n", numBins);
        return;
    }
    NumStandardHistogramBins = static_cast<int16_t>(numBins);
}

void GSFLoadStandardHistogram(_GSFType* gsf, int slot, int numBins, float max, float min,
                              const int32_t* counts) {
    if (!SlotInTable(slot))
        FatalExit(-1, "GSFLoadStandardHistogram: channel %d out of range", slot);
    GSFHistogram* h = GSFCreateHistogram(numBins);
    h->Max = max;
    h->Min = min;
    h->Increment = static_cast<float>(numBins - 1) / (max - min);
    float numpix = 0.0f;
    for (int k = 0; k < numBins; ++k) {
        h->Bins[k] = counts[k];
        numpix += static_cast<float>(counts[k]);
    }
    h->Numpix = numpix;
    GSFChannel* c = &gsf->Channels[slot];
    GSFFreeHistogram(c->StandardHistogram);
    c->StandardHistogram = h;
}

void GSFCopyHistogram(GSFHistogram* destination, const GSFHistogram* source) {
    if (destination->NumBins != source->NumBins)
        FatalExit(-1, "GSFCopyHistogram: histograms of %d and %d bins", destination->NumBins,
                  source->NumBins);
    destination->Max = source->Max;
    destination->Min = source->Min;
    destination->Increment = source->Increment;
    destination->Numpix = source->Numpix;
    memcpy(destination->Bins, source->Bins, sizeof(int32_t) * source->NumBins);
}

GSFHistogram* GSFReadHistogram(_GSFType* gsf) {
    long here = ftell(gsf->Stream);
    long left = BytesLeft(gsf->Stream);
    int16_t numBins = 0;
    float max = 0.0f, min = 0.0f;
    bool ok = here >= 0 && GSFRead(gsf, &numBins, 2, 1) == 1 && ValidBinCount(numBins) &&
              (left < 0 || 10LL + 4LL * numBins <= left) && GSFRead(gsf, &max, 4, 1) == 1 &&
              GSFRead(gsf, &min, 4, 1) == 1;
    GSFHistogram* h = nullptr;
    if (ok) {
        h = GSFCreateHistogram(numBins);
        ok = GSFRead(gsf, h->Bins, 4, numBins) == static_cast<size_t>(numBins);
    }
    if (!ok) {
        printf("GSFReadHistogram: error: invalid or truncated histogram in file %s\n",
               gsf->FileName);
        GSFFreeHistogram(h);
        return nullptr;
    }
    h->FileOffset = static_cast<int32_t>(here - gsf->FileOffset);
    h->Max = max;
    h->Min = min;
    h->Increment = static_cast<float>(numBins - 1) / (max - min);
    double numpix = 0.0, sum = 0.0;
    for (int k = 0; k < numBins; ++k) {
        numpix += h->Bins[k];
        sum += static_cast<double>(h->Bins[k]) * BinValue(h, k);
    }
    h->Numpix = static_cast<float>(numpix);
    if (numpix > 0.0) {
        double mean = sum / numpix;
        double squares = 0.0;
        for (int k = 0; k < numBins; ++k) {
            double d = BinValue(h, k) - mean;
            squares += static_cast<double>(h->Bins[k]) * d * d;
        }
        h->Mean = static_cast<float>(mean);
        // One pixel has no spread.
        h->StdDev = numpix > 1.0 ? static_cast<float>(std::sqrt(squares / (numpix - 1.0))) : 0.0f;
    }
    return h;
}

int GSFWriteHistogram(_GSFType* gsf, GSFHistogram* histogram) {
    long here = ftell(gsf->Stream);
    if (here < 0 || !WriteBlock(gsf, histogram)) {
        printf("GSFWriteHistogram: error: cannot write histogram to file %s\n", gsf->FileName);
        return -1;
    }
    histogram->FileOffset = static_cast<int32_t>(here - gsf->FileOffset);
    return 0;
}

int GSFUpdateHistogram(_GSFType* gsf, GSFHistogram* histogram) {
    // A histogram whose block was never written has no place in the file.
    if (!gsf->HistogramFlag || !histogram || histogram->FileOffset <= 0) return 0;
    long here = ftell(gsf->Stream);
    bool ok = here >= 0 &&
              fseek(gsf->Stream, static_cast<long>(gsf->FileOffset) + histogram->FileOffset,
                    SEEK_SET) == 0 &&
              WriteBlock(gsf, histogram);
    if (here >= 0 && fseek(gsf->Stream, here, SEEK_SET) != 0) ok = false;
    if (!ok) {
        printf("GSFUpdateHistogram: error: cannot write histogram to file %s\n", gsf->FileName);
        return -1;
    }
    return 0;
}

int GSFUpdateAllHistograms(_GSFType* gsf) {
    int result = 0;
    for (int slot = 0; slot < GSF_MAX_CHANNELS; ++slot) {
        if (!SlotDefined(gsf, slot)) continue;
        GSFChannel* c = &gsf->Channels[slot];
        if (GSFUpdateHistogram(gsf, c->Histogram) != 0) result = -1;
        if (GSFUpdateHistogram(gsf, c->StandardHistogram) != 0) result = -1;
    }
    return result;
}

void GSFPrintHistograms(_GSFType* gsf) {
    for (int slot = 0; slot < GSF_MAX_CHANNELS; ++slot) {
        if (!SlotDefined(gsf, slot)) continue;
        const GSFChannel* c = &gsf->Channels[slot];
        if (c->Histogram) {
            printf("Channel Histogram %d:\n", slot);
            PrintOne(c->Histogram);
        }
        if (c->StandardHistogram) {
            printf("Channel Standard Histogram %d:\n", slot);
            PrintOne(c->StandardHistogram);
        }
    }
}

void GSFSetHistogramFlag(_GSFType* gsf, int flag) {
    gsf->HistogramFlag = flag;
}
