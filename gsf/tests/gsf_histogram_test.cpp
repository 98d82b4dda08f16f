// Channel histograms: accumulation per line with its pixel tests, widening
// and re-binning, statistics read back, and the blocks on disk.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "GSF.h"
#include "gsf_test_handle.h"
#include "kolv_testing.h"
#include "gsf_capture.h"

namespace {

using gsf_test::Handle;
using gsf_test::NewWriteHandle;
using gsf_test::OpenForWriting;
using kolv_test::ByteWriter;

// Every test line has six pixels; AddLine fills any pixel a case leaves out with FLT_MAX.
const int kPixels = 6;
// The one channel slot that LineHandle defines and that Hist and AddLine read.
const int kSlot = 4;

using gsf_test::Captured;

// Zero-filled, so a fresh position is latitude 0, longitude 0 and a fresh solar zenith is 0. Every
// pixel therefore starts on the globe and in daylight unless a test overwrites it.
float* Floats(int n) {
    return static_cast<float*>(calloc(n, sizeof(float)));
}

// A write handle open for writing with one channel of the given units and
// storage, its histogram made, and the line's position and angles given by
// the test (marked computed, so nothing recomputes them).
Handle LineHandle(int units, int storage = GSF_FLOAT, float min = 0.0f, float max = 0.0f) {
    Handle gsf = NewWriteHandle(kPixels);
    // The channel's range is passed max before min. With the defaults (both 0), a float channel
    // keeps every value, while the scaled-storage test shows 0..100 rejecting values outside it.
    GSFAddSensorChannel(gsf.get(), kSlot, max, min, storage, 32, "c", "", 1.0f, units);
    // Histograms are made before the file is opened, so the channel's histogram exists when the
    // first line is added.
    GSFCreateChannelHistograms(gsf.get());
    OpenForWriting(gsf.get());
    gsf->Latitude = Floats(kPixels);
    gsf->Longitude = Floats(kPixels);
    gsf->SolarZenith = Floats(kPixels);
    gsf->ViewingZenith = Floats(kPixels);
    gsf->RelativeAzimuth = Floats(kPixels);
    gsf->LatLonReady = gsf->AnglesReady = 1;
    return gsf;
}

// Loads one line of values (the rest of the line missing) and adds it.
void AddLine(_GSFType* gsf, std::vector<float> values) {
    // FLT_MAX marks a missing value, so the padded pixels never reach the bins (see "missing
    // values are skipped").
    values.resize(kPixels, FLT_MAX);
    // Copies the whole line, so the channel's Data buffer must hold kPixels floats.
    memcpy(gsf->Channels[kSlot].Data, values.data(), sizeof(float) * kPixels);
    GSFIncrementHistogram(gsf, kSlot);
}

GSFHistogram* Hist(_GSFType* gsf) {
    return gsf->Channels[kSlot].Histogram;
}

// Sums the bins rather than reading Numpix, so the tests can check that both agree on how many
// pixels were binned.
int Counted(const GSFHistogram* h) {
    int sum = 0;
    for (int k = 0; k < h->NumBins; ++k) sum += h->Bins[k];
    return sum;
}

TEST(HistogramAccumulation, FirstLineSetsTheRange) {
    Handle gsf = LineHandle(GSF_UNITS_NONE);
    GSFHistogram* h = Hist(gsf.get());
    ASSERT_NE(h, nullptr);
    // The default of 256 bins comes from the global bin setting in force when LineHandle created
    // the histogram.
    EXPECT_EQ(h->NumBins, 256);
    // An empty histogram has an inverted range, so the first value binned sets both Min and Max.
    EXPECT_EQ(h->Max, -FLT_MAX);
    EXPECT_EQ(h->Min, FLT_MAX);
    AddLine(gsf.get(), {250.0f, 200.0f, 300.0f, 220.0f});
    EXPECT_EQ(h->Min, 200.0f);
    EXPECT_EQ(h->Max, 300.0f);
    // Increment is bins per unit value, (NumBins - 1) / (Max - Min): 255 / (300 - 200) = 2.55. A
    // value's bin is (v - Min) * Increment truncated, so 250 falls in 127.5, giving bin 127, and
    // 300 falls in bin 255.
    EXPECT_EQ(h->Increment, 255.0f / 100.0f);
    EXPECT_EQ(h->Bins[0], 1);
    EXPECT_EQ(h->Bins[127], 1);
    EXPECT_EQ(h->Bins[255], 1);
    EXPECT_EQ(h->Bins[51], 1);  // 220: 20 * 2.55
    EXPECT_EQ(h->Numpix, 4.0f);
}

TEST(HistogramAccumulation, WiderValueRebinsKeepingTheCounts) {
    Handle gsf = LineHandle(GSF_UNITS_NONE);
    GSFHistogram* h = Hist(gsf.get());
    AddLine(gsf.get(), {250.0f, 200.0f, 300.0f});
    // 260 lies inside 200..300, so the range and the Increment stay as they are.
    AddLine(gsf.get(), {260.0f});  // inside the range: no change
    EXPECT_EQ(h->Max, 300.0f);
    AddLine(gsf.get(), {350.0f});
    EXPECT_EQ(h->Min, 200.0f);
    EXPECT_EQ(h->Max, 350.0f);
    // 255 / (350 - 200) = 1.7 bins per unit. Each old bin k is turned back into the value 200 + k
    // / 2.55 and binned again with the new step: bin 127 becomes 249.8, and 49.8 * 1.7 = 84.66
    // puts it in bin 84.
    EXPECT_EQ(h->Increment, 255.0f / 150.0f);
    EXPECT_EQ(h->Numpix, 5.0f);
    EXPECT_EQ(Counted(h), 5);
    // The old bins moved by their values: 200, 249.8 (bin 127), 300 and the
    // 260 of the second line (old bin 153, 260.0 again in the new steps).
    EXPECT_EQ(h->Bins[0], 1);
    EXPECT_EQ(h->Bins[84], 1);
    EXPECT_EQ(h->Bins[170], 1);
    EXPECT_EQ(h->Bins[255], 1);  // the new 350
    EXPECT_EQ(h->Bins[102], 1);

    // Widening at the bottom moves every earlier count upward, and the new lowest value takes bin
    // 0.
    AddLine(gsf.get(), {100.0f});  // widening downward too
    EXPECT_EQ(h->Min, 100.0f);
    EXPECT_EQ(h->Max, 350.0f);
    EXPECT_EQ(Counted(h), 6);
    EXPECT_EQ(h->Bins[0], 1);
}

// The cases expect day-only units (reflectance, albedo, daytime) to count only pixels with a solar
// zenith of at most 85. Kelvin and reflectance drop values of zero or below whatever the zenith,
// units 0 and celsius keep them, and FLT_MAX and NaN values add to neither the bins nor Numpix.
TEST(HistogramAccumulation, PixelTests) {
    const float kNaN = std::nanf("");
    struct Case {
        const char* name;
        int units;
        float zenith;
        std::vector<float> values;
        int counted;
    } cases[] = {
        {"reflectance at night adds nothing", GSF_UNITS_REFLECTANCE, 90.0f, {0.2f, 0.4f}, 0},
        {"albedo at night adds nothing", GSF_UNITS_PERCENT_ALBEDO, 85.5f, {20.0f, 40.0f}, 0},
        {"daytime flag at night adds nothing", GSF_UNITS_DAYTIME, 86.0f, {1.0f, 2.0f}, 0},
        {"reflectance at 85 degrees counts", GSF_UNITS_REFLECTANCE, 85.0f, {0.2f, 0.4f}, 2},
        {"reflectance skips zero and below", GSF_UNITS_REFLECTANCE, 30.0f, {0, -1, .5f, .7f}, 2},
        {"kelvin skips zero and below", GSF_UNITS_KELVIN, 90.0f, {0, -5, 250, 260}, 2},
        {"units 0 counts zero and below", GSF_UNITS_NONE, 90.0f, {0, -5, 250, 260}, 4},
        {"celsius counts below zero", GSF_UNITS_CELSIUS, 30.0f, {-10, -20}, 2},
        {"missing values are skipped", GSF_UNITS_NONE, 0.0f, {1, FLT_MAX, 2}, 2},
        {"NaN is kept but falls in no bin", GSF_UNITS_KELVIN, 0.0f, {1, kNaN, 2}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle gsf = LineHandle(c.units);
        // Sets the same zenith on every pixel, so the day test passes or fails the whole line at
        // once.
        for (int p = 0; p < kPixels; ++p) gsf->SolarZenith[p] = c.zenith;
        AddLine(gsf.get(), c.values);
        EXPECT_EQ(Counted(Hist(gsf.get())), c.counted);
        EXPECT_EQ(Hist(gsf.get())->Numpix, float(c.counted));
    }
}

// Unlike LineHandle, this handle is never marked with ready positions or angles, so the library
// must derive them from the loaded navigation before it can apply the night test.
TEST(HistogramAccumulation, NightTestOnAnglesLeftToTheLibrary) {
    // As while a file is written: the line is navigated and nothing has
    // computed its angles.  A kelvin channel counted first, then a reflectance
    // channel, over the equator from 60 to 115 degrees east on day 80, at two
    // times of the day with the same positions.
    const int kLine = 12, kKelvin = 1, kReflectance = 2;
    Handle gsf = NewWriteHandle(kLine);
    GSFAddSensorChannel(gsf.get(), kKelvin, 0.0f, 0.0f, GSF_FLOAT, 32, "t", "", 11.0f,
                        GSF_UNITS_KELVIN);
    GSFAddSensorChannel(gsf.get(), kReflectance, 0.0f, 0.0f, GSF_FLOAT, 32, "r", "", 0.6f,
                        GSF_UNITS_REFLECTANCE);
    GSFCreateChannelHistograms(gsf.get());
    OpenForWriting(gsf.get());
    // One navigation point per pixel, starting at pixel 0, so the positions loaded map directly
    // onto the line.
    gsf->NumNavPoints = kLine;
    gsf->StartNavPoint = 0;
    gsf->NavPointInterval = 1;
    for (float** b : {&gsf->NavLatitude, &gsf->NavLongitude, &gsf->Latitude, &gsf->Longitude,
                      &gsf->SolarZenith, &gsf->ViewingZenith, &gsf->RelativeAzimuth})
        *b = Floats(kLine);
    gsf->JulianDay = 80;
    gsf->SatelliteAltitude = 705.0f;
    std::vector<float> lat(kLine, 0.0f), lon(kLine);
    for (int p = 0; p < kLine; ++p) lon[p] = 60.0f + 5.0f * p;
    // The nadir pixel's position is the sub-satellite point handed to the angle utility when the
    // expected angles are worked out below.
    const int nadir = gsf->NadirPixel;

    int kelvin = 0, reflectance = 0;
    std::vector<int> dayAt;
    for (double time : {12.0, 11.0}) {
        SCOPED_TRACE(time);
        GSFLoadNavigation(gsf.get(), time, lat.data(), lon.data());
        for (int p = 0; p < kLine; ++p) {
            gsf->Channels[kKelvin].Data[p] = 250.0f + p;
            gsf->Channels[kReflectance].Data[p] = 0.1f + 0.05f * p;
        }
        // Kelvin is added first, so the reflectance call must reuse or still compute the same
        // angles that the kelvin call triggered.
        GSFIncrementHistogram(gsf.get(), kKelvin);
        GSFIncrementHistogram(gsf.get(), kReflectance);

        int dayPixels = 0;
        std::vector<float> viewing(kLine);
        for (int p = 0; p < kLine; ++p) {
            float sz, ra;
            // Repeats the angle computation the library is expected to make, and applies the same
            // 85 degree day limit as PixelTests, to get the expected reflectance count.
            GSF_UTILCalculateAngle(lat[p], lon[p], 705.0f, 80, lat[nadir], lon[nadir], time, &sz,
                                   &viewing[p], &ra);
            if (sz <= 85.0f) ++dayPixels;
        }
        // Both daytime and nighttime pixels must be present, or the count would not show whether
        // the test ran per pixel.
        ASSERT_GT(dayPixels, 0);
        ASSERT_LT(dayPixels, kLine);
        // Kelvin values 250 + p are all positive, so every pixel counts day or night.
        kelvin += kLine;
        reflectance += dayPixels;
        dayAt.push_back(dayPixels);
        // Counts accumulate across both times of day, as each call adds to the same histogram.
        EXPECT_EQ(Counted(gsf->Channels[kKelvin].Histogram), kelvin);
        EXPECT_EQ(Counted(gsf->Channels[kReflectance].Histogram), reflectance);

        // The angles fetched afterwards are the line's, all three.
        float *sz, *vz, *ra;
        GSFFetchSolar(gsf.get(), &sz, &vz, &ra);
        // Compared exactly: the library's viewing zeniths must be bit-equal to those from the
        // utility call above.
        EXPECT_EQ(std::vector<float>(vz, vz + kLine), viewing);
    }
    // Eleven o'clock puts the sun over more of the line than noon does.
    EXPECT_GT(dayAt[1], dayAt[0]);
}

TEST(HistogramAccumulation, ScaledChannelsSkipValuesOutsideTheirRange) {
    // For the two scaled storages, 150 and -5 lie outside 0..100 and are dropped, leaving 2. The
    // float channel bins all four values.
    for (int storage : {GSF_SCALED_BYTE, GSF_SCALED_SHORT, GSF_FLOAT}) {
        SCOPED_TRACE(storage);
        Handle gsf = LineHandle(GSF_UNITS_NONE, storage, 0.0f, 100.0f);
        AddLine(gsf.get(), {150.0f, -5.0f, 50.0f, 60.0f});
        EXPECT_EQ(Counted(Hist(gsf.get())), storage == GSF_FLOAT ? 4 : 2);
    }
}

// Position checks need NumNavPoints above zero. With 3, latitude 91 and longitude -180.5 are each
// skipped (4 - 2 = 2), while the NaN latitude still counts.
TEST(HistogramAccumulation, PositionsPaddingAndSwitches) {
    // Out-of-range positions are skipped only when the file has navigation.
    for (int navPoints : {0, 3}) {
        SCOPED_TRACE(navPoints);
        Handle gsf = LineHandle(GSF_UNITS_NONE);
        gsf->NumNavPoints = navPoints;
        gsf->Latitude[0] = 91.0f;
        gsf->Longitude[1] = -180.5f;
        gsf->Latitude[2] = std::nanf("");  // a NaN position does not skip
        AddLine(gsf.get(), {1, 2, 3, 4});
        EXPECT_EQ(Counted(Hist(gsf.get())), navPoints ? 2 : 4);
    }
    struct Case {
        int left, right, counted;
    } padding[] = {{2, 3, 2}, {4, 100, 2}, {3, 2, 0}, {-4, 1, 2}};
    for (const Case& c : padding) {
        // Encodes the pair as one number so a failure names the case.
        SCOPED_TRACE(c.left * 1000 + c.right);
        Handle gsf = LineHandle(GSF_UNITS_NONE);
        gsf->PaddingLeft = c.left;
        gsf->PaddingRight = c.right;
        AddLine(gsf.get(), {1, 2, 3, 4, 5, 6});
        EXPECT_EQ(Counted(Hist(gsf.get())), c.counted);
    }
    // Turning off either the handle's HistogramFlag or the channel's HistogramOn stops counting.
    // The untouched -FLT_MAX Max shows the range was never updated either.
    Handle off = LineHandle(GSF_UNITS_NONE);
    off->HistogramFlag = 0;
    AddLine(off.get(), {1, 2});
    off->HistogramFlag = 1;
    off->Channels[kSlot].HistogramOn = 0;
    AddLine(off.get(), {1, 2});
    EXPECT_EQ(Counted(Hist(off.get())), 0);
    EXPECT_EQ(Hist(off.get())->Max, -FLT_MAX);
}

// A line whose every pixel lies off the globe counts nothing: range, bins
// and Numpix stay bit for bit as they were, whatever its values (NaN, a
// wider range).  One pixel on the globe, or with a NaN position, among them
// is still counted.
TEST(HistogramAccumulation, LineOffTheGlobeCountsNothing) {
    struct Case {
        const char* name;
        int inside;      // pixel left on the globe, or -1
        bool nanPlace;   // that pixel has a NaN latitude instead
        int counted;
    } cases[] = {{"all off", -1, false, 0},
                 {"one on, vector part", 2, false, 1},
                 {"one on, widening the range", 0, false, 1},
                 {"NaN position, scalar tail", 5, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle gsf = LineHandle(GSF_UNITS_NONE);
        // A non-zero navigation count turns on the position test that the off-globe pixels rely
        // on.
        gsf->NumNavPoints = 3;
        GSFHistogram* h = Hist(gsf.get());
        // The first line sets the range to 1..6, so -50 and 700 in the second line would widen it
        // if they were counted.
        AddLine(gsf.get(), {1, 2, 3, 4, 5, 6});
        const int before = Counted(h);
        std::vector<int32_t> bins(h->Bins, h->Bins + h->NumBins);
        // Snapshot of the state before the second line, compared afterward bit for bit.
        const float min = h->Min, max = h->Max, increment = h->Increment, numpix = h->Numpix;
        // Each position lies just past a pole or past the date line, or past both.
        const float off[kPixels][2] = {{91, 0}, {-90.5f, 10}, {0, 180.5f},
                                       {10, -181}, {-100, -200}, {95, 0}};
        for (int p = 0; p < kPixels; ++p) {
            gsf->Latitude[p] = off[p][0];
            gsf->Longitude[p] = off[p][1];
        }
        if (c.inside >= 0) {
            gsf->Latitude[c.inside] = c.nanPlace ? std::nanf("") : 0.0f;
            gsf->Longitude[c.inside] = 0.0f;
        }
        // The values on the pixels that stay on the globe are 3.5 (pixel 2), -50 (pixel 0, which
        // widens the range) and 2 (pixel 5, with a NaN latitude).
        AddLine(gsf.get(), {-50, std::nanf(""), 3.5f, 700, 0, 2});
        EXPECT_EQ(Counted(h), before + c.counted);
        EXPECT_EQ(h->Numpix, numpix + static_cast<float>(c.counted));
        if (c.counted == 0) {
            EXPECT_EQ(std::vector<int32_t>(h->Bins, h->Bins + h->NumBins), bins);
            // Compared with memcmp, so even a change from one NaN or zero pattern to another fails
            // the test.
            EXPECT_EQ(memcmp(&h->Min, &min, sizeof min), 0);
            EXPECT_EQ(memcmp(&h->Max, &max, sizeof max), 0);
            EXPECT_EQ(memcmp(&h->Increment, &increment, sizeof increment), 0);
        }
    }
}

TEST(HistogramAccumulation, OneValueLineLeavesTheRangeOpen) {
    Handle gsf = LineHandle(GSF_UNITS_NONE);
    GSFHistogram* h = Hist(gsf.get());
    // Min equals Max, so Increment is 255 / 0, which is infinite. Numpix shows none of the three
    // 5.0 values were binned.
    AddLine(gsf.get(), {5.0f, 5.0f, 5.0f});
    EXPECT_TRUE(std::isinf(h->Increment));
    EXPECT_EQ(h->Numpix, 0.0f);
    // The next line with two distinct values gives a finite range, and its ends take the first and
    // last bins.
    AddLine(gsf.get(), {4.0f, 6.0f});
    EXPECT_EQ(h->Min, 4.0f);
    EXPECT_EQ(h->Max, 6.0f);
    EXPECT_EQ(h->Bins[0], 1);
    EXPECT_EQ(h->Bins[255], 1);
}

// Long lines of runs of equal values (whole groups of pixels in one bin, a
// run cut by a skipped pixel, runs across the edges of the range) are
// counted as the same values scattered: the counts may not depend on the
// order the pixels come in.  The second line widens the range, so its counts
// are taken back and made again.
TEST(HistogramAccumulation, RunsOfEqualValuesCountAsScattered) {
    const int pixels = 211;
    // Values step by 3.25 every runLength pixels. Every 29th pixel from 17 on is replaced by cut,
    // which breaks the runs with a missing value, a NaN or an ordinary value.
    auto line = [&](float base, int runLength, float cut) {
        std::vector<float> v(pixels);
        for (int p = 0; p < pixels; ++p)
            v[p] = base + static_cast<float>(p / runLength) * 3.25f;
        for (int p = 17; p < pixels; p += 29) v[p] = cut;
        return v;
    };
    auto scattered = [&](const std::vector<float>& v) {
        std::vector<float> out(v.size());
        // 211 is prime and 37 is not a multiple of it, so p * 37 mod 211 sends each index to a
        // distinct slot. The result is a full permutation of the same values.
        for (size_t p = 0; p < v.size(); ++p) out[(p * 37) % v.size()] = v[p];
        return out;
    };
    struct Case {
        const char* name;
        int storage;
        float min, max;
        std::vector<float> first, second;
    } cases[] = {
        {"float runs of 8", GSF_FLOAT, 0, 0, line(1.0f, 8, FLT_MAX), line(-50.0f, 8, FLT_MAX)},
        {"float runs of 19 cut by NaN", GSF_FLOAT, 0, 0, line(2.0f, 19, std::nanf("")),
         line(500.0f, 19, std::nanf(""))},
        {"one long run", GSF_FLOAT, 0, 0, line(7.0f, pixels, 9.0f), line(100.0f, 40, 7.0f)},
        {"scaled, runs outside the range", GSF_SCALED_SHORT, 10.0f, 400.0f,
         line(-20.0f, 16, 500.0f), line(-60.0f, 11, 30.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two identical handles: one gets the lines in run order, the other the permuted copies.
        Handle runs = NewWriteHandle(pixels), spread = NewWriteHandle(pixels);
        for (_GSFType* gsf : {runs.get(), spread.get()}) {
            GSFAddSensorChannel(gsf, kSlot, c.max, c.min, c.storage, 32, "c", "", 1.0f,
                                GSF_UNITS_NONE);
            GSFCreateChannelHistograms(gsf);
            OpenForWriting(gsf);
        }
        for (const std::vector<float>* v : {&c.first, &c.second}) {
            const std::vector<float> other = scattered(*v);
            memcpy(runs->Channels[kSlot].Data, v->data(), sizeof(float) * pixels);
            memcpy(spread->Channels[kSlot].Data, other.data(), sizeof(float) * pixels);
            GSFIncrementHistogram(runs.get(), kSlot);
            GSFIncrementHistogram(spread.get(), kSlot);
        }
        const GSFHistogram* a = runs->Channels[kSlot].Histogram;
        const GSFHistogram* b = spread->Channels[kSlot].Histogram;
        // Guards against the two histograms agreeing only because both stayed empty.
        EXPECT_GT(a->Numpix, 0.0f);
        EXPECT_EQ(a->Numpix, b->Numpix);
        EXPECT_EQ(a->Min, b->Min);
        EXPECT_EQ(a->Max, b->Max);
        EXPECT_EQ(std::vector<int32_t>(a->Bins, a->Bins + a->NumBins),
                  std::vector<int32_t>(b->Bins, b->Bins + b->NumBins));
    }
}

TEST(HistogramRescale, EmptyMovesAndNarrowerIsRefused) {
    // The rescale arguments are max, then min. Over 10..20 with 11 bins, Increment is (11 - 1) /
    // (20 - 10) = 1.
    GSFHistogram* h = GSFCreateHistogram(11);
    GSFRescaleHistogram(h, 20.0f, 10.0f);
    EXPECT_EQ(h->Increment, 1.0f);
    h->Bins[10] = 3;
    h->Bins[4] = 2;
    h->Numpix = 5.0f;
    GSFRescaleHistogram(h, 30.0f, 10.0f);  // 20 -> bin 5, 14 -> bin 2
    EXPECT_EQ(h->Increment, 0.5f);
    EXPECT_EQ(h->Bins[5], 3);
    EXPECT_EQ(h->Bins[2], 2);
    EXPECT_EQ(h->Numpix, 5.0f);
    // A range that would drop the recorded Max of 30 is refused outright: range, Increment and
    // bins all stay the same.
    GSFRescaleHistogram(h, 20.0f, 10.0f);  // 30 would fall outside: nothing moves
    EXPECT_EQ(h->Max, 30.0f);
    EXPECT_EQ(h->Increment, 0.5f);
    EXPECT_EQ(h->Bins[5], 3);
    GSFFreeHistogram(h);
}

TEST(ChannelHistograms, CreatedForDefinedSlotsWithTheSetBinCount) {
    Handle gsf = NewWriteHandle(kPixels);
    GSFAddChannel(gsf.get(), 1, 1, 0, GSF_FLOAT, 32, "a", "");
    GSFAddChannel(gsf.get(), 7, 1, 0, GSF_FLOAT, 32, "b", "");
    gsf->Channels[1].HistogramOn = 0;
    // The bin count is read when a histogram is created, so restoring 256 afterward leaves these
    // 16-bin histograms alone.
    GSFSetHistogramBins(16);
    GSFCreateChannelHistograms(gsf.get());
    GSFSetHistogramBins(256);
    EXPECT_EQ(NumHistogramBins, 256);
    GSFHistogram* kept = gsf->Channels[1].Histogram;
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->NumBins, 16);
    // Creating histograms turns HistogramOn back on, even though it was cleared beforehand.
    EXPECT_EQ(gsf->Channels[1].HistogramOn, 1);
    EXPECT_EQ(gsf->Channels[7].Histogram->NumBins, 16);
    // Slot 2 was never added, so it gets no histogram.
    EXPECT_EQ(gsf->Channels[2].Histogram, nullptr);
    GSFCreateChannelHistograms(gsf.get());  // a slot keeps the one it has
    EXPECT_EQ(gsf->Channels[1].Histogram, kept);

    GSFSetStandardHistogramBins(64);
    EXPECT_EQ(NumStandardHistogramBins, 64);
    GSFSetStandardHistogramBins(256);
    Captured out;
    // Counts of 0 and 40000 are rejected with a message each, and the previous setting of 256
    // stays.
    GSFSetHistogramBins(0);
    GSFSetHistogramBins(40000);
    EXPECT_EQ(out.text(),
              "GSFSetHistogramBins: invalid number of bins 0\n"
              "GSFSetHistogramBins: invalid number of bins 40000\n");
    EXPECT_EQ(NumHistogramBins, 256);

    const int32_t counts[4] = {1, 0, 2, 5};
    // Four bins over 1..7 give Increment 3 / 6 = 0.5, and Numpix is the sum 1 + 0 + 2 + 5 = 8.
    GSFLoadStandardHistogram(gsf.get(), 7, 4, 7.0f, 1.0f, counts);
    GSFHistogram* standard = GSFFetchStandardHistogram(gsf.get(), 7);
    ASSERT_NE(standard, nullptr);
    EXPECT_EQ(standard->Increment, 0.5f);
    EXPECT_EQ(standard->Numpix, 8.0f);
    EXPECT_EQ(standard->Bins[3], 5);

    // Freeing clears both the working and the standard histogram pointers.
    GSFFreeChannelHistograms(gsf.get());
    EXPECT_EQ(gsf->Channels[1].Histogram, nullptr);
    EXPECT_EQ(gsf->Channels[7].StandardHistogram, nullptr);
}

TEST(ChannelHistograms, CopyAndPrint) {
    Handle gsf = NewWriteHandle(kPixels);
    GSFAddChannel(gsf.get(), 2, 1, 0, GSF_FLOAT, 32, "a", "");
    const int32_t counts[3] = {4, 0, 1};
    // Three bins over 0..2 give Increment 2 / 2 = 1. The printout lists each bin's value, Min + k
    // / Increment (0, 1, 2), beside its count.
    GSFLoadStandardHistogram(gsf.get(), 2, 3, 2.0f, 0.0f, counts);
    // The copy needs the same bin count as its source; a mismatch ends the program (see
    // HistogramMisuse).
    GSFHistogram* copy = GSFCreateHistogram(3);
    GSFCopyHistogram(copy, gsf->Channels[2].StandardHistogram);
    EXPECT_EQ(copy->Max, 2.0f);
    EXPECT_EQ(copy->Min, 0.0f);
    EXPECT_EQ(copy->Increment, 1.0f);
    EXPECT_EQ(copy->Numpix, 5.0f);
    EXPECT_EQ(copy->Bins[0], 4);
    gsf->Channels[2].Histogram = copy;
    Captured out;
    GSFPrintHistograms(gsf.get());
    EXPECT_EQ(out.text(),
              "Channel Histogram 2:\n"
              "Max  2.00,  Min  0.00,  Numpix 5.000000,  Increment 1.000000\n"
              " 0.00 4,  1.00 0,  2.00 1, \n"
              "Channel Standard Histogram 2:\n"
              "Max  2.00,  Min  0.00,  Numpix 5.000000,  Increment 1.000000\n"
              " 0.00 4,  1.00 0,  2.00 1, \n");
}

// The block layout is a 16-bit bin count, float max, float min, then one 32-bit count per bin: a
// 10-byte header. With reversed set, ByteWriter swaps the byte order.
std::string Block(bool reversed, int bins, float max, float min, std::vector<int32_t> counts) {
    ByteWriter w(reversed);
    w.i16(static_cast<int16_t>(bins)).f32(max).f32(min);
    for (int32_t c : counts) w.i32(c);
    return w.bytes();
}

FILE* FileWith(const std::string& bytes) {
    FILE* f = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), f);
    rewind(f);
    return f;
}

// Reads the whole file, then restores the position, so later writes continue where they left off.
std::string Contents(FILE* f) {
    fflush(f);
    long here = ftell(f);
    fseek(f, 0, SEEK_END);
    std::string bytes(size_t(ftell(f)), '\0');
    rewind(f);
    if (!bytes.empty()) {
        EXPECT_EQ(fread(&bytes[0], 1, bytes.size(), f), bytes.size());
    }
    fseek(f, here, SEEK_SET);
    return bytes;
}

TEST(HistogramBlock, ReadBackWithStatistics) {
    struct Case {
        const char* name;
        std::vector<int32_t> counts;
        float mean, stddev, numpix;
    } cases[] = {
        {"all in the bin of 5.0", {0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0}, 5.0f, 0.0f, 7.0f},
        {"one each at 2 and 4", {0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0}, 3.0f, std::sqrt(2.0f), 2.0f},
        {"a single pixel", {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 9.0f, 0.0f, 1.0f},
        {"empty", std::vector<int32_t>(11, 0), 0.0f, 0.0f, 0.0f},
    };
    for (bool reversed : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (reversed ? " reversed" : ""));
            Handle gsf = NewWriteHandle(kPixels);
            gsf->SwapByteOrdering = reversed;
            gsf->FileOffset = 2;
            // The block starts at byte 3, after "hdr". With the handle's FileOffset of 2, the
            // histogram records 3 - 2 = 1.
            gsf->Stream = FileWith("hdr" + Block(reversed, 11, 10.0f, 0.0f, c.counts) + "next");
            fseek(gsf->Stream, 3, SEEK_SET);
            GSFHistogram* h = GSFReadHistogram(gsf.get());
            ASSERT_NE(h, nullptr);
            // Reading stops just after the 10 header bytes and the 11 * 4 count bytes, before
            // "next".
            EXPECT_EQ(ftell(gsf->Stream), 3 + 10 + 44);
            EXPECT_EQ(h->FileOffset, 1);  // counted from the handle's FileOffset
            EXPECT_EQ(h->NumBins, 11);
            // Eleven bins over 0..10 give Increment 1, so bin k stands for the value k.
            EXPECT_EQ(h->Increment, 1.0f);
            EXPECT_EQ(h->Numpix, c.numpix);
            EXPECT_FLOAT_EQ(h->Mean, c.mean);
            // The expected spread divides by n - 1. For 2 and 4 around a mean of 3, (1 + 1) / (2 -
            // 1) = 2, giving sqrt 2. One pixel or no pixels gives 0.
            EXPECT_FLOAT_EQ(h->StdDev, c.stddev);
            GSFFreeHistogram(h);
            fclose(gsf->Stream);
            gsf->Stream = nullptr;
        }
    }
}

TEST(HistogramBlock, InvalidOrTruncatedBlocks) {
    std::string good = Block(false, 4, 1.0f, 0.0f, {1, 2, 3, 4});
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"cut in the bins", good.substr(0, good.size() - 2)},
        {"cut in the header", good.substr(0, 5)},
        {"no bins", Block(false, 0, 1.0f, 0.0f, {})},
        {"negative bins", Block(false, -3, 1.0f, 0.0f, {1, 2, 3})},
        {"more bins than bytes", Block(false, 30000, 1.0f, 0.0f, {1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle gsf = NewWriteHandle(kPixels);
        // The error message names the file from the handle's FileName.
        strcpy(gsf->FileName, "h.gsf");
        gsf->Stream = FileWith(c.bytes);
        Captured out;
        EXPECT_EQ(GSFReadHistogram(gsf.get()), nullptr);
        EXPECT_EQ(out.text(),
                  "GSFReadHistogram: error: invalid or truncated histogram in file h.gsf\n");
        fclose(gsf->Stream);
        gsf->Stream = nullptr;
    }
}

TEST(HistogramBlock, WrittenThenRewrittenInPlace) {
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        Handle gsf = LineHandle(GSF_UNITS_NONE);
        gsf->SwapByteOrdering = reversed;
        GSFHistogram* h = Hist(gsf.get());
        gsf->Stream = tmpfile();
        fwrite("abcd", 1, 4, gsf->Stream);
        ASSERT_EQ(GSFWriteHistogram(gsf.get(), h), 0);
        // The histogram records the position where its block starts, after the four bytes already
        // written, so it can be rewritten in place later.
        EXPECT_EQ(h->FileOffset, 4);
        fwrite("tail", 1, 4, gsf->Stream);
        // The empty histogram is written as it stands: an inverted range and 256 zero counts, 10 +
        // 1024 bytes.
        const std::string empty =
            Block(reversed, 256, -FLT_MAX, FLT_MAX, std::vector<int32_t>(256, 0));
        EXPECT_EQ(empty.size(), 10u + 4u * 256u);
        EXPECT_EQ(Contents(gsf->Stream), "abcd" + empty + "tail");

        AddLine(gsf.get(), {1.0f, 2.0f});
        gsf->HistogramFlag = 0;  // off: nothing is rewritten
        EXPECT_EQ(GSFUpdateHistogram(gsf.get(), h), 0);
        EXPECT_EQ(Contents(gsf->Stream), "abcd" + empty + "tail");
        gsf->HistogramFlag = 1;
        // The update overwrites the block at its recorded offset and then returns the stream to
        // where it was, after "tail". Values 1 and 2 fill bins 0 and 255.
        EXPECT_EQ(GSFUpdateAllHistograms(gsf.get()), 0);
        EXPECT_EQ(ftell(gsf->Stream), long(4 + empty.size() + 4));
        std::vector<int32_t> counts(256, 0);
        counts[0] = counts[255] = 1;
        EXPECT_EQ(Contents(gsf->Stream),
                  "abcd" + Block(reversed, 256, 2.0f, 1.0f, counts) + "tail");
        fclose(gsf->Stream);
        gsf->Stream = nullptr;
    }
}

TEST(HistogramMisuse, EndsTheProgram) {
    struct Case {
        const char* probe;
        const char* message;
    } cases[] = {
        {"histogram_zero_bins", "GSFCreateHistogram: error: invalid number of bins 0\n"},
        {"histogram_copy_mismatch", "GSFCopyHistogram: histograms of 4 and 8 bins\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.probe);
        // Each misuse runs in a separate probe process, because the library ends the program. The
        // probe prints its own name before the library's message.
        kolv_test::RunResult r = kolv_test::RunPath(GSF_PROBE_PATH, {c.probe});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, std::string("probe ") + c.probe + "\n" + c.message);
    }
}

}  // namespace
