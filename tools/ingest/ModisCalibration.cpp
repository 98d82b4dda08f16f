/*
 * Turns raw signed 16-bit counts read from HDF data sets into calibrated per-pixel values:
 * reflectance divided by the solar zenith cosine for reflective bands, brightness temperature for
 * emissive ones, or the plain scaled radiance when radiance-only output is set.
 * ExtractBandAttributes runs first for each data set; it appends ModisBand records with scale,
 * offset, sizes and kind to the ModisIngest. ReadModisScan then fills one band's ScanData one scan
 * at a time, and ReadCh20ReflScan combines the records for bands 20 and 31 into a 3.75 µm
 * reflectance. Per-DN lookup tables and a per-line cosine cache kept in the ModisIngest save
 * repeated work, and both are built to give the same numbers as the per-pixel expressions used
 * when DirectCalibration is set.
 */
#include "ModisCalibration.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "GSF.h"
#include "ModisHdf.h"

// Parallel tables that share one index, the band table index stored in ModisBand::BandIndex.
// band_names holds the name matched against the file's band list and wavelength holds that band's
// wavelength in micrometres; for example "20" sits at index 22 with 3.75 and "31" at index 32 with
// 11.03.
const char* const band_names[MODIS_BAND_TABLE_SIZE] = {
    "1",    "2",    "3",    "4",  "5",  "6",  "7",  "8",  "9",  "10", "11", "12", "13lo",
    "13hi", "14lo", "14hi", "15", "16", "17", "18", "19", "26", "20", "21", "22", "23",
    "24",   "25",   "27",   "28", "29", "30", "31", "32", "33", "34", "35", "36", "EV_Band26"};

const float wavelength[MODIS_BAND_TABLE_SIZE] = {
    0.645f, 0.858f, 0.469f, 0.555f, 1.24f,  1.64f,  2.13f,  0.412f, 0.443f, 0.488f,
    0.531f, 0.551f, 0.667f, 0.667f, 0.678f, 0.678f, 0.748f, 0.869f, 0.905f, 0.936f,
    0.940f, 1.37f,  3.75f,  3.96f,  3.96f,  4.05f,  4.47f,  4.51f,  6.72f,  7.33f,
    8.55f,  9.73f,  11.03f, 12.02f, 13.34f, 13.64f, 13.94f, 14.24f, 1.375f};

// Each emissive band has one row, reached through EmissiveRow as BandIndex minus
// MODIS_FIRST_EMISSIVE_INDEX. Wavenumber sets the band's wavelength, and tcs and tci correct the
// brightness temperature in modisRadToTemp.
const ModisEmissiveConstants emissiveConstants[MODIS_EMISSIVE_COUNT] = {
    {2641.775f, 0.9993411f, 0.4770532f},  {2505.277f, 0.9998646f, 0.09262664f},
    {2518.028f, 0.9998584f, 0.09757996f}, {2465.428f, 0.9998682f, 0.08929242f},
    {2235.815f, 0.9998819f, 0.07310901f}, {2200.346f, 0.9998845f, 0.07060415f},
    {1477.967f, 0.9994877f, 0.2204921f},  {1362.737f, 0.9994918f, 0.2046087f},
    {1173.190f, 0.9995495f, 0.1599191f},  {1027.715f, 0.9997398f, 0.08253401f},
    {908.0884f, 0.9995608f, 0.1302699f},  {831.5399f, 0.9997256f, 0.07181833f},
    {748.3394f, 0.9999160f, 0.01972608f}, {730.8963f, 0.9999167f, 0.01913568f},
    {718.8681f, 0.9999191f, 0.01817817f}, {704.5367f, 0.9999281f, 0.01583042f}};

// The 32-bit float nearest 1.1910439e-16, used in double precision.
const double c1 = 1.1910438644275077e-16;
// Used with wavelengths in metres throughout; rad2temp repeats this value as a double literal.
const float c2 = 0.014387686f;
// Held as a float, so a product with it stays in float unless the other operand is already double;
// GridRule depends on this.
const float deg2rad = 0.017453292f;

namespace {

const double kPi = 3.141592654;
const double kBand20Solar = 10.725412368774414;
// The two negative DNs that IsSpecial accepts. They calibrate to 1.0 or kSaturationTemp, while any
// other negative DN gets 0.0 or kFloorTemp.
const int kSpecialSaturated = -3;
const int kSpecialOther = -8;
const float kSaturationTemp = 330.0f;
const float kFloorTemp = 180.0f;
// Used only for subsetted data: a band below this wavelength is reflective, and one at or above it
// is emissive. An unknown band name has wavelength 0, so it counts as reflective.
const float kSubsetEmissiveFrom = 3.5f;  // micrometres
const float kHotPixelTemp = 320.0f;
// Table indices whose band_names entries are "20" and "31".
const int kBand20Index = 22;
const int kBand31Index = 32;

// A band's ScanData larger than this many values comes from a damaged file.
const int64_t kMaxScanValues = 1 << 26;

bool IsSpecial(int d) {
    return d == kSpecialSaturated || d == kSpecialOther;
}

// Returns the emissiveConstants row for a band table index. An index outside the table ends the
// whole process with status -1 instead of returning an error, so ExtractBandAttributes and
// TableUsable check the range first.
const ModisEmissiveConstants& EmissiveRow(int band) {
    if (band - MODIS_FIRST_EMISSIVE_INDEX < 0) {
        printf("error: band - 22 < 0\n");
        exit(-1);
    }
    if (band - MODIS_FIRST_EMISSIVE_INDEX >= MODIS_EMISSIVE_COUNT) {
        printf("error: band - 22 > 15\n");
        exit(-1);
    }
    return emissiveConstants[band - MODIS_FIRST_EMISSIVE_INDEX];
}

}  // namespace

