// The line of pixels that a channel histogram counts, shared by the plain
// sweep and its vector forms.  Internal to the histogram code.
#ifndef GSF_HISTOGRAM_LINE_H
#define GSF_HISTOGRAM_LINE_H

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "GSFInternal.h"

namespace {

// The marker of a missing pixel value.
const float kMissing = FLT_MAX;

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

// The plain sweep over a line (GSFHistograms.cpp), which the vector forms
// leave the line's last pixels to.
template <bool Levels, bool Navigated, bool Night, bool Positive, bool Scaled, bool Range,
          int Step>
int64_t Sweep(const LineTests& t, int first, int last, int32_t* counts, float min,
              float increment, float bins, float* high, float* low);

}  // namespace

#endif
