// Per-pixel position from a line's navigation points, and the solar zenith,
// viewing zenith and relative azimuth angles of every pixel.
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "GSFInternal.h"

namespace {

int gBadLatLonCount = 0;

// Line of positions that cannot be computed.
void FillMissingPositions(_GSFType* gsf) {
    for (int p = 0; p < gsf->PixelsPerLine; ++p) {
        gsf->Latitude[p] = GSF_MISSING_POSITION;
        gsf->Longitude[p] = GSF_MISSING_POSITION;
    }
    gsf->LatLonReady = 0;
}

// How one segment between two navigation points steps in longitude.
enum class Wrap { None, Above, Below };

struct LonStep {
    float step;
    Wrap wrap;
};

LonStep LongitudeStep(float from, float to, int interval) {
    float d = to - from;
    if (std::fabs(d) <= 180.0f) return {d / static_cast<float>(interval), Wrap::None};
    if (from > 0.0f) return {(d + 360.0f) / static_cast<float>(interval), Wrap::Above};
    return {(d - 360.0f) / static_cast<float>(interval), Wrap::Below};
}

float WrapBoth(float lon) {
    if (lon < -180.0f) lon += 360.0f;
    if (lon > 180.0f) lon -= 360.0f;
    return lon;
}

bool DayInTables(int day) {
    return day >= 1 && day <= GSF_DAYS_IN_TABLES;
}

// The integer part of an altitude is 0 (a NaN altitude counts as none too);
// tested without converting, so any float value is defined.
bool NoAltitude(float altitude) {
    return !(std::fabs(altitude) >= 1.0f);
}

double Radians(double degrees) {
    return degrees / GSF_DEGREES_PER_RADIAN;
}

double Clamp(double v) {
    if (v < -1.0) return -1.0;
    if (v > 1.0) return 1.0;
    return v;
}

// The sun of one line: the declination of the day and the time.
struct LineSun {
    double scanTime;
    double sinDecl, cosDecl;
    double delon;
};

LineSun MakeSun(int day, double scanTime) {
    LineSun s;
    double decl = Radians(declination[day - 1]);
    s.scanTime = scanTime;
    s.sinDecl = std::sin(decl);
    s.cosDecl = std::cos(decl);
    s.delon = delon[day - 1];
    return s;
}

// What the angle formulas need of one line: its sun, the satellite's distance
// from the earth's centre and the nadir point.
struct LineGeometry {
    LineSun sun;
    double rs;
    double sinNadirLat, cosNadirLat;
    double nadirLon;
};

LineGeometry MakeGeometry(int day, double scanTime, double rs, double nadirLat, double nadirLon) {
    LineGeometry g;
    g.sun = MakeSun(day, scanTime);
    g.rs = rs;
    g.sinNadirLat = std::sin(Radians(nadirLat));
    g.cosNadirLat = std::cos(Radians(nadirLat));
    g.nadirLon = nadirLon;
    return g;
}

// The sun seen from one pixel: the cosine of its zenith angle, with the terms
// of the latitude and the hour angle that the other angles reuse.  The solar
// zenith alone and the full set of angles both go through here, so the two
// give the same bits.
struct PixelSun {
    double sinPhi, cosPhi;
    double h;  // hour angle, radians
    double cosZ;
};

PixelSun SunAt(const LineSun& s, double latitude, double longitude) {
    PixelSun p;
    double phi = Radians(latitude);
    p.sinPhi = std::sin(phi);
    p.cosPhi = std::cos(phi);
    double hourAngle = ((s.scanTime - 12.0) + (longitude - s.delon) / 15.0) * 15.0;
    p.h = Radians(hourAngle);
    p.cosZ = Clamp(s.cosDecl * p.cosPhi * std::cos(p.h) + s.sinDecl * p.sinPhi);
    return p;
}

float SolarZenithDegrees(const PixelSun& p) {
    return static_cast<float>(std::acos(p.cosZ) * GSF_DEGREES_PER_RADIAN);
}

void PixelAngles(const LineGeometry& g, double latitude, double longitude, float* solarZenith,
                 float* viewingZenith, float* relativeAzimuth) {
    const LineSun& s = g.sun;
    PixelSun sun = SunAt(s, latitude, longitude);
    double sinPhi = sun.sinPhi, cosPhi = sun.cosPhi, h = sun.h, cosZ = sun.cosZ;
    double dLon = Radians(longitude - g.nadirLon);
    double cosC = Clamp(g.cosNadirLat * cosPhi * std::cos(dLon) + g.sinNadirLat * sinPhi);
    double sinC = std::sin(std::acos(cosC));
    double earth = (0.99999788 - 0.00335208 * sinPhi * sinPhi) * 6378.388;
    double distance = std::sqrt(earth * earth + g.rs * g.rs - 2.0 * earth * g.rs * cosC);
    *viewingZenith =
        static_cast<float>(std::asin(Clamp(g.rs * sinC / distance)) * GSF_DEGREES_PER_RADIAN);
    if (std::fabs(cosC) != 1.0 && std::fabs(cosZ) != 1.0) {
        double num = s.cosDecl * g.cosNadirLat * std::cos(dLon - h) + s.sinDecl * g.sinNadirLat -
                     cosC * cosZ;
        double a = std::acos(Clamp(num / (sinC * std::sqrt(1.0 - cosZ * cosZ))));
        *relativeAzimuth = static_cast<float>(180.0 - a * GSF_DEGREES_PER_RADIAN);
    } else {
        *relativeAzimuth = 0.0f;
    }
    *solarZenith = SolarZenithDegrees(sun);
}

// The angles of a whole line are the formulas above, pixel for pixel, with
// the same operations in the same order, taken apart into one loop per
// library function over blocks of pixels: the calls of one loop do not wait
// for each other, and the arithmetic between them runs over arrays.  Every
// function is called on exactly the arguments, and under exactly the
// conditions, of the formulas above.  Only for lines on which no NaN can
// arise (LineMathIsClean): an operation between two NaNs passes on the one
// that the machine code happens to have as its first operand, so lines that
// can carry NaNs keep the per-pixel code and its bits.
const int kAngleBlock = 256;

// The sun terms of SunAt for `count` pixels.
void SunBlock(const LineSun& s, const float* latitude, const float* longitude, int count,
              double* sinPhi, double* cosPhi, double* h, double* cosZ) {
    double cosH[kAngleBlock];
    for (int i = 0; i < count; ++i) {
        double phi = Radians(latitude[i]);
        sincos(phi, &sinPhi[i], &cosPhi[i]);
    }
    for (int i = 0; i < count; ++i) {
        double hourAngle = ((s.scanTime - 12.0) + (longitude[i] - s.delon) / 15.0) * 15.0;
        h[i] = Radians(hourAngle);
    }
    for (int i = 0; i < count; ++i) cosH[i] = std::cos(h[i]);
    for (int i = 0; i < count; ++i)
        cosZ[i] = Clamp(s.cosDecl * cosPhi[i] * cosH[i] + s.sinDecl * sinPhi[i]);
}

void LineAngles(const LineGeometry& g, const float* latitude, const float* longitude, int pixels,
                float* solarZenith, float* viewingZenith, float* relativeAzimuth) {
    const LineSun& s = g.sun;
    double sinPhi[kAngleBlock], cosPhi[kAngleBlock], h[kAngleBlock], cosZ[kAngleBlock];
    double dLon[kAngleBlock], cosC[kAngleBlock], sinC[kAngleBlock], t[kAngleBlock];
    for (int first = 0; first < pixels; first += kAngleBlock) {
        const int count = pixels - first < kAngleBlock ? pixels - first : kAngleBlock;
        const float* lat = latitude + first;
        const float* lon = longitude + first;
        SunBlock(s, lat, lon, count, sinPhi, cosPhi, h, cosZ);
        for (int i = 0; i < count; ++i) dLon[i] = Radians(lon[i] - g.nadirLon);
        for (int i = 0; i < count; ++i) t[i] = std::cos(dLon[i]);
        for (int i = 0; i < count; ++i)
            cosC[i] = Clamp(g.cosNadirLat * cosPhi[i] * t[i] + g.sinNadirLat * sinPhi[i]);
        for (int i = 0; i < count; ++i) t[i] = std::acos(cosC[i]);
        for (int i = 0; i < count; ++i) sinC[i] = std::sin(t[i]);
        for (int i = 0; i < count; ++i) {
            double earth = (0.99999788 - 0.00335208 * sinPhi[i] * sinPhi[i]) * 6378.388;
            double distance = std::sqrt(earth * earth + g.rs * g.rs - 2.0 * earth * g.rs * cosC[i]);
            t[i] = Clamp(g.rs * sinC[i] / distance);
        }
        float* vz = viewingZenith + first;
        for (int i = 0; i < count; ++i)
            vz[i] = static_cast<float>(std::asin(t[i]) * GSF_DEGREES_PER_RADIAN);
        // The relative azimuth where it is defined; t holds cos(dLon - h)
        // of those pixels only.
        for (int i = 0; i < count; ++i)
            if (std::fabs(cosC[i]) != 1.0 && std::fabs(cosZ[i]) != 1.0)
                t[i] = std::cos(dLon[i] - h[i]);
        float* ra = relativeAzimuth + first;
        for (int i = 0; i < count; ++i) {
            if (std::fabs(cosC[i]) != 1.0 && std::fabs(cosZ[i]) != 1.0) {
                double num = s.cosDecl * g.cosNadirLat * t[i] + s.sinDecl * g.sinNadirLat -
                             cosC[i] * cosZ[i];
                t[i] = Clamp(num / (sinC[i] * std::sqrt(1.0 - cosZ[i] * cosZ[i])));
            }
        }
        for (int i = 0; i < count; ++i) {
            if (std::fabs(cosC[i]) != 1.0 && std::fabs(cosZ[i]) != 1.0)
                ra[i] = static_cast<float>(180.0 - std::acos(t[i]) * GSF_DEGREES_PER_RADIAN);
            else
                ra[i] = 0.0f;
        }
        float* sz = solarZenith + first;
        for (int i = 0; i < count; ++i)
            sz[i] = static_cast<float>(std::acos(cosZ[i]) * GSF_DEGREES_PER_RADIAN);
    }
}

double SatelliteDistance(const _GSFType* gsf) {
    double altitude = gsf->ScanAltitude > 0.0f ? gsf->ScanAltitude : gsf->SatelliteAltitude;
    return altitude + GSF_EARTH_RADIUS;
}

// The line has no computable angles: no satellite altitude, no scan time, no
// navigation, or a day the solar tables do not cover.
bool LineHasNoAngles(const _GSFType* gsf) {
    return NoAltitude(gsf->SatelliteAltitude) || gsf->ScanTime == 0.0 || gsf->NumNavPoints < 1 ||
           !DayInTables(gsf->JulianDay);
}

bool AngleBuffers(const _GSFType* gsf) {
    return gsf->SolarZenith && gsf->ViewingZenith && gsf->RelativeAzimuth;
}

void FillZeroAngles(_GSFType* gsf) {
    if (AngleBuffers(gsf)) {
        for (int p = 0; p < gsf->PixelsPerLine; ++p) {
            gsf->SolarZenith[p] = 0.0f;
            gsf->ViewingZenith[p] = 0.0f;
            gsf->RelativeAzimuth[p] = 0.0f;
        }
    }
    gsf->AnglesReady = 0;
}

// The nadir point of the current line: the position of NadirPixel, or
// NadirLat/NadirLon when there is no nadir pixel.  False when it cannot be had.
bool LineNadir(_GSFType* gsf, float* nadirLat, float* nadirLon) {
    if (gsf->NadirPixel < 0) {
        *nadirLat = gsf->NadirLat;
        *nadirLon = gsf->NadirLon;
        return true;
    }
    if (gsf->NadirPixel >= gsf->PixelsPerLine) return false;
    if (!gsf->LatLonReady) GSFInterpolateLatLong(gsf);
    if (!gsf->LatLonReady) return false;
    *nadirLat = gsf->Latitude[gsf->NadirPixel];
    *nadirLon = gsf->Longitude[gsf->NadirPixel];
    return true;
}

// Whether the angle formulas of the current line run on finite numbers only,
// so that they can neither set the error number nor make a NaN.  Of the
// functions they call only sin and cos (of an infinite argument) and sqrt (of
// a negative one) set the error number: acos and asin only ever see clamped
// values or NaN, and a NaN sets nothing.  The sines and cosines take the
// nadir latitude, each pixel's latitude, hour angle, longitude from the nadir
// and the difference of the last two: all finite when the positions and the
// nadir are finite and the scan time lies far inside the double range.  The
// square root of the distance takes earth^2 + rs^2 - 2 earth rs cos(c), never
// below (|rs| - earth)^2 with |cos(c)| <= 1; its three roundings move it by a
// few units in the last place of rs^2 + earth^2, far less than that square
// while |rs| keeps a margin of a percent from the earth's radius (6357 to
// 6379 km over all latitudes), so it stays above zero.  The divisions then
// have non-zero divisors (sin(c) and sqrt(1 - cos^2 z) are not zero where
// |cos c| and |cos z| are not 1), and every result is finite.
bool LineMathIsClean(const _GSFType* gsf, float nadirLat, float nadirLon) {
    if (!std::isfinite(nadirLat) || !std::isfinite(nadirLon)) return false;
    if (!(std::fabs(gsf->ScanTime) <= 1e300)) return false;
    const double rs = std::fabs(SatelliteDistance(gsf));
    if (!std::isfinite(rs) || !(rs >= 6400.0 || rs <= 6300.0)) return false;
    const float* lat = gsf->Latitude;
    const float* lon = gsf->Longitude;
    bool finite = true;
    for (int p = 0; p < gsf->PixelsPerLine; ++p)
        finite &= std::fabs(lat[p]) <= FLT_MAX && std::fabs(lon[p]) <= FLT_MAX;
    return finite;
}

// Exactly the lines on which fetching the angles computes them, with the
// line's nadir.  On any other line the fetch itself costs no trigonometry
// (the angles are ready, are channels, are zeros or have no buffers).
bool LineComputesAngles(_GSFType* gsf, float* nadirLat, float* nadirLon) {
    const bool angleChannels =
        gsf->SolarZenithChannel >= 0 && gsf->ViewingZenithChannel >= 0 && gsf->AzimuthChannel >= 0;
    return !gsf->AnglesReady && !angleChannels && AngleBuffers(gsf) && gsf->PixelsPerLine > 0 &&
           gsf->LatLonReady && !LineHasNoAngles(gsf) && LineNadir(gsf, nadirLat, nadirLon);
}

bool AngleChannel(const _GSFType* gsf, int slot) {
    return SlotDefined(gsf, slot) && gsf->Channels[slot].Data != nullptr;
}

void CopyNavigationPoints(_GSFType* gsf, const float* latitudes, const float* longitudes,
                          int count) {
    if (gsf->NumNavPoints < 1) {
        // A layout without navigation points keeps no navigation buffers.
        free(gsf->NavLatitude);
        free(gsf->NavLongitude);
        gsf->NavLatitude = nullptr;
        gsf->NavLongitude = nullptr;
        return;
    }
    if (count > gsf->NumNavPoints) count = gsf->NumNavPoints;
    if (count < 1 || !latitudes || !longitudes) return;
    if (gsf->NavLatitude) memcpy(gsf->NavLatitude, latitudes, sizeof(float) * count);
    if (gsf->NavLongitude) memcpy(gsf->NavLongitude, longitudes, sizeof(float) * count);
}

}  // namespace