// Matches whole names without regard to case, and the first match wins: "13HI" gives index 13 and
// 0.667. With no match, *index is left untouched and 0.0 is returned; that is why
// ExtractBandAttributes sets BandIndex to -1 before calling.
float find_wavelength(const char* name, int* index) {
    for (int i = 0; i < MODIS_BAND_TABLE_SIZE; ++i) {
        if (strcasecmp(name, band_names[i]) == 0) {
            *index = i;
            return wavelength[i];
        }
    }
    return 0.0f;
}

// Puts the wavelength with four decimals and the byte 0xB5 in brackets after the name, so "31"
// with 11.03 gives "31 [11.0300", that byte, then "]". The first snprintf only measures the
// length, so the buffer holds exactly n characters plus the terminator.
std::string ModisBandLabel(const char* name, float wl) {
    int n = snprintf(nullptr, 0, "%s [%3.4f%c]", name, wl, '\xB5');
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    snprintf(buf.data(), buf.size(), "%s [%3.4f%c]", name, wl, '\xB5');
    return std::string(buf.data(), static_cast<size_t>(n));
}

// Inverts Planck's law at the band's wavelength, then applies (T - tci) / tcs. Wavenumber is
// treated as per centimetre: 10000 / 2641.775 gives about 3.785 µm, and the factor 1e-6 turns that
// into metres. Radiance is multiplied by 1e6 to match the wavelength in metres.
float modisRadToTemp(float radiance, int band) {
    const ModisEmissiveConstants& k = EmissiveRow(band);
    float lambda = (10000.0f / k.Wavenumber) * 1e-6f;
    float lambda5 = static_cast<float>(std::pow(static_cast<double>(lambda), 5.0));
    // The logarithm's argument is formed in double because c1 is double, and the result is then
    // narrowed to float.
    float logTerm = static_cast<float>(std::log(c1 / (radiance * 1e6f * lambda5) + 1.0));
    return (c2 / (lambda * logTerm) - k.tci) / k.tcs;
}

float modisTempToRad(float temperature, int band) {
    const ModisEmissiveConstants& k = EmissiveRow(band);
    float lambda = 0.01f / k.Wavenumber;
    double lambda5 = std::pow(static_cast<double>(lambda), 5.0);
    float e = std::exp(c2 / (lambda * temperature));
    return static_cast<float>((c1 / (lambda5 * 1e6)) / (static_cast<double>(e) - 1.0));
}

// Same inversion as modisRadToTemp, in float, for a wavelength given directly in micrometres and
// with no band correction.
float bright_m(float wavelengthMicrons, float radiance) {
    float lambda = wavelengthMicrons * 1e-6f;
    float lambda5 = static_cast<float>(std::pow(static_cast<double>(lambda), 5.0));
    float logTerm = static_cast<float>(std::log(c1 / (radiance * 1e6f * lambda5) + 1.0));
    return c2 / (lambda * logTerm);
}

// Same formula done entirely in double with literal constants instead of c1 and c2, so the low
// digits can differ from bright_m.
double rad2temp(double radiance, double wavelengthMicrons) {
    double lambda = wavelengthMicrons / 1e6;
    double lambda5 = std::pow(lambda, 5.0);
    return 0.014387686 / (lambda * std::log(1.1910439e-16 / (radiance * 1e6 * lambda5) + 1.0));
}

// Returns the position of the first record for a table index, or -1. Only the first
// CurrentBandCount records are searched, and the search is also bounded by the vector's size.
int FindBandRecord(const ModisIngest& in, int tableIndex) {
    for (int b = 0; b < in.CurrentBandCount && b < static_cast<int>(in.ModisBands.size()); ++b)
        if (in.ModisBands[static_cast<size_t>(b)].BandIndex == tableIndex) return b;
    return -1;
}

