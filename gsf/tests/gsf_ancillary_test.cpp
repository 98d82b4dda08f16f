// Ancillary surface grids and sunglint.  The grid files are synthetic: each
// cell's byte is a known function of its grid, row and column (and of a tag
// telling apart copies placed in different directories).  Grids load once
// per process, so the search-path cases run the grid probe as a separate
// process each; the cell cases run in this process against one set of grids
// made before any test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GSF.h"
#include "ancillary_grids.h"
#include "gsf_test_handle.h"
#include "kolv_testing.h"

namespace {

using kolv_test::WriteGrid;
using kolv_test::WriteGrids;

// Grid dimensions shared with the file writer, so a file can be made exactly one cell short of a
// full grid (see the short-file case below).
const int kRows = kolv_test::kGridRows, kColumns = kolv_test::kGridColumns;
// Grid file names in grid-index order; the expected missing-grid reports are built by walking this
// list, so their order must match the order in which the loader reports them.
const auto& kNames = kolv_test::kGridNames;

// Expected byte of one synthetic cell. The tag tells apart copies written to different
// directories, so a fetched value shows which directory served the grid.
int CellValue(int grid, int row, int column, int tag) {
    return kolv_test::GridCellValue(grid, row, column, tag);
}

// The grids of this process: under GSF_DATA_DIR/epa with tag 1.
class GridEnvironment : public testing::Environment {
public:
    // Runs once, before any test in this process. It puts the tag-1 grids in an "epa" folder under
    // the temporary directory and points GSF_DATA_DIR at the parent directory. Clearing the other
    // two variables means no directory inherited from the caller can serve a grid here.
    void SetUp() override {
        dir_.reset(new kolv_test::TempDir);
        WriteGrids(dir_->path() + "/epa", 1);
        setenv("GSF_DATA_DIR", dir_->path().c_str(), 1);
        unsetenv("EPA_DATA_DIR");
        unsetenv("CC_DATA_DIR");
    }
    // Deletes the temporary directory only after every test in the process has run.
    void TearDown() override { dir_.reset(); }

private:
    std::unique_ptr<kolv_test::TempDir> dir_;
};

// Registering at namespace scope adds the environment during static initialisation, before any
// test runs; gtest then owns the object.
testing::Environment* const gGrids = testing::AddGlobalTestEnvironment(new GridEnvironment);

// One probe position with its expected cells. Grid 2 has its own column layout, so it gets
// separate indices. In the table, longitudes -180 and 180 both map to column 1079 in grid 2, but
// to columns 0 and 2159 in the other grids.
struct Position {
    float lat, lon;
    int row, column;          // grids 0, 1 and 3
    int igbpRow, igbpColumn;  // grid 2
};

// Covers both poles on both sides of the date line, the origin, a point just short of the date
// line, and two interior points. Row indices agree across layouts; only the columns differ.
const Position kPositions[] = {
    {90.0f, -180.0f, 0, 0, 0, 1079},         {-90.0f, 180.0f, 1079, 2159, 1079, 1079},
    {-90.0f, -0.5f, 1079, 1076, 1079, 2156}, {0.0f, 0.0f, 539, 1079, 539, 0},
    {90.0f, 180.0f, 0, 2159, 0, 1079},       {45.5f, 10.25f, 266, 1140, 266, 61},
    {-33.9f, -151.2f, 742, 172, 742, 1252},  {-0.01f, 179.99f, 539, 2158, 539, 1079},
};

// Each position is checked through the four per-pixel fetchers and through the older index-based
// FetchAncillary. All of them must read the single set of tag-1 grids that this process loads
// once.
TEST(AncillaryCells, CornersDateLineAndInterior) {
    for (const Position& p : kPositions) {
        SCOPED_TRACE(testing::Message() << p.lat << " " << p.lon);
        EXPECT_EQ(GSFAncillaryFetchPixelOlsonEcosystem(p.lat, p.lon),
                  CellValue(0, p.row, p.column, 1));
        EXPECT_EQ(GSFAncillaryFetchPixelWaterPercentage(p.lat, p.lon),
                  CellValue(1, p.row, p.column, 1));
        EXPECT_EQ(GSFAncillaryFetchPixelIGBPEcosystem(p.lat, p.lon),
                  CellValue(2, p.igbpRow, p.igbpColumn, 1));
        EXPECT_EQ(GSFAncillaryFetchPixelTerrainType(p.lat, p.lon),
                  CellValue(3, p.row, p.column, 1));
        // The older set reads the same files on its own.
        EXPECT_EQ(FetchAncillary(0, p.lat, p.lon), CellValue(0, p.row, p.column, 1));
        EXPECT_EQ(FetchAncillary(2, p.lat, p.lon), CellValue(2, p.igbpRow, p.igbpColumn, 1));
        EXPECT_EQ(FetchAncillary(3, p.lat, p.lon), CellValue(3, p.row, p.column, 1));
    }
}

// Latitudes beyond ±90 and longitudes beyond ±180 are counted as bad, but NaN is not. Each case
// makes eight fetches yet expects a count of 4, so only one of the two sets raises the counter.
// Clearing the counter before each case keeps the counts from adding up across cases.
TEST(AncillaryCells, InvalidPositionsGive255) {
    const float kNaN = std::nanf("");
    struct Case {
        float lat, lon;
        bool counted;  // raises the bad position counter
    } cases[] = {{91.0f, 0.0f, true},   {-90.5f, 10.0f, true}, {0.0f, 180.01f, true},
                 {0.0f, -181.0f, true}, {kNaN, 10.0f, false},  {10.0f, kNaN, false}};
    // Ordered so that the array index matches the grid number passed to FetchAncillary in the same
    // loop.
    unsigned char (*fetch[4])(float, float) = {
        GSFAncillaryFetchPixelOlsonEcosystem, GSFAncillaryFetchPixelWaterPercentage,
        GSFAncillaryFetchPixelIGBPEcosystem, GSFAncillaryFetchPixelTerrainType};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lat << " " << c.lon);
        GSFClearBadLatLonCount();
        for (int grid = 0; grid < 4; ++grid) {
            EXPECT_EQ(fetch[grid](c.lat, c.lon), 255);
            EXPECT_EQ(FetchAncillary(grid, c.lat, c.lon), 255);
        }
        EXPECT_EQ(GSFGetBadLatLonCount(), c.counted ? 4 : 0);
    }
    // Grid numbers outside 0..3 give 255 rather than reading any grid.
    EXPECT_EQ(FetchAncillary(4, 0.0f, 0.0f), 255);
    EXPECT_EQ(FetchAncillary(-1, 0.0f, 0.0f), 255);
}

