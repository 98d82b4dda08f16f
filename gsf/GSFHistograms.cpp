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

#include "GSFHistogramForms.h"
#include "GSFInternal.h"
#include "KOLV_Fast.h"

int16_t NumHistogramBins = 256;
int16_t NumStandardHistogramBins = 256;

namespace {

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
#if defined(GSF_HISTOGRAM_VECTORS)
    if (KOLV_FastAllows(KOLV_FastTier::Avx2))
        p = Sweep8<Levels, Navigated, Night, Positive, Scaled, Range, Step>(
            t, p, last, counts, min, increment, bins, &largest, &smallest, &counted);
    if (KOLV_FastAllows(KOLV_FastTier::Sse2))
        p = Sweep4<Levels, Navigated, Night, Positive, Scaled, Range, Step>(
            t, p, last, counts, min, increment, bins, &largest, &smallest, &counted);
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

// Whether two histograms hold the same range, increment, count and bins,
// bit for bit.
bool SameHistogram(const GSFHistogram* a, const GSFHistogram* b) {
    return a->NumBins == b->NumBins && memcmp(&a->Max, &b->Max, sizeof a->Max) == 0 &&
           memcmp(&a->Min, &b->Min, sizeof a->Min) == 0 &&
           memcmp(&a->Increment, &b->Increment, sizeof a->Increment) == 0 &&
           memcmp(&a->Numpix, &b->Numpix, sizeof a->Numpix) == 0 &&
           memcmp(a->Bins, b->Bins, sizeof(int32_t) * static_cast<size_t>(a->NumBins)) == 0;
}

// AddLine for a line without position or sun test.  A line of stored levels
// may be counted by its level runs, which rest on the values rising with the
// level; the self-checking build also counts it the plain way into a copy
// and stops when the two disagree.
template <bool Levels, bool Positive, bool Scaled>
void AddValueTestedLine(GSFHistogram* h, const LineTests& t, int first, int last) {
#if defined(GSF_HISTOGRAM_VECTORS)
    if (Levels && KOLV_FastAllows(KOLV_FastTier::Avx2)) {
        if constexpr (KOLV_FastChecking) {
            GSFHistogram* exact = GSFCreateHistogram(h->NumBins);
            GSFCopyHistogram(exact, h);
            if (AddLevelsLine<Positive, Scaled>(h, t, first, last)) {
                AddLine<Levels, false, false, Positive, Scaled>(exact, t, first, last);
                if (!SameHistogram(h, exact)) KOLV_FastCheckFailed("histogram level runs");
                GSFFreeHistogram(exact);
                return;
            }
            GSFFreeHistogram(exact);
        } else if (AddLevelsLine<Positive, Scaled>(h, t, first, last)) {
            return;
        }
    }
#endif
    AddLine<Levels, false, false, Positive, Scaled>(h, t, first, last);
}

template <bool Levels, bool Navigated, bool Night, bool Positive>
void AddLineScaled(bool scaled, GSFHistogram* h, const LineTests& t, int first, int last) {
    if (!Navigated && !Night) {
        if (scaled)
            AddValueTestedLine<Levels, Positive, true>(h, t, first, last);
        else
            AddValueTestedLine<Levels, Positive, false>(h, t, first, last);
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
#if defined(GSF_HISTOGRAM_VECTORS)
    if (KOLV_FastAllows(KOLV_FastTier::Sse2))
        p = TestPositions4(lat, lon, p, last, &outside, &inside);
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
