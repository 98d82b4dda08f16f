// Calibration: the band table and labels, the Planck functions, band records
// from data set attributes, scans calibrated to reflectance, brightness
// temperature or radiance (special values, solar zenith from the grid or
// computed at the pixel's time), and the 3.75 micrometre reflectance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "GSF.h"
#include "ModisCalibration.h"
#include "hdf_fixture.h"
#include "kolv_testing.h"

namespace {

using kolv_test::Captured;
using kolv_test::Contains;

using hdf_fixture::SdFile;
using hdf_fixture::SdReader;

// An earth view data set: three-dimensional with band names, or
// two-dimensional (no band names) when `bands` is empty.
struct EvSet {
    // The four scale and offset vectors default to empty, which WriteEv reads as "write no such
    // attribute"; type_ defaults to DFNT_UINT16, and only DFNT_INT32 changes how the counts are
    // stored.
    EvSet(std::string name_, std::vector<std::string> bands_, int lines_, int pixels_,
          std::vector<uint16> counts_, std::vector<float32> radScales_ = {},
          std::vector<float32> radOffsets_ = {}, std::vector<float32> refScales_ = {},
          std::vector<float32> refOffsets_ = {}, int32 type_ = DFNT_UINT16)
        : name(name_),
          bands(bands_),
          lines(lines_),
          pixels(pixels_),
          counts(counts_),
          radScales(radScales_),
          radOffsets(radOffsets_),
          refScales(refScales_),
          refOffsets(refOffsets_),
          type(type_) {}
    std::string name;
    std::vector<std::string> bands;
    int lines, pixels;
    std::vector<uint16> counts;                                         // band x line x pixel
    std::vector<float32> radScales, radOffsets, refScales, refOffsets;  // empty: absent
    int32 type;
};

// Writes one earth view data set with its dimensions in the order band, line, pixel, then adds its
// band_names and any scale or offset attributes to the same identifier.
void WriteEv(SdFile& f, const EvSet& s) {
    std::vector<int32> dims;
    // No band names means no band dimension, so the set has rank 2; the EV_Band26 and "20" sets
    // below are built this way.
    if (!s.bands.empty()) dims.push_back(static_cast<int32>(s.bands.size()));
    dims.push_back(s.lines);
    dims.push_back(s.pixels);
    int32 id;
    // The counts are widened into a 32-bit copy so the same fixture can produce a set of a number
    // type the scan reader refuses (EV_Wide).
    if (s.type == DFNT_INT32) {
        std::vector<int32> wide(s.counts.begin(), s.counts.end());
        id = f.sds(s.name.c_str(), DFNT_INT32, dims, wide);
    } else {
        id = f.sds(s.name.c_str(), DFNT_UINT16, dims, s.counts);
    }
    if (!s.bands.empty()) {
        std::string names;
        // The names are joined by commas with no spaces: {"1", "13LO", "foo"} becomes
        // "1,13LO,foo", the string the reader echoes after "parsing band_names".
        for (size_t i = 0; i < s.bands.size(); ++i) names += (i ? "," : "") + s.bands[i];
        f.text(id, "band_names", names);
    }
    // An attribute is written only when its vector is non-empty, and its length goes in as given,
    // never checked against the band count, so the refusal tests can build mismatched sets.
    if (!s.radScales.empty()) f.attr(id, "radiance_scales", DFNT_FLOAT32, s.radScales);
    if (!s.radOffsets.empty()) f.attr(id, "radiance_offsets", DFNT_FLOAT32, s.radOffsets);
    if (!s.refScales.empty()) f.attr(id, "reflectance_scales", DFNT_FLOAT32, s.refScales);
    if (!s.refOffsets.empty()) f.attr(id, "reflectance_offsets", DFNT_FLOAT32, s.refOffsets);
}

// f goes out of scope at the end, and its destructor ends every data set and the SD interface, so
// the file is complete before any SdReader opens it.
void WriteEvFile(const std::string& path, const std::vector<EvSet>& sets) {
    SdFile f(path);
    for (const EvSet& s : sets) WriteEv(f, s);
}

// A 1 km input of `scans` scans with a solar zenith grid of the given size,
// every cell `zenith` (scaled by 0.01).
void SetUpInput(ModisIngest& in, int scans, int navRows, int navPoints, int16_t zenith) {
    // Only the solar zenith grid is allocated here; latitude, longitude and timing are set by the
    // tests that compute the angle. With the 0.01 scale a cell of 6000 stands for 60 degrees and
    // 3000 for 30.
    in.nscans = scans;
    in.ModisMetadata.SpatialResolution = 1000.0f;
    in.ModisMetadata.StartNavPoint = 2;
    in.ModisMetadata.NavPointInterval = 5;
    in.ModisMetadata.NumNavPts = navPoints;
    in.ModisMetadata.SatelliteAltitude = 705.0f;
    in.NavRows = navRows;
    in.SolarZenith = calloc2dInt16Array(navRows, navPoints);
    for (int r = 0; r < navRows; ++r)
        for (int c = 0; c < navPoints; ++c) in.SolarZenith[r][c] = zenith;
    in.SolarZenithScaleFactor = 0.01;
    // This is the 0.98 divisor in the 3.75 micrometre reflectance formula below.
    in.EarthSunDistance = 0.98f;
}

// ---------------------------------------------------------------------------

TEST(BandTable, NamesWavelengthsAndLabels) {
    // Names index the band table: "13LO" is entry 12, band 20 entry 22, band 31 entry 32, while
    // "26" (entry 21) and "ev_band26" (entry 38) are separate entries with different wavelengths.
    int index = -1;
    EXPECT_EQ(find_wavelength("1", &index), 0.645f);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(find_wavelength("13LO", &index), 0.667f);
    EXPECT_EQ(index, 12);
    EXPECT_EQ(find_wavelength("20", &index), 3.75f);
    EXPECT_EQ(index, 22);
    EXPECT_EQ(find_wavelength("26", &index), 1.37f);
    EXPECT_EQ(index, 21);
    EXPECT_EQ(find_wavelength("31", &index), 11.03f);
    EXPECT_EQ(index, 32);
    EXPECT_EQ(find_wavelength("ev_band26", &index), 1.375f);
    EXPECT_EQ(index, 38);
    // The index is preset to 7 so that the check after the failed look-up proves an unknown name
    // leaves it unchanged.
    index = 7;
    EXPECT_EQ(find_wavelength("99", &index), 0.0f);
    EXPECT_EQ(index, 7);  // unchanged

    // A label is the name, a space, then the wavelength to four decimals in brackets with the byte
    // 0xB5 before the closing bracket; an unknown band still gets a label, with 0.0000.
    EXPECT_EQ(ModisBandLabel("1", 0.645f), "1 [0.6450\xB5]");
    EXPECT_EQ(ModisBandLabel("EV_Band26", 1.375f), "EV_Band26 [1.3750\xB5]");
    EXPECT_EQ(ModisBandLabel("31", 11.03f), "31 [11.0300\xB5]");
    EXPECT_EQ(ModisBandLabel("99", 0.0f), std::string("99 [0.0000") + '\xB5' + "]");
}

// Black-body band radiance from the wavenumber form of Planck's law, in long
// double, as a reference for the single-precision steps of the library.
long double Planck(float wavenumber, long double temperature) {
    // Wavenumber in cm^-1 becomes wavelength in metres: 908.0884 gives about 1.101e-5 m, or 11.01
    // micrometres. The first constant is 2hc^2 in W m^2 sr^-1, the 1e6 turns per metre into per
    // micrometre, and 0.014387686 is hc/k in m K.
    long double lambda = 0.01L / wavenumber;
    return 1.1910438644275077e-16L / (std::pow(lambda, 5.0L) * 1e6L) /
           (std::exp(0.014387686L / (lambda * temperature)) - 1.0L);
}

TEST(Planck, BandRadianceAndBrightnessTemperature) {
    // The loop stops one short of the table's end: the last entry, index 38 (EV_Band26), has no
    // emissive constants, as the death test below expects.
    for (int band = MODIS_FIRST_EMISSIVE_INDEX; band < MODIS_BAND_TABLE_SIZE - 1; ++band) {
        // The constants are indexed from the first emissive band, so band index 32 reads entry 32
        // - MODIS_FIRST_EMISSIVE_INDEX.
        const ModisEmissiveConstants& k = emissiveConstants[band - MODIS_FIRST_EMISSIVE_INDEX];
        for (float t : {200.0f, 250.0f, 300.0f, 330.0f}) {
            long double expected = Planck(k.Wavenumber, t);
            float radiance = modisTempToRad(t, band);
            // A relative error of 2e-4 is allowed between the library's single-precision steps and
            // the long double reference.
            EXPECT_NEAR(radiance / expected, 1.0L, 2e-4L) << band << " " << t;
            // The brightness temperature applies the band correction, the
            // radiance does not: the round trip lands near, not on, the input.
            float corrected = modisRadToTemp(radiance, band);
            EXPECT_NEAR(corrected, (t - k.tci) / k.tcs, 0.02f) << band << " " << t;
            EXPECT_NE(modisTempToRad(corrected, band), radiance) << band << " " << t;
        }
    }
    // Band 31 at 300 K: about 9.6 W m-2 um-1 sr-1.
    EXPECT_NEAR(modisTempToRad(300.0f, 32), 9.6f, 0.15f);
    // The plain Planck inversions agree with each other and with the reference.
    for (float t : {220.0f, 290.0f}) {
        // The reference radiance at band 31's wavenumber; w is its wavelength in micrometres,
        // 10000 / 908.0884, about 11.01, the unit rad2temp and bright_m are given here.
        float r = static_cast<float>(Planck(908.0884f, t));
        float w = 10000.0f / 908.0884f;
        EXPECT_NEAR(rad2temp(r, w), t, 0.01);
        // bright_m is held to 0.05 K, a looser bound than the 0.01 K of rad2temp.
        EXPECT_NEAR(bright_m(w, r), t, 0.05f);
    }
    // The logarithm of a negative argument: not a number, never undefined.
    EXPECT_TRUE(std::isnan(modisRadToTemp(-2.0f, 32)));
}

// Index 21 (band 26) lies below the emissive table and 38 lies past it; both calls are expected to
// end the process with status 255 rather than return a value.
TEST(PlanckDeathTest, BandOutsideTheEmissiveTable) {
    EXPECT_EXIT(modisRadToTemp(10.0f, 21), ::testing::ExitedWithCode(255), "");
    EXPECT_EXIT(modisTempToRad(300.0f, 38), ::testing::ExitedWithCode(255), "");
}

// ---------------------------------------------------------------------------

TEST(ExtractBandAttributes, RecordsFromNamesScalesAndDimensions) {
    // Three sets in one file: a reflective set of three bands with all four attribute kinds, an
    // emissive set with radiance attributes only, and a two-dimensional EV_Band26 of six pixels.
    kolv_test::TempDir dir;
    std::string path = dir.file("bands.hdf");
    std::vector<uint16> zeros(3 * 20 * 4, 0);
    WriteEvFile(path, {{"EV_Ref",
                        {"1", "13LO", "foo"},
                        20,
                        4,
                        zeros,
                        {1, 2, 3},
                        {4, 5, 6},
                        {0.1f, 0.2f, 0.3f},
                        {7, 8, 9}},
                       {"EV_Emi", {"20", "31", "99"}, 20, 4, zeros, {11, 12, 13}, {14, 15, 16}},
                       {"EV_Band26", {}, 20, 6, zeros, {21}, {22}, {23}, {24}}});
    SdReader r(path);
    ModisIngest in;
    // Two scans over 20 lines, so every record below expects 10 lines per scan.
    in.nscans = 2;
    std::string out = Captured([&] {
        EXPECT_EQ(ExtractBandAttributes(in, r.id(), "EV_Ref"), 0);
        EXPECT_EQ(ExtractBandAttributes(in, r.id(), "EV_Emi"), 0);
        EXPECT_EQ(ExtractBandAttributes(in, r.id(), "EV_Band26"), 0);
    });
    EXPECT_TRUE(Contains(out,
                         "parsing band_names 1,13LO,foo\n"
                         "extracted band 1 [0.6450\xB5] linesPerScan 10 PixelsPerLIne 4\n"))
        << out;
    EXPECT_TRUE(Contains(out, "all Reflective channels\n")) << out;
    // The emissive set is classified whole by its missing reflectance scales; its band 99 has no
    // emissive constants, so it is reported and gets no record, while the unknown reflective band
    // "foo" keeps one with BandIndex -1.
    EXPECT_TRUE(Contains(out, "no reflectance scales.. all Emmissive channels\n")) << out;
    EXPECT_TRUE(Contains(out, "ExtractBandAttributes: no emissive constants for band 99 [0.0000"))
        << out;

    struct Expected {
        const char* label;
        int kind, sdsBandIndex, bandIndex, linesPerScan, pixels;
        float scale, offset;
    };
    // Six records: three reflective, two of the three emissive, and EV_Band26. Reflective bands
    // carry the reflectance scale and offset (0.1, 7), emissive ones the radiance pair (11, 14);
    // EV_Band26 has no band dimension, hence SdsBandIndex -1.
    const std::vector<Expected> expected = {
        {"1 [0.6450\xB5]", MODIS_REFLECTIVE, 0, 0, 10, 4, 0.1f, 7},
        {"13LO [0.6670\xB5]", MODIS_REFLECTIVE, 1, 12, 10, 4, 0.2f, 8},
        {"foo [0.0000\xB5]", MODIS_REFLECTIVE, 2, -1, 10, 4, 0.3f, 9},
        {"20 [3.7500\xB5]", MODIS_EMISSIVE, 0, 22, 10, 4, 11, 14},
        {"31 [11.0300\xB5]", MODIS_EMISSIVE, 1, 32, 10, 4, 12, 15},
        {"EV_Band26 [1.3750\xB5]", MODIS_REFLECTIVE, -1, 38, 10, 6, 23, 24},
    };
    ASSERT_EQ(in.CurrentBandCount, 6);
    ASSERT_EQ(in.ModisBands.size(), 6u);
    for (size_t i = 0; i < expected.size(); ++i) {
        const ModisBand& b = in.ModisBands[i];
        const Expected& e = expected[i];
        EXPECT_EQ(b.Label, e.label) << i;
        EXPECT_EQ(b.Kind, e.kind) << i;
        EXPECT_EQ(b.SdsBandIndex, e.sdsBandIndex) << i;
        EXPECT_EQ(b.BandIndex, e.bandIndex) << i;
        EXPECT_EQ(b.LinesPerScan, e.linesPerScan) << i;
        EXPECT_EQ(b.PixelsPerLine, e.pixels) << i;
        EXPECT_EQ(b.Scale, e.scale) << i;
        EXPECT_EQ(b.Offset, e.offset) << i;
        // Each record's buffer holds one scan: lines per scan times pixels, 10 x 4 = 40 floats for
        // most records here.
        EXPECT_EQ(b.ScanData.size(), static_cast<size_t>(e.linesPerScan * e.pixels)) << i;
    }
    EXPECT_EQ(in.ModisBands[3].SdsName, "EV_Emi");
    // FindBandRecord searches by band table index: 32 (band 31) is record 4, and no record has
    // index 5.
    EXPECT_EQ(FindBandRecord(in, 32), 4);
    EXPECT_EQ(FindBandRecord(in, 5), -1);
}

TEST(ExtractBandAttributes, SubsetBandsByWavelengthAndRadianceModeScales) {
    kolv_test::TempDir dir;
    std::string path = dir.file("subset.hdf");
    std::vector<uint16> zeros(3 * 10 * 4, 0);
    WriteEvFile(path, {{"EV_1KM_SUBSET",
                        {"19", "20", "31"},
                        10,
                        4,
                        zeros,
                        {1, 2, 3},
                        {4, 5, 6},
                        {0.1f, 0.2f, 0.3f},
                        {7, 8, 9}}});
    SdReader r(path);
    ModisIngest in;
    in.nscans = 1;
    // With subsetted data each band is classified by its wavelength rather than by which
    // attributes are present, so one set yields both kinds.
    in.SubsettedData = 1;
    std::string out =
        Captured([&] { EXPECT_EQ(ExtractBandAttributes(in, r.id(), "EV_1KM_SUBSET"), 0); });
    EXPECT_TRUE(Contains(out, "subsetted data\n")) << out;
    EXPECT_FALSE(Contains(out, "all Reflective channels")) << out;
    ASSERT_EQ(in.CurrentBandCount, 3);
    EXPECT_EQ(in.ModisBands[0].Kind, MODIS_REFLECTIVE);
    EXPECT_EQ(in.ModisBands[0].Scale, 0.1f);
    EXPECT_EQ(in.ModisBands[1].Kind, MODIS_EMISSIVE);  // 3.75 um is past the 3.5 um divide
    // Band 20 is emissive and takes the second radiance scale, 2.
    EXPECT_EQ(in.ModisBands[1].Scale, 2.0f);
    EXPECT_EQ(in.ModisBands[2].Kind, MODIS_EMISSIVE);

    // Radiance output: reflective bands take their radiance scale and offset.
    ModisIngest radiance;
    radiance.nscans = 1;
    radiance.SubsettedData = 1;
    // In radiance mode band 19's record takes radiance scale 1 and offset 4 instead of reflectance
    // 0.1 and 7, yet stays marked reflective.
    radiance.radianceOnlyFlag = 1;
    Captured([&] { EXPECT_EQ(ExtractBandAttributes(radiance, r.id(), "EV_1KM_SUBSET"), 0); });
    EXPECT_EQ(radiance.ModisBands[0].Kind, MODIS_REFLECTIVE);
    EXPECT_EQ(radiance.ModisBands[0].Scale, 1.0f);
    EXPECT_EQ(radiance.ModisBands[0].Offset, 4.0f);
}

TEST(ExtractBandAttributes, MismatchedNamesAndScalesAreRefused) {
    kolv_test::TempDir dir;
    std::string path = dir.file("bad.hdf");
    std::vector<uint16> zeros(2 * 10 * 3, 0);
    {
        SdFile f(path);
        // Three names for a band dimension of two.
        WriteEv(f, {"TooManyNames", {"1", "2"}, 10, 3, zeros, {1, 2}, {1, 2}});
        int32 id = f.sds("TooManyNames2", DFNT_UINT16, {2, 10, 3}, zeros);
        f.text(id, "band_names", "1,2,3");
        f.attr<float32>(id, "radiance_scales", DFNT_FLOAT32, {1, 2, 3});
        f.attr<float32>(id, "radiance_offsets", DFNT_FLOAT32, {1, 2, 3});
        // One radiance scale for two bands.
        WriteEv(f, {"ShortScales", {"1", "2"}, 10, 3, zeros, {1}, {1, 2}});
        // Written without radiance scales so that an integer attribute of that name can be added
        // next; reading it as floats fails.
        WriteEv(f, {"IntScales", {"1", "2"}, 10, 3, zeros, {}, {1, 2}});
        // WriteEv does not return the identifier, so the set is selected again and this extra
        // access is ended at once; the one from sds() is ended when the file closes.
        int32 is = SDselect(f.id(), SDnametoindex(f.id(), "IntScales"));
        f.attr<int32>(is, "radiance_scales", DFNT_INT32, {1, 2});
        SDendaccess(is);
        // Reflectance scales are present but reflectance offsets are not.
        WriteEv(f, {"NoRefOffsets", {"1", "2"}, 10, 3, zeros, {1, 2}, {1, 2}, {1, 2}});
        // Band names on a rank 2 set.
        int32 flat = f.sds("FlatWithNames", DFNT_UINT16, {10, 3}, zeros);
        f.text(flat, "band_names", "1");
    }
    SdReader r(path);
    struct Case {
        const char* name;
        const char* message;
    };
    const Case cases[] = {
        {"TooManyNames2", "ExtractBandAttributes: TooManyNames2 lists 3 band names for 2 bands\n"},
        {"ShortScales", "ExtractBandAttributes: ShortScales has 1 radiance_scales for 2 bands\n"},
        {"IntScales", "SDreadattr failed. radianceScales\n"},
        {"NoRefOffsets", "no reflectance offsets\n"},
        {"FlatWithNames", "ExtractBandAttributes: FlatWithNames lists band names but has rank 2\n"},
        {"Missing", "cannot find Missing in file\n"},
    };
    // A fresh ModisIngest per case: each refusal must return -1 and also leave no band record and
    // a band count of 0.
    for (const Case& c : cases) {
        ModisIngest in;
        in.nscans = 1;
        int status = 0;
        std::string out = Captured([&] { status = ExtractBandAttributes(in, r.id(), c.name); });
        EXPECT_EQ(status, -1) << c.name;
        EXPECT_TRUE(Contains(out, c.message)) << c.name << ": " << out;
        EXPECT_EQ(in.CurrentBandCount, 0) << c.name;
        EXPECT_TRUE(in.ModisBands.empty()) << c.name;
    }
}

// ---------------------------------------------------------------------------

class ScanCalibration : public ::testing::Test {
protected:
    // One scan of one line of six pixels in a reflective and an emissive band,
    // both scaled 0.02 from offset 100 (radiance 0.04 for the reflective band).
    void SetUp() override {
        // With offset 100 and reflectance scale 0.02, count 600 gives 10 and count 0 gives -2
        // before the cosine; the emissive set turns the same counts into radiance 10 and -2. The
        // first four counts are special values.
        path = dir.file("scan.hdf");
        const std::vector<uint16> counts = {65533, 65528, 65535, 65500, 600, 0};
        // EV_Wide, a 32-bit integer set, is used only by the refusal test.
        WriteEvFile(path, {{"EV_Ref", {"1"}, 1, 6, counts, {0.04f}, {100}, {0.02f}, {100}},
                           {"EV_Emi", {"31"}, 1, 6, counts, {0.02f}, {100}},
                           {"EV_Wide", {"2"}, 1, 6, counts, {1}, {0}, {1}, {0}, DFNT_INT32}});
    }