void GSFLoadNavigation(_GSFType* gsf, double scanTime, const float* latitudes,
                       const float* longitudes) {
    gsf->ScanTime = scanTime;
    CopyNavigationPoints(gsf, latitudes, longitudes, gsf->NumNavPoints);
    gsf->LatLonReady = 0;
    gsf->AnglesReady = 0;
}

void GSFCopyNavigation(_GSFType* destination, _GSFType* source) {
    destination->ScanTime = source->ScanTime;
    destination->ScanAltitude = source->ScanAltitude;
    CopyNavigationPoints(destination, source->NavLatitude, source->NavLongitude,
                         source->NumNavPoints);
    destination->LatLonReady = 0;
    destination->AnglesReady = 0;
}

void GSFSetScanAltitude(_GSFType* gsf, float altitude) {
    gsf->ScanAltitude = altitude;
}

void GSFSetSolarChannels(_GSFType* gsf, int solarZenith, int viewingZenith, int azimuth) {
    gsf->SolarZenithChannel = static_cast<int16_t>(solarZenith);
    gsf->ViewingZenithChannel = static_cast<int16_t>(viewingZenith);
    gsf->AzimuthChannel = static_cast<int16_t>(azimuth);
}

void GSFInterpolateLatLong(_GSFType* gsf) {
    const int n = gsf->NumNavPoints;
    const int s = gsf->StartNavPoint;
    const int interval = gsf->NavPointInterval;
    const int pixels = gsf->PixelsPerLine;
    float* lat = gsf->Latitude;
    float* lon = gsf->Longitude;
    gsf->LatLonReady = 0;
    if (!lat || !lon || pixels < 1) return;
    const float* navLat = gsf->NavLatitude;
    const float* navLon = gsf->NavLongitude;
    if (n < 1 || !navLat || !navLon) {
        FillMissingPositions(gsf);
        return;
    }

    // One navigation point per pixel: taken as they are, as far as the line
    // reaches; pixels beyond the last point have no position.
    if (interval == 1 && s == 0) {
        for (int p = 0; p < pixels; ++p) {
            lat[p] = p < n ? navLat[p] : GSF_MISSING_POSITION;
            lon[p] = p < n ? navLon[p] : GSF_MISSING_POSITION;
        }
        gsf->LatLonReady = 1;
        return;
    }

    // A first point outside the line, or no spacing between points, gives no
    // line to interpolate along.
    if (s < 0 || s >= pixels || interval < 1) {
        FillMissingPositions(gsf);
        return;
    }

    // Positions are accumulated in single precision, one step per pixel, so a
    // navigation point's own pixel carries the sum of the steps.  A single
    // navigation point has no segment: every pixel gets its position.
    const float fInterval = static_cast<float>(interval);
    auto latStep = [&](int k) { return n > 1 ? (navLat[k + 1] - navLat[k]) / fInterval : 0.0f; };
    auto lonStep = [&](int k) {
        return n > 1 ? LongitudeStep(navLon[k], navLon[k + 1], interval)
                     : LonStep{0.0f, Wrap::None};
    };

    // Latitude.
    lat[s] = navLat[0];
    {
        float step = latStep(0);
        for (int p = s - 1; p >= 0; --p) lat[p] = lat[p + 1] - step;
    }
    int last = s;  // last pixel filled going forward
    for (int k = 0; k + 1 < n && last < pixels - 1; ++k) {
        float step = latStep(k);
        long long end = s + static_cast<long long>(k + 1) * interval;
        for (int p = last + 1; p <= end && p < pixels; ++p) lat[p] = lat[p - 1] + step;
        last = end < pixels - 1 ? static_cast<int>(end) : pixels - 1;
    }
    {
        float step = latStep(n > 1 ? n - 2 : 0);
        for (int p = last + 1; p < pixels; ++p) lat[p] = lat[p - 1] + step;
    }

    // Longitude, in the same order, across the date line where a segment
    // crosses it.
    lon[s] = navLon[0];
    {
        float step = lonStep(0).step;
        for (int p = s - 1; p >= 0; --p) lon[p] = WrapBoth(lon[p + 1] - step);
    }
    last = s;
    for (int k = 0; k + 1 < n && last < pixels - 1; ++k) {
        LonStep step = lonStep(k);
        long long end = s + static_cast<long long>(k + 1) * interval;
        for (int p = last + 1; p <= end && p < pixels; ++p) {
            float v = lon[p - 1] + step.step;
            if (step.wrap == Wrap::Above && v > 180.0f) v -= 360.0f;
            if (step.wrap == Wrap::Below && v < -180.0f) v += 360.0f;
            lon[p] = v;
        }
        last = end < pixels - 1 ? static_cast<int>(end) : pixels - 1;
    }
    {
        float step = lonStep(n > 1 ? n - 2 : 0).step;
        for (int p = last + 1; p < pixels; ++p) lon[p] = WrapBoth(lon[p - 1] + step);
    }
    gsf->LatLonReady = 1;
}