// A three-pixel handle. Pixels 0 and 1 reuse positions from kPositions, so their expected cells
// come from that table. Pixel 2 has latitude 95, so every line must hold 255 there.
TEST(AncillaryCells, LineFetchersFillTheHandleBuffers) {
    gsf_test::Handle gsf = gsf_test::NewReadHandle(3, 0, 0, 0);
    const float lats[3] = {90.0f, 45.5f, 95.0f}, lons[3] = {-180.0f, 10.25f, 0.0f};
    for (int p = 0; p < 3; ++p) {
        gsf->Latitude[p] = lats[p];
        gsf->Longitude[p] = lons[p];
    }
    // The line fetchers read the handle's positions only when this flag is set; the second half of
    // the test clears it.
    gsf->LatLonReady = 1;
    unsigned char* olson = GSFAncillaryFetchOlsonEcosystem(gsf.get());
    unsigned char* water = GSFAncillaryFetchWaterPercentage(gsf.get());
    unsigned char* igbp = GSFAncillaryFetchIGBPEcosystem(gsf.get());
    unsigned char* terrain = GSFAncillaryFetchTerrainType(gsf.get());
    // The line fetchers return the handle's own buffers rather than separate storage.
    EXPECT_EQ(olson, gsf->OlsonEcosystem);
    EXPECT_EQ(igbp, gsf->IGBPEcosystem);
    EXPECT_EQ(olson[0], CellValue(0, 0, 0, 1));
    EXPECT_EQ(water[1], CellValue(1, 266, 1140, 1));
    EXPECT_EQ(igbp[1], CellValue(2, 266, 61, 1));
    EXPECT_EQ(terrain[1], CellValue(3, 266, 1140, 1));
    for (unsigned char* line : {olson, water, igbp, terrain}) EXPECT_EQ(line[2], 255);

    // A line without navigation has no positions: every pixel invalid.
    gsf->LatLonReady = 0;
    // Pixel 0 is a valid corner while the flag is set, so 255 here shows the flag alone makes it
    // invalid.
    EXPECT_EQ(GSFAncillaryFetchTerrainType(gsf.get())[0], 255);
}

