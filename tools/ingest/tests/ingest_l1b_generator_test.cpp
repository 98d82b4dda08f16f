// The synthetic Level 1B granules read back through HDF4: names, ranks,
// number types and attributes for every product, direct broadcast, special
// values, bad navigation points and left-out objects; and the ingest library
// reading them end to end (band records, navigation repair, calibration).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <mfhdf.h>

#include "ModisCalibration.h"
#include "ModisHdf.h"
#include "ModisNavigation.h"
#include "kolv_testing.h"
#include "l1b_generator.h"

namespace {

using kolv_test::L1BOptions;

// Silences the library's progress lines; shows them again when a test failed.
class Quiet {
public:
    // Starts capturing stdout at construction; the destructor ends the capture, so each Quiet must
    // live in a scope that closes before the next capture begins.
    Quiet() { testing::internal::CaptureStdout(); }
    ~Quiet() {
        // Flushes C stdio first so that buffered printf output from the library reaches the
        // capture before it is taken.
        fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        // HasFailure covers the whole current test, so once any earlier check has failed, later
        // captured output is also replayed. The output goes to stderr because stdout was the
        // captured stream.
        if (::testing::Test::HasFailure()) fprintf(stderr, "%s", out.c_str());
    }
};

// Expected name and dimensions of one data set. Three dimensions are bands, rows and columns; a
// two-dimensional set counts as one band.
struct SdsShape {
    std::string name;
    std::vector<int32_t> dims;
};

// Expected layout of one product. OptionsFor turns it into generator options, and the tests check
// the written file against the same entry.
struct Product {
    int resolution;
    bool subset;
    const char* shortName;
    std::vector<SdsShape> sets;  // earth view data sets, two scans of 20 frames
    // Rows and points of the navigation grid, compared with Latitude, Longitude, gflags and
    // SolarZenith and with the ingest's NavRows and NumNavPts.
    std::vector<int32_t> nav;    // navigation grid
};

// Built once on first call. Every dimension in this table assumes the two scans of 20 frames set
// by OptionsFor; changing those counts means changing these shapes. For example, the 500 m product
// has 40 x 40 earth view sets against 20 x 20 at 1 km.
const std::vector<Product>& Products() {
    static const std::vector<Product> products = {
        {1000,
         false,
         "MOD021KM",
         {{"EV_250_Aggr1km_RefSB", {2, 20, 20}},
          {"EV_500_Aggr1km_RefSB", {5, 20, 20}},
          {"EV_1KM_RefSB", {15, 20, 20}},
          {"EV_1KM_Emissive", {16, 20, 20}},
          {"EV_Band26", {20, 20}}},
         {4, 5}},
        {500,
         false,
         "MOD02HKM",
         {{"EV_250_Aggr500_RefSB", {2, 40, 40}}, {"EV_500_RefSB", {5, 40, 40}}},
         {20, 20}},
        {250, false, "MOD02QKM", {{"EV_250_RefSB", {2, 80, 80}}}, {20, 20}},
        {5000,
         false,
         "MOD02SSH",
         {{"EV_250_Aggr1km_RefSB", {2, 4, 5}},
          {"EV_500_Aggr1km_RefSB", {5, 4, 5}},
          {"EV_1KM_RefSB", {15, 4, 5}},
          {"EV_1KM_Emissive", {16, 4, 5}}},
         {4, 5}},
        {1000, true, "MOD02SS1", {{"EV_1KM_SUBSET", {5, 20, 20}}}, {4, 4}},
    };
    return products;
}

// Only resolution, subset, scan count and frame count are set; every other option keeps its
// L1BOptions default.
L1BOptions OptionsFor(const Product& p) {
    L1BOptions o;
    o.resolution = p.resolution;
    o.subset = p.subset;
    o.scans = 2;
    o.frames = 20;
    return o;
}

// Number type and value count of an attribute, or {-1, -1} when absent.
std::pair<int32, int32> AttrInfo(int32 id, const char* name) {
    // Works on a file id or a data set id alike; a negative index means the attribute is absent.
    int32 index = SDfindattr(id, name);
    if (index < 0) return {-1, -1};
    char stored[H4_MAX_NC_NAME + 1];
    int32 type = 0, count = 0;
    // EXPECT rather than ASSERT because the function returns a value; a failed SDattrinfo is
    // recorded, but type and count are still returned.
    EXPECT_GE(SDattrinfo(id, index, stored, &type, &count), 0);
    return {type, count};
}

// An ASSERT failure here returns only from this helper, so the calling test goes on. The set name
// is streamed into each message to tell the sets apart.
void ExpectSds(int32 sd, const std::string& name, int32 type, const std::vector<int32_t>& dims) {
    ModisSds sds;
    ASSERT_EQ(sds.open(sd, name.c_str()), 0) << name;
    EXPECT_EQ(sds.numberType(), type) << name;
    EXPECT_EQ(sds.dims(), dims) << name;
}

TEST(L1BGenerator, ProductsHaveTheLevel1BLayout) {
    for (const Product& p : Products()) {
        SCOPED_TRACE(p.shortName);
        kolv_test::TempDir dir;
        L1BOptions o = OptionsFor(p);
        std::string path = dir.file(kolv_test::L1BFileName(o));
        std::string error;
        ASSERT_TRUE(kolv_test::WriteL1B(path, o, &error)) << error;
        // The first eight characters of the generated file name must be the product's short name,
        // for example "MOD021KM".
        EXPECT_EQ(std::filesystem::path(path).filename().string().substr(0, 8), p.shortName);

        int32 sd = SDstart(path.c_str(), DFACC_READ);
        ASSERT_GE(sd, 0);
        // Each of these global attributes must hold exactly one value of the given number type.
        EXPECT_EQ(AttrInfo(sd, "Number of Scans"), std::make_pair(int32(DFNT_INT32), int32(1)));
        EXPECT_EQ(AttrInfo(sd, "Max Earth View Frames"),
                  std::make_pair(int32(DFNT_INT32), int32(1)));
        EXPECT_EQ(AttrInfo(sd, "Earth-Sun Distance"),
                  std::make_pair(int32(DFNT_FLOAT32), int32(1)));
        std::vector<int32_t> ints;
        ASSERT_EQ(ModisHdfReadInts(sd, "Number of Scans", ints), 0);
        EXPECT_EQ(ints, std::vector<int32_t>{2});
        std::string core;
        ASSERT_EQ(ModisHdfReadText(sd, "CoreMetadata.0", core), 0);
        // The spacing in these search strings must match the generator's metadata text exactly, or
        // find returns npos.
        size_t shortName = core.find("OBJECT                 = SHORTNAME");
        size_t platform = core.find("OBJECT                 = ASSOCIATEDPLATFORMSHORTNAME");
        ASSERT_NE(shortName, std::string::npos);
        ASSERT_NE(platform, std::string::npos);
        // The short name object must come before the platform object.
        EXPECT_LT(shortName, platform);
        EXPECT_NE(core.find(std::string("VALUE                = \"") + p.shortName + "\""),
                  std::string::npos);
        EXPECT_NE(core.find("VALUE                = \"2009-03-02\""), std::string::npos);
        EXPECT_NE(core.find("VALUE                = \"Terra\""), std::string::npos);

        for (const SdsShape& s : p.sets) {
            ExpectSds(sd, s.name, DFNT_UINT16, s.dims);
            ModisSds sds;
            ASSERT_EQ(sds.open(sd, s.name.c_str()), 0);
            // A three-dimensional set has its band count in the first dimension; a two-dimensional
            // set such as EV_Band26 counts as one band. Every scale and offset attribute must hold
            // one value per band.
            int32 bands = s.dims.size() == 3 ? s.dims[0] : 1;
            // Only three-dimensional sets carry band_names; AttrInfo gives -1 for the
            // two-dimensional set.
            EXPECT_EQ(AttrInfo(sds.id(), "band_names").first, s.dims.size() == 3 ? DFNT_CHAR8 : -1)
                << s.name;
            EXPECT_EQ(AttrInfo(sds.id(), "radiance_scales"),
                      std::make_pair(int32(DFNT_FLOAT32), bands));
            EXPECT_EQ(AttrInfo(sds.id(), "radiance_offsets"),
                      std::make_pair(int32(DFNT_FLOAT32), bands));
            // Only the emissive set lacks reflectance scales and offsets. EV_Band26 is expected to
            // have them, one value each.
            bool reflective = s.name != "EV_1KM_Emissive";
            EXPECT_EQ(AttrInfo(sds.id(), "reflectance_scales").second, reflective ? bands : -1)
                << s.name;
            EXPECT_EQ(AttrInfo(sds.id(), "reflectance_offsets").second, reflective ? bands : -1)
                << s.name;
        }
        ExpectSds(sd, "Latitude", DFNT_FLOAT32, p.nav);
        ExpectSds(sd, "Longitude", DFNT_FLOAT32, p.nav);
        ExpectSds(sd, "gflags", DFNT_UINT8, p.nav);
        ExpectSds(sd, "SolarZenith", DFNT_INT16, p.nav);
        ModisSds zenith;
        ASSERT_EQ(zenith.open(sd, "SolarZenith"), 0);
        EXPECT_EQ(AttrInfo(zenith.id(), "scale_factor"),
                  std::make_pair(int32(DFNT_FLOAT64), int32(1)));

        // The ingest's resolution table agrees with the grids of the product.
        ModisIngest in;
        // ModisApplyResolution derives NavRows and NumNavPts from resolution, subset flag, scan
        // count and frame count, so all four must be set before the call.
        in.ModisMetadata.SpatialResolution = static_cast<float>(p.resolution);
        in.SubsettedData = p.subset;
        in.nscans = 2;
        in.Max_EV_frames = 20;
        ASSERT_EQ(ModisApplyResolution(in), 0);
        EXPECT_EQ(in.NavRows, p.nav[0]);
        EXPECT_EQ(in.ModisMetadata.NumNavPts, p.nav[1]);
        zenith.close();
        SDend(sd);

        // The swath metadata is a Vdata, read through the H and V interfaces. It needs Hopen and
        // Vstart before the read and Vend and Hclose after, separately from the SD session that
        // was just ended.
        int32 file = Hopen(path.c_str(), DFACC_READ, 0);
        ASSERT_GE(file, 0);
        ASSERT_GE(Vstart(file), 0);
        std::vector<double> times;
        ASSERT_EQ(ModisHdfReadVdataDoubles(file, "Level 1B Swath Metadata", "EV Sector Start Time",
                                           2, times),
                  0);
        // 2009-03-02 is day 5904 after 1993-01-01; the granule starts at 10:30.
        EXPECT_EQ(times, (std::vector<double>{5904 * 86400.0 + 37800.0,
                                              5904 * 86400.0 + 37800.0 + 1.477145}));
        Vend(file);
        Hclose(file);
    }
}

// The ingest reads every band of every product and calibrates a scan.
TEST(L1BGenerator, IngestReadsAndCalibratesEveryProduct) {
    for (const Product& p : Products()) {
        SCOPED_TRACE(p.shortName);
        kolv_test::TempDir dir;
        L1BOptions o = OptionsFor(p);
        // With special values on, scan 0 of every band begins with special values, checked further
        // down.
        o.specialValues = true;
        std::string path = dir.file("granule.hdf");
        ASSERT_TRUE(kolv_test::WriteL1B(path, o, nullptr));
        int32 sd = SDstart(path.c_str(), DFACC_READ);
        ASSERT_GE(sd, 0);
        ModisIngest in;
        in.nscans = 2;
        in.SubsettedData = p.subset;
        in.ModisMetadata.SpatialResolution = static_cast<float>(p.resolution);
        in.Max_EV_frames = 20;
        ASSERT_EQ(ModisApplyResolution(in), 0);
        // Calibration inputs are set by hand rather than read from the file: a zero-filled zenith
        // grid of navigation size, its scale factor and an Earth-Sun distance.
        in.SolarZenith = calloc2dInt16Array(in.NavRows, in.ModisMetadata.NumNavPts);
        in.SolarZenithScaleFactor = 0.01;
        in.EarthSunDistance = 0.99f;
        int expectedBands = 0;
        {
            Quiet quiet;
            for (const SdsShape& s : p.sets) {
                // Each call appends one band record per band of the set and raises
                // CurrentBandCount; expectedBands sums the same counts from the table so the two
                // can be compared.
                ASSERT_EQ(ExtractBandAttributes(in, sd, s.name.c_str()), 0);
                expectedBands += s.dims.size() == 3 ? s.dims[0] : 1;
            }
            for (int b = 0; b < in.CurrentBandCount; ++b) {
                // Scan 1 is read last, so afterwards every band's ScanData holds scan 1, which the
                // checks below rely on.
                ASSERT_EQ(ReadModisScan(in, sd, 0, b), 0);
                ASSERT_EQ(ReadModisScan(in, sd, 1, b), 0);
            }
        }
        ASSERT_EQ(in.CurrentBandCount, expectedBands);
        EXPECT_LE(in.CurrentBandCount, MODIS_MAX_BANDS);
        for (const ModisBand& b : in.ModisBands) {
            // Two scans share the rows of the earth view sets. For example, 20 rows at 1 km means
            // 10 lines per scan.
            EXPECT_EQ(b.LinesPerScan * 2, p.sets[0].dims[1]) << b.Label;
            // Scan 1 holds no special values; its values are calibrated.
            for (float v : b.ScanData) {
                if (b.Kind == MODIS_REFLECTIVE) {
                    // Reflective bands must calibrate into (0, 1) and all other bands into (250,
                    // 320).
                    EXPECT_TRUE(v > 0.0f && v < 1.0f) << b.Label << " " << v;
                } else {
                    EXPECT_TRUE(v > 250.0f && v < 320.0f) << b.Label << " " << v;
                }
            }
        }
        // Scan 0 starts with the special values.
        {
            Quiet quiet;
            // Reading scan 0 again replaces ScanData, so the checks below see scan 0.
            for (int b = 0; b < in.CurrentBandCount; ++b) ASSERT_EQ(ReadModisScan(in, sd, 0, b), 0);
        }
        for (const ModisBand& b : in.ModisBands) {
            std::vector<float> first(b.ScanData.begin(), b.ScanData.begin() + 4);
            // The first four values of scan 0 come from the special values: reflective bands give
            // 1, 1, 0, 0 and other bands give 330, 330, 180, 180.
            EXPECT_EQ(first, b.Kind == MODIS_REFLECTIVE
                                 ? (std::vector<float>{1.0f, 1.0f, 0.0f, 0.0f})
                                 : (std::vector<float>{330.0f, 330.0f, 180.0f, 180.0f}))
                << b.Label;
        }
        // Only the full 1 km product carries all 39 bands, and only there is the band 20
        // reflectance read.
        if (p.resolution == 1000 && !p.subset) {
            Quiet quiet;
            EXPECT_EQ(in.CurrentBandCount, 39);
            ASSERT_NE(ReadCh20ReflScan(in, sd, 1), nullptr);
        }
        SDend(sd);
    }
}

// Reads the generator's navigation into the ingest's grids.
void ReadNavigation(int32 sd, ModisIngest& in) {
    // Allocation uses NavRows and NumNavPts, so ModisApplyResolution must have run first. The
    // grids are then filled one row of `points` values per read.
    ModisAllocateNavigation(in);
    ModisSds lat, lon, flags;
    ASSERT_EQ(lat.open(sd, "Latitude"), 0);
    ASSERT_EQ(lon.open(sd, "Longitude"), 0);
    ASSERT_EQ(flags.open(sd, "gflags"), 0);
    std::vector<float> row;
    std::vector<uint8_t> bytes;
    const int points = in.ModisMetadata.NumNavPts;
    for (int r = 0; r < in.NavRows; ++r) {
        ASSERT_EQ(lat.read({r, 0}, {1, points}, row), 0);
        std::copy(row.begin(), row.end(), in.LatBuffer[r]);
        ASSERT_EQ(lon.read({r, 0}, {1, points}, row), 0);
        std::copy(row.begin(), row.end(), in.LonBuffer[r]);
        ASSERT_EQ(flags.read({r, 0}, {1, points}, bytes), 0);
        std::copy(bytes.begin(), bytes.end(), in.gflags[r]);
    }
}

TEST(L1BGenerator, NavigationIsCoherentAndBadPointsAreRepaired) {
    kolv_test::TempDir dir;
    L1BOptions o;
    o.scans = 3;
    o.frames = 40;
    // Each pair is a row and point of the navigation grid, here with 3 scans of 40 frames.
    o.badNavigation = {{0, 0}, {2, 4}, {5, 8}};
    o.omit = {"SolarZenith"};
    std::string path = dir.file("nav.hdf");
    ASSERT_TRUE(kolv_test::WriteL1B(path, o, nullptr));
    int32 sd = SDstart(path.c_str(), DFACC_READ);
    ASSERT_GE(sd, 0);
    ModisIngest in;
    in.nscans = 3;
    in.Max_EV_frames = 40;
    in.ModisMetadata.SpatialResolution = 1000.0f;
    in.ModisMetadata.SatelliteAltitude = 705.0f;
    in.ModisMetadata.JulianDay = 61;
    ASSERT_EQ(ModisApplyResolution(in), 0);
    ReadNavigation(sd, in);
    // The generator marks each bad point with flag 1 and latitude 999.
    EXPECT_EQ(in.gflags[2][4], 1);
    EXPECT_EQ(in.LatBuffer[2][4], 999.0f);
    int repaired = -1;
    {
        Quiet quiet;
        // checkLatLons returns how many repairs it made.
        repaired = checkLatLons(in, in.NavRows, in.ModisMetadata.NumNavPts);
    }
    // Flagged points are repaired at every visit of the sweep.
    EXPECT_GE(repaired, 3);
    for (const auto& bad : o.badNavigation) {
        float lat = 0, lon = 0;
        o.badNavigation.clear();
        kolv_test::L1BNavigation(o, bad.first, bad.second, &lat, &lon);
        EXPECT_NEAR(in.LatBuffer[bad.first][bad.second], lat, 1e-3);
        EXPECT_NEAR(in.LonBuffer[bad.first][bad.second], lon, 1e-3);
    }

    // Interpolated to every data line, the navigation gives the angles of a
    // granule without a solar zenith grid.
    ModisSds zenith;
    // With SolarZenith left out, opening it gives MODIS_HDF_ABSENT, and MissingSolarZenith tells
    // the ingest to work from the navigation instead.
    EXPECT_EQ(zenith.open(sd, "SolarZenith"), MODIS_HDF_ABSENT);
    in.MissingSolarZenith = 1;
    std::vector<float> a(static_cast<size_t>(in.NavRows)), b(a.size()),
        outLat(static_cast<size_t>(in.DataRows)), outLon(outLat.size());
    // InterpolateLatLong expands one column at a time from NavRows to DataRows values. Each column
    // is therefore gathered into a and b, interpolated, and written back into Lat and Lon.
    for (int c = 0; c < in.ModisMetadata.NumNavPts; ++c) {
        for (int r = 0; r < in.NavRows; ++r) {
            a[static_cast<size_t>(r)] = in.LatBuffer[r][c];
            b[static_cast<size_t>(r)] = in.LonBuffer[r][c];
        }
        InterpolateLatLong(a.data(), b.data(), outLat.data(), outLon.data(), in.NavRows,
                           in.DataRows, in.ModisMetadata.StartNavPoint,
                           in.ModisMetadata.NavPointInterval);
        for (int r = 0; r < in.DataRows; ++r) {
            in.Lat[r][c] = outLat[static_cast<size_t>(r)];
            in.Lon[r][c] = outLon[static_cast<size_t>(r)];
        }
    }
    // One start time per scan, each 0.0004 after the one before.
    in.startTime = {17.5, 17.5004, 17.5008};
    {
        Quiet quiet;
        ASSERT_EQ(ExtractBandAttributes(in, sd, "EV_250_Aggr1km_RefSB"), 0);
        // PixelsPerLine is only known once ExtractBandAttributes has filled the band record, so
        // timePerPixel must be set after it.
        in.timePerPixel = timePerScan / in.ModisBands[0].PixelsPerLine;
        ASSERT_EQ(ReadModisScan(in, sd, 2, 0), 0);
    }
    for (float v : in.ModisBands[0].ScanData) EXPECT_TRUE(v > 0.0f && v < 1.0f) << v;
    SDend(sd);
}

TEST(L1BGenerator, DirectBroadcastPlatformsAndLeftOutObjects) {
    kolv_test::TempDir dir;
    L1BOptions o;
    o.directBroadcast = true;
    o.resolution = 500;
    o.platform = "Aqua";
    o.date = "2008-12-31";
    o.time = "23:55:10";
    o.omit = {"gflags", "Earth-Sun Distance", "Level 1B Swath Metadata"};
    // MYD for the Aqua platform, HKM for 500 m, then A, the year and day 366 (2008 is a leap
    // year), then 2355 with the seconds dropped.
    EXPECT_EQ(kolv_test::L1BFileName(o), "MYD02HKM.A2008366.2355.hdf");
    std::string path = dir.file(kolv_test::L1BFileName(o));
    ASSERT_TRUE(kolv_test::WriteL1B(path, o, nullptr));
    int32 sd = SDstart(path.c_str(), DFACC_READ);
    ASSERT_GE(sd, 0);
    std::string text;
    // A direct broadcast granule has no CoreMetadata.0; its start date and time are separate
    // global attributes. Only the first eight characters of the time are compared.
    EXPECT_EQ(ModisHdfReadText(sd, "CoreMetadata.0", text), MODIS_HDF_ABSENT);
    ASSERT_EQ(ModisHdfReadText(sd, "RANGEBEGINNINGDATE", text), 0);
    EXPECT_EQ(text, "2008-12-31");
    ASSERT_EQ(ModisHdfReadText(sd, "RANGEBEGINNINGTIME", text), 0);
    EXPECT_EQ(text.substr(0, 8), "23:55:10");
    // ModisHdfFindAttribute returns -1 when an attribute is absent.
    EXPECT_EQ(ModisHdfFindAttribute(sd, "Earth-Sun Distance"), -1);
    ModisSds sds;
    EXPECT_EQ(sds.open(sd, "gflags"), MODIS_HDF_ABSENT);
    EXPECT_EQ(sds.open(sd, "EV_500_RefSB"), 0);
    sds.close();
    SDend(sd);
    int32 file = Hopen(path.c_str(), DFACC_READ, 0);
    ASSERT_GE(file, 0);
    ASSERT_GE(Vstart(file), 0);
    std::vector<double> times;
    EXPECT_EQ(
        ModisHdfReadVdataDoubles(file, "Level 1B Swath Metadata", "EV Sector Start Time", 2, times),
        MODIS_HDF_ABSENT);
    Vend(file);
    Hclose(file);

    // Platforms in the core metadata.
    struct Case {
        const char* platform;
        const char* shortName;
        bool present;
    };
    // AM-1 and Aqua must each write the platform object, with Aqua giving the MYD prefix; an empty
    // platform omits the object and keeps MOD.
    for (const Case& c : {Case{"AM-1", "MOD021KM", true}, Case{"Aqua", "MYD021KM", true},
                          Case{"", "MOD021KM", false}}) {
        L1BOptions p;
        p.platform = c.platform;
        // The platform is part of the file name so that each case writes a distinct file.
        std::string file = dir.file(std::string("p") + c.shortName + c.platform + ".hdf");
        ASSERT_TRUE(kolv_test::WriteL1B(file, p, nullptr));
        int32 id = SDstart(file.c_str(), DFACC_READ);
        ASSERT_GE(id, 0);
        ASSERT_EQ(ModisHdfReadText(id, "CoreMetadata.0", text), 0);
        EXPECT_NE(text.find(std::string("\"") + c.shortName + "\""), std::string::npos)
            << c.platform;
        EXPECT_EQ(text.find("ASSOCIATEDPLATFORMSHORTNAME") != std::string::npos, c.present)
            << c.platform;
        SDend(id);
    }
}

TEST(MakeL1B, WritesTheGranuleItNames) {
    kolv_test::TempDir dir;
    kolv_test::RunResult r = kolv_test::RunPath(
        MAKE_L1B_PATH, {"-d", dir.path(), "-res", "250", "-db", "-date", "2010-07-04", "-time",
                        "01:02:03", "-scans", "1", "-badnav", "1,1", "-no_solar_zenith"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The tool prints the path of the granule it wrote, followed by a newline. 2010-07-04 is day
    // 185 (181 days through June, plus 4), and no platform option leaves the MOD prefix.
    EXPECT_EQ(r.out, dir.file("MOD02QKM.A2010185.0102.hdf") + "\n");
    EXPECT_EQ(r.err, "");
    int32 sd = SDstart(dir.file("MOD02QKM.A2010185.0102.hdf").c_str(), DFACC_READ);
    ASSERT_GE(sd, 0);
    ModisSds sds;
    ASSERT_EQ(sds.open(sd, "EV_250_RefSB"), 0);
    // A single scan at 250 m gives 40 rows of 80 columns for each of the 2 bands.
    EXPECT_EQ(sds.dims(), (std::vector<int32_t>{2, 40, 80}));
    sds.close();
    EXPECT_EQ(sds.open(sd, "SolarZenith"), MODIS_HDF_ABSENT);
    ASSERT_EQ(sds.open(sd, "gflags"), 0);
    std::vector<uint8_t> flags;
    // Row 1, points 0 to 2: the -badnav 1,1 option flags only the middle point.
    ASSERT_EQ(sds.read({1, 0}, {1, 3}, flags), 0);
    EXPECT_EQ(flags, (std::vector<uint8_t>{0, 1, 0}));
    sds.close();
    SDend(sd);

    // An unsupported resolution exits with status 1 and an error naming the output file.
    r = kolv_test::RunPath(MAKE_L1B_PATH, {"-o", dir.file("x.hdf"), "-res", "300"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: " + dir.file("x.hdf") + ": unsupported resolution\n");
    // An unknown option exits with status 1 and writes text starting with "Program: " to stderr.
    r = kolv_test::RunPath(MAKE_L1B_PATH, {"-bogus"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(0, 9), "Program: ");
}

}  // namespace