void GSFCalculateLineOfAngles(_GSFType* gsf, float nadirLat, float nadirLon) {
    int sz = gsf->SolarZenithChannel, vz = gsf->ViewingZenithChannel, az = gsf->AzimuthChannel;
    if (sz >= 0 && vz >= 0 && az >= 0) {
        // The file carries the angles as channels: hand those out.  Channels
        // that are not there give no angles.
        if (AngleChannel(gsf, sz) && AngleChannel(gsf, vz) && AngleChannel(gsf, az)) {
            gsf->SolarZenith = gsf->Channels[sz].Data;
            gsf->ViewingZenith = gsf->Channels[vz].Data;
            gsf->RelativeAzimuth = gsf->Channels[az].Data;
        }
        gsf->AnglesReady = 0;
        return;
    }
    if (!AngleBuffers(gsf)) {
        gsf->AnglesReady = 0;
        return;
    }
    if (!gsf->LatLonReady) GSFInterpolateLatLong(gsf);
    if (LineHasNoAngles(gsf) || !gsf->LatLonReady) {
        FillZeroAngles(gsf);
        return;
    }
    LineGeometry g =
        MakeGeometry(gsf->JulianDay, gsf->ScanTime, SatelliteDistance(gsf), nadirLat, nadirLon);
    if (LineMathIsClean(gsf, nadirLat, nadirLon)) {
        LineAngles(g, gsf->Latitude, gsf->Longitude, gsf->PixelsPerLine, gsf->SolarZenith,
                   gsf->ViewingZenith, gsf->RelativeAzimuth);
    } else {
        for (int p = 0; p < gsf->PixelsPerLine; ++p)
            PixelAngles(g, gsf->Latitude[p], gsf->Longitude[p], &gsf->SolarZenith[p],
                        &gsf->ViewingZenith[p], &gsf->RelativeAzimuth[p]);
    }
    gsf->AnglesReady = 1;
}