// Sunglint of the mirror geometry and its neighbours.
TEST(Sunglint, ReferenceValues) {
    // Angles are in degrees: solar zenith, viewing zenith and relative azimuth. With relative
    // azimuth 0, equal zeniths give the full 100, and swapping the two zeniths gives the same
    // value.
    struct Case {
        float sz, vz, ra, expected;
    } cases[] = {
        {30, 30, 0, 100.0f},  // the mirror direction: no glint angle
        {30, 20, 0, 84.09f},  // a glint angle of 5 degrees
        {20, 30, 0, 84.09f},
        {45, 45, 0, 100.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sz << " " << c.vz << " " << c.ra);
        // With the formula used below, a 5-degree glint angle is 0.0873 rad; 0.0873 / 0.1482 ≈
        // 0.589, squared ≈ 0.347, and 100·exp(-0.173) ≈ 84.09. Both the new and the older function
        // must agree within 0.01.
        EXPECT_NEAR(GSFAncillaryFetchPixelSunglint(c.sz, c.vz, c.ra), c.expected, 0.01);
        EXPECT_NEAR(ComputeSunglint(c.sz, c.vz, c.ra), c.expected, 0.01);
    }
}

// Zero geometry is a case of its own: 30/30/0 gives 100, yet 0/0/0 must give exactly 0.
TEST(Sunglint, AlwaysFinite) {
    // No geometry at all gives no glint, from every function.
    EXPECT_EQ(GSFAncillaryFetchPixelSunglint(0, 0, 0), 0.0f);
    EXPECT_EQ(ComputeSunglint(0, 0, 0), 0.0f);
    // Equal zeniths seen from the sun's side: the formula's quotient is 0/0
    // there; its limit gives a glint angle equal to the zenith (30 degrees).
    double expected =
        100.0 *
        std::exp(-0.5 * std::pow((30.0 * 3.14159265358979 / 180.0) / 0.14823430404973778, 2));
    // 30 degrees is 0.5236 rad; 0.5236 / 0.1482 ≈ 3.53, squared ≈ 12.48, and 100·exp(-6.24) ≈
    // 0.195, so this checks the limit value rather than a NaN.
    EXPECT_NEAR(GSFAncillaryFetchPixelSunglint(30, 30, 180), expected, 0.01);
    // Rounding near the mirror direction never takes the cosine out of range.
    for (float sz = 0; sz <= 89; sz += 0.5f)
        for (float vz = 0; vz <= 70; vz += 0.5f)
            for (float ra : {0.0f, 0.001f, 90.0f, 179.999f, 180.0f}) {
                // The sweep includes azimuths just off 0 and 180, where rounding is most likely to
                // push the cosine argument past ±1. ASSERT stops at the first bad value instead of
                // reporting thousands of failures.
                float g = GSFAncillaryFetchPixelSunglint(sz, vz, ra);
                ASSERT_TRUE(g >= 0.0f && g <= 100.0f) << sz << " " << vz << " " << ra << " " << g;
            }
}

TEST(Sunglint, LineFetcherUsesTheLineAngles) {
    // The three pixels repeat the mirror case, the 5-degree case and zero geometry. Both readiness
    // flags are set before fetching.
    gsf_test::Handle gsf = gsf_test::NewReadHandle(3, 0, 0, 0);
    const float sz[3] = {30, 30, 0}, vz[3] = {30, 20, 0};
    for (int p = 0; p < 3; ++p) {
        gsf->SolarZenith[p] = sz[p];
        gsf->ViewingZenith[p] = vz[p];
        gsf->RelativeAzimuth[p] = 0.0f;
    }
    gsf->LatLonReady = gsf->AnglesReady = 1;
    float* glint = GSFAncillaryFetchSunglint(gsf.get());
    // The returned pointer must be the handle's Sunglint buffer.
    EXPECT_EQ(glint, gsf->Sunglint);
    EXPECT_NEAR(glint[0], 100.0f, 0.01);
    EXPECT_NEAR(glint[1], 84.09f, 0.01);
    EXPECT_EQ(glint[2], 0.0f);
}

// ---------------------------------------------------------------------------
// Search path and missing grids, one process per case.

