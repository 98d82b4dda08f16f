/*
 * Writes synthetic Level 1B granules as HDF4 files for tests, and exposes the formulas behind
 * every stored value so a test can compute what a reader should see. L1BDataSets turns the options
 * into the earth-view data sets with their bands, lines and pixels. L1BNavigationRows and
 * L1BNavigationPoints size the navigation grid that L1BNavigation and L1BSolarZenith fill, and
 * L1BCount and the scale and offset functions give the pixel counts and attributes. WriteL1B
 * checks the options, writes global attributes, the navigation sets and the earth-view sets
 * through the SD interface, closes the file, then reopens it to add a per-scan vdata. Any name
 * listed in o.omit is left out of the file.
 */
#include "l1b_generator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <mfhdf.h>

namespace kolv_test {

namespace {

// The length of a degree as 1/360 of this many metres, about 111352 m; ground steps in metres
// divide by it to give degrees.
const double kMetresPerDegree = 40086724.0 / 360.0;
// Successive scan start times are this many seconds apart.
const double kSecondsPerScan = 1.477145;

// Central wavenumbers (cm-1) of the emissive bands, for plausible radiances.
struct Wavenumber {
    const char* band;
    double nu;
};
const Wavenumber kWavenumbers[] = {
    {"20", 2641.775}, {"21", 2505.277}, {"22", 2518.028}, {"23", 2465.428},
    {"24", 2235.815}, {"25", 2200.346}, {"27", 1477.967}, {"28", 1362.737},
    {"29", 1173.190}, {"30", 1027.715}, {"31", 908.0884}, {"32", 831.5399},
    {"33", 748.3394}, {"34", 730.8963}, {"35", 718.8681}, {"36", 704.5367}};

// Names in o.omit are matched against global attribute names, data set names and "Level 1B Swath
// Metadata" alike, so a test can leave out any one of them.
bool Omitted(const L1BOptions& o, const std::string& name) {
    return std::find(o.omit.begin(), o.omit.end(), name) != o.omit.end();
}

// Every comma splits the list: "1,2" gives {"1","2"}, while an empty list gives one empty name. On
// the last piece comma is npos, and substr with count npos takes the rest.
std::vector<std::string> Split(const char* list) {
    std::vector<std::string> out;
    std::string s(list);
    size_t from = 0;
    while (true) {
        size_t comma = s.find(',', from);
        out.push_back(s.substr(from, comma == std::string::npos ? comma : comma - from));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return out;
}

// Multiplied by the resolution, this gives the ground spacing of the navigation grid: 5000 m at
// 1000 m and 5000 m resolution, 1000 m at 500 m and 250 m.
int NavInterval(const L1BOptions& o) {
    switch (o.resolution) {
        case 1000:
            return 5;
        case 500:
            return 2;
        case 250:
            return 4;
        default:
            return 1;
    }
}

void ParseDate(const std::string& date, int* year, int* month, int* day) {
    *year = *month = *day = 0;
    // Fields that sscanf cannot read stay 0.
    sscanf(date.c_str(), "%d-%d-%d", year, month, day);
}

int DayOfYear(int year, int month, int day) {
    static const int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    int m = std::min(std::max(month, 1), 12);
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month is clamped to 1-12; the day is not checked. For example, 2000-03-01 gives 59 + 1 +
    // 1 = 61, and 2001-06-21 gives 151 + 21 = 172.
    return kBefore[m - 1] + day + (leap && m > 2 ? 1 : 0);
}

// Days from 1970-01-01 of a civil date.
long DaysFromCivil(long y, long m, long d) {
    // Years are counted from March, so January and February belong to the previous year and the
    // leap day ends the year. Years fall into 400-year eras of 146097 days, and 719468 is the
    // count reached at 1970-01-01. Tracing that date: era 4, yoe 369, doy 306, doe 135080, and
    // 584388 + 135080 - 719468 = 0.
    y -= m <= 2;
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

double SecondsOfDay(const std::string& time) {
    int h = 0, m = 0;
    double s = 0.0;
    // Missing fields count as 0, so "10:35" gives 38100.
    sscanf(time.c_str(), "%d:%d:%lf", &h, &m, &s);
    return h * 3600.0 + m * 60.0 + s;
}

// One object holding a single value, optionally quoted, with every line prefixed by indent and a
// blank line after it.
std::string Object(const char* name, const std::string& value, bool quoted, const char* indent) {
    std::string q = quoted ? "\"" : "";
    return std::string(indent) + "OBJECT                 = " + name + "\n" + indent +
           "  NUM_VAL              = 1\n" + indent + "  VALUE                = " + q + value + q +
           "\n" + indent + "END_OBJECT             = " + name + "\n\n";
}

// The inventory text holds the granule id from L1BFileName, the short name, the date and time
// range and the sensor. The platform object is left out when o.platform is empty, and ".000000" is
// appended to the times.
std::string CoreMetadata(const L1BOptions& o) {
    std::string t;
    t += "\nGROUP                  = INVENTORYMETADATA\n  GROUPTYPE            = MASTERGROUP\n\n";
    t += "  GROUP                  = ECSDATAGRANULE\n\n";
    t += Object("LOCALGRANULEID", L1BFileName(o), true, "    ");
    t += Object("DAYNIGHTFLAG", "Day", true, "    ");
    t += "  END_GROUP              = ECSDATAGRANULE\n\n";
    t += "  GROUP                  = COLLECTIONDESCRIPTIONCLASS\n\n";
    t += Object("SHORTNAME", L1BShortName(o), true, "    ");
    t += Object("VERSIONID", "5", false, "    ");
    t += "  END_GROUP              = COLLECTIONDESCRIPTIONCLASS\n\n";
    t += "  GROUP                  = RANGEDATETIME\n\n";
    t += Object("RANGEBEGINNINGDATE", o.date, true, "    ");
    t += Object("RANGEBEGINNINGTIME", o.time + ".000000", true, "    ");
    t += Object("RANGEENDINGDATE", o.date, true, "    ");
    t += Object("RANGEENDINGTIME", o.endTime + ".000000", true, "    ");
    t += "  END_GROUP              = RANGEDATETIME\n\n";
    t += "  GROUP                  = ASSOCIATEDPLATFORMINSTRUMENTSENSOR\n\n";
    t += "    OBJECT                 = ASSOCIATEDPLATFORMINSTRUMENTSENSORCONTAINER\n"
         "      CLASS                = \"1\"\n\n";
    t += Object("ASSOCIATEDSENSORSHORTNAME", "MODIS", true, "      ");
    if (!o.platform.empty()) t += Object("ASSOCIATEDPLATFORMSHORTNAME", o.platform, true, "      ");
    t += Object("ASSOCIATEDINSTRUMENTSHORTNAME", "MODIS", true, "      ");
    t += "    END_OBJECT             = ASSOCIATEDPLATFORMINSTRUMENTSENSORCONTAINER\n\n";
    t += "  END_GROUP              = ASSOCIATEDPLATFORMINSTRUMENTSENSOR\n\n";
    t += "END_GROUP              = INVENTORYMETADATA\n\nEND\n";
    return t;
}

// Planck's law with the wavelength in micrometres: the radiance in W m-2 sr-1 µm-1 at the
// temperature in kelvin, using the first and second radiation constants in those units.
double PlanckMicrons(double lambdaMicrons, double temperature) {
    return 1.191042e8 / std::pow(lambdaMicrons, 5.0) /
           (std::exp(14387.77 / (lambdaMicrons * temperature)) - 1.0);
}

// Only the band names listed in kWavenumbers are emissive; "EV_Band26" and names such as "13lo"
// are not.
bool IsEmissive(const std::string& name) {
    for (const Wavenumber& w : kWavenumbers)
        if (name == w.band) return true;
    return false;
}

bool SetAttr(int32 id, const char* name, int32 type, int32 count, const void* values,
             std::string* error) {
    if (SDsetattr(id, name, type, count, const_cast<void*>(values)) < 0) {
        if (error) *error = std::string("cannot write attribute ") + name;
        return false;
    }
    return true;
}

bool SetText(int32 id, const char* name, const std::string& text, std::string* error) {
    return SetAttr(id, name, DFNT_CHAR8, static_cast<int32>(text.size()), text.data(), error);
}

// Creates a data set and writes it whole.
bool WriteSds(int32 sd, const char* name, int32 type, const std::vector<int32>& dims,
              const void* data, int32* sdsOut, std::string* error) {
    // The start is 0 in every dimension and the stride is null, so the whole extent is written in
    // one call. On success the data set stays open, and the caller ends access to *sdsOut after
    // adding attributes.
    std::vector<int32> d(dims);
    int32 sds = SDcreate(sd, name, type, static_cast<int32>(d.size()), d.data());
    if (sds < 0) {
        if (error) *error = std::string("cannot create data set ") + name;
        return false;
    }
    std::vector<int32> start(d.size(), 0);
    if (SDwritedata(sds, start.data(), nullptr, d.data(), const_cast<void*>(data)) < 0) {
        if (error) *error = std::string("cannot write data set ") + name;
        SDendaccess(sds);
        return false;
    }
    *sdsOut = sds;
    return true;
}

}  // namespace

std::string L1BShortName(const L1BOptions& o) {
    // Aqua gives "MYD" and any other platform "MOD". A subset takes precedence over the
    // resolution, and an unlisted resolution gets the 1 km name.
    std::string prefix = o.platform == "Aqua" ? "MYD" : "MOD";
    if (o.subset) return prefix + "02SS1";
    switch (o.resolution) {
        case 500:
            return prefix + "02HKM";
        case 250:
            return prefix + "02QKM";
        case 5000:
            return prefix + "02SSH";
        default:
            return prefix + "021KM";
    }
}

std::string L1BFileName(const L1BOptions& o) {
    int y, m, d;
    ParseDate(o.date, &y, &m, &d);
    int hh = 0, mm = 0;
    sscanf(o.time.c_str(), "%d:%d", &hh, &mm);
    char buf[64];
    // For example, a 1 km Terra granule dated "2001-06-21" at "10:35:00" is day 172, giving
    // "MOD021KM.A2001172.1035.hdf".
    snprintf(buf, sizeof buf, ".A%04d%03d.%02d%02d.hdf", y, DayOfYear(y, m, d), hh, mm);
    return L1BShortName(o) + buf;
}

std::vector<L1BDataSet> L1BDataSets(const L1BOptions& o) {
    struct Def {
        const char* name;
        const char* bands;
        bool twoD;
        bool reflective;
    };
    std::vector<Def> defs;
    // Per scan: 10 lines of o.frames pixels at 1 km and in subsets, 20 lines of 2*frames at 500 m,
    // 40 lines of 4*frames at 250 m, and 2 lines of frames/5+1 at 5 km.
    int linesPerScan = 10, pixels = o.frames;
    if (o.subset) {
        defs = std::vector<Def>{{"EV_1KM_SUBSET", "1,2,19,20,31", false, true}};
    } else if (o.resolution == 500) {
        defs = std::vector<Def>{{"EV_250_Aggr500_RefSB", "1,2", false, true},
                                {"EV_500_RefSB", "3,4,5,6,7", false, true}};
        linesPerScan = 20;
        pixels = 2 * o.frames;
    } else if (o.resolution == 250) {
        defs = std::vector<Def>{{"EV_250_RefSB", "1,2", false, true}};
        linesPerScan = 40;
        pixels = 4 * o.frames;
    } else {
        defs = std::vector<Def>{
            {"EV_250_Aggr1km_RefSB", "1,2", false, true},
            {"EV_500_Aggr1km_RefSB", "3,4,5,6,7", false, true},
            {"EV_1KM_RefSB", "8,9,10,11,12,13lo,13hi,14lo,14hi,15,16,17,18,19,26", false, true},
            {"EV_1KM_Emissive", "20,21,22,23,24,25,27,28,29,30,31,32,33,34,35,36", false, false}};
        if (o.resolution == 5000) {
            linesPerScan = 2;
            pixels = o.frames / 5 + 1;
        } else {
            // At 1 km only, band 26 also gets a two-dimensional set whose single band name is the
            // set's own name.
            defs.push_back({"EV_Band26", "EV_Band26", true, true});
        }
    }
    std::vector<L1BDataSet> sets;
    int band = 0;
    for (const Def& d : defs) {
        L1BDataSet s;
        s.name = d.name;
        s.bands = Split(d.bands);
        s.twoDimensional = d.twoD;
        s.reflective = d.reflective;
        s.lines = linesPerScan * o.scans;
        s.pixels = pixels;
        // Band numbers run across all sets in order: at 1 km the four three-dimensional sets start
        // at 0, 2, 7 and 22, and EV_Band26 starts at 38.
        s.firstBand = band;
        band += static_cast<int>(s.bands.size());
        sets.push_back(s);
    }
    return sets;
}

int L1BNavigationRows(const L1BOptions& o) {
    // Rows per scan are 2 at 1 km, at 5 km and in subsets, and 10 otherwise. Points are frames/5
    // in subsets, frames/5+1 at 1 km and 5 km, and frames otherwise, so 1354 frames at 1 km give
    // 271 points.
    return (o.resolution == 1000 || o.resolution == 5000 || o.subset ? 2 : 10) * o.scans;
}

int L1BNavigationPoints(const L1BOptions& o) {
    if (o.subset) return o.frames / 5;
    if (o.resolution == 1000 || o.resolution == 5000) return o.frames / 5 + 1;
    return o.frames;
}

uint16_t L1BCount(const L1BOptions& o, const L1BDataSet& set, int band, int line, int pixel) {
    if (o.specialValues && line == 0 && pixel < 4) {
        static const uint16_t kSpecial[4] = {65533, 65528, 65535, 65500};
        return kSpecial[pixel];
    }
    int pattern = (band * 11 + line * 7 + pixel * 3) % 1000;
    bool emissive = IsEmissive(set.bands[static_cast<size_t>(band - set.firstBand)]);
    return static_cast<uint16_t>((emissive ? 8000 : 2000) + pattern);
}

// Scales and offsets grow with the band number, so bands can be told apart: band 10 has
// reflectance scale 5.5e-5, reflectance offset 60 and radiance offset 510.
float L1BReflectanceScale(int band) {
    return 5.0e-5f * (1.0f + 0.01f * band);
}
float L1BReflectanceOffset(int band) {
    return 50.0f + band;
}
float L1BRadianceOffset(int band) {
    return 500.0f + band;
}

float L1BRadianceScale(const std::string& name, int band) {
    for (const Wavenumber& w : kWavenumbers)
        if (name == w.band) return static_cast<float>(PlanckMicrons(1e4 / w.nu, 285.0) / 8000.0);
    return 0.02f * (1.0f + 0.01f * band);
}

void L1BNavigation(const L1BOptions& o, int row, int point, float* lat, float* lon) {
    // The grid is centred on o.centreLat and o.centreLon at row rows/2 and point points/2.
    // Latitude falls by one step per row; longitude grows per point by the step times
    // 1/sqrt(1-(lat/84)^2), and the 1e-6 floor keeps that factor finite at and beyond 84 degrees.
    // At 1 km the step is 5000/111352, about 0.0449 degrees.
    int interval = NavInterval(o);
    double step = interval * static_cast<double>(o.resolution) / kMetresPerDegree;
    int rows = L1BNavigationRows(o), points = L1BNavigationPoints(o);
    double la = o.centreLat - (row - rows / 2) * step;
    double ratio = la / 84.0;
    double lonStep = step / std::sqrt(std::max(1e-6, 1.0 - ratio * ratio));
    double lo = o.centreLon + (point - points / 2) * lonStep;
    // A longitude past 180 or below -180 is moved by 360, so 181 becomes -179.
    if (lo > 180.0) lo -= 360.0;
    if (lo < -180.0) lo += 360.0;
    *lat = static_cast<float>(la);
    *lon = static_cast<float>(lo);
    // Each listed (row, point) gets latitude 999, which lies outside any valid latitude;
    // WriteSdsPart also sets gflags to 1 for listed cells that lie in the grid.
    for (const auto& bad : o.badNavigation)
        if (bad.first == row && bad.second == point) *lat = 999.0f;
}

int16_t L1BSolarZenith(int row, int point) {
    // Stored in hundredths of a degree, matching the 0.01 scale_factor written with the set: row
    // 0, point 0 gives 3000, that is 30 degrees.
    return static_cast<int16_t>(3000 + row * 7 + point * 3);
}

double L1BScanStartSeconds(const L1BOptions& o, int scan) {
    int y, m, d;
    ParseDate(o.date, &y, &m, &d);
    // Seconds since 1993-01-01 00:00. For example, date 1993-01-02 at "00:00:00", scan 2, gives
    // 86400 + 2 * 1.477145 = 86402.95429.
    long days = DaysFromCivil(y, m, d) - DaysFromCivil(1993, 1, 1);
    return days * 86400.0 + SecondsOfDay(o.time) + scan * kSecondsPerScan;
}

namespace {

bool WriteSdsPart(const std::string& path, const L1BOptions& o, std::string* error) {
    int32 sd = SDstart(path.c_str(), DFACC_CREATE);
    if (sd < 0) {
        if (error) *error = "cannot create " + path;
        return false;
    }
    bool ok = true;
    // A global attribute or data set is written only while nothing has failed and its name is not
    // omitted. After a failure every later write is skipped, so *error keeps the first failure's
    // message.
    auto global = [&](const char* name) { return ok && !Omitted(o, name); };

    int32 scans = o.scans, frames = o.frames;
    if (global("Number of Scans"))
        ok = SetAttr(sd, "Number of Scans", DFNT_INT32, 1, &scans, error);
    if (global("Max Earth View Frames"))
        ok = SetAttr(sd, "Max Earth View Frames", DFNT_INT32, 1, &frames, error);
    if (global("Earth-Sun Distance"))
        ok = SetAttr(sd, "Earth-Sun Distance", DFNT_FLOAT32, 1, &o.earthSunDistance, error);
    // Direct-broadcast files carry the start date and time as two separate global attributes
    // instead of the CoreMetadata.0 text.
    if (o.directBroadcast) {
        if (global("RANGEBEGINNINGDATE")) ok = SetText(sd, "RANGEBEGINNINGDATE", o.date, error);
        if (global("RANGEBEGINNINGTIME"))
            ok = SetText(sd, "RANGEBEGINNINGTIME", o.time + ".000000", error);
    } else if (global("CoreMetadata.0")) {
        ok = SetText(sd, "CoreMetadata.0", CoreMetadata(o), error);
    }

    // Navigation, flags and solar zenith.
    int rows = L1BNavigationRows(o), points = L1BNavigationPoints(o);
    size_t cells = static_cast<size_t>(rows) * static_cast<size_t>(points);
    std::vector<float32> lat(cells), lon(cells);
    std::vector<uint8> flags(cells, 0);
    std::vector<int16> zenith(cells);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < points; ++c) {
            // The index is row-major, r*points + c, matching the dims {rows, points}.
            size_t i =
                static_cast<size_t>(r) * static_cast<size_t>(points) + static_cast<size_t>(c);
            L1BNavigation(o, r, c, &lat[i], &lon[i]);
            zenith[i] = L1BSolarZenith(r, c);
        }
    }
    for (const auto& bad : o.badNavigation)
        if (bad.first >= 0 && bad.first < rows && bad.second >= 0 && bad.second < points)
            flags[static_cast<size_t>(bad.first) * static_cast<size_t>(points) +
                  static_cast<size_t>(bad.second)] = 1;
    std::vector<int32> navDims = {rows, points};
    int32 sds = -1;
    // ok takes each WriteSds result. Access is ended here only after a successful write, since
    // WriteSds ends access itself when the write fails.
    if (global("Latitude") &&
        (ok = WriteSds(sd, "Latitude", DFNT_FLOAT32, navDims, lat.data(), &sds, error)))
        SDendaccess(sds);
    if (global("Longitude") &&
        (ok = WriteSds(sd, "Longitude", DFNT_FLOAT32, navDims, lon.data(), &sds, error)))
        SDendaccess(sds);
    if (global("gflags") &&
        (ok = WriteSds(sd, "gflags", DFNT_UINT8, navDims, flags.data(), &sds, error)))
        SDendaccess(sds);
    if (global("SolarZenith") &&
        (ok = WriteSds(sd, "SolarZenith", DFNT_INT16, navDims, zenith.data(), &sds, error))) {
        float64 scale = 0.01;
        ok = SetAttr(sds, "scale_factor", DFNT_FLOAT64, 1, &scale, error);
        SDendaccess(sds);
    }

    // Earth view data sets.
    for (const L1BDataSet& set : L1BDataSets(o)) {
        // Omitted sets are skipped, and after any failure global() is false, so every later set is
        // skipped too.
        if (!global(set.name.c_str())) continue;
        int nb = static_cast<int>(set.bands.size());
        std::vector<uint16> data(static_cast<size_t>(nb) * static_cast<size_t>(set.lines) *
                                 static_cast<size_t>(set.pixels));
        std::vector<float32> radScale(static_cast<size_t>(nb)), radOffset(radScale.size()),
            refScale(radScale.size()), refOffset(radScale.size());
        std::string names;
        for (int b = 0; b < nb; ++b) {
            int band = set.firstBand + b;
            // The layout is band-major: band b, line l, pixel p sits at (b*lines + l)*pixels + p,
            // as the dims {nb, lines, pixels} require. A two-dimensional set has nb 1 and the same
            // offsets.
            for (int l = 0; l < set.lines; ++l)
                for (int p = 0; p < set.pixels; ++p)
                    data[(static_cast<size_t>(b) * static_cast<size_t>(set.lines) +
                          static_cast<size_t>(l)) *
                             static_cast<size_t>(set.pixels) +
                         static_cast<size_t>(p)] = L1BCount(o, set, band, l, p);
            const std::string& name = set.bands[static_cast<size_t>(b)];
            radScale[static_cast<size_t>(b)] = L1BRadianceScale(name, band);
            radOffset[static_cast<size_t>(b)] = L1BRadianceOffset(band);
            refScale[static_cast<size_t>(b)] = L1BReflectanceScale(band);
            refOffset[static_cast<size_t>(b)] = L1BReflectanceOffset(band);
            names += (b ? "," : "") + name;
        }
        // Two-dimensional sets get no band_names attribute, and emissive sets get no reflectance
        // attributes.
        std::vector<int32> dims = set.twoDimensional
                                      ? std::vector<int32>{set.lines, set.pixels}
                                      : std::vector<int32>{nb, set.lines, set.pixels};
        // A failed write leaves the loop at once, with no data set left open.
        if (!(ok = WriteSds(sd, set.name.c_str(), DFNT_UINT16, dims, data.data(), &sds, error)))
            break;
        if (!set.twoDimensional) ok = ok && SetText(sds, "band_names", names, error);
        ok = ok && SetAttr(sds, "radiance_scales", DFNT_FLOAT32, nb, radScale.data(), error);
        ok = ok && SetAttr(sds, "radiance_offsets", DFNT_FLOAT32, nb, radOffset.data(), error);
        if (set.reflective) {
            ok = ok && SetAttr(sds, "reflectance_scales", DFNT_FLOAT32, nb, refScale.data(), error);
            ok = ok &&
                 SetAttr(sds, "reflectance_offsets", DFNT_FLOAT32, nb, refOffset.data(), error);
        }
        SDendaccess(sds);
    }
    // SDend runs even after a failure, so the file is closed. Its message is used only when
    // nothing failed before, so the first error is kept.
    if (SDend(sd) < 0 && ok) {
        if (error) *error = "cannot finish " + path;
        ok = false;
    }
    return ok;
}

bool WriteSwathMetadata(const std::string& path, const L1BOptions& o, std::string* error) {
    // The vdata is added through the H and V interfaces, reopening for read and write the file
    // that WriteSdsPart has already closed.
    int32 file = Hopen(path.c_str(), DFACC_RDWR, 0);
    if (file < 0) {
        if (error) *error = "cannot reopen " + path;
        return false;
    }
    bool ok = Vstart(file) >= 0;
    // With reference -1, VSattach creates a new vdata for writing.
    int32 vdata = ok ? VSattach(file, -1, "w") : -1;
    ok = vdata >= 0;
    if (ok) {
        ok = VSsetname(vdata, "Level 1B Swath Metadata") >= 0 &&
             VSfdefine(vdata, "Scan Number", DFNT_INT32, 1) >= 0 &&
             VSfdefine(vdata, "EV Sector Start Time", DFNT_FLOAT64, 1) >= 0 &&
             VSfdefine(vdata, "Mirror Side", DFNT_INT16, 1) >= 0 &&
             VSsetfields(vdata, "Scan Number,EV Sector Start Time,Mirror Side") >= 0;
        // Records packed field after field, as VSwrite takes them.
        const size_t record = 4 + 8 + 2;
        // Each 14-byte record holds the scan number counted from 1 at offset 0, the start time
        // from L1BScanStartSeconds at offset 4, and a mirror side alternating 0 and 1 at offset
        // 12, all in the machine's byte order.
        std::vector<unsigned char> buf(record * static_cast<size_t>(o.scans));
        for (int s = 0; s < o.scans; ++s) {
            int32 number = s + 1;
            float64 time = L1BScanStartSeconds(o, s);
            int16 mirror = static_cast<int16>(s % 2);
            unsigned char* p = buf.data() + record * static_cast<size_t>(s);
            std::memcpy(p, &number, 4);
            std::memcpy(p + 4, &time, 8);
            std::memcpy(p + 12, &mirror, 2);
        }
        // VSwrite returns the number of records written, so anything short of o.scans is a
        // failure.
        ok = ok && VSwrite(vdata, buf.data(), o.scans, FULL_INTERLACE) == o.scans;
        VSdetach(vdata);
    }
    // Vend and Hclose run on every path, and a failed close also fails the write.
    Vend(file);
    if (Hclose(file) < 0) ok = false;
    if (!ok && error) *error = "cannot write Level 1B Swath Metadata in " + path;
    return ok;
}

}  // namespace

bool WriteL1B(const std::string& path, const L1BOptions& o, std::string* error) {
    // These checks run before any file is created. At least 5 frames keep a subset's frames/5
    // navigation points above 0.
    if (o.scans < 1 || o.frames < 5) {
        if (error) *error = "a granule needs at least 1 scan and 5 frames";
        return false;
    }
    // A subset can only be written at 1000 m; other granules at 1000, 500, 250 or 5000 m.
    if (o.subset ? o.resolution != 1000
                 : (o.resolution != 1000 && o.resolution != 500 && o.resolution != 250 &&
                    o.resolution != 5000)) {
        if (error) *error = "unsupported resolution";
        return false;
    }
    if (!WriteSdsPart(path, o, error)) return false;
    // When the vdata is omitted, the SD part alone makes up the file.
    if (Omitted(o, "Level 1B Swath Metadata")) return true;
    return WriteSwathMetadata(path, o, error);
}

}  // namespace kolv_test
