// The writer's line encoding and histogram accumulation work several pixels
// at a time; they must give exactly what the pixel-by-pixel rules give.
// Here both run side by side on lines full of awkward values: NaN, -0,
// infinities, the missing marker, values outside the scale range, positions
// outside the globe, suns around 85 degrees, and line lengths that leave a
// tail of one to three pixels.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "GSF.h"
#include "GSFInternal.h"
#include "gsf_test_handle.h"

namespace {

using gsf_test::Handle;
using gsf_test::NewWriteHandle;
using gsf_test::OpenForWriting;

// Quiet NaN and positive infinity, shared by the value pool and the channel ranges below; -kNaN
// flips only the sign bit, so the pool holds two NaN bit patterns.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Compares bit patterns instead of values, so a NaN matches a NaN with the same bits and 0 differs
// from -0; == would get both of these wrong.
bool SameBits(float a, float b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

// A value from a pool of awkward ones and ordinary ones around [lo, hi].
float Awkward(std::mt19937& rng, float lo, float hi) {
    // The awkward values: zeros of both signs, NaNs of both signs, the infinities, the float
    // extremes, the range ends themselves, the smallest normal float, and magnitudes far beyond
    // any range used here.
    const float pool[] = {0.0f, -0.0f, kNaN, -kNaN, kInf, -kInf, FLT_MAX, -FLT_MAX,
                          lo,   hi,    FLT_MIN, -1.0f, 1.0f, 1e-30f, 1e30f};
    // One draw in four comes from the pool; the other three are ordinary values near the range.
    std::uniform_int_distribution<int> pick(0, 3);
    if (pick(rng) == 0) {
        std::uniform_int_distribution<size_t> which(0, sizeof pool / sizeof pool[0] - 1);
        return pool[which(rng)];
    }
    // An inverted range such as {1, 0} is turned around so the uniform distribution gets lo <= hi.
    if (lo > hi) std::swap(lo, hi);
    float span = hi - lo;
    // Written as a negated <= so that a NaN span also takes this branch. An overflowing span does
    // too: -FLT_MAX to FLT_MAX gives hi - lo = inf. Both fall back to -1e6 to 1e6.
    if (!(span <= 1e30f)) {
        lo = -1e6f;
        hi = 1e6f;
        span = hi - lo;
    }
    // A degenerate range such as {2, 2} would give an empty interval; a span of 1 makes the draws
    // cover 1.75 to 2.25.
    if (span == 0.0f) span = 1.0f;
    // The interval reaches a quarter span past each end, so about a third of the ordinary draws
    // (0.5 of 1.5 spans) fall outside [lo, hi] and test the clamping.
    std::uniform_real_distribution<float> near(lo - 0.25f * span, hi + 0.25f * span);
    return near(rng);
}

// ---------------------------------------------------------------------------
// Encoding

// The pixel-by-pixel encoding of a scaled channel as the writer stores it.
void ReferenceScaled(float min, float max, bool bytes, std::vector<float>& data,
                     std::vector<unsigned char>& stored) {
    // Byte storage has 255 level steps and short storage has 65535.
    const double levels = bytes ? 255.0 : 65535.0;
    // Kept in float; for a degenerate range this is 0 or NaN, and whatever ScaledLevel makes of
    // the quotient is the expected level.
    const float range = max - min;
    for (size_t p = 0; p < data.size(); ++p) {
        float x = data[p];
        // x != x is true only for NaN, so a NaN pixel encodes as min. If min is itself NaN, the
        // clamps below never fire and the pixel stays NaN.
        if (x != x) x = min;
        if (x < min) x = min;
        if (x > max) x = max;
        // The clamped value is written back because the encoder must rewrite its input in the same
        // way; the test compares both buffers bit for bit afterwards.
        data[p] = x;
        // The level is ScaledLevel of the fraction of the way from min to max. For example, 50 in
        // 0..100 is 0.5, which the edge test below expects to store as 32767.
        int n = ScaledLevel((x - min) / range, levels, false);
        if (bytes) {
            stored[p] = static_cast<unsigned char>(n);
        } else {
            // Shorts are copied into the byte buffer at offset 2 * p in host byte order, as memcpy
            // leaves them.
            uint16_t s = static_cast<uint16_t>(n);
            memcpy(&stored[2 * p], &s, 2);
        }
    }
}

TEST(LineEncoding, ScaledChannelsAsPixelByPixel) {
    // Ranges chosen to break the arithmetic: zero width, signed zeros, spans that overflow, an
    // inverted range, NaN ends and infinite ends.
    struct Range {
        float min, max;
    } ranges[] = {{0.0f, 1.0f},     {-5.0f, 300.0f},      {180.0f, 330.0f}, {2.0f, 2.0f},
                  {-0.0f, 0.0f},    {0.0f, FLT_MAX},      {-FLT_MAX, FLT_MAX},
                  {1.0f, 0.0f},     {kNaN, 1.0f},         {0.0f, kNaN},     {-kInf, kInf}};
    // A fixed seed makes every run draw the same values, so a failure can be reproduced.
    std::mt19937 rng(37);
    for (const Range& r : ranges) {
        for (int storage : {GSF_SCALED_BYTE, GSF_SCALED_SHORT}) {
            // Line lengths run from a single pixel through small odd counts to a full-length line.
            for (int pixels : {1, 2, 3, 4, 5, 7, 8, 37, 1354}) {
                SCOPED_TRACE(testing::Message() << r.min << " to " << r.max << ", storage "
                                                << storage << ", " << pixels << " pixels");
                GSFChannel c{};
                c.StorageType = storage;
                c.Min = r.min;
                c.Max = r.max;
                const bool bytes = storage == GSF_SCALED_BYTE;
                std::vector<float> data(static_cast<size_t>(pixels));
                // Non-finite range ends are replaced by -1 and 1 so that Awkward gets a usable
                // interval, while the channel keeps its NaN or infinite ends.
                for (float& x : data) x = Awkward(rng, std::isfinite(r.min) ? r.min : -1.0f,
                                                  std::isfinite(r.max) ? r.max : 1.0f);
                // Copied before encoding because both the encoder and the reference rewrite their
                // inputs in place.
                std::vector<float> want = data;
                const size_t size = static_cast<size_t>(pixels) * (bytes ? 1 : 2);
                // The two buffers start with different fill bytes, so a byte the encoder skips
                // cannot match by accident.
                std::vector<unsigned char> stored(size, 0xAA), expected(size, 0x55);
                ReferenceScaled(r.min, r.max, bytes, want, expected);
                EncodePixels(&c, data.data(), stored.data(), pixels, true, false);
                EXPECT_EQ(stored, expected);
                // ASSERT stops at the first pixel whose rewritten input differs, which keeps a
                // failure on a long line from flooding the log.
                for (int p = 0; p < pixels; ++p)
                    ASSERT_TRUE(SameBits(data[static_cast<size_t>(p)], want[static_cast<size_t>(p)]))
                        << "pixel " << p << ": " << data[static_cast<size_t>(p)] << " "
                        << want[static_cast<size_t>(p)];
            }
        }
    }
}

TEST(LineEncoding, FractionsAroundEveryLevelStep) {
    // Over the range 0 to 1 a value is its own fraction: the floats closest
    // to each level step k / levels, a few apart on either side, are where a
    // truncation that is not the exact product's would show.
    for (int storage : {GSF_SCALED_BYTE, GSF_SCALED_SHORT}) {
        SCOPED_TRACE(storage);
        const bool bytes = storage == GSF_SCALED_BYTE;
        const int levels = bytes ? 255 : 65535;
        std::vector<float> data;
        // Each step k / levels is computed in double and then rounded to float.
        for (int k = 0; k <= levels; ++k) {
            float x = static_cast<float>(static_cast<double>(k) / levels);
            // Three steps down, then seven floats in a row: three below the rounded step, the step
            // itself, and three above. At k = 0 this produces negative denormals, and at the last
            // step it produces values above 1; both are clamped.
            for (int step = 0; step < 3; ++step) x = std::nextafter(x, -1.0f);
            for (int step = 0; step < 7; ++step, x = std::nextafter(x, 2.0f)) data.push_back(x);
        }
        GSFChannel c{};
        c.StorageType = storage;
        c.Min = 0.0f;
        c.Max = 1.0f;
        std::vector<float> want = data;
        const size_t size = data.size() * (bytes ? 1 : 2);
        std::vector<unsigned char> stored(size, 0xAA), expected(size, 0x55);
        ReferenceScaled(0.0f, 1.0f, bytes, want, expected);
        // For bytes this is 256 * 7 = 1792 pixels, and for shorts 65536 * 7.
        EncodePixels(&c, data.data(), stored.data(), static_cast<int>(data.size()), true, false);
        EXPECT_EQ(stored, expected);
    }
}

TEST(LineEncoding, LevelsAtTheEdgesOfTheRange) {
    GSFChannel c{};
    c.StorageType = GSF_SCALED_SHORT;
    c.Min = 0.0f;
    c.Max = 100.0f;
    std::vector<float> data = {-5.0f, 0.0f, 50.0f, 100.0f, 150.0f, kNaN, 99.999f, -0.0f, 1e-3f};
    std::vector<uint16_t> stored(data.size());
    EncodePixels(&c, data.data(), reinterpret_cast<unsigned char*>(stored.data()),
                 static_cast<int>(data.size()), true, false);
    // Worked levels over 0..100 with 65535 steps: 50 gives 0.5 * 65535 = 32767.5, stored as 32767;
    // 99.999 gives about 65534.3, stored as 65534; 1e-3 gives about 0.66, stored as 0. Values of
    // -5 and NaN go to 0, and 150 to 65535.
    EXPECT_EQ(stored, (std::vector<uint16_t>{0, 0, 32767, 65535, 65535, 0, 65534, 0, 0}));
    // Clamped and NaN inputs are rewritten in place to the range end they were stored as.
    EXPECT_EQ(data[0], 0.0f);
    EXPECT_EQ(data[4], 100.0f);
    EXPECT_EQ(data[5], 0.0f);
    EXPECT_TRUE(std::signbit(data[7]));  // a -0 inside the range stays as it was
}

// ---------------------------------------------------------------------------
// Histograms

struct Geometry {
    // With 0 points the reference skips the position test entirely.
    int navPoints;  // 0: the file has no navigation
    // One entry per pixel. zenith may be left empty when no channel has night units, because the
    // night test short-circuits before reading it.
    std::vector<float> lat, lon, zenith;
};

// The pixel-by-pixel accumulation of one line into `h`.
void ReferenceIncrement(GSFHistogram* h, const GSFChannel& c, const float* data,
                        const Geometry& g, int paddingLeft, int paddingRight, int pixels) {
    const int units = c.Units;
    // Channels in these units drop pixels whose solar zenith is above 85 degrees.
    const bool night = units == GSF_UNITS_PERCENT_ALBEDO || units == GSF_UNITS_REFLECTANCE ||
                       units == GSF_UNITS_DAYTIME;
    // Channels in these units drop pixels at or below zero; -0 <= 0 holds, so both zeros are
    // dropped.
    const bool positive = units == GSF_UNITS_KELVIN || units == GSF_UNITS_PERCENT_ALBEDO ||
                          units == GSF_UNITS_REFLECTANCE;
    const bool scaled = c.StorageType == GSF_SCALED_BYTE || c.StorageType == GSF_SCALED_SHORT;
    // The padding window is clipped to the line. An inverted window, or one wholly outside the
    // line, adds nothing.
    int first = paddingLeft < 0 ? 0 : paddingLeft;
    int last = paddingRight < pixels - 1 ? paddingRight : pixels - 1;
    if (paddingLeft > paddingRight || first > last) return;
    // The tests run in order: FLT_MAX values, positions off the globe, night, non-positive values,
    // then values outside the scale range. A NaN latitude, longitude or zenith fails every
    // comparison, so it does not drop the pixel.
    auto skipped = [&](int p) {
        float x = data[p];
        if (x == FLT_MAX) return true;
        if (g.navPoints > 0 &&
            (g.lat[p] < -90.0f || g.lat[p] > 90.0f || g.lon[p] < -180.0f || g.lon[p] > 180.0f))
            return true;
        if (night && g.zenith[p] > 85.0f) return true;
        if (positive && x <= 0.0f) return true;
        // Only scaled channels are cut to their [Min, Max]; with a NaN end, neither comparison
        // fires.
        if (scaled && (x < c.Min || x > c.Max)) return true;
        return false;
    };
    // First pass: find the extremes of the kept pixels, starting from the histogram's current
    // bounds, so that the histogram is rescaled at most once per line.
    float largest = h->Max, smallest = h->Min;
    for (int p = first; p <= last; ++p) {
        if (skipped(p)) continue;
        if (data[p] > largest) largest = data[p];
        if (data[p] < smallest) smallest = data[p];
    }
    // The rescale must come before binning because it changes Min and Increment, which every bin
    // index depends on.
    if (largest > h->Max || smallest < h->Min)
        GSFRescaleHistogram(h, largest > h->Max ? largest : h->Max,
                            smallest < h->Min ? smallest : h->Min);
    for (int p = first; p <= last; ++p) {
        if (skipped(p)) continue;
        // Example: with Min 0 and Increment 2.55, a value of 39 gives 99.45, which truncates to
        // bin 99. Indices outside the bins are dropped and not counted.
        int bin = TruncToInt((data[p] - h->Min) * h->Increment);
        if (bin < 0 || bin >= h->NumBins) continue;
        ++h->Bins[bin];
        // Numpix grows by one float addition per pixel; the last test relies on this rounding.
        h->Numpix += 1.0f;
    }
}

// The floats are compared bitwise, so a -0 or NaN bound must match exactly.
void ExpectSameHistogram(const GSFHistogram* got, const GSFHistogram* want) {
    EXPECT_TRUE(SameBits(got->Max, want->Max)) << got->Max << " " << want->Max;
    EXPECT_TRUE(SameBits(got->Min, want->Min)) << got->Min << " " << want->Min;
    EXPECT_TRUE(SameBits(got->Increment, want->Increment));
    EXPECT_TRUE(SameBits(got->Numpix, want->Numpix)) << got->Numpix << " " << want->Numpix;
    // Asserted first so the loop below never indexes past the shorter bin array.
    ASSERT_EQ(got->NumBins, want->NumBins);
    for (int k = 0; k < got->NumBins; ++k) ASSERT_EQ(got->Bins[k], want->Bins[k]) << "bin " << k;
}

// Zero-filled, so positions and angles start at 0 until a test writes them.
float* Floats(int n) {
    return static_cast<float*>(calloc(static_cast<size_t>(n), sizeof(float)));
}

// Sets up a write handle of `pixels` pixels for histogram tests: the
// channels (slot, units, storage, min, max) with their histograms, open for
// writing to a temporary file, with navigation of `navPoints` points
// `interval` pixels apart and position buffers.
template <typename Channels>
void PrepareHistogramWriter(_GSFType* gsf, const Channels& channels, int pixels, int navPoints,
                            int interval) {
    // Note that GSFAddSensorChannel takes max before min.
    for (const auto& ch : channels)
        GSFAddSensorChannel(gsf, ch.slot, ch.max, ch.min, ch.storage, 32, "c", "", 1.0f,
                            ch.units);
    // Histograms are created only after every channel has been added.
    GSFCreateChannelHistograms(gsf);
    OpenForWriting(gsf);
    gsf->NumNavPoints = navPoints;
    // The first navigation point and the spacing in pixels are fixed here; each test passes its
    // own spacing.
    gsf->StartNavPoint = 2;
    gsf->NavPointInterval = interval;
    gsf->NavLatitude = Floats(navPoints);
    gsf->NavLongitude = Floats(navPoints);
    gsf->Latitude = Floats(pixels);
    gsf->Longitude = Floats(pixels);
    // Each test checks that this is not null and closes it itself.
    gsf->Stream = tmpfile();
}

TEST(LineHistograms, AsPixelByPixelOverManyLines) {
    struct Channel {
        int units, storage;
        float min, max;
    } channels[] = {
        {GSF_UNITS_NONE, GSF_FLOAT, 0.0f, 0.0f},
        {GSF_UNITS_KELVIN, GSF_SCALED_SHORT, 180.0f, 330.0f},
        {GSF_UNITS_REFLECTANCE, GSF_SCALED_SHORT, 0.0f, 1.2f},
        {GSF_UNITS_PERCENT_ALBEDO, GSF_SCALED_BYTE, 0.0f, 100.0f},
        {GSF_UNITS_DAYTIME, GSF_FLOAT, 0.0f, 1.0f},
        {GSF_UNITS_CELSIUS, GSF_SCALED_BYTE, -40.0f, 40.0f},
        {GSF_UNITS_NONE, GSF_SCALED_SHORT, -0.0f, 0.0f},
    };
    const int kSlot = 3;
    std::mt19937 rng(1037);
    for (const Channel& ch : channels) {
        // Half the runs have no navigation, so the position test never drops a pixel in them.
        for (int navPoints : {0, 5}) {
            for (int pixels : {3, 6, 41}) {
                SCOPED_TRACE(testing::Message() << "units " << ch.units << ", storage "
                                                << ch.storage << ", nav " << navPoints << ", "
                                                << pixels << " pixels");
                Handle gsf = NewWriteHandle(pixels);
                GSFAddSensorChannel(gsf.get(), kSlot, ch.max, ch.min, ch.storage, 32, "c", "",
                                    1.0f, ch.units);
                GSFCreateChannelHistograms(gsf.get());
                OpenForWriting(gsf.get());
                // Positions are written straight into the handle's buffers each line, not loaded
                // through navigation.
                gsf->NumNavPoints = navPoints;
                gsf->Latitude = Floats(pixels);
                gsf->Longitude = Floats(pixels);
                gsf->SolarZenith = Floats(pixels);
                gsf->ViewingZenith = Floats(pixels);
                gsf->RelativeAzimuth = Floats(pixels);
                GSFChannel& c = gsf->Channels[kSlot];
                // The reference histogram has the same bin count and starts as empty as the
                // channel's own.
                GSFHistogram* want = GSFCreateHistogram(c.Histogram->NumBins);
                Geometry g{navPoints, std::vector<float>(static_cast<size_t>(pixels)),
                           std::vector<float>(static_cast<size_t>(pixels)),
                           std::vector<float>(static_cast<size_t>(pixels))};
                std::uniform_int_distribution<int> one(0, 9);
                std::uniform_real_distribution<float> lat(-89.0f, 89.0f), zen(60.0f, 100.0f);
                for (int line = 0; line < 40; ++line) {
                    // Channels with no usable range draw around -1 to 1.
                    const float lo = ch.max > ch.min ? ch.min : -1.0f;
                    const float hi = ch.max > ch.min ? ch.max : 1.0f;
                    // Some lines hold zeros of both signs and values of one
                    // sign only, so that a zero is the extreme that sets the
                    // range (the first line) or widens it.
                    const bool sparse = line == 0 || line % 7 == 3;
                    // Lines with navigation get positive nonzero values and lines without get
                    // negative ones, so positive-only units see both a line that keeps pixels and
                    // a line that drops them all.
                    const float sign = navPoints > 0 ? 1.0f : -1.0f;
                    for (int p = 0; p < pixels; ++p) {
                        const size_t i = static_cast<size_t>(p);
                        const int draw = one(rng);
                        // On sparse lines, a draw of 0..3 gives +0, 4..7 gives -0, and 8..9 gives
                        // ±(1 + p).
                        c.Data[p] = !sparse     ? Awkward(rng, lo, hi)
                                    : draw < 4  ? 0.0f
                                    : draw < 8  ? -0.0f
                                                : sign * static_cast<float>(1 + p);
                        // One latitude in ten is off the globe: half of those are 95 and half are
                        // NaN.
                        g.lat[i] = one(rng) == 0 ? (one(rng) < 5 ? 95.0f : kNaN) : lat(rng);
                        // One longitude in ten is -181; the rest lie within about ±178.
                        g.lon[i] = one(rng) == 0 ? -181.0f : 2.0f * lat(rng);
                        // Zeniths span 60 to 100, across the 85 degree limit, and one in ten is
                        // NaN.
                        g.zenith[i] = one(rng) == 0 ? kNaN : zen(rng);
                    }
                    memcpy(gsf->Latitude, g.lat.data(), sizeof(float) * g.lat.size());
                    memcpy(gsf->Longitude, g.lon.data(), sizeof(float) * g.lon.size());
                    memcpy(gsf->SolarZenith, g.zenith.data(), sizeof(float) * g.zenith.size());
                    gsf->LatLonReady = gsf->AnglesReady = 1;
                    // The padding cycles every five lines: on line%5 == 1 the first pixel is cut,
                    // and on line%5 == 2 the last pixel is cut.
                    gsf->PaddingLeft = line % 5 == 1 ? 1 : 0;
                    gsf->PaddingRight = line % 5 == 2 ? pixels - 2 : pixels - 1;
                    // The reference runs on the same Data before the library call, so both see
                    // identical inputs.
                    ReferenceIncrement(want, c, c.Data, g, gsf->PaddingLeft, gsf->PaddingRight,
                                       pixels);
                    GSFIncrementHistogram(gsf.get(), kSlot);
                    ExpectSameHistogram(c.Histogram, want);
                    // Stops at the first line that fails, so one mismatch is not repeated for the
                    // rest of the lines.
                    if (HasFatalFailure() || HasNonfatalFailure()) break;
                }
                GSFFreeHistogram(want);
            }
        }
    }
}

TEST(LineHistograms, WrittenLinesAsPixelByPixel) {
    // Written lines test the positions once for all channels of a line:
    // lines wholly inside the globe alternate with lines partly outside it,
    // under changing padding, with a slot left unloaded on some lines.
    const int pixels = 45, navPoints = 5;
    struct Channel {
        int slot, units, storage;
        float min, max;
    } channels[] = {{0, GSF_UNITS_KELVIN, GSF_SCALED_SHORT, 180.0f, 330.0f},
                    {2, GSF_UNITS_NONE, GSF_FLOAT, 0.0f, 0.0f},
                    {5, GSF_UNITS_CELSIUS, GSF_SCALED_BYTE, -40.0f, 40.0f}};
    Handle gsf = NewWriteHandle(pixels);
    // Navigation points are spaced 10 pixels apart.
    PrepareHistogramWriter(gsf.get(), channels, pixels, navPoints, 10);
    ASSERT_NE(gsf->Stream, nullptr);
    std::vector<GSFHistogram*> want;
    for (const Channel& ch : channels)
        want.push_back(GSFCreateHistogram(gsf->Channels[ch.slot].Histogram->NumBins));
    std::mt19937 rng(2037);
    std::vector<float> values(pixels), lat(navPoints), lon(navPoints);
    int inside = 0, outside = 0;
    for (int line = 0; line < 30; ++line) {
        SCOPED_TRACE(line);
        for (int k = 0; k < navPoints; ++k) {
            // Latitude rises 10 per point and drifts 0.5 degrees south each line.
            lat[k] = 20.0f + 10.0f * k - 0.5f * line;
            lon[k] = -30.0f + 15.0f * k;
        }
        // On line%4 == 1 the last point lies past the pole, so the end of the line leaves the
        // globe.
        if (line % 4 == 1) lat[navPoints - 1] = 99.0f;  // the line's end beyond the pole
        if (line % 4 == 3) lon[0] = -200.0f;
        GSFLoadNavigation(gsf.get(), 10.0 + line, lat.data(), lon.data());
        // The left padding cycles over 0..2 and the right end over pixels-1 down to pixels-5.
        const int left = line % 3, right = pixels - 1 - line % 5;
        GSFSetPadding(gsf.get(), left, right);
        for (const Channel& ch : channels) {
            if (ch.slot == 2 && line % 6 == 4) continue;
            const float lo = ch.max > ch.min ? ch.min : -50.0f;
            const float hi = ch.max > ch.min ? ch.max : 50.0f;
            for (float& x : values) x = Awkward(rng, lo, hi);
            GSFLoadChannel(gsf.get(), ch.slot, values.data());
        }
        ASSERT_EQ(GSFWriteLine(gsf.get()), 0);
        // The reference reads the per-pixel positions the handle holds after the write. zenith
        // stays empty because none of these units is a night unit.
        const Geometry g{navPoints, std::vector<float>(gsf->Latitude, gsf->Latitude + pixels),
                         std::vector<float>(gsf->Longitude, gsf->Longitude + pixels),
                         std::vector<float>()};
        // Classifies the padded window as wholly inside the globe or partly outside it.
        bool all = true;
        for (int p = left; p <= right; ++p)
            all = all && g.lat[p] >= -90.0f && g.lat[p] <= 90.0f && g.lon[p] >= -180.0f &&
                  g.lon[p] <= 180.0f;
        ++(all ? inside : outside);
        for (size_t k = 0; k < want.size(); ++k) {
            const GSFChannel& c = gsf->Channels[channels[k].slot];
            // Each channel is checked against the Data it holds after the write.
            ReferenceIncrement(want[k], c, c.Data, g, left, right, pixels);
            ExpectSameHistogram(c.Histogram, want[k]);
        }
        if (HasFatalFailure() || HasNonfatalFailure()) break;
    }
    // Both kinds of line must have occurred, or the position handling was never exercised both
    // ways.
    EXPECT_GT(inside, 0);
    EXPECT_GT(outside, 0);
    fclose(gsf->Stream);
    gsf->Stream = nullptr;
    for (GSFHistogram* h : want) GSFFreeHistogram(h);
}

TEST(LineHistograms, StoredLevelsAsDecodedData) {
    // A writer that takes the values of unloaded slots from their stored
    // pixels must count what it counts from Data holding their decoding.
    // Two handles write the same stored lines side by side: one with the
    // decoded values in Data, one with garbage in Data and the values taken
    // from the stored pixels.  Ranges whose levels rise, fall or stand
    // still, cut by the positive-only test, or reaching FLT_MAX; smooth runs
    // across bin boundaries, wraps, noise and extremes; lines partly beyond
    // the globe at one end, at both ends or in the middle; changing padding.
    struct Channel {
        int slot, units, storage;
        float min, max;
    } channels[] = {
        {0, GSF_UNITS_KELVIN, GSF_SCALED_SHORT, 180.0f, 330.0f},
        {1, GSF_UNITS_REFLECTANCE, GSF_SCALED_SHORT, 0.0f, 1.2f},
        {2, GSF_UNITS_CELSIUS, GSF_SCALED_SHORT, -40.0f, 40.0f},
        {3, GSF_UNITS_NONE, GSF_SCALED_SHORT, -0.0f, 0.0f},
        {4, GSF_UNITS_NONE, GSF_SCALED_SHORT, 10.0f, -10.0f},
        {5, GSF_UNITS_NONE, GSF_SCALED_SHORT, -1e30f, 1e30f},
        {6, GSF_UNITS_NONE, GSF_SCALED_SHORT, 0.0f, FLT_MAX},
        {7, GSF_UNITS_NONE, GSF_SCALED_SHORT, 1.0f, 1.00001f},
        {8, GSF_UNITS_KELVIN, GSF_SCALED_SHORT, -5.0f, 300.0f},
        {9, GSF_UNITS_NONE, GSF_SCALED_BYTE, -40.0f, 40.0f},
        {10, GSF_UNITS_NONE, GSF_UNSCALED_SHORT, 0.0f, 0.0f},
        {11, GSF_UNITS_NONE, GSF_FLOAT, 0.0f, 0.0f},
    };
    const int navPoints = 5;
    for (int pixels : {45, 333}) {
        SCOPED_TRACE(testing::Message() << pixels << " pixels");
        // plain counts from Data; stored has ValuesFromStored set below. Both get identical
        // channels, navigation and stored pixels.
        Handle plain = NewWriteHandle(pixels), stored = NewWriteHandle(pixels);
        for (_GSFType* gsf : {plain.get(), stored.get()}) {
            // The navigation interval is 11 pixels for 45-pixel lines and 83 for 333-pixel lines.
            PrepareHistogramWriter(gsf, channels, pixels, navPoints, pixels / 4);
            ASSERT_NE(gsf->Stream, nullptr);
        }
        stored->ValuesFromStored = 1;
        std::mt19937 rng(4099);
        std::uniform_int_distribution<int> any(0, 65535), pick(0, 7);
        std::vector<float> lat(navPoints), lon(navPoints);
        for (int line = 0; line < 48; ++line) {
            SCOPED_TRACE(testing::Message() << "line " << line);
            for (int k = 0; k < navPoints; ++k) {
                lat[k] = 20.0f + 10.0f * k - 0.5f * line;
                lon[k] = -30.0f + 15.0f * k;
            }
            // line%5 == 1 goes past the pole at the end; line%5 == 2 is off the globe at both
            // ends.
            if (line % 5 == 1) lat[navPoints - 1] = 99.0f;  // beyond the pole at the end
            if (line % 5 == 2) lon[0] = -200.0f, lat[navPoints - 1] = 120.0f;
            if (line % 5 == 3) lat[2] = 140.0f;  // beyond the pole in the middle
            for (_GSFType* gsf : {plain.get(), stored.get()}) {
                GSFLoadNavigation(gsf, 10.0 + line, lat.data(), lon.data());
                // Both handles get the same padding: left 0..2 and right pixels-1 down to
                // pixels-4.
                GSFSetPadding(gsf, line % 3, pixels - 1 - line % 4);
            }
            for (const Channel& ch : channels) {
                // The stored width decides how each raw value is laid out in PixBuf.
                const int width = plain->Channels[ch.slot].ByteSize;
                // The ramp step cycles through 0, 1, 3, 37, 300 and 4099 with the line.
                const int base = any(rng), step = std::vector<int>{0, 1, 3, 37, 300, 4099}[line % 6];
                // The kind rotates with line and slot, so every slot sees every kind. The kinds
                // are: 0 noise, 1 a cluster of 41 levels above base, 2 a half-and-half mix of both
                // extremes, 3 and 4 ramps.
                const int kind = (line + ch.slot) % 5;
                for (int p = 0; p < pixels; ++p) {
                    int n = kind == 0   ? any(rng)
                            : kind == 1 ? (base + std::uniform_int_distribution<int>(0, 40)(rng))
                            : kind == 2 ? (pick(rng) < 4 ? 0 : 65535)
                                        : base + step * p;
                    // Kind 3 puts one extreme level in the middle of its ramp, alternating between
                    // 0 and 65535 by line.
                    if (kind == 3 && p == pixels / 2) n = line % 2 ? 0 : 65535;
                    // The mask makes ramps wrap. For example, base 65000 with step 300 at p = 3
                    // gives 65900, which becomes 364.
                    n &= 0xFFFF;
                    if (width == 1) n &= 0xFF;
                    for (_GSFType* gsf : {plain.get(), stored.get()}) {
                        unsigned char* buffer = gsf->PixBuf[ch.slot];
                        if (width == 1) {
                            buffer[p] = static_cast<unsigned char>(n);
                        } else if (width == 2) {
                            const uint16_t s = static_cast<uint16_t>(n);
                            memcpy(buffer + 2 * p, &s, 2);
                        } else {
                            // Wider slots hold floats from -400 to 599, taken from the raw draw.
                            const float x = static_cast<float>(n % 1000) - 400.0f;
                            memcpy(buffer + 4 * p, &x, 4);
                        }
                    }
                }
                GSFChannel& c = plain->Channels[ch.slot];
                // plain gets its Data by decoding the stored pixels just written.
                DecodePixels(&c, plain->PixBuf[ch.slot], pixels);
                // NaN in stored's Data would show in its histogram if its values were read from
                // Data instead of from the stored pixels.
                for (int p = 0; p < pixels; ++p) stored->Channels[ch.slot].Data[p] = kNaN;
            }
            ASSERT_EQ(GSFWriteLine(plain.get()), 0);
            ASSERT_EQ(GSFWriteLine(stored.get()), 0);
            for (const Channel& ch : channels) {
                SCOPED_TRACE(testing::Message() << "slot " << ch.slot);
                ExpectSameHistogram(stored->Channels[ch.slot].Histogram,
                                    plain->Channels[ch.slot].Histogram);
            }
            if (HasFatalFailure() || HasNonfatalFailure()) break;
        }
        for (_GSFType* gsf : {plain.get(), stored.get()}) {
            fclose(gsf->Stream);
            gsf->Stream = nullptr;
        }
    }
}

TEST(LineHistograms, NumpixCountsOnesAsAFloatDoes) {
    // Beyond 2^24 a float no longer counts single pixels: a line adds what
    // that many additions of one would have added.
    for (float start : {0.0f, 16777200.0f, 16777216.0f, 16777218.0f, 3.5f}) {
        SCOPED_TRACE(start);
        Handle gsf = NewWriteHandle(40);
        GSFAddSensorChannel(gsf.get(), 0, 0.0f, 0.0f, GSF_FLOAT, 32, "c", "", 1.0f,
                            GSF_UNITS_NONE);
        GSFCreateChannelHistograms(gsf.get());
        OpenForWriting(gsf.get());
        gsf->LatLonReady = gsf->AnglesReady = 1;
        GSFChannel& c = gsf->Channels[0];
        GSFHistogram* h = c.Histogram;
        // A preset histogram over 0..100 at 2.55 bins per unit, so the values 0..39 land in bins
        // 0..99 and none is dropped.
        h->Min = 0.0f;
        h->Max = 100.0f;
        h->Increment = 255.0f / 100.0f;
        // The starts cover: below 2^24 and crossing it, exactly 2^24 (where +1 rounds back), 2^24
        // + 2 (which rounds up once to 16777220 and then sticks), and a fractional count.
        h->Numpix = start;
        for (int p = 0; p < 40; ++p) c.Data[p] = static_cast<float>(p);
        float want = start;
        // From 16777200, forty additions of one reach 16777216 after sixteen steps and stop there,
        // so want ends at 16777216, not 16777240.
        for (int p = 0; p < 40; ++p) want += 1.0f;
        GSFIncrementHistogram(gsf.get(), 0);
        EXPECT_TRUE(SameBits(h->Numpix, want)) << h->Numpix << " " << want;
    }
}

}  // namespace