void GSFCalculateAngles(_GSFType* gsf) {
    float nadirLat, nadirLon;
    bool angleChannels =
        gsf->SolarZenithChannel >= 0 && gsf->ViewingZenithChannel >= 0 && gsf->AzimuthChannel >= 0;
    if (!angleChannels && !LineNadir(gsf, &nadirLat, &nadirLon)) {
        FillZeroAngles(gsf);
        return;
    }
    if (angleChannels) nadirLat = nadirLon = 0.0f;
    GSFCalculateLineOfAngles(gsf, nadirLat, nadirLon);
}

namespace {

// The solar zenith of the last line a caller asked for alone, kept apart from
// the handle's angle buffers: those hold all three angles of the line when
// AnglesReady is set, and a line with only its solar zenith in them could be
// taken for one with all three.  The line's day, time and positions are kept
// with it and compared bit for bit, so a line with other inputs is never
// served from here whatever the handle or the order of the calls.  One per
// thread: handles on different threads do not share it.
struct SolarZenithLine {
    int day = 0;
    double scanTime = 0.0;
    std::vector<float> latitude, longitude, solarZenith;

    bool Holds(int d, double t, const float* lat, const float* lon, int pixels) const {
        size_t n = static_cast<size_t>(pixels);
        return day == d && scanTime == t && solarZenith.size() == n &&
               memcmp(latitude.data(), lat, n * sizeof(float)) == 0 &&
               memcmp(longitude.data(), lon, n * sizeof(float)) == 0;
    }