namespace {

// Splits at every comma and trims nothing. "1,2,13lo" gives three names, "1,,2" keeps an empty
// middle name, a trailing comma adds an empty last name and empty text gives one empty name; an
// empty or unknown name becomes a band with BandIndex -1.
std::vector<std::string> SplitNames(const std::string& text) {
    std::vector<std::string> names;
    size_t from = 0;
    while (true) {
        size_t comma = text.find(',', from);
        // Once no comma is left, substr with npos takes the rest of the text.
        names.push_back(text.substr(from, comma == std::string::npos ? comma : comma - from));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return names;
}

// Reads a float attribute with one value per band; `failure` is the message
// for an absent or unreadable attribute.
int ReadScales(const ModisSds& sds, const char* attribute, size_t bands, const char* failure,
               std::vector<float>& values) {
    int status = ModisHdfReadFloats(sds.id(), attribute, values);
    if (status != 0) {
        printf("%s\n", failure);
        return -1;
    }
    // Extra values are ignored, but fewer values than bands is refused, so radScales[i] and the
    // other scale lists stay in range for every i below the band count.
    if (values.size() < bands) {
        printf("ExtractBandAttributes: %s has %d %s for %d bands\n", sds.name().c_str(),
               static_cast<int>(values.size()), attribute, static_cast<int>(bands));
        return -1;
    }
    return 0;
}

}  // namespace

int ExtractBandAttributes(ModisIngest& in, int32_t sdId, const char* name) {
    ModisSds sds;
    int status = sds.open(sdId, name);
    if (status == MODIS_HDF_ABSENT) {
        printf("cannot find %s in file\n", name);
        return -1;
    }
    if (status != 0) {
        printf("ExtractBandAttributes: error: could not do SDgetinfo\n");
        return -1;
    }
    if (in.nscans < 1) {
        printf("ExtractBandAttributes: no scans in %s\n", name);
        return -1;
    }

    // With a band_names attribute the data set must be rank 3, laid out as bands x lines x pixels,
    // so lines are dimension 1. Without it the set is one rank-2 band, lines x pixels, and is
    // named after the data set.
    std::vector<std::string> names;
    int lineDim = 0;
    if (ModisHdfFindAttribute(sds.id(), "band_names") >= 0) {
        std::string list;
        if (ModisHdfReadText(sds.id(), "band_names", list) != 0) {
            printf("SDreadattr failed. \n");
            return -1;
        }
        printf("parsing band_names %s\n", list.c_str());
        if (sds.rank() != 3) {
            printf("ExtractBandAttributes: %s lists band names but has rank %d\n", name,
                   sds.rank());
            return -1;
        }
        names = SplitNames(list);
        // Fewer names than band planes is allowed; more names would address planes the data set
        // lacks.
        if (static_cast<int64_t>(names.size()) > sds.dim(0)) {
            printf("ExtractBandAttributes: %s lists %d band names for %d bands\n", name,
                   static_cast<int>(names.size()), static_cast<int>(sds.dim(0)));
            return -1;
        }
        lineDim = 1;
    } else {
        if (sds.rank() != 2) {
            printf("ExtractBandAttributes: %s has no band names and rank %d\n", name, sds.rank());
            return -1;
        }
        names.push_back(name);
    }
    // Checked before anything is appended, so a data set is accepted or refused as a whole.
    if (in.CurrentBandCount + static_cast<int64_t>(names.size()) > MODIS_MAX_BANDS) {
        printf("ExtractBandAttributes: more than %d bands\n", MODIS_MAX_BANDS);
        return -1;
    }
    // Integer division: 2030 lines over 203 scans gives 10. Any lines past nscans * linesPerScan
    // are never read. The cap kMaxScanValues is 2^26, or 67,108,864 floats per scan.
    int linesPerScan = sds.dim(lineDim) / in.nscans;
    int pixels = sds.dim(lineDim + 1);
    // The sizes come from the file: a damaged dimension record can make
    // them 0 or negative.
    if (linesPerScan < 1 || pixels < 1 ||
        static_cast<int64_t>(linesPerScan) * pixels > kMaxScanValues) {
        printf("ExtractBandAttributes: %s has scans of %d x %d values\n", name, linesPerScan,
               pixels);
        return -1;
    }

    std::vector<ModisBand> bands(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        ModisBand& band = bands[i];
        band.SdsName = name;
        // Plane index into a rank-3 data set, used by LineSlab; -1 marks a rank-2 data set.
        band.SdsBandIndex = sds.rank() == 3 ? static_cast<int>(i) : -1;
        band.BandIndex = -1;
        band.Wavelength = find_wavelength(names[i].c_str(), &band.BandIndex);
        band.Label = ModisBandLabel(names[i].c_str(), band.Wavelength);
        band.LinesPerScan = linesPerScan;
        band.PixelsPerLine = pixels;
        printf("extracted band %s linesPerScan %d PixelsPerLIne %d\n", band.Label.c_str(),
               linesPerScan, pixels);
    }

    // Both radiance attributes are required. Reflectance scales are optional, but once they exist
    // their offsets must exist too.
    std::vector<float> radScales, radOffsets, refScales, refOffsets;
    if (ReadScales(sds, "radiance_scales", names.size(), "SDreadattr failed. radianceScales",
                   radScales) != 0 ||
        ReadScales(sds, "radiance_offsets", names.size(), "SDreadattr failed. radianceOffsets",
                   radOffsets) != 0)
        return -1;
    bool haveReflectance = ModisHdfFindAttribute(sds.id(), "reflectance_scales") >= 0;
    if (!haveReflectance) {
        printf("no reflectance scales.. all Emmissive channels\n");
    } else {
        if (ReadScales(sds, "reflectance_scales", names.size(), "SDreadattr failed. ", refScales) !=
            0)
            return -1;
        if (ModisHdfFindAttribute(sds.id(), "reflectance_offsets") < 0) {
            printf("no reflectance offsets\n");
            return -1;
        }
        if (ReadScales(sds, "reflectance_offsets", names.size(),
                       "SDreadattr failed. reflectanceOffsets ", refOffsets) != 0)
            return -1;
    }
    if (in.SubsettedData)
        printf("subsetted data\n");
    else if (haveReflectance)
        printf("all Reflective channels\n");

    // With subsetted data the choice is made per band by wavelength. Otherwise every band of the
    // data set is reflective exactly when the set has reflectance scales. In radiance-only mode
    // neither skip below applies.
    for (size_t i = 0; i < bands.size(); ++i) {
        ModisBand& band = bands[i];
        bool reflective =
            in.SubsettedData ? band.Wavelength < kSubsetEmissiveFrom : haveReflectance;
        // Reached only with subsetted data, when a short-wave band sits in a data set that has no
        // reflectance scales.
        if (reflective && !haveReflectance && !in.radianceOnlyFlag) {
            printf("ExtractBandAttributes: no reflectance scales for band %s, skipped\n",
                   band.Label.c_str());
            continue;
        }
        // An emissive band needs a row of emissiveConstants to compute its temperature. Without
        // radiance-only output, a band lacking one would end the process at its first valid pixel.
        if (!reflective && !in.radianceOnlyFlag &&
            (band.BandIndex < MODIS_FIRST_EMISSIVE_INDEX ||
             band.BandIndex >= MODIS_FIRST_EMISSIVE_INDEX + MODIS_EMISSIVE_COUNT)) {
            printf("ExtractBandAttributes: no emissive constants for band %s, skipped\n",
                   band.Label.c_str());
            continue;
        }
        band.Kind = reflective ? MODIS_REFLECTIVE : MODIS_EMISSIVE;
        // Radiance output means radiance for every band: reflective bands
        // then take their radiance scale and offset too.
        bool radiance = !reflective || in.radianceOnlyFlag;
        band.Scale = radiance ? radScales[i] : refScales[i];
        band.Offset = radiance ? radOffsets[i] : refOffsets[i];
        // Zero-filled at full scan size here; ReadModisScan overwrites it later.
        band.ScanData.assign(static_cast<size_t>(linesPerScan) * static_cast<size_t>(pixels), 0.0f);
        // Drops any entries past CurrentBandCount, so the new record lands at index
        // CurrentBandCount and the vector position stays in step with the count.
        in.ModisBands.resize(static_cast<size_t>(in.CurrentBandCount));
        in.ModisBands.push_back(std::move(band));
        ++in.CurrentBandCount;
    }
    return 0;
}

namespace {

// Start and edges of line `line` of a band's data set.
void LineSlab(const ModisBand& band, int line, std::vector<int32_t>& start,
              std::vector<int32_t>& edges) {
    if (band.SdsBandIndex >= 0) {
        start = {band.SdsBandIndex, line, 0};
        edges = {1, 1, band.PixelsPerLine};
    } else {
        start = {line, 0};
        edges = {1, band.PixelsPerLine};
    }
}

int Clamp(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// Which cosine formula applies.  The scan reader scales the grid angle after
// converting to radians and forms the product with deg2rad in float; the
// 3.75 um reflectance scales the grid angle first, and its whole formula,
// the product with deg2rad included, is double.
enum class GridRule { ScanReader, Ch20 };

// The two rules can round differently in the last bits, which is why LineCosines caches each rule
// in its own half.
double CosineOfDegrees(float sz, GridRule rule) {
    if (rule == GridRule::Ch20) return std::cos(static_cast<double>(sz) * deg2rad);
    return std::cos(static_cast<double>(sz * deg2rad));
}

// Cosines of the solar zenith angle of every pixel of data line `line` of
// scan `scan`: from the solar zenith grid when there is one (looked up at
// row line/5 and column pixel/5, clamped into the grid), else computed from
// the navigation of the line at the pixel's own time.
int SolarCosines(const ModisIngest& in, int scan, int line, int pixels, GridRule rule,
                 const char* function, std::vector<double>& cosines) {
    const ModisMetadataRecord& md = in.ModisMetadata;
    cosines.assign(static_cast<size_t>(pixels), 1.0);
    if (md.NumNavPts < 1) {
        printf("%s: no navigation points for the solar zenith angle\n", function);
        return -1;
    }
    if (!in.MissingSolarZenith && in.SolarZenith) {
        if (in.NavRows < 1) {
            printf("%s: empty solar zenith grid\n", function);
            return -1;
        }
        const int16_t* row = in.SolarZenith[Clamp(line / 5, 0, in.NavRows - 1)];
        // Neighbouring pixels share a grid cell: the cosine of a cell is
        // taken again rather than computed again.
        int16_t last = 0;
        double c = 0.0;
        for (int p = 0; p < pixels; ++p) {
            // The column is clamped to NumNavPts - 1, so a grid row is read as NumNavPts values,
            // which is the same count CosineKey copies.
            int16_t z = row[Clamp(p / 5, 0, md.NumNavPts - 1)];
            if (p == 0 || z != last) {
                // Here z times deg2rad is formed in float before the scale factor is applied; the
                // Ch20 branch converts to degrees in float first.
                if (rule == GridRule::ScanReader) {
                    c = std::cos(static_cast<double>(z * deg2rad) * in.SolarZenithScaleFactor);
                } else {
                    float sz = static_cast<float>(z * in.SolarZenithScaleFactor);
                    c = CosineOfDegrees(sz, rule);
                }
                last = z;
            }
            cosines[static_cast<size_t>(p)] = c;
        }
        return 0;
    }
    if (!in.Lat || !in.Lon || in.DataRows < 1 || scan >= static_cast<int>(in.startTime.size())) {
        printf("%s: no navigation or scan time for the solar zenith angle\n", function);
        return -1;
    }
    const float* lat = in.Lat[Clamp(line, 0, in.DataRows - 1)];
    const float* lon = in.Lon[Clamp(line, 0, in.DataRows - 1)];
    // The middle navigation point is passed as the nadir position.
    int nadir = md.NumNavPts / 2;
    int interval = md.NavPointInterval > 0 ? md.NavPointInterval : 1;
    for (int p = 0; p < pixels; ++p) {
        // The nearest navigation point stands for the pixel.
        int offset = p - md.StartNavPoint;
        // Rounds to the nearest navigation point. With StartNavPoint 3 and interval 5, pixel 10
        // has offset 7 and k = (7 + 2) / 5 = 1, and pixel 12 has offset 9 and k = 2; pixels before
        // StartNavPoint use point 0.
        int k = offset <= 0 ? 0 : (offset + interval / 2) / interval;
        k = Clamp(k, 0, md.NumNavPts - 1);
        // The scan start is in hours, the pixel's offset in seconds.
        double time = in.startTime[static_cast<size_t>(scan)] +
                      static_cast<double>(p * in.timePerPixel) / 3600.0;
        float sz = 0.0f, vz = 0.0f, ra = 0.0f;
        // Only sz is used; the other two outputs are discarded.
        GSF_UTILCalculateAngle(lat[k], lon[k], md.SatelliteAltitude, md.JulianDay, lat[nadir],
                               lon[nadir], time, &sz, &vz, &ra);
        cosines[static_cast<size_t>(p)] = CosineOfDegrees(sz, rule);
    }
    return 0;
}

// Appends the values' raw bytes, so equal keys mean bit-identical inputs.
template <typename T>
void AppendKey(std::vector<unsigned char>& key, const T* values, size_t count) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(values);
    key.insert(key.end(), bytes, bytes + sizeof(T) * count);
}

template <typename T>
void AppendKey(std::vector<unsigned char>& key, const T& value) {
    AppendKey(key, &value, 1);
}

// Everything the cosines of a data line are computed from, as bytes; false
// when SolarCosines would refuse the line (it then prints its message).
bool CosineKey(const ModisIngest& in, int scan, int line, int pixels, GridRule rule,
               std::vector<unsigned char>& key) {
    // The key changes whenever any input that SolarCosines reads for this line changes, so equal
    // keys give equal cosines. The 'G' and 'N' tags keep a grid key from ever matching a
    // navigation key. Returning false sends the caller to SolarCosines, which prints its message
    // and fails.
    const ModisMetadataRecord& md = in.ModisMetadata;
    if (md.NumNavPts < 1) return false;
    key.clear();
    AppendKey(key, static_cast<int>(rule));
    AppendKey(key, pixels);
    AppendKey(key, md.NumNavPts);
    const size_t n = static_cast<size_t>(md.NumNavPts);
    if (!in.MissingSolarZenith && in.SolarZenith) {
        if (in.NavRows < 1) return false;
        AppendKey(key, 'G');
        AppendKey(key, in.SolarZenithScaleFactor);
        // Copies exactly the NumNavPts grid columns that SolarCosines can reach after clamping.
        AppendKey(key, in.SolarZenith[Clamp(line / 5, 0, in.NavRows - 1)], n);
        return true;
    }
    if (!in.Lat || !in.Lon || in.DataRows < 1 || scan < 0 ||
        scan >= static_cast<int>(in.startTime.size()))
        return false;
    AppendKey(key, 'N');
    AppendKey(key, md.StartNavPoint);
    AppendKey(key, md.NavPointInterval);
    AppendKey(key, md.SatelliteAltitude);
    AppendKey(key, md.JulianDay);
    AppendKey(key, in.startTime[static_cast<size_t>(scan)]);
    AppendKey(key, in.timePerPixel);
    AppendKey(key, in.Lat[Clamp(line, 0, in.DataRows - 1)], n);
    AppendKey(key, in.Lon[Clamp(line, 0, in.DataRows - 1)], n);
    return true;
}

// Lines of a scan kept per cosine rule; more than any band has.
const int kCachedLines = 64;

// The solar zenith cosines of a data line.  Every reflective band of a scan
// needs the same ones, so they are computed once and kept with their inputs;
// `scratch` takes them when they are not kept.
int LineCosines(ModisIngest& in, int scan, int line, int pixels, GridRule rule,
                const char* function, std::vector<double>& scratch, const double** cosines) {
    // Returns 0 with *cosines pointing at `pixels` values, or -1. Scratch is used when
    // DirectCalibration is set, the line is negative or no key can be formed. A pointer into a
    // slot stays valid until a later call reuses that slot, which means the same rule and the same
    // line modulo kCachedLines.
    std::vector<unsigned char> key;
    if (in.DirectCalibration || line < 0 || !CosineKey(in, scan, line, pixels, rule, key)) {
        if (SolarCosines(in, scan, line, pixels, rule, function, scratch) != 0) return -1;
        *cosines = scratch.data();
        return 0;
    }
    if (in.CosineCache.size() != 2 * kCachedLines) {
        in.CosineCache.clear();
        in.CosineCache.resize(2 * kCachedLines);
    }
    const size_t at = (rule == GridRule::Ch20 ? kCachedLines : 0) + line % kCachedLines;
    ModisIngest::CosineLine& entry = in.CosineCache[at];
    if (entry.Key != key) {
        // The key is cleared first so that a failed SolarCosines cannot leave half-written cosines
        // still labelled with the old key.
        entry.Key.clear();
        if (SolarCosines(in, scan, line, pixels, rule, function, entry.Cosines) != 0) return -1;
        entry.Key = std::move(key);
    }
    *cosines = entry.Cosines.data();
    return 0;
}

// Covers every non-negative int16_t DN, 0 to 32767, so any d >= 0 indexes a table directly.
const int kTableSize = 32768;

// Compares bits, so 0.0 and -0.0 differ and a NaN matches itself; a table is reused only for
// exactly the same float.
bool SameBits(float a, float b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

// An emissive band without emissive constants gets no table: its first
// valid pixel ends the program with the message, as it always did.
bool TableUsable(const ModisBand& band, int radianceOnly) {
    if (band.Kind == MODIS_REFLECTIVE || radianceOnly) return true;
    return band.BandIndex >= MODIS_FIRST_EMISSIVE_INDEX &&
           band.BandIndex < MODIS_FIRST_EMISSIVE_INDEX + MODIS_EMISSIVE_COUNT;
}

// The scaled value, exactly as the per-pixel expression forms it.
float ScaledValue(const ModisBand& band, int d) {
    // Table building and ModisCalibrateDn share this expression, so the table path and the
    // per-pixel path give identical results.
    return (static_cast<float>(d) - band.Offset) * band.Scale;
}

// Builds a per-band table for DN 0 to 32767 holding the uncorrected reflectance, the scaled
// radiance or the temperature, and stores it in band.Table. It is rebuilt only when the kind,
// scale, offset, band index or radiance mode differ from those it was built for.
const float* DnTable(ModisBand& band, int radianceOnly) {
    ModisBand::DnTable& t = band.Table;
    const int radiance = radianceOnly ? 1 : 0;
    if (t.Values.size() == static_cast<size_t>(kTableSize) && t.Kind == band.Kind &&
        SameBits(t.Scale, band.Scale) && SameBits(t.Offset, band.Offset) &&
        t.BandIndex == band.BandIndex && t.Radiance == radiance)
        return t.Values.data();
    t.Values.resize(static_cast<size_t>(kTableSize));
    const bool temperature = band.Kind != MODIS_REFLECTIVE && !radiance;
    for (int d = 0; d < kTableSize; ++d) {
        float v = ScaledValue(band, d);
        t.Values[static_cast<size_t>(d)] = temperature ? modisRadToTemp(v, band.BandIndex) : v;
    }
    t.Kind = band.Kind;
    t.Scale = band.Scale;
    t.Offset = band.Offset;
    t.BandIndex = band.BandIndex;
    t.Radiance = radiance;
    return t.Values.data();
}

// Band 31's temperature and band 20's black-body radiance of every
// non-negative band 31 DN, by the expressions of the per-pixel formula.
const ModisIngest::Band31Table* Band31Tables(ModisIngest& in, const ModisBand& b31) {
    // Stored in in.Ch31Table and rebuilt only when band 31's scale or offset changes; band 20's
    // scale and offset do not enter.
    ModisIngest::Band31Table& t = in.Ch31Table;
    if (t.Temperature.size() == static_cast<size_t>(kTableSize) && SameBits(t.Scale, b31.Scale) &&
        SameBits(t.Offset, b31.Offset))
        return &t;
    t.Temperature.resize(static_cast<size_t>(kTableSize));
    t.BlackBody.resize(static_cast<size_t>(kTableSize));
    for (int d = 0; d < kTableSize; ++d) {
        float r31 = (static_cast<float>(d) - b31.Offset) * b31.Scale;
        float t31 = modisRadToTemp(r31, kBand31Index);
        t.Temperature[static_cast<size_t>(d)] = t31;
        t.BlackBody[static_cast<size_t>(d)] = modisTempToRad(t31, kBand20Index);
    }
    t.Scale = b31.Scale;
    t.Offset = b31.Offset;
    return &t;
}

}  // namespace

// DN -3 or -8 gives 1.0 for reflective bands and 330 K otherwise, and any other negative DN gives
// 0.0 or 180 K. Both checks come before the radiance-only test, so radiance output carries these
// values too. For example, Offset 100, Scale 0.002 and d 600 give 1.0, and with cosine 0.5 a
// reflective band gives 2.0.
float ModisCalibrateDn(const ModisBand& band, int radianceOnly, int d, double cosine) {
    const bool reflective = band.Kind == MODIS_REFLECTIVE;
    if (IsSpecial(d)) return reflective ? 1.0f : kSaturationTemp;
    if (d < 0) return reflective ? 0.0f : kFloorTemp;
    float v = ScaledValue(band, d);
    if (radianceOnly) return v;
    if (!reflective) return modisRadToTemp(v, band.BandIndex);
    return static_cast<float>(v / cosine);
}

// Gives each pixel the same result as ModisCalibrateDn, using DnTable when TableUsable allows.
// cosines is read only for reflective bands outside radiance-only mode and may be null otherwise;
// out must hold `pixels` values.
void ModisCalibrateLine(ModisBand& band, int radianceOnly, const int16_t* raw,
                        const double* cosines, int pixels, float* out) {
    const bool reflective = band.Kind == MODIS_REFLECTIVE;
    const bool divide = reflective && !radianceOnly;
    if (!TableUsable(band, radianceOnly)) {
        for (int p = 0; p < pixels; ++p)
            out[p] = ModisCalibrateDn(band, radianceOnly, raw[p], divide ? cosines[p] : 1.0);
        return;
    }
    const float* table = DnTable(band, radianceOnly);
    const float saturated = reflective ? 1.0f : kSaturationTemp;
    const float floor = reflective ? 0.0f : kFloorTemp;
    if (divide) {
        for (int p = 0; p < pixels; ++p) {
            const int d = raw[p];
            // The division is done in double and then narrowed, as in ModisCalibrateDn, so both
            // paths agree.
            out[p] = d >= 0 ? static_cast<float>(table[d] / cosines[p])
                            : (IsSpecial(d) ? saturated : floor);
        }
    } else {
        for (int p = 0; p < pixels; ++p) {
            const int d = raw[p];
            out[p] = d >= 0 ? table[d] : (IsSpecial(d) ? saturated : floor);
        }
    }
}

int ReadModisScan(ModisIngest& in, int32_t sdId, int scan, int b) {
    if (b < 0 || b >= in.CurrentBandCount || b >= static_cast<int>(in.ModisBands.size())) {
        printf("ReadModisScan: no band record %d\n", b);
        return -1;
    }
    ModisBand& band = in.ModisBands[static_cast<size_t>(b)];
    if (scan < 0 || scan >= in.nscans) {
        printf("ReadModisScan: SDreaddata: read error on scan %d\n", scan);
        return -1;
    }
    ModisSds sds;
    if (sds.open(sdId, band.SdsName.c_str()) != 0) {
        printf("ReadModisScan: cannot find %s in file\n", band.SdsName.c_str());
        return -1;
    }
    const int L = band.LinesPerScan, P = band.PixelsPerLine;
    // Resized rather than refilled, so lines not yet read keep their old contents until
    // overwritten.
    band.ScanData.resize(static_cast<size_t>(L) * static_cast<size_t>(P));
    const bool divide = band.Kind == MODIS_REFLECTIVE && !in.radianceOnlyFlag;
    std::vector<int32_t> start, edges;
    std::vector<double> scratch;
    for (int l = 0; l < L; ++l) {
        int line = scan * L + l;
        LineSlab(band, line, start, edges);
        // in.RawLine is one buffer shared by every band and call, refilled for each line.
        if (sds.read(start, edges, in.RawLine) != 0) {
            printf("ReadModisScan: SDreaddata: read error on scan %d\n", scan);
            return -1;
        }
        const double* cosines = nullptr;
        if (divide && LineCosines(in, scan, line, P, GridRule::ScanReader, "ReadModisScan",
                                  scratch, &cosines) != 0)
            return -1;
        float* out = band.ScanData.data() + static_cast<size_t>(l) * static_cast<size_t>(P);
        const int16_t* raw = in.RawLine.data();
        // DirectCalibration skips both the tables and the cosine cache and takes the per-pixel
        // route, which gives the same numbers.
        if (in.DirectCalibration) {
            for (int p = 0; p < P; ++p)
                out[p] = ModisCalibrateDn(band, in.radianceOnlyFlag, raw[p],
                                          divide ? cosines[p] : 1.0);
        } else {
            ModisCalibrateLine(band, in.radianceOnlyFlag, raw, cosines, P, out);
        }
    }
    return 0;
}

// Computes π(r20 - B) / (kBand20Solar · cos / EarthSunDistance - π B) per pixel, where B is band
// 20's black-body radiance at band 31's brightness temperature. Both records must exist and be the
// same size, and band 20 must come from a rank-3 set. Returns in.Ch20Reflectance.data(), valid
// until that vector is resized, or nullptr after a message.
const float* ReadCh20ReflScan(ModisIngest& in, int32_t sdId, int scan) {
    int i20 = FindBandRecord(in, kBand20Index);
    int i31 = FindBandRecord(in, kBand31Index);
    if (i20 < 0 || i31 < 0) {
        printf("ReadCh20ReflScan: band %s missing, no 3.75 micron reflectance\n",
               i20 < 0 ? "20" : "31");
        return nullptr;
    }
    const ModisBand& b20 = in.ModisBands[static_cast<size_t>(i20)];
    const ModisBand& b31 = in.ModisBands[static_cast<size_t>(i31)];
    if (b20.SdsBandIndex < 0) {
        printf("ReadCh20ReflScan: error: only one channel in SDS\n");
        return nullptr;
    }
    const int L = b20.LinesPerScan, P = b20.PixelsPerLine;
    if (b31.LinesPerScan != L || b31.PixelsPerLine != P) {
        printf("ReadCh20ReflScan: bands 20 and 31 differ in size\n");
        return nullptr;
    }
    if (scan < 0 || scan >= in.nscans) {
        printf("ReadModisScan: SDreaddata ch20RadianceData: read error on scan %d\n", scan);
        return nullptr;
    }
    ModisSds sds20, sds31;
    if (sds20.open(sdId, b20.SdsName.c_str()) != 0) {
        printf("ReadCh20ReflScan: cannot find %s in file\n", b20.SdsName.c_str());
        return nullptr;
    }
    if (sds31.open(sdId, b31.SdsName.c_str()) != 0) {
        printf("ReadCh20ReflScan: cannot find %s in file\n", b31.SdsName.c_str());
        return nullptr;
    }
    in.Ch20Reflectance.resize(static_cast<size_t>(L) * static_cast<size_t>(P));
    const ModisIngest::Band31Table* t31Table = in.DirectCalibration ? nullptr : Band31Tables(in, b31);
    // Special DNs stand for the radiance at 330 K in each band.
    const float r20Special = modisTempToRad(kSaturationTemp, kBand20Index);
    const float r31Special = modisTempToRad(kSaturationTemp, kBand31Index);
    std::vector<int32_t> start, edges;
    std::vector<double> scratch;
    for (int l = 0; l < L; ++l) {
        int line = scan * L + l;
        LineSlab(b20, line, start, edges);
        if (sds20.read(start, edges, in.Ch20RawLine) != 0) {
            printf("ReadModisScan: SDreaddata ch20RadianceData: read error on scan %d\n", scan);
            return nullptr;
        }
        LineSlab(b31, line, start, edges);
        if (sds31.read(start, edges, in.Ch31RawLine) != 0) {
            printf("ReadModisScan: SDreaddata ch31RadianceData: read error on scan %d\n", scan);
            return nullptr;
        }
        const double* cosines = nullptr;
        float* out = in.Ch20Reflectance.data() + static_cast<size_t>(l) * static_cast<size_t>(P);
        for (int p = 0; p < P; ++p) {
            int d20 = in.Ch20RawLine[static_cast<size_t>(p)];
            int d31 = in.Ch31RawLine[static_cast<size_t>(p)];
            // A non-special negative band 20 DN counts as zero radiance, while the same kind of
            // band 31 DN makes the pixel 0 at once.
            float r20 = d20 >= 0 ? (static_cast<float>(d20) - b20.Offset) * b20.Scale
                                 : (IsSpecial(d20) ? r20Special : 0.0f);
            float r31;
            if (d31 >= 0) {
                r31 = (static_cast<float>(d31) - b31.Offset) * b31.Scale;
            } else if (IsSpecial(d31)) {
                r31 = r31Special;
            } else {
                out[p] = 0.0f;
                continue;
            }
            // Pixels with both DNs valid always go on, even with non-positive radiances. A pixel
            // with a special DN goes on only if both radiances are positive.
            if (!(d20 >= 0 && d31 >= 0) && !(r31 > 0.0f && r20 > 0.0f)) {
                out[p] = 0.0f;
                continue;
            }
            // Cosines are fetched at most once per line, and only when some pixel needs them, so a
            // line with no usable pixel never touches navigation.
            if (!cosines && LineCosines(in, scan, line, P, GridRule::Ch20, "ReadCh20ReflScan",
                                        scratch, &cosines) != 0)
                return nullptr;
            float t31, black;
            // The table is used only for valid band 31 DNs, and a special DN goes through
            // r31Special instead; both routes evaluate the same expressions.
            if (t31Table && d31 >= 0) {
                t31 = t31Table->Temperature[static_cast<size_t>(d31)];
                black = t31Table->BlackBody[static_cast<size_t>(d31)];
            } else {
                t31 = modisRadToTemp(r31, kBand31Index);
                black = modisTempToRad(t31, kBand20Index);
            }
            double reflectance =
                kPi * (static_cast<double>(r20) - static_cast<double>(black)) /
                (kBand20Solar * cosines[p] / in.EarthSunDistance -
                 kPi * black);
            out[p] = static_cast<float>(reflectance);
            // A special band 20 DN whose band 31 temperature is above 320 K is set to 1.0,
            // whatever the formula gave.
            if (IsSpecial(d20) && t31 > kHotPixelTemp) out[p] = 1.0f;
        }
    }
    return in.Ch20Reflectance.data();
}
