// Per-pixel positions from navigation points, the viewing geometry of a line
// and of single points, the solar tables and the bad-position counter.
#include <gtest/gtest.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "GSF.h"
#include "GSFInternal.h"
#include "gsf_test_handle.h"

namespace {

using gsf_test::Handle;
using gsf_test::NewReadHandle;

const float kMissing = -9999.0f;

// A read handle whose current line has the given navigation points.
Handle LineWith(int pixels, int start, int interval, const std::vector<float>& lat,
                const std::vector<float>& lon) {
    Handle gsf = NewReadHandle(pixels, static_cast<int>(lat.size()), start, interval);
    GSFLoadNavigation(gsf.get(), 12.0, lat.data(), lon.data());
    return gsf;
}

std::vector<float> Lons(const _GSFType* g) {
    return std::vector<float>(g->Longitude, g->Longitude + g->PixelsPerLine);
}
std::vector<float> Lats(const _GSFType* g) {
    return std::vector<float>(g->Latitude, g->Latitude + g->PixelsPerLine);
}

TEST(Interpolation, LacLayoutExtendsBothEnds) {
    // 51 points from pixel 24 every 40 pixels over 2048 pixels, with steps
    // per pixel (2^-6 and 2^-5 degrees) that single precision adds exactly.
    std::vector<float> lat(51), lon(51);
    for (int k = 0; k < 51; ++k) {
        lat[k] = 10.0f + 0.625f * k;
        lon[k] = -100.0f + 1.25f * k;
    }
    Handle gsf = LineWith(2048, 24, 40, lat, lon);
    GSFInterpolateLatLong(gsf.get());
    EXPECT_EQ(gsf->LatLonReady, 1);
    for (int p = 0; p < 2048; ++p) {
        SCOPED_TRACE(p);
        ASSERT_EQ(gsf->Latitude[p], 10.0f + 0.015625f * (p - 24));
        ASSERT_EQ(gsf->Longitude[p], -100.0f + 0.03125f * (p - 24));
    }
}

TEST(Interpolation, ValuesAccumulateAcrossNavigationPoints) {
    // Steps of 0.1 / 3 do not add up to the stored points exactly; the pixels
    // of the points carry the running sum.
    Handle gsf = LineWith(8, 1, 3, {0.0f, 0.1f, 0.2f}, {0.0f, 0.0f, 0.0f});
    GSFInterpolateLatLong(gsf.get());
    float step0 = 0.1f / 3.0f, step1 = (0.2f - 0.1f) / 3.0f;
    std::vector<float> expect(8);
    expect[1] = 0.0f;
    expect[0] = expect[1] - step0;
    for (int p = 2; p <= 4; ++p) expect[p] = expect[p - 1] + step0;
    for (int p = 5; p <= 7; ++p) expect[p] = expect[p - 1] + step1;
    EXPECT_EQ(Lats(gsf.get()), expect);
}

TEST(Interpolation, DateLineCases) {
    struct Case {
        const char* name;
        int pixels, start;
        std::vector<float> lon, expect;
    } cases[] = {
        {"east to west",
         7,
         0,
         {179.0f, -179.0f},
         {179.0f, 179.5f, 180.0f, -179.5f, -179.0f, -178.5f, -178.0f}},
        {"west to east",
         6,
         0,
         {-179.0f, 179.0f},
         {-179.0f, -179.5f, -180.0f, 179.5f, 179.0f, 178.5f}},
        {"backward from east",
         7,
         2,
         {179.0f, -179.0f},
         {178.0f, 178.5f, 179.0f, 179.5f, 180.0f, -179.5f, -179.0f}},
        {"backward wraps below -180",
         4,
         2,
         {-179.8f, -179.0f},
         {-180.2f + 360.0f, -180.0f, -179.8f, -179.6f}},
        {"forward wraps above 180",
         7,
         0,
         {179.0f, 179.8f},
         {179.0f, 179.2f, 179.4f, 179.6f, 179.8f, 180.0f, 180.2f - 360.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle gsf = LineWith(c.pixels, c.start, 4, {0.0f, 0.0f}, c.lon);
        GSFInterpolateLatLong(gsf.get());
        std::vector<float> got = Lons(gsf.get());
        ASSERT_EQ(got.size(), c.expect.size());
        for (size_t p = 0; p < got.size(); ++p) EXPECT_NEAR(got[p], c.expect[p], 2e-4) << p;
    }
}

TEST(Interpolation, PerPixelLayoutFillsOnlyTheLine) {
    struct Case {
        int pixels, points;
    } cases[] = {{5, 5}, {5, 8}, {5, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        std::vector<float> lat(c.points), lon(c.points);
        for (int k = 0; k < c.points; ++k) {
            lat[k] = 1.0f + k;
            lon[k] = -1.0f - k;
        }
        Handle gsf = LineWith(c.pixels, 0, 1, lat, lon);
        GSFInterpolateLatLong(gsf.get());
        EXPECT_EQ(gsf->LatLonReady, 1);
        for (int p = 0; p < c.pixels; ++p) {
            EXPECT_EQ(gsf->Latitude[p], p < c.points ? 1.0f + p : kMissing);
            EXPECT_EQ(gsf->Longitude[p], p < c.points ? -1.0f - p : kMissing);
        }
    }
}

TEST(Interpolation, LinesWithoutGeometryGetTheMissingMarker) {
    struct Case {
        const char* name;
        int start, interval;
        std::vector<float> points;
    } cases[] = {
        {"no points", 0, 4, {}},
        {"start after the line", 6, 4, {1.0f, 2.0f}},
        {"start before the line", -1, 4, {1.0f, 2.0f}},
        {"no spacing", 2, 0, {1.0f, 2.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle gsf = LineWith(6, c.start, c.interval, c.points, c.points);
        gsf->LatLonReady = 1;
        GSFInterpolateLatLong(gsf.get());
        EXPECT_EQ(gsf->LatLonReady, 0);
        EXPECT_EQ(Lats(gsf.get()), std::vector<float>(6, kMissing));
        EXPECT_EQ(Lons(gsf.get()), std::vector<float>(6, kMissing));
    }
    // A single point that is not one-per-pixel places every pixel there.
    Handle one = LineWith(5, 2, 4, {12.5f}, {-40.0f});
    GSFInterpolateLatLong(one.get());
    EXPECT_EQ(one->LatLonReady, 1);
    EXPECT_EQ(Lats(one.get()), std::vector<float>(5, 12.5f));
    EXPECT_EQ(Lons(one.get()), std::vector<float>(5, -40.0f));
}

TEST(Navigation, LoadingCopyingAndFetching) {
    Handle a = LineWith(9, 0, 4, {1.0f, 2.0f, 3.0f}, {4.0f, 5.0f, 6.0f});
    EXPECT_EQ(a->ScanTime, 12.0);
    EXPECT_EQ(a->NavLatitude[2], 3.0f);
    EXPECT_EQ(a->NavLongitude[0], 4.0f);
    float *lat, *lon;
    GSFFetchNonInterpolatedNavigation(a.get(), &lat, &lon);
    EXPECT_EQ(lat, a->NavLatitude);
    EXPECT_EQ(lon, a->NavLongitude);

    GSFFetchNavigation(a.get(), &lat, &lon);
    EXPECT_EQ(a->LatLonReady, 1);
    EXPECT_EQ(lat, a->Latitude);
    EXPECT_EQ(lon, a->Longitude);
    EXPECT_EQ(lat[8], 3.0f);
    EXPECT_EQ(lon[4], 5.0f);
    // Ready positions are not computed again.
    lat[0] = 77.0f;
    GSFFetchNavigation(a.get(), &lat, &lon);
    EXPECT_EQ(lat[0], 77.0f);

    Handle b = NewReadHandle(9, 3, 0, 4);
    b->LatLonReady = b->AnglesReady = 1;
    a->ScanAltitude = 700.0f;
    a->ScanTime = 3.25;
    GSFCopyNavigation(b.get(), a.get());
    EXPECT_EQ(b->ScanTime, 3.25);
    EXPECT_EQ(b->ScanAltitude, 700.0f);
    EXPECT_EQ(b->NavLongitude[2], 6.0f);
    EXPECT_EQ(b->LatLonReady, 0);
    EXPECT_EQ(b->AnglesReady, 0);

    GSFSetScanAltitude(b.get(), 650.0f);
    EXPECT_EQ(b->ScanAltitude, 650.0f);

    // Without navigation points the handle keeps no navigation buffers.
    Handle c = NewReadHandle(4, 0, 0, 1);
    GSFLoadNavigation(c.get(), 1.0, nullptr, nullptr);
    EXPECT_EQ(c->NavLatitude, nullptr);
    EXPECT_EQ(c->NavLongitude, nullptr);
    EXPECT_EQ(c->ScanTime, 1.0);
}

// Angles ---------------------------------------------------------------------

TEST(SolarTables, ReferenceDaysAndSpencerSeries) {
    struct Day {
        int day;
        float value;
    };
    for (Day d : {Day{1, -23.0672f}, Day{80, -0.0848f}, Day{172, 23.4386f}, Day{266, 0.245f},
                  Day{355, -23.4336f}, Day{366, -23.0672f}})
        EXPECT_EQ(declination[d.day - 1], d.value) << d.day;
    for (Day d : {Day{1, 0.768f}, Day{31, 3.333f}, Day{60, 3.16f}, Day{172, 0.366f},
                  Day{266, -1.794f}, Day{355, -0.617f}, Day{366, 0.738f}})
        EXPECT_EQ(delon[d.day - 1], d.value) << d.day;

    const double pi = 3.14159265358979323846;
    for (int day = 1; day <= 366; ++day) {
        double g = 2.0 * pi * (day - 1) / 365.0;
        double decl = (0.006918 - 0.399912 * cos(g) + 0.070257 * sin(g) - 0.006758 * cos(2 * g) +
                       0.000907 * sin(2 * g) - 0.002697 * cos(3 * g) + 0.00148 * sin(3 * g)) *
                      180.0 / pi;
        double eotMinutes = 229.18 * (0.000075 + 0.001868 * cos(g) - 0.032077 * sin(g) -
                                      0.014615 * cos(2 * g) - 0.040849 * sin(2 * g));
        EXPECT_NEAR(declination[day - 1], decl, 0.03) << day;
        EXPECT_NEAR(delon[day - 1], -eotMinutes / 4.0, 0.17) << day;
    }
}

struct Angles {
    float sz, vz, ra;
};

Angles Util(float lat, float lon, float altitude, int day, float nadirLat, float nadirLon,
            double time) {
    Angles a{-1, -1, -1};
    GSF_UTILCalculateAngle(lat, lon, altitude, day, nadirLat, nadirLon, time, &a.sz, &a.vz, &a.ra);
    return a;
}

TEST(Angles, SunOverheadAtLocalNoon) {
    // Day 172 at 12:00 UTC, on the equator at that day's longitude correction:
    // hour angle 0, so the solar zenith is the declination.
    Angles a = Util(0.0f, 0.366f, 705.0f, 172, 0.0f, 0.366f, 12.0);
    EXPECT_NEAR(a.sz, 23.4386, 1e-4);
    // At 30 degrees north on day 80 the sun stands 30 - declination from the
    // zenith at local noon.
    Angles b = Util(30.0f, delon[79], 705.0f, 80, 30.0f, delon[79], 12.0);
    EXPECT_NEAR(b.sz, 30.0 + 0.0848, 1e-4);
}

TEST(Angles, ViewingZenithFromTheSatellitePosition) {
    // Satellite above (0, 0); pixels along the equator.  The viewing zenith is
    // the angle between the pixel's vertical and the direction to the
    // satellite, computed here from plane vectors.
    const double altitude = 705.0, rs = 705.0 + 6371.03, r = 0.99999788 * 6378.388;
    for (float lon : {0.0f, 1.0f, 5.0f, 15.0f}) {
        SCOPED_TRACE(lon);
        Angles a = Util(0.0f, lon, static_cast<float>(altitude), 100, 0.0f, 0.0f, 9.0);
        double c = lon / 57.29577951;
        double px = r * cos(c), py = r * sin(c);
        double sx = rs - px, sy = -py;
        double cosView = (sx * px + sy * py) / (r * sqrt(sx * sx + sy * sy));
        EXPECT_NEAR(a.vz, acos(cosView) * 57.29577951, 1e-3);
        if (lon == 0.0f) {
            EXPECT_EQ(a.ra, 0.0f);  // the nadir point itself: cos c is 1
        }
    }
}

TEST(Angles, NoGeometryGivesZeros) {
    struct Case {
        const char* name;
        float lat, lon, altitude;
        int day;
        double time;
    } cases[] = {
        {"no scan time", 10.0f, 10.0f, 705.0f, 172, 0.0},
        {"altitude below 1 km", 10.0f, 10.0f, 0.9f, 172, 12.0},
        {"NaN altitude", 10.0f, 10.0f, std::numeric_limits<float>::quiet_NaN(), 172, 12.0},
        {"day 0", 10.0f, 10.0f, 705.0f, 0, 12.0},
        {"day 367", 10.0f, 10.0f, 705.0f, 367, 12.0},
        {"latitude out of range", 91.0f, 10.0f, 705.0f, 172, 12.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Angles a = Util(c.lat, c.lon, c.altitude, c.day, 0.0f, 0.0f, c.time);
        EXPECT_EQ(a.sz, 0.0f);
        EXPECT_EQ(a.vz, 0.0f);
        EXPECT_EQ(a.ra, 0.0f);
    }
}

// A line of 9 pixels along 20 degrees north, from 8 to 16 degrees east, on
// day 172 at 10:30 UTC, 705 km up.
Handle AngleLine() {
    Handle gsf = LineWith(9, 0, 4, {20.0f, 20.0f, 20.0f}, {8.0f, 12.0f, 16.0f});
    gsf->JulianDay = 172;
    gsf->SatelliteAltitude = 705.0f;
    gsf->ScanTime = 10.5;
    return gsf;
}

TEST(Angles, LineAgreesWithSinglePointsAndNadirChoice) {
    Handle gsf = AngleLine();
    gsf->NadirPixel = 4;
    float *sz, *vz, *ra;
    GSFFetchSolar(gsf.get(), &sz, &vz, &ra);
    EXPECT_EQ(gsf->LatLonReady, 1);
    EXPECT_EQ(gsf->AnglesReady, 1);
    EXPECT_EQ(sz, gsf->SolarZenith);
    EXPECT_EQ(vz[4], 0.0f);
    for (int p = 0; p < 9; ++p) {
        SCOPED_TRACE(p);
        Angles u = Util(gsf->Latitude[p], gsf->Longitude[p], 705.0f, 172, 20.0f, 12.0f, 10.5);
        EXPECT_EQ(sz[p], u.sz);
        EXPECT_EQ(vz[p], u.vz);
        EXPECT_EQ(ra[p], u.ra);
        Angles one;
        GSFCalculateOneAngle(gsf.get(), gsf->Latitude[p], gsf->Longitude[p], &one.sz, &one.vz,
                             &one.ra);
        EXPECT_EQ(one.sz, u.sz);
        EXPECT_EQ(one.vz, u.vz);
        EXPECT_EQ(one.ra, u.ra);
        EXPECT_GT(sz[p], 0.0f);
        EXPECT_LT(sz[p], 90.0f);
        EXPECT_GE(ra[p], 0.0f);
        EXPECT_LE(ra[p], 180.0f);
    }
    EXPECT_GT(vz[0], vz[2]);
    EXPECT_GT(vz[8], vz[6]);

    // A nadir given by position instead of a pixel, and a line altitude that
    // replaces the file's.
    gsf->NadirPixel = -1;
    gsf->NadirLat = 21.0f;
    gsf->NadirLon = 9.0f;
    gsf->ScanAltitude = 900.0f;
    GSFCalculateAngles(gsf.get());
    Angles u = Util(gsf->Latitude[7], gsf->Longitude[7], 900.0f, 172, 21.0f, 9.0f, 10.5);
    EXPECT_EQ(gsf->ViewingZenith[7], u.vz);
    EXPECT_EQ(gsf->RelativeAzimuth[7], u.ra);
}

// A change to one line's geometry, for tables of lines the angles see.
struct LineChange {
    const char* name;
    void (*change)(_GSFType*);
};
const LineChange kNoScanTime = {"no scan time", [](_GSFType* g) { g->ScanTime = 0.0; }};
const LineChange kNoAltitude = {"no altitude", [](_GSFType* g) { g->SatelliteAltitude = 0.5f; }};

TEST(Angles, LinesWithoutGeometryGetZeros) {
    using Case = LineChange;
    const Case cases[] = {
        kNoScanTime,
        kNoAltitude,
        {"day outside the tables", [](_GSFType* g) { g->JulianDay = 400; }},
        {"nadir pixel beyond the line", [](_GSFType* g) { g->NadirPixel = 9; }},
        {"start point beyond the line", [](_GSFType* g) { g->StartNavPoint = 20; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle gsf = AngleLine();
        gsf->NadirPixel = 4;
        for (int p = 0; p < 9; ++p) gsf->SolarZenith[p] = gsf->ViewingZenith[p] = 5.0f;
        c.change(gsf.get());
        float *sz, *vz, *ra;
        GSFFetchSolar(gsf.get(), &sz, &vz, &ra);
        EXPECT_EQ(gsf->AnglesReady, 0);
        for (int p = 0; p < 9; ++p) {
            EXPECT_EQ(sz[p], 0.0f);
            EXPECT_EQ(vz[p], 0.0f);
            EXPECT_EQ(ra[p], 0.0f);
        }
        Angles one{-1, -1, -1};
        GSFCalculateOneAngle(gsf.get(), 20.0f, 10.0f, &one.sz, &one.vz, &one.ra);
        EXPECT_EQ(one.sz, 0.0f);
        EXPECT_EQ(one.vz, 0.0f);
        EXPECT_EQ(one.ra, 0.0f);
    }
}

TEST(Angles, AngleChannelsAreHandedOutAsTheyAre) {
    Handle gsf = AngleLine();
    float* own[3] = {gsf->SolarZenith, gsf->ViewingZenith, gsf->RelativeAzimuth};
    // A file with angle channels has no angle buffers of its own.
    for (float*& b : own) free(b);
    gsf->SolarZenith = gsf->ViewingZenith = gsf->RelativeAzimuth = nullptr;
    float channels[3][9];
    for (int i = 0; i < 3; ++i) {
        for (int p = 0; p < 9; ++p) channels[i][p] = 10.0f * i + p;
        gsf->Channels[20 + i].Defined = 1;
        gsf->Channels[20 + i].Data = channels[i];
    }
    GSFSetSolarChannels(gsf.get(), 20, 21, 22);
    float *sz, *vz, *ra;
    GSFFetchSolar(gsf.get(), &sz, &vz, &ra);
    EXPECT_EQ(sz, channels[0]);
    EXPECT_EQ(vz, channels[1]);
    EXPECT_EQ(ra, channels[2]);
    EXPECT_EQ(gsf->AnglesReady, 0);
    for (int i = 0; i < 3; ++i) gsf->Channels[20 + i].Data = nullptr;
    gsf->SolarZenith = gsf->ViewingZenith = gsf->RelativeAzimuth = nullptr;
}

// The bits of a line of floats, so that NaN and signed zeros compare as well.
std::vector<uint32_t> Bits(const float* values, int n) {
    std::vector<uint32_t> bits(n);
    if (values) memcpy(bits.data(), values, sizeof(float) * n);
    return bits;
}

TEST(Angles, SolarZenithAloneIsTheFetchedOneBitForBit) {
    // One navigation point per pixel, so every pixel sits where the test puts
    // it; the last two pixels have no point and carry the missing marker.
    const int kPixels = 15, kPoints = 13;
    Handle gsf = NewReadHandle(kPixels, kPoints, 0, 1);
    gsf->SatelliteAltitude = 705.0f;
    const float kStale = 1234.5f;
    int computed = 0, night = 0, day = 0;

    // Loads a line, asks for the solar zenith alone first (so nothing is
    // ready), then fetches all three angles and compares.
    auto check = [&](int julianDay, double time, const std::vector<float>& lat,
                     const std::vector<float>& lon, void (*change)(_GSFType*)) {
        SCOPED_TRACE(testing::Message()
                     << "day " << julianDay << " time " << time << " lon " << lon[0]);
        gsf->JulianDay = julianDay;
        gsf->SatelliteAltitude = 705.0f;
        gsf->ScanAltitude = 0.0f;
        gsf->NumNavPoints = kPoints;
        gsf->NadirPixel = 6;
        gsf->NadirLat = gsf->NadirLon = -999.0f;
        GSFLoadNavigation(gsf.get(), time, lat.data(), lon.data());
        if (change) change(gsf.get());
        for (int p = 0; p < kPixels; ++p)
            gsf->SolarZenith[p] = gsf->ViewingZenith[p] = gsf->RelativeAzimuth[p] = kStale;
        std::vector<uint32_t> alone = Bits(GSFLineSolarZenith(gsf.get()), kPixels);
        const bool ready = gsf->AnglesReady;
        float *sz, *vz, *ra;
        GSFFetchSolar(gsf.get(), &sz, &vz, &ra);
        ASSERT_EQ(alone, Bits(sz, kPixels));
        if (!gsf->AnglesReady) return;  // a line without angles: zeros both ways
        // A line whose angles were computed: asking for the solar zenith alone
        // left nothing behind that the fetch took for the full angles.
        EXPECT_FALSE(ready);
        ++computed;
        for (int p = 0; p < kPoints; ++p) {
            Angles one;
            GSFCalculateOneAngle(gsf.get(), lat[p], lon[p], &one.sz, &one.vz, &one.ra);
            ASSERT_EQ(Bits(&one.vz, 1), Bits(&vz[p], 1)) << p;
            ASSERT_EQ(Bits(&one.ra, 1), Bits(&ra[p], 1)) << p;
            (sz[p] > 85.0f ? night : day) += 1;
        }
    };

    // Pixels from pole to pole, on lines around the globe; with the sun
    // straight above one pixel (cos z clamped to 1) and a NaN position.
    std::vector<float> lat(kPoints);
    for (int p = 0; p < kPoints; ++p) lat[p] = -90.0f + 15.0f * p;
    std::vector<std::vector<float>> lons;
    for (float west : {-180.0f, -135.5f, -90.0f, -12.25f, 0.0f, 0.366f, 45.0f, 179.9f, 180.0f}) {
        std::vector<float> lon(kPoints);
        for (int p = 0; p < kPoints; ++p) lon[p] = west + (p % 2 ? 0.5f : -0.5f) * p;
        lons.push_back(lon);
    }
    std::vector<float> subsolarLat(lat), subsolarLon = lons[5];
    subsolarLat[3] = declination[171];
    subsolarLon[3] = delon[171];
    subsolarLat[8] = std::numeric_limits<float>::quiet_NaN();
    const int days[] = {1, 61, 80, 172, 266, 355, 366};
    const double times[] = {0.25, 6.0, 10.5, 12.0, 18.75, 23.99};
    for (const std::vector<float>& lon : lons) {
        // Times change alone, then days alone, on a line that stays put.
        for (int d : days)
            for (double t : times) check(d, t, lat, lon, nullptr);
        for (double t : times)
            for (int d : days) check(d, t, lat, lon, nullptr);
    }
    // Positions change alone.
    for (int d : {80, 355})
        for (double t : times)
            for (const std::vector<float>* latitudes : {&lat, &subsolarLat})
                for (const std::vector<float>& lon : lons) check(d, t, *latitudes, lon, nullptr);
    check(172, 12.0, subsolarLat, subsolarLon, nullptr);
    for (int d : days) check(d, 12.0, subsolarLat, subsolarLon, nullptr);

    using Case = LineChange;
    const Case cases[] = {
        kNoScanTime,
        kNoAltitude,
        {"day 0", [](_GSFType* g) { g->JulianDay = 0; }},
        {"day 367", [](_GSFType* g) { g->JulianDay = 367; }},
        {"nadir pixel beyond the line", [](_GSFType* g) { g->NadirPixel = kPixels; }},
        {"nadir pixel at the first pixel", [](_GSFType* g) { g->NadirPixel = 0; }},
        {"nadir by position",
         [](_GSFType* g) {
             g->NadirPixel = -1;
             g->NadirLat = 10.0f;
             g->NadirLon = -20.0f;
         }},
        {"line altitude", [](_GSFType* g) { g->ScanAltitude = 830.0f; }},
        {"no navigation", [](_GSFType* g) { g->NumNavPoints = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::vector<float>& lon : {lons[1], lons[6]})
            for (double t : {6.0, 18.75}) check(172, t, lat, lon, c.change);
    }
    // The grid reaches both sides of the 85-degree night test.
    EXPECT_GT(computed, 700);
    EXPECT_GT(night, 1000);
    EXPECT_GT(day, 1000);

    // Angles a caller has marked ready are what both hand out.
    gsf->NumNavPoints = kPoints;
    gsf->NadirPixel = 6;
    GSFLoadNavigation(gsf.get(), 10.5, lat.data(), lons[0].data());
    for (int p = 0; p < kPixels; ++p) gsf->SolarZenith[p] = 90.0f + p;
    gsf->AnglesReady = 1;
    std::vector<uint32_t> alone = Bits(GSFLineSolarZenith(gsf.get()), kPixels);
    EXPECT_EQ(alone, Bits(gsf->SolarZenith, kPixels));
    EXPECT_EQ(gsf->SolarZenith[kPixels - 1], 90.0f + kPixels - 1);
}

TEST(Angles, WholeLinesAreEveryPixelAloneBitForBit) {
    // Lines of finite positions are computed in blocks of pixels, other lines
    // pixel by pixel: both must give each pixel what it gives alone.  Line
    // lengths around the block size; positions at the poles, across the date
    // line, at the nadir (cos c is 1) and under the sun (cos z is 1), signed
    // zeros, tiny and huge values; lines with a NaN or an infinity too.
    struct Case {
        const char* name;
        int pixels;
        float (*lat)(int);
        float (*lon)(int);
        void (*change)(_GSFType*);
    };
    const Case cases[] = {
        {"one pixel", 1, [](int) { return 45.0f; }, [](int) { return 10.0f; }, nullptr},
        {"a swath across the date line", 257, [](int p) { return -60.0f + 0.4f * p; },
         [](int p) { return 150.0f + 0.25f * p; }, nullptr},
        {"block size, poles and zeros", 256,
         [](int p) {
             return p % 4 == 0 ? 90.0f : p % 4 == 1 ? -90.0f : p % 4 == 2 ? -0.0f : 0.0f;
         },
         [](int p) { return p % 3 == 0 ? -0.0f : 180.0f - p; }, nullptr},
        {"nadir and subsolar points", 513,
         [](int p) { return p == 200   ? 20.0f
                            : p == 300 ? declination[171]
                                       : 20.0f - 0.05f * p; },
         [](int p) { return p == 200   ? 12.0f
                            : p == 300 ? delon[171]
                                       : 12.0f + 0.07f * p; },
         [](_GSFType* g) {
             g->NadirPixel = -1;
             g->NadirLat = 20.0f;
             g->NadirLon = 12.0f;
             g->ScanTime = 12.0;
         }},
        {"tiny and huge finite values", 300,
         [](int p) { return p % 2 ? 1e-44f * p : (p % 3 ? FLT_MAX : -3e30f); },
         [](int p) { return p % 5 ? -1e-40f : FLT_MAX / (p + 1); }, nullptr},
        {"a satellite below the surface", 255, [](int p) { return -30.0f + 0.2f * p; },
         [](int p) { return -170.0f - 0.3f * p; },
         [](_GSFType* g) { g->SatelliteAltitude = -9000.0f; }},
        {"a NaN and an infinity", 260,
         [](int p) { return p == 7 ? std::numeric_limits<float>::quiet_NaN() : 10.0f + 0.1f * p; },
         [](int p) {
             return p == 7 || p == 250 ? -std::numeric_limits<float>::infinity() : -5.0f * p;
         },
         nullptr},
        // Operations between NaNs of both signs, which pass on one of them.
        {"NaNs of both signs", 270,
         [](int p) {
             const float nan = std::numeric_limits<float>::quiet_NaN();
             return p % 3 == 0 ? nan : p % 3 == 1 ? -nan : 0.5f * p;
         },
         [](int p) {
             const float inf = std::numeric_limits<float>::infinity();
             return p % 4 == 0 ? inf : p % 4 == 1 ? -std::numeric_limits<float>::quiet_NaN() : -inf;
         },
         [](_GSFType* g) {
             g->NadirPixel = -1;
             g->NadirLat = -std::numeric_limits<float>::infinity();
             g->NadirLon = std::numeric_limits<float>::quiet_NaN();
             g->ScanAltitude = std::numeric_limits<float>::infinity();
         }},
        {"no nadir longitude", 258, [](int p) { return 0.3f * p; }, [](int p) { return 0.2f * p; },
         [](_GSFType* g) {
             g->NadirPixel = -1;
             g->NadirLat = 1.0f;
             g->NadirLon = std::numeric_limits<float>::quiet_NaN();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle gsf = NewReadHandle(c.pixels, c.pixels, 0, 1);
        std::vector<float> lat(c.pixels), lon(c.pixels);
        for (int p = 0; p < c.pixels; ++p) {
            lat[p] = c.lat(p);
            lon[p] = c.lon(p);
        }
        gsf->JulianDay = 172;
        gsf->SatelliteAltitude = 705.0f;
        gsf->NadirPixel = c.pixels / 2;
        GSFLoadNavigation(gsf.get(), 10.5, lat.data(), lon.data());
        if (c.change) c.change(gsf.get());
        float *sz, *vz, *ra;
        GSFFetchSolar(gsf.get(), &sz, &vz, &ra);
        ASSERT_EQ(gsf->AnglesReady, 1);
        int zeroAzimuths = 0;
        for (int p = 0; p < c.pixels; ++p) {
            Angles one;
            GSFCalculateOneAngle(gsf.get(), lat[p], lon[p], &one.sz, &one.vz, &one.ra);
            ASSERT_EQ(Bits(&one.sz, 1), Bits(&sz[p], 1)) << p;
            ASSERT_EQ(Bits(&one.vz, 1), Bits(&vz[p], 1)) << p;
            ASSERT_EQ(Bits(&one.ra, 1), Bits(&ra[p], 1)) << p;
            zeroAzimuths += ra[p] == 0.0f;
        }
        if (c.pixels == 513) {
            EXPECT_GE(zeroAzimuths, 2);  // the nadir and the subsolar point
        }
    }
}

TEST(Angles, LeftUncomputedOnlyWhereComputingSetsNoErrorNumber) {
    // A caller that will not look at the angles may have them left
    // uncomputed; computing them must then have had no effect at all, the
    // error number included, and the next fetch computes them as usual.
    const int kPixels = 15, kPoints = 13;
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        void (*change)(_GSFType*);
        bool leftUncomputed;
        int errorOfComputing;  // -1: not asserted
    };
    const Case cases[] = {
        {"plain line", [](_GSFType*) {}, true, 0},
        {"largest finite positions",
         [](_GSFType* g) {
             g->NavLatitude[1] = FLT_MAX;
             g->NavLongitude[2] = -FLT_MAX;
         },
         true, 0},
        {"scan time far out", [](_GSFType* g) { g->ScanTime = -1e300; }, true, 0},
        {"satellite below the surface", [](_GSFType* g) { g->SatelliteAltitude = -12000.0f; }, true,
         0},
        {"line altitude", [](_GSFType* g) { g->ScanAltitude = 830.0f; }, true, 0},
        {"infinite latitude", [](_GSFType* g) { g->NavLatitude[2] = inf; }, false, EDOM},
        {"infinite longitude", [](_GSFType* g) { g->NavLongitude[4] = -inf; }, false, EDOM},
        {"NaN position", [](_GSFType* g) { g->NavLatitude[3] = nan; }, false, 0},
        {"infinite scan time", [](_GSFType* g) { g->ScanTime = HUGE_VAL; }, false, EDOM},
        {"hour angle overflows", [](_GSFType* g) { g->ScanTime = DBL_MAX; }, false, EDOM},
        {"infinite nadir latitude",
         [](_GSFType* g) {
             g->NadirPixel = -1;
             g->NadirLat = inf;
             g->NadirLon = 0.0f;
         },
         false, EDOM},
        {"infinite nadir longitude",
         [](_GSFType* g) {
             g->NadirPixel = -1;
             g->NadirLat = 0.0f;
             g->NadirLon = inf;
         },
         false, EDOM},
        // Near the surface the distance's square can round below zero: here
        // at the nadir pixel (latitude 25), where the earth's radius is rs.
        {"satellite at the surface", [](_GSFType* g) { g->ScanAltitude = 0x1.c348bep+1f; }, false,
         EDOM},
        {"satellite near the surface", [](_GSFType* g) { g->ScanAltitude = 7.0f; }, false, -1},
        {"satellite just inside the margin", [](_GSFType* g) { g->ScanAltitude = 28.0f; }, false,
         -1},
        // Lines on which the fetch computes nothing are the fetch.
        {"satellite just outside the margin", [](_GSFType* g) { g->ScanAltitude = 29.0f; }, true,
         0},
        {"no scan time", [](_GSFType* g) { g->ScanTime = 0.0; }, false, 0},
        {"angles ready", [](_GSFType* g) { g->AnglesReady = 1; }, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> lat(kPoints), lon(kPoints);
        for (int p = 0; p < kPoints; ++p) {
            lat[p] = 40.0f - 2.5f * p;
            lon[p] = 170.0f + 1.5f * p;  // across the date line, unwrapped
        }
        auto load = [&](_GSFType* g) {
            g->JulianDay = 172;
            g->SatelliteAltitude = 705.0f;
            g->ScanAltitude = 0.0f;
            g->NadirPixel = 6;
            g->NadirLat = g->NadirLon = -999.0f;
            GSFLoadNavigation(g, 10.5, lat.data(), lon.data());
            c.change(g);
        };
        Handle left = NewReadHandle(kPixels, kPoints, 0, 1);
        Handle plain = NewReadHandle(kPixels, kPoints, 0, 1);
        load(left.get());
        load(plain.get());
        float *sz, *vz, *ra, *psz, *pvz, *pra;
        errno = 0;
        const int uncomputed = GSFFetchSolarUnlessUnused(left.get(), &sz, &vz, &ra);
        const int errorLeft = errno;
        errno = 0;
        GSFFetchSolar(plain.get(), &psz, &pvz, &pra);
        const int errorPlain = errno;
        EXPECT_EQ(uncomputed, c.leftUncomputed ? 1 : 0);
        if (c.errorOfComputing >= 0) {
            EXPECT_EQ(errorPlain, c.errorOfComputing);
        }
        EXPECT_EQ(sz, left->SolarZenith);
        EXPECT_EQ(vz, left->ViewingZenith);
        EXPECT_EQ(ra, left->RelativeAzimuth);
        if (uncomputed) {
            EXPECT_EQ(errorLeft, 0);
            EXPECT_EQ(left->AnglesReady, 0);
            errno = 0;
            GSFFetchSolar(left.get(), &sz, &vz, &ra);
            EXPECT_EQ(errno, 0);
        } else {
            EXPECT_EQ(errorLeft, errorPlain);
        }
        EXPECT_EQ(left->AnglesReady, plain->AnglesReady);
        EXPECT_EQ(Bits(sz, kPixels), Bits(psz, kPixels));
        EXPECT_EQ(Bits(vz, kPixels), Bits(pvz, kPixels));
        EXPECT_EQ(Bits(ra, kPixels), Bits(pra, kPixels));
    }
}

TEST(BadLatLon, CountsPositionsOutOfRange) {
    GSFClearBadLatLonCount();
    struct Case {
        float lat, lon;
        int bad;
    } cases[] = {
        {91.0f, 0.0f, 1},
        {90.0f, 180.0f, 0},
        {-90.0f, -180.0f, 0},
        {-90.5f, 0.0f, 1},
        {0.0f, 180.01f, 1},
        {0.0f, -181.0f, 1},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0},
    };
    int expected = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(GSFBadLatLon(c.lat, c.lon), c.bad) << c.lat << " " << c.lon;
        expected += c.bad;
        EXPECT_EQ(GSFGetBadLatLonCount(), expected);
    }
    // The single-point angles count a bad position too.
    Util(0.0f, 200.0f, 705.0f, 172, 0.0f, 0.0f, 12.0);
    EXPECT_EQ(GSFGetBadLatLonCount(), expected + 1);
    GSFClearBadLatLonCount();
    EXPECT_EQ(GSFGetBadLatLonCount(), 0);
}

}  // namespace
