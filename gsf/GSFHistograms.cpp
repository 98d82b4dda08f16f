// Channel histograms: accumulated line by line while a file is written, over
// a value range that widens as lines arrive, and stored in the channel
// records where they are rewritten in place.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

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

void GSFIncrementHistogram(_GSFType* gsf, int slot) {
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

    const bool navigated = gsf->NumNavPoints > 0 && lat && lon;
    const bool scaled = c->StorageType == GSF_SCALED_BYTE || c->StorageType == GSF_SCALED_SHORT;
    // Written as plain comparisons so that a NaN value or position is kept.
    auto skipped = [&](int p) {
        float x = c->Data[p];
        if (x == kMissing) return true;
        if (navigated && (lat[p] < -90.0f || lat[p] > 90.0f || lon[p] < -180.0f || lon[p] > 180.0f))
            return true;
        if (nightTest && solarZenith && solarZenith[p] > 85.0f) return true;
        if (PositiveOnly(c->Units) && x <= 0.0f) return true;
        if (scaled && (x < c->Min || x > c->Max)) return true;
        return false;
    };

    float largest = h->Max, smallest = h->Min;
    for (int p = first; p <= last; ++p) {
        if (skipped(p)) continue;
        float x = c->Data[p];
        if (x > largest) largest = x;
        if (x < smallest) smallest = x;
    }
    if (largest > h->Max || smallest < h->Min)
        GSFRescaleHistogram(h, largest > h->Max ? largest : h->Max,
                            smallest < h->Min ? smallest : h->Min);

    for (int p = first; p <= last; ++p) {
        if (skipped(p)) continue;
        int bin = BinOf(h, c->Data[p]);
        if (bin < 0) continue;
        ++h->Bins[bin];
        h->Numpix += 1.0f;
    }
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