std::string Report(const std::string& lastPath, const std::string& name) {
    // The exact text the loader prints to standard output for one grid it cannot open. lastPath is
    // the final path it tried, which in these cases is in the built-in directory.
    return "cannot open file " + lastPath + "\nGSFReadAncillaryFiles: Ancillary data file " + name +
           " not available.  Check path.\nmake sure environment variable GSF_DATA_DIR "
           "is set properly\nor file " +
           name + " is in directory: /usr/local/gsfdata/epa/\n";
}

// Cases that expect grids to be missing skip when this directory exists, since the loader would
// find grids there.
bool BuiltInDirectoryPresent() {
    return std::filesystem::exists("/usr/local/gsfdata/epa");
}

// Runs the probe executable as a child process, so each case gets a fresh load. Variables not
// given are unset, because otherwise the child would inherit the GSF_DATA_DIR that GridEnvironment
// set in this process.
kolv_test::RunResult Probe(const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env) {
    kolv_test::RunOptions options;
    options.env = env;
    for (const char* name : {"GSF_DATA_DIR", "EPA_DATA_DIR", "CC_DATA_DIR"})
        if (!env.count(name)) options.unsetEnv.push_back(name);
    return kolv_test::RunPath(GSF_GRID_PROBE_PATH, args, options);
}

// The values at latitude 90, longitude -180 of grids with the given tags.
std::string Corner(int t0, int t1, int t2, int t3) {
    return std::to_string(CellValue(0, 0, 0, t0)) + " " + std::to_string(CellValue(1, 0, 0, t1)) +
           " " + std::to_string(CellValue(2, 0, 1079, t2)) + " " +
           std::to_string(CellValue(3, 0, 0, t3)) + "\n";
}

// Three directories hold full sets with tags 1, 2 and 3, so the tags in the output reveal which
// variable served each grid.
TEST(AncillarySearch, EnvironmentVariablesInOrder) {
    kolv_test::TempDir gsfDir, epaDir, ccDir, emptyDir;
    WriteGrids(gsfDir.path() + "/epa", 1);
    // This set is written straight into the directory, not into an "epa" folder. The last case
    // shows EPA_DATA_DIR is read that way, while the other two variables get "/epa" appended.
    WriteGrids(epaDir.path(), 2);
    WriteGrids(ccDir.path() + "/epa", 3);
    const std::string gsf = gsfDir.path(), epa = epaDir.path(), cc = ccDir.path(),
                      none = emptyDir.path();
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        std::string values;
    } cases[] = {
        {"GSF_DATA_DIR first",
         {{"GSF_DATA_DIR", gsf}, {"EPA_DATA_DIR", epa}, {"CC_DATA_DIR", cc}},
         Corner(1, 1, 1, 1)},
        {"EPA_DATA_DIR with GSF_DATA_DIR unset", {{"EPA_DATA_DIR", epa}}, Corner(2, 2, 2, 2)},
        {"EPA_DATA_DIR when GSF_DATA_DIR has no grids",
         {{"GSF_DATA_DIR", none}, {"EPA_DATA_DIR", epa}, {"CC_DATA_DIR", cc}},
         Corner(2, 2, 2, 2)},
        {"CC_DATA_DIR last", {{"GSF_DATA_DIR", none}, {"CC_DATA_DIR", cc}}, Corner(3, 3, 3, 3)},
        {"EPA_DATA_DIR is the directory itself, not its epa folder",
         {{"EPA_DATA_DIR", gsf}, {"CC_DATA_DIR", cc}},
         Corner(3, 3, 3, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // "new" with one position makes the probe print "loaded" and then the four grid values.
        kolv_test::RunResult r = Probe({"new", "90", "-180"}, c.env);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "loaded\n" + c.values);
        EXPECT_EQ(r.err, "");
    }
}

// Each directory holds only some grids, and grid 3 is in both the EPA and CC directories. The
// output shows the search runs per grid and that EPA_DATA_DIR wins for grid 3 (tag 2).
TEST(AncillarySearch, EachGridFromWhereItIsFound) {
    kolv_test::TempDir gsfDir, epaDir, ccDir;
    WriteGrids(gsfDir.path() + "/epa", 1, {0});
    WriteGrids(epaDir.path(), 2, {1, 3});
    WriteGrids(ccDir.path() + "/epa", 3, {2, 3});
    kolv_test::RunResult r =
        Probe({"new", "90", "-180", "-90", "180"}, {{"GSF_DATA_DIR", gsfDir.path()},
                                                    {"EPA_DATA_DIR", epaDir.path()},
                                                    {"CC_DATA_DIR", ccDir.path()}});
    EXPECT_EQ(r.status, 0);
    std::string far = std::to_string(CellValue(0, 1079, 2159, 1)) + " " +
                      std::to_string(CellValue(1, 1079, 2159, 2)) + " " +
                      std::to_string(CellValue(2, 1079, 1079, 3)) + " " +
                      std::to_string(CellValue(3, 1079, 2159, 2)) + "\n";
    // Two positions give two value lines after "loaded".
    EXPECT_EQ(r.out, "loaded\n" + Corner(1, 2, 3, 2) + far);
}

