// The expression language seen from outside a process: the messages and
// statuses with which evaluation ends the program, and pixel records made
// with and without the ancillary grid files (grids load once per process, so
// every case runs the probe afresh).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ancillary_grids.h"
#include "kolv_testing.h"

namespace {

using kolv_test::GridCellValue;

// Runs the probe binary and returns its stdout, stderr and exit status; each call is a fresh
// process, so grids loaded by one case cannot leak into the next.
kolv_test::RunResult Probe(const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env = {}) {
    kolv_test::RunOptions options;
    options.env = env;
    // Any of the three data-directory variables the caller does not set is removed from the
    // child's environment, so the developer's shell cannot point grid lookup at real files.
    for (const char* name : {"GSF_DATA_DIR", "EPA_DATA_DIR", "CC_DATA_DIR"})
        if (!env.count(name)) options.unsetEnv.push_back(name);
    return kolv_test::RunPath(GSF_LANG_PROBE_PATH, args, options);
}

// Builds the arguments "eval", the channel count, the values 1 through numChannels, "--", and then
// the texts; with the default 5, chN evaluates to N, which is why "ch5" prints "= 5".
std::vector<std::string> Eval(const std::vector<std::string>& texts, int numChannels = 5) {
    std::vector<std::string> args = {"eval", std::to_string(numChannels)};
    for (int c = 1; c <= numChannels; ++c) args.push_back(std::to_string(c));
    args.push_back("--");
    args.insert(args.end(), texts.begin(), texts.end());
    return args;
}

// Each case lists the texts given in order, the exact stdout and the exact stderr; the echo of the
// failing text is the last thing printed, because later texts never run.
TEST(LanguageProbe, EvaluationErrorsEndTheProgram) {
    struct Case {
        std::vector<std::string> texts;
        std::string out, err;
    } cases[] = {
        {{"ch5", "ch6"},
         "ch5\n= 5\nch6\n",
         "GSFEvaluateStack: error channel index 6 > numChannels 5\n"},
        {{"ch"}, "ch\n", "GSFEvaluateStack: error channel index 0 < 1\n"},
        {{"register20", "register21"},
         "register20\n= 0\nregister21\n",
         "GSFEvaluateStack: error register index 21 > GSF_FEATURE_NUM_REGISTERS 20\n"},
        {{"register0+1"}, "register0+1\n", "GSFEvaluateStack: error register index 0 < 1\n"},
        // A target is checked where it stands, before its value is computed.
        {{"ch9=register21"},
         "ch9=register21\n",
         "GSFEvaluateStack: error channel index 9 > numChannels 5\n"},
        {{"lat=1", "ch7=lat"},
         "lat=1\n= 1\n  Latitude 1\nch7=lat\n",
         "GSFEvaluateStack: error channel index 7 > numChannels 5\n"},
        // An error number left by a math function is no part of the message.
        {{"log(0)", "register9"}, "log(0)\n= -inf\nregister9\n= 0\n", ""},
        {{"log(ch1-1)+ch7"},
         "log(ch1-1)+ch7\n",
         "GSFEvaluateStack: error channel index 7 > numChannels 5\n"},
        // Lists compiled without the check may run out of operands.
        {{"ch1+"}, "ch1+\nstack processing error 1\n", ""},
        {{"value(1,2)+sin(3,4)"}, "value(1,2)+sin(3,4)\nstack processing error 1\n", ""},
    };
    // Each case starts its own process, so an error that ends one case cannot hide the next.
    for (const Case& c : cases) {
        // Names the failing case by its last text, the one expected to stop or finish the run.
        SCOPED_TRACE(c.texts.back());
        kolv_test::RunResult r = Probe(Eval(c.texts));
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        // Exit status 255 is expected whenever stderr is non-empty or stdout holds "error"; the
        // operand-shortage cases have an empty stderr but still expect 255, while "log(0)" prints
        // "-inf" and expects 0.
        EXPECT_EQ(r.status, c.err.empty() && c.out.find("error") == std::string::npos ? 0 : 255);
    }
}

// With -c and the two defines, the dump begins with the register target, then lists the operands
// of each operator before the operator, and ends with SET_VARIABLE.
TEST(LanguageProbe, CompileDumpsTheListWithDefines) {
    kolv_test::RunResult r =
        Probe({"compile", "-c", "x = ndvi > 0.3", "x:register3", "ndvi:(ch2-ch1)/(ch2+ch1)"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "code 0\nREG_LVALUE 3\nCHAN 2\nCHAN 1\nOPER SUB -\nCHAN 2\nCHAN 1\nOPER ADD +\n"
              "OPER DIV /\nCON 0.300000\nOPER GREATERTHAN >\nOPER SET_VARIABLE =\n");
    EXPECT_EQ(r.err, "");
    // Only the first line is compared: a chained assignment reports code 5 instead of the 0 above.
    kolv_test::RunResult chained = Probe({"compile", "lat=sz=1"});
    EXPECT_EQ(chained.out.substr(0, 7), "code 5\n");
}

// ---------------------------------------------------------------------------
// Pixel records and the ancillary grids

bool BuiltInDirectoryPresent() {
    // The missing-grid test skips when this directory exists, since the probe could find grids
    // there and the expected failures would not occur.
    return std::filesystem::exists("/usr/local/gsfdata/epa");
}

// The expected stderr text of a failed ancillary fetch; it always names the built-in directory,
// whatever GSF_DATA_DIR holds.
std::string Missing(const std::string& name) {
    return " FetchAncillary: Error: Ancillary data file " + name +
           " not available.  Check path.\nmake sure environment variable GSF_DATA_DIR is set "
           "properly\nor file " +
           name + " is in directory: /usr/local/gsfdata/epa/\n";
}

// For example, Line("class", 3) gives "class\n= 3\n", one echoed text and its integer result.
std::string Line(const std::string& text, int value) {
    return text + "\n= " + std::to_string(value) + "\n";
}

// Latitude 45.5, longitude 10.25: row 266 and column 1140 of grids 0, 1
// and 3, column 61 of the IGBP grid, which starts at 0 degrees.
const std::vector<std::string> kPixel = {"-pixel", "3", "45.5", "10.25", "30",
                                         "20",     "0", "200",  "2019"};

// After the pixel arguments, "2" is the channel count and 7 and 8 are the channel values, so
// "ch1*ch2" gives 56 and "ch2-ch1" gives 1.
std::vector<std::string> EvalPixel(const std::vector<std::string>& texts) {
    std::vector<std::string> args = {"eval"};
    args.insert(args.end(), kPixel.begin(), kPixel.end());
    args.insert(args.end(), {"2", "7", "8", "--"});
    args.insert(args.end(), texts.begin(), texts.end());
    return args;
}

TEST(PixelRecordGrids, FourGridsFillTheirFields) {
    kolv_test::TempDir dir;
    // The 1 given here is the same last argument passed to GridCellValue below, so the expected
    // cells match the written files.
    kolv_test::WriteGrids(dir.path() + "/epa", 1);
    kolv_test::RunResult r =
        Probe(EvalPixel({"olson_eco", "igbp_eco", "percent_water", "terrain", "class",
                         "julian_day+year", "lat", "ch2-ch1", "sg>84.08&&sg<84.1"}),
              {{"GSF_DATA_DIR", dir.path()}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // "class" is 3 from the first pixel argument, and "julian_day+year" is 200 + 2019 = 2219.
    EXPECT_EQ(r.out, Line("olson_eco", GridCellValue(0, 266, 1140, 1)) +
                         Line("igbp_eco", GridCellValue(2, 266, 61, 1)) +
                         Line("percent_water", GridCellValue(1, 266, 1140, 1)) +
                         Line("terrain", GridCellValue(3, 266, 1140, 1)) + Line("class", 3) +
                         Line("julian_day+year", 2219) + "lat\n= 45.5\n" + Line("ch2-ch1", 1) +
                         Line("sg>84.08&&sg<84.1", 1));
}

TEST(PixelRecordGrids, MissingGridsMatterOnlyWhenRead) {
    if (BuiltInDirectoryPresent()) GTEST_SKIP() << "grids installed in the built-in directory";
    kolv_test::TempDir none, partial;
    // Grids 1, 2 and 3 are written, but grid 0 is not, and that is the one read by "olson_eco".
    kolv_test::WriteGrids(partial.path() + "/epa", 2, {1, 2, 3});
    // Even with GSF_DATA_DIR set, the load report names the file in the built-in directory.
    const std::string olsonLoad =
        "cannot open file /usr/local/gsfdata/epa/owe14d.img\n"
        "system error code: No such file or directory\n"
        "GSFReadAncillaryFiles: Ancillary data file owe14d.img not available.  Check path.\n"
        "make sure environment variable GSF_DATA_DIR is set properly\n"
        "or file owe14d.img is in directory: /usr/local/gsfdata/epa/\n";

    // No grid at all: channel texts run; the first ancillary read ends it.
    kolv_test::RunResult r = Probe(EvalPixel({"ch1*ch2", "lat>45", "olson_eco", "ch1"}),
                                   {{"GSF_DATA_DIR", none.path()}});
    // The trailing "ch1" never prints: the first ancillary read ends the run.
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, Line("ch1*ch2", 56) + Line("lat>45", 1) + "olson_eco\n");
    // Guards both substr calls below against an stderr shorter than the expected pieces.
    ASSERT_GE(r.err.size(), Missing("owe14d.img").size());
    EXPECT_EQ(r.err.substr(0, olsonLoad.size()), olsonLoad);
    EXPECT_EQ(r.err.substr(r.err.size() - Missing("owe14d.img").size()), Missing("owe14d.img"));

    // Only the Olson grid missing: the others serve; an assigned field
    // needs no grid.
    const std::map<std::string, std::string> env = {{"GSF_DATA_DIR", partial.path()}};
    // After "olson_eco=4" the field holds 4, so "olson_eco+1" gives 5 with no grid; the load
    // report still reaches stderr once.
    kolv_test::RunResult served =
        Probe(EvalPixel({"percent_water", "olson_eco=4", "olson_eco+1", "terrain"}), env);
    EXPECT_EQ(served.status, 0);
    EXPECT_EQ(served.out, Line("percent_water", GridCellValue(1, 266, 1140, 2)) +
                              "olson_eco=4\n= 4\n  OlsonEcosystem 4\n  PendingAncillary 0\n" +
                              Line("olson_eco+1", 5) +
                              Line("terrain", GridCellValue(3, 266, 1140, 2)));
    EXPECT_EQ(served.err, olsonLoad);
    // Reading olson_eco with no assignment ends the run after the igbp_eco line; stderr holds the
    // load report followed by the fetch error.
    kolv_test::RunResult fatal = Probe(EvalPixel({"igbp_eco", "olson_eco"}), env);
    EXPECT_EQ(fatal.status, 255);
    EXPECT_EQ(fatal.out, Line("igbp_eco", GridCellValue(2, 266, 61, 2)) + "olson_eco\n");
    EXPECT_EQ(fatal.err, olsonLoad + Missing("owe14d.img"));

    // A position outside the grids gives 255 without looking for a file.
    std::vector<std::string> outside = {"eval", "-pixel", "0",  "91",        "0",
                                        "0",    "0",      "0",  "1",         "2000",
                                        "1",    "1",      "--", "olson_eco", "terrain"};
    // Latitude 91 lies outside every grid; both fields read 255 with exit status 0 and an empty
    // stderr, even though the directory holds no files.
    kolv_test::RunResult far = Probe(outside, {{"GSF_DATA_DIR", none.path()}});
    EXPECT_EQ(far.status, 0);
    EXPECT_EQ(far.out, Line("olson_eco", 255) + Line("terrain", 255));
    EXPECT_EQ(far.err, "");
}

// In a torvane record the three ecosystem fields come from the record's last three arguments (11,
// 12, 13); only terrain is read from a grid file.
TEST(PixelRecordGrids, TorvaneRecordsLookUpTheTerrainOnly) {
    kolv_test::TempDir dir;
    // Writes only grid 3 with fill value 5, the file that -terrain names below as fnocpt.img.
    kolv_test::WriteGrid(dir.path(), 3, 5);
    const std::vector<std::string> torvane = {"-torvane", "1",   "45.5", "10.25", "30", "20", "0",
                                              "55.5",     "200", "2019", "11",    "12", "13"};
    auto args = [&](bool terrain, const std::vector<std::string>& texts) {
        std::vector<std::string> a = {"eval"};
        if (terrain) a.insert(a.end(), {"-terrain", dir.path() + "/fnocpt.img"});
        a.insert(a.end(), torvane.begin(), torvane.end());
        // One channel with value 9, so "ch1+igbp_eco" gives 9 + 11 = 20.
        a.insert(a.end(), {"1", "9", "--"});
        a.insert(a.end(), texts.begin(), texts.end());
        return a;
    };
    kolv_test::RunResult r =
        Probe(args(true, {"igbp_eco", "percent_water", "olson_eco", "sg", "terrain"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, Line("igbp_eco", 11) + Line("percent_water", 12) + Line("olson_eco", 13) +
                         "sg\n= 55.5\n" + Line("terrain", GridCellValue(3, 266, 1140, 5)));

    // Without the terrain grid, everything else still evaluates.
    kolv_test::RunResult pending = Probe(args(false, {"ch1+igbp_eco", "terrain"}));
    EXPECT_EQ(pending.status, 255);
    EXPECT_EQ(pending.out, Line("ch1+igbp_eco", 20) + "terrain\n");
    EXPECT_EQ(pending.err,
              "GSFFetchTerrain: terrain data not initialized: call GSFInitiailizeTerrain first\n");
}

}  // namespace