    void Calibrate(ModisIngest& in, int radiance, std::vector<float>& ref,
                   std::vector<float>& emi) {
        // One scan of one line over a grid of one row and two columns.
        SetUpInput(in, 1, 1, 2, 6000);  // 60 degrees everywhere
        in.radianceOnlyFlag = radiance;
        SdReader r(path);
        Captured([&] {
            ASSERT_EQ(ExtractBandAttributes(in, r.id(), "EV_Ref"), 0);
            ASSERT_EQ(ExtractBandAttributes(in, r.id(), "EV_Emi"), 0);
            // The last argument is the band record, in extraction order: 0 is band 1, 1 is band
            // 31.
            ASSERT_EQ(ReadModisScan(in, r.id(), 0, 0), 0);
            ASSERT_EQ(ReadModisScan(in, r.id(), 0, 1), 0);
        });
        ref = in.ModisBands[0].ScanData;
        emi = in.ModisBands[1].ScanData;
    }

    kolv_test::TempDir dir;
    std::string path;
};

TEST_F(ScanCalibration, SpecialValuesReflectanceAndTemperature) {
    ModisIngest in;
    std::vector<float> ref, emi;
    Calibrate(in, 0, ref, emi);
    // The cosine is formed with the product of count and deg2rad cast to double and then scaled by
    // 0.01; the values are compared with EXPECT_EQ, so the reader must round the same way.
    const float cosine = static_cast<float>(std::cos(static_cast<double>(6000 * deg2rad) * 0.01));
    EXPECT_NEAR(cosine, 0.5f, 1e-6f);
    // 65533 and 65528 give 1.0, 65535 and 65500 give 0.0; count 600 gives 10 / 0.5 = 20 and count
    // 0 gives -2 / 0.5 = -4.
    const std::vector<float> expectedRef = {
        1.0f,
        1.0f,
        0.0f,
        0.0f,
        static_cast<float>(10.0f / std::cos(static_cast<double>(6000 * deg2rad) * 0.01)),
        static_cast<float>(-2.0f / std::cos(static_cast<double>(6000 * deg2rad) * 0.01))};
    EXPECT_EQ(ref, expectedRef);
    ASSERT_EQ(emi.size(), 6u);
    // The same four counts give 330 K and 180 K in the emissive band.
    EXPECT_EQ(std::vector<float>(emi.begin(), emi.begin() + 4),
              (std::vector<float>{330.0f, 330.0f, 180.0f, 180.0f}));
    EXPECT_EQ(emi[4], modisRadToTemp(10.0f, 32));
    // Below the offset: a negative radiance, whose temperature is not a number.
    EXPECT_TRUE(std::isnan(emi[5]));
}

TEST_F(ScanCalibration, RadianceModeKeepsTheSpecialValues) {
    ModisIngest in;
    std::vector<float> ref, emi;
    Calibrate(in, 1, ref, emi);
    // Radiance mode skips the cosine and the temperature but keeps the special values: (600 - 100)
    // x 0.04 = 20 and (0 - 100) x 0.04 = -4 for band 1, 10 and -2 for band 31.
    EXPECT_EQ(ref, (std::vector<float>{1.0f, 1.0f, 0.0f, 0.0f, 20.0f, -4.0f}));
    EXPECT_EQ(emi, (std::vector<float>{330.0f, 330.0f, 180.0f, 180.0f, 10.0f, -2.0f}));
}

TEST_F(ScanCalibration, DataSetOfAnotherTypeIsRefused) {
    ModisIngest in;
    // No scan is calibrated here, so the zenith value plays no part.
    SetUpInput(in, 1, 1, 2, 0);
    SdReader r(path);
    std::string out = Captured([&] {
        // Extraction accepts the 32-bit set; only the scan read checks the number type, and its
        // message gives the type's code.
        ASSERT_EQ(ExtractBandAttributes(in, r.id(), "EV_Wide"), 0);
        EXPECT_EQ(ReadModisScan(in, r.id(), 0, 0), -1);
        EXPECT_EQ(ReadModisScan(in, r.id(), 1, 0), -1);  // no scan 1
        EXPECT_EQ(ReadModisScan(in, r.id(), 0, 1), -1);  // no record 1
    });
    EXPECT_TRUE(Contains(out,
                         "ModisSds: EV_Wide has number type 24, not one this reader accepts\n"
                         "ReadModisScan: SDreaddata: read error on scan 0\n"))
        << out;
    EXPECT_TRUE(Contains(out, "ReadModisScan: SDreaddata: read error on scan 1\n")) << out;
    EXPECT_TRUE(Contains(out, "ReadModisScan: no band record 1\n")) << out;
}

// Every count is 600, so every pixel is 10 before the cosine; a zero cell leaves it at 10 (cos 0 =
// 1), and only the cell set to 6000 changes it.
TEST(SolarZenithGrid, PixelTakesTheCellOfItsLineAndPixelDividedByFive) {
    kolv_test::TempDir dir;
    std::string path = dir.file("grid.hdf");
    WriteEvFile(
        path, {{"EV_Ref", {"1"}, 30, 20, std::vector<uint16>(600, 600), {1}, {0}, {0.02f}, {100}}});
    SdReader r(path);
    const float v = 10.0f;  // (600 - 100) x 0.02
    const float atSixty =
        static_cast<float>(v / std::cos(static_cast<double>(6000 * deg2rad) * 0.01));

    // Three scans of ten lines: data line 23 is line 3 of scan 2; its pixel 12
    // takes the grid value at row 4, column 2.
    ModisIngest in;
    // Six rows by five columns: each grid cell covers five data lines and five pixels.
    SetUpInput(in, 3, 6, 5, 0);
    in.SolarZenith[4][2] = 6000;
    Captured([&] {
        ASSERT_EQ(ExtractBandAttributes(in, r.id(), "EV_Ref"), 0);
        ASSERT_EQ(ReadModisScan(in, r.id(), 2, 0), 0);
    });
    const std::vector<float>& scan = in.ModisBands[0].ScanData;
    for (int l = 0; l < 10; ++l)
        for (int p = 0; p < 20; ++p) {
            bool cell = l + 20 >= 20 && (l + 20) / 5 == 4 && p / 5 == 2;
            EXPECT_EQ(scan[static_cast<size_t>(l * 20 + p)], cell ? atSixty : v) << l << " " << p;
        }
    EXPECT_EQ(scan[3 * 20 + 12], atSixty);

    // A grid smaller than the data: look-ups are clamped to its last row and column.
    ModisIngest small;
    // A 2 x 2 grid for data of 30 lines by 20 pixels.
    SetUpInput(small, 3, 2, 2, 0);
    small.SolarZenith[1][1] = 6000;
    Captured([&] {
        ASSERT_EQ(ExtractBandAttributes(small, r.id(), "EV_Ref"), 0);
        ASSERT_EQ(ReadModisScan(small, r.id(), 2, 0), 0);
    });
    EXPECT_EQ(small.ModisBands[0].ScanData[9 * 20 + 19], atSixty);
    EXPECT_EQ(small.ModisBands[0].ScanData[9 * 20 + 4], v);
}

// With MissingSolarZenith set, the angle is computed for each pixel with GSF_UTILCalculateAngle,
// at a time that adds the pixel's offset within the scan.
TEST(SolarZenithComputed, PixelTimeAddsTheOffsetInHours) {
    const int pixels = 1354;
    kolv_test::TempDir dir;
    std::string path = dir.file("computed.hdf");
    WriteEvFile(path, {{"EV_Ref",
                        {"1"},
                        10,
                        pixels,
                        std::vector<uint16>(10 * pixels, 600),
                        {1},
                        {0},
                        {0.02f},
                        {100}}});
    SdReader r(path);
    ModisIngest in;
    SetUpInput(in, 1, 2, 3, 0);
    in.MissingSolarZenith = 1;
    in.ModisMetadata.JulianDay = 80;
    in.DataRows = 10;
    // Latitude and longitude are uniform, so every pixel and the reference position are one point
    // and only the time varies across the scan.
    in.Lat = calloc2dFloat32Array(10, 3);
    in.Lon = calloc2dFloat32Array(10, 3);
    for (int l = 0; l < 10; ++l)
        for (int c = 0; c < 3; ++c) {
            in.Lat[l][c] = 35.0f;
            in.Lon[l][c] = -100.0f;
        }
    // The start time is in hours, the unit the expected call below is given.
    in.startTime = {15.0};
    in.timePerPixel = timePerScan / pixels;
    Captured([&] {
        ASSERT_EQ(ExtractBandAttributes(in, r.id(), "EV_Ref"), 0);
        ASSERT_EQ(ReadModisScan(in, r.id(), 0, 0), 0);
    });
    auto reflectanceAt = [&](double time) {
        float sz = 0, vz = 0, ra = 0;
        // The pixel and the reference position are the same point on the uniform grid.
        GSF_UTILCalculateAngle(35.0f, -100.0f, 705.0f, 80, 35.0f, -100.0f, time, &sz, &vz, &ra);
        return static_cast<float>(10.0f / std::cos(static_cast<double>(sz * deg2rad)));
    };
    const int last = pixels - 1;
    const float offsetSeconds = last * in.timePerPixel;
    // The last pixel, 1353 intervals after the first, lies about 1.477 seconds into the scan.
    EXPECT_NEAR(offsetSeconds, 1.477f, 0.001f);
    const float got = in.ModisBands[0].ScanData[last];
    // The reader divides the pixel's offset in seconds by 3600 before adding it to the start time.
    EXPECT_EQ(got, reflectanceAt(15.0 + offsetSeconds / 3600.0));
    EXPECT_EQ(in.ModisBands[0].ScanData[0], reflectanceAt(15.0));
    // Seconds taken as hours would move the sun by more than twenty degrees.
    EXPECT_GT(std::fabs(got - reflectanceAt(15.0 + offsetSeconds)), 0.5f);
}

// ---------------------------------------------------------------------------

TEST(Ch20Reflectance, SpecialValuesAndTheFormula) {
    const float scale = 0.001f;
    // A band 31 count for a temperature, through the library's own radiance at scale 0.001.
    auto count31 = [&](float t) {
        return static_cast<uint16>(std::lround(modisTempToRad(t, 32) / scale));
    };
    const uint16 hot = count31(330.0f), mild = count31(300.0f);
    // Pixel by pixel: band 20 saturated over 330 K, band 20 flagged, band 31 flagged, both
    // ordinary, band 20 saturated over 300 K, both saturated.
    const std::vector<uint16> d20 = {65533, 65531, 500, 500, 65533, 65528};
    const std::vector<uint16> d31 = {hot, mild, 65535, mild, mild, 65533};
    std::vector<uint16> counts(d20);
    counts.insert(counts.end(), d31.begin(), d31.end());
    kolv_test::TempDir dir;
    std::string path = dir.file("ch20.hdf");
    WriteEvFile(path, {{"EV_1KM_Emissive", {"20", "31"}, 1, 6, counts, {scale, scale}, {0, 0}}});
    SdReader r(path);
    ModisIngest in;
    // 30 degrees everywhere.
    SetUpInput(in, 1, 1, 2, 3000);  // 30 degrees
    const float* refl = nullptr;
    Captured([&] {
        ASSERT_EQ(ExtractBandAttributes(in, r.id(), "EV_1KM_Emissive"), 0);
        refl = ReadCh20ReflScan(in, r.id(), 0);
    });
    ASSERT_NE(refl, nullptr);

    // The expected value: band 31's radiance becomes a brightness temperature, band 20's
    // black-body radiance at that temperature is subtracted both from r20 and from the
    // cosine-weighted solar term divided by 0.98, each side times pi.
    auto formula = [&](float r20, float r31) {
        float t31 = modisRadToTemp(r31, 32);
        float black = modisTempToRad(t31, 22);
        float sz = static_cast<float>(3000 * 0.01);
        double c = std::cos(static_cast<double>(sz) * deg2rad);
        return static_cast<float>(3.141592654 * (r20 - black) /
                                  (10.725412368774414 * c / 0.98f - 3.141592654 * black));
    };
    const float r20 = 500 * scale, r31Mild = mild * scale;
    EXPECT_EQ(refl[0], 1.0f);  // saturated band 20 over a hot band 31
    EXPECT_EQ(refl[1], 0.0f);  // band 20 flagged but not saturated
    EXPECT_EQ(refl[2], 0.0f);  // band 31 flagged
    EXPECT_EQ(refl[3], formula(r20, r31Mild));
    EXPECT_GT(refl[3], 0.0f);
    EXPECT_LT(refl[3], 1.0f);
    // Saturated band 20 over a band 31 below 320 K: the formula, not 1.0.
    EXPECT_EQ(refl[4], formula(modisTempToRad(330.0f, 22), r31Mild));
    EXPECT_NE(refl[4], 1.0f);
    EXPECT_EQ(refl[5], 1.0f);  // both saturated
}

TEST(Ch20Reflectance, CosineOfTheAngleFormedInDoublePrecision) {
    // The whole reflectance formula is double: cos(sz x deg2rad) with the
    // product in double (sz itself stays a float), unlike the reflective
    // bands.  Each pixel gets its own angle, from the grid or computed, and
    // the angles are many, so that some of them tell the two products apart.
    const int pixels = 400;
    const float scale = 0.001f;
    // Band 31 at 300 K and band 20 at count 500 in every pixel, so only the angle differs between
    // pixels.
    const uint16 mild = static_cast<uint16>(std::lround(modisTempToRad(300.0f, 32) / scale));
    std::vector<uint16> counts(static_cast<size_t>(pixels), 500);
    counts.insert(counts.end(), static_cast<size_t>(pixels), mild);
    kolv_test::TempDir dir;
    std::string path = dir.file("ch20.hdf");
    WriteEvFile(path,
                {{"EV_1KM_Emissive", {"20", "31"}, 1, pixels, counts, {scale, scale}, {0, 0}}});
    SdReader r(path);
    const float r20 = 500 * scale, r31 = mild * scale;
    auto formula = [&](float sz, bool doubleProduct) {
        float black = modisTempToRad(modisRadToTemp(r31, 32), 22);
        double c = doubleProduct ? std::cos(static_cast<double>(sz) * deg2rad)
                                 : std::cos(static_cast<double>(sz * deg2rad));
        return static_cast<float>(3.141592654 * (r20 - black) /
                                  (10.725412368774414 * c / 0.98f - 3.141592654 * black));
    };

    // The same check with angles from the grid and with angles computed per pixel.
    for (bool grid : {true, false}) {
        SCOPED_TRACE(grid ? "grid" : "computed");
        ModisIngest in;
        const int columns = pixels / 5;
        SetUpInput(in, 1, 1, columns, 0);
        std::vector<float> angles(static_cast<size_t>(pixels));
        if (grid) {
            for (int k = 0; k < columns; ++k)
                in.SolarZenith[0][k] = static_cast<int16_t>(1000 + 37 * k);
            for (int p = 0; p < pixels; ++p)
                angles[static_cast<size_t>(p)] =
                    static_cast<float>(in.SolarZenith[0][p / 5] * in.SolarZenithScaleFactor);
        } else {
            // One navigation point per pixel, the nadir in the middle.
            in.ModisMetadata.NumNavPts = pixels;
            in.ModisMetadata.StartNavPoint = 0;
            in.ModisMetadata.NavPointInterval = 1;
            in.MissingSolarZenith = 1;
            in.DataRows = 1;
            in.Lat = calloc2dFloat32Array(1, pixels);
            in.Lon = calloc2dFloat32Array(1, pixels);
            for (int p = 0; p < pixels; ++p) {
                in.Lat[0][p] = 20.0f + 0.1f * p;
                in.Lon[0][p] = -100.0f + 0.05f * p;
            }
            in.ModisMetadata.JulianDay = 80;
            in.startTime = {15.0};
            in.timePerPixel = 0.001f;
            for (int p = 0; p < pixels; ++p) {
                float sz = 0, vz = 0, ra = 0;
                GSF_UTILCalculateAngle(in.Lat[0][p], in.Lon[0][p], 705.0f, 80,
                                       in.Lat[0][pixels / 2], in.Lon[0][pixels / 2],
                                       15.0 + static_cast<double>(p * in.timePerPixel) / 3600.0,
                                       &sz, &vz, &ra);
                angles[static_cast<size_t>(p)] = sz;
            }
        }
        const float* refl = nullptr;
        Captured([&] {
            ASSERT_EQ(ExtractBandAttributes(in, r.id(), "EV_1KM_Emissive"), 0);
            refl = ReadCh20ReflScan(in, r.id(), 0);
        });
        ASSERT_NE(refl, nullptr);
        int telling = 0;  // pixels where the float product gives another result
        for (int p = 0; p < pixels; ++p) {
            const float sz = angles[static_cast<size_t>(p)];
            EXPECT_EQ(refl[p], formula(sz, true)) << p;
            // Counts the pixels where forming the product in float would give a different
            // reflectance.
            if (formula(sz, true) != formula(sz, false)) ++telling;
        }
        // At least one such pixel must exist, or the test could not tell a float product from a
        // double one.
        EXPECT_GT(telling, 0);
    }
}

TEST(Ch20Reflectance, MissingOrSingleChannelBandsAreRefused) {
    kolv_test::TempDir dir;
    std::string path = dir.file("no31.hdf");
    std::vector<uint16> counts(6, 500);
    WriteEvFile(path, {{"EV_Only20", {"20"}, 1, 6, counts, {1}, {0}},
                       {"20", {}, 1, 6, counts, {1}, {0}},
                       {"EV_Only31", {"31"}, 1, 6, counts, {1}, {0}},
                       {"EV_Narrow31", {"31"}, 1, 3, std::vector<uint16>(3, 500), {1}, {0}}});
    SdReader r(path);
    struct Case {
        std::vector<const char*> sets;
        const char* message;
    };
    // Each case extracts its listed sets, then asks for the reflectance; in the third, band 20
    // comes from a two-dimensional set named "20", which has no band dimension.
    const std::vector<Case> cases = {
        {{"EV_Only20"}, "ReadCh20ReflScan: band 31 missing, no 3.75 micron reflectance\n"},
        {{"EV_Only31"}, "ReadCh20ReflScan: band 20 missing, no 3.75 micron reflectance\n"},
        {{"20", "EV_Only31"}, "ReadCh20ReflScan: error: only one channel in SDS\n"},
        {{"EV_Only20", "EV_Narrow31"}, "ReadCh20ReflScan: bands 20 and 31 differ in size\n"},
    };
    for (const Case& c : cases) {
        ModisIngest in;
        SetUpInput(in, 1, 1, 2, 0);
        Captured([&] {
            for (const char* s : c.sets) ASSERT_EQ(ExtractBandAttributes(in, r.id(), s), 0);
        });
        // Preset to a non-null value so that the check proves the call itself returned null.
        const float* refl = reinterpret_cast<const float*>(1);
        std::string out = Captured([&] { refl = ReadCh20ReflScan(in, r.id(), 0); });
        EXPECT_EQ(refl, nullptr) << c.message;
        // The message must be all the call prints.
        EXPECT_EQ(out, c.message);
    }
}

}  // namespace