TEST(AncillarySearch, MissingGridsAreReportedAndFatalOnlyWhenNeeded) {
    // Every grid must be missing from all search directories, including the built-in one, for the
    // reports below to match.
    if (BuiltInDirectoryPresent()) GTEST_SKIP() << "grids installed in the built-in directory";
    kolv_test::TempDir empty, partial;
    WriteGrids(partial.path() + "/epa", 1, {0, 2});
    std::string reports;
    for (const char* name : kNames)
        reports += Report(std::string("/usr/local/gsfdata/epa/") + name, name);

    // Loading reports every missing grid and goes on; invalid positions need
    // no grid at all.
    kolv_test::RunResult quiet = Probe({"new", "91", "0"}, {{"GSF_DATA_DIR", empty.path()}});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, reports + "loaded\n255 255 255 255\n");

    // The first value needed from a missing grid ends the program.
    const std::string fatal =
        "GSFReadAncillaryFiles: Error: Ancillary data file fnocwat.img not available.  Check "
        "path.\nmake sure environment variable GSF_DATA_DIR is set properly\nor file "
        "fnocwat.img is in directory: /usr/local/gsfdata/epa/\n";
    // The partial set has grids 0 and 2, so only the reports for the other two files appear. The
    // first fetch at a valid position needing grid 1 prints the fatal message to standard output
    // and exits with status 255.
    kolv_test::RunResult r = Probe({"new", "0", "0"}, {{"GSF_DATA_DIR", partial.path()}});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, Report("/usr/local/gsfdata/epa/fnocwat.img", "fnocwat.img") +
                         Report("/usr/local/gsfdata/epa/fnocpt.img", "fnocpt.img") + "loaded\n" +
                         fatal);
    EXPECT_EQ(r.err, "");

    // Grids that are there still serve.
    kolv_test::RunResult served =
        Probe({"new_grid", "2", "90", "-180"}, {{"GSF_DATA_DIR", partial.path()}});
    EXPECT_EQ(served.status, 0);
    EXPECT_EQ(served.out.substr(served.out.find("loaded\n")),
              "loaded\n" + std::to_string(CellValue(2, 0, 1079, 1)) + "\n");
}

TEST(AncillarySearch, ShortGridFileIsReportedAndNotUsed) {
    if (BuiltInDirectoryPresent()) GTEST_SKIP() << "grids installed in the built-in directory";
    kolv_test::TempDir gsfDir, epaDir;
    WriteGrids(gsfDir.path() + "/epa", 1, {0, 1, 2});
    // Grid 3 is written one byte short of kRows·kColumns, while EPA_DATA_DIR holds a full tag-2
    // copy.
    WriteGrid(gsfDir.path() + "/epa", 3, 1, size_t(kRows) * kColumns - 1);
    WriteGrids(epaDir.path(), 2, {3});
    const std::map<std::string, std::string> env = {{"GSF_DATA_DIR", gsfDir.path()},
                                                    {"EPA_DATA_DIR", epaDir.path()}};
    const std::string shortReport = "GSFReadAncillaryFiles: Ancillary data file " + gsfDir.path() +
                                    "/epa/fnocpt.img is shorter than a grid\n";
    // Fetching grid 1 still works; the short file is reported by its full path before "loaded".
    kolv_test::RunResult fine = Probe({"new_grid", "1", "90", "-180"}, env);
    EXPECT_EQ(fine.status, 0);
    EXPECT_EQ(fine.out, shortReport + "loaded\n" + std::to_string(CellValue(1, 0, 0, 1)) + "\n");
    kolv_test::RunResult r = Probe({"new_grid", "3", "90", "-180"}, env);
    EXPECT_EQ(r.status, 255);
    // 7 is the length of "loaded\n". The fetch of grid 3 still ends with status 255 and "not
    // available", so the full copy in EPA_DATA_DIR is not picked up.
    EXPECT_EQ(r.out.substr(0, shortReport.size() + 7), shortReport + "loaded\n");
    EXPECT_NE(r.out.find("Ancillary data file fnocpt.img not available"), std::string::npos);
}