    void Compute(int d, double t, const float* lat, const float* lon, int pixels) {
        size_t n = static_cast<size_t>(pixels);
        day = d;
        scanTime = t;
        latitude.assign(lat, lat + n);
        longitude.assign(lon, lon + n);
        solarZenith.resize(n);
        LineSun sun = MakeSun(d, t);
        for (size_t p = 0; p < n; ++p)
            solarZenith[p] = SolarZenithDegrees(SunAt(sun, lat[p], lon[p]));
    }
};

thread_local SolarZenithLine tSolarZenithLine;

}  // namespace

// A line whose buffers are released is forgotten whole.
void ForgetReleasedSolarLine(GSFReleasedTest released) {
    SolarZenithLine& line = tSolarZenithLine;
    bool lost = false;
    for (std::vector<float>* v : {&line.latitude, &line.longitude, &line.solarZenith})
        lost = ForgetReleasedEntries(v, released, [](float) { return false; }) || lost;
    if (lost) line = SolarZenithLine();
}

const float* GSFLineSolarZenith(_GSFType* gsf) {
    if (!gsf->LatLonReady) GSFInterpolateLatLong(gsf);
    float nadirLat, nadirLon;
    // Where the fetch computes nothing it is made as it always was.
    if (!LineComputesAngles(gsf, &nadirLat, &nadirLon)) {
        float *solarZenith, *viewingZenith, *relativeAzimuth;
        GSFFetchSolar(gsf, &solarZenith, &viewingZenith, &relativeAzimuth);
        return solarZenith;
    }
    SolarZenithLine& line = tSolarZenithLine;
    const int pixels = gsf->PixelsPerLine;
    if (!line.Holds(gsf->JulianDay, gsf->ScanTime, gsf->Latitude, gsf->Longitude, pixels))
        line.Compute(gsf->JulianDay, gsf->ScanTime, gsf->Latitude, gsf->Longitude, pixels);
    return line.solarZenith.data();
}