// The older set loads only when first used and reports on standard error, including the system
// error text. The first three values print, each followed by a space, and the fourth fetch ends
// the program.
TEST(AncillaryOlderSet, ReportsOnStandardErrorAndLoadsOnFirstUse) {
    if (BuiltInDirectoryPresent()) GTEST_SKIP() << "grids installed in the built-in directory";
    kolv_test::TempDir dir;
    WriteGrids(dir.path(), 4, {0, 1, 2});
    kolv_test::RunResult fine = Probe({"old", "-90", "180"}, {{"EPA_DATA_DIR", dir.path()}});
    // Grid 3 is missing: reported, then needed for the fourth value.
    EXPECT_EQ(fine.status, 255);
    EXPECT_EQ(fine.out, std::to_string(CellValue(0, 1079, 2159, 4)) + " " +
                            std::to_string(CellValue(1, 1079, 2159, 4)) + " " +
                            std::to_string(CellValue(2, 1079, 1079, 4)) + " ");
    EXPECT_EQ(fine.err,
              "cannot open file /usr/local/gsfdata/epa/fnocpt.img\n"
              "system error code: No such file or directory\n"
              "GSFReadAncillaryFiles: Ancillary data file fnocpt.img not available.  Check "
              "path.\nmake sure environment variable GSF_DATA_DIR is set properly\n"
              "or file fnocpt.img is in directory: /usr/local/gsfdata/epa/\n"
              " FetchAncillary: Error: Ancillary data file fnocpt.img not available.  Check "
              "path.\nmake sure environment variable GSF_DATA_DIR is set properly\n"
              "or file fnocpt.img is in directory: /usr/local/gsfdata/epa/\n");
}

TEST(AncillaryOlderSet, InitialisedGridsWithClampedCells) {
    kolv_test::TempDir dir;
    // The older initialisers take an explicit file path, so these files are written directly with
    // tags 5 and 6 and the probe runs with all three variables unset.
    WriteGrid(dir.path(), 0, 5);
    WriteGrid(dir.path(), 3, 6);
    const std::string olson = dir.path() + "/owe14d.img", terrain = dir.path() + "/fnocpt.img";
    struct Case {
        std::vector<std::string> args;
        std::string out, err;
    } cases[] = {
        {{"old_terrain", terrain, "45.5", "10.25"},
         std::to_string(CellValue(3, 266, 1140, 6)) + "\n",
         ""},
        {{"old_olson", olson, "95", "-200"},
         std::to_string(CellValue(0, 0, 0, 5)) + "\n",
         "FetchEPA: invalid latitude 95.000000\nFetchEPA: invalid longitude -200.000000\n"},
        {{"old_olson", olson, "-100", "nan"},
         std::to_string(CellValue(0, 1079, 0, 5)) + "\n",
         "FetchEPA: invalid latitude -100.000000\nFetchEPA: invalid longitude nan\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[2] + " " + c.args[3]);
        kolv_test::RunResult r = Probe(c.args, {});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(AncillaryOlderSet, MissingOrUninitialisedGridsEndTheProgram) {
    kolv_test::TempDir dir;
    // A 1000-byte file is far shorter than a grid, so initialising terrain from it fails.
    WriteGrid(dir.path(), 3, 1, 1000);  // too short to be a grid
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"old_terrain_unset", "0", "0"},
         "GSFFetchTerrain: terrain data not initialized: call GSFInitiailizeTerrain first\n"},
        {{"old_terrain", dir.path() + "/fnocpt.img", "0", "0"},
         "GSFInitializeTerrain: error: cannot read Terrain file " + dir.path() + "/fnocpt.img\n"},
        {{"old_olson", dir.path() + "/none.img", "0", "0"},
         "GSFInitializeOlsonEcosystem: error: cannot read Olson Ecosystem file " + dir.path() +
             "/none.img\nsystem error code: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        kolv_test::RunResult r = Probe(c.args, {});
        // Each failure exits with status 255, writes nothing to standard output, and writes only
        // its message to standard error.
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

}  // namespace