int GSFFetchSolarUnlessUnused(_GSFType* gsf, float** solarZenith, float** viewingZenith,
                              float** relativeAzimuth) {
    if (!gsf->LatLonReady) GSFInterpolateLatLong(gsf);
    float nadirLat, nadirLon;
    if (!LineComputesAngles(gsf, &nadirLat, &nadirLon) ||
        !LineMathIsClean(gsf, nadirLat, nadirLon)) {
        GSFFetchSolar(gsf, solarZenith, viewingZenith, relativeAzimuth);
        return 0;
    }
    *solarZenith = gsf->SolarZenith;
    *viewingZenith = gsf->ViewingZenith;
    *relativeAzimuth = gsf->RelativeAzimuth;
    return 1;
}

void GSFCalculateOneAngle(_GSFType* gsf, float latitude, float longitude, float* solarZenith,
                          float* viewingZenith, float* relativeAzimuth) {
    *solarZenith = *viewingZenith = *relativeAzimuth = 0.0f;
    float nadirLat, nadirLon;
    if (LineHasNoAngles(gsf) || !LineNadir(gsf, &nadirLat, &nadirLon)) return;
    LineGeometry g =
        MakeGeometry(gsf->JulianDay, gsf->ScanTime, SatelliteDistance(gsf), nadirLat, nadirLon);
    PixelAngles(g, latitude, longitude, solarZenith, viewingZenith, relativeAzimuth);
}

void GSF_UTILCalculateAngle(float latitude, float longitude, float altitude, int day,
                            float nadirLat, float nadirLon, double scanTime, float* solarZenith,
                            float* viewingZenith, float* relativeAzimuth) {
    *solarZenith = *viewingZenith = *relativeAzimuth = 0.0f;
    if (NoAltitude(altitude) || scanTime == 0.0) return;
    if (GSFBadLatLon(latitude, longitude)) return;
    if (!DayInTables(day)) return;
    LineGeometry g = MakeGeometry(day, scanTime, altitude + GSF_EARTH_RADIUS, nadirLat, nadirLon);
    PixelAngles(g, latitude, longitude, solarZenith, viewingZenith, relativeAzimuth);
}

int GSFBadLatLon(float latitude, float longitude) {
    if (latitude < -90.0f || latitude > 90.0f || longitude < -180.0f || longitude > 180.0f) {
        ++gBadLatLonCount;
        return 1;
    }
    return 0;
}

int GSFGetBadLatLonCount(void) {
    return gBadLatLonCount;
}

void GSFClearBadLatLonCount(void) {
    gBadLatLonCount = 0;
}
