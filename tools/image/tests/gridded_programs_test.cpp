// The gridded-field programs run as built: vorticity, cyclone marks, arrow
// plots, cyclone tracks and tropical-ocean clusters.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "KOLV_PatternSet.h"
#include "image_test_util.h"
#include "kolv_testing.h"

using image_test::BinBytes;
using image_test::Filled;
using image_test::Make;
using image_test::Set;
using image_test::ParseBin;
using image_test::Pixels;
using image_test::SaveBin;
using kolv_test::ReadFile;
using kolv_test::RunOptions;
using kolv_test::RunResult;
using kolv_test::TempDir;

namespace {

// Starts the program in the temporary directory, so the relative names in each argument list
// resolve there.
RunOptions In(const TempDir& dir) {
    RunOptions o;
    o.workdir = dir.path();
    return o;
}

// Tells whether the run left a file of that name in the temporary directory.
bool Exists(const TempDir& dir, const std::string& name) {
    return std::filesystem::exists(dir.file(name));
}

// ---------------------------------------------------------------------------
// Help texts and missing options

struct HelpCase {
    const char* program;
    std::vector<std::string> args;
};

// Names a failing case by its full command line.
void PrintTo(const HelpCase& c, std::ostream* os) {
    *os << c.program;
    for (const std::string& a : c.args) *os << " " << a;
}

class GriddedHelp : public ::testing::TestWithParam<HelpCase> {};

// Every case must end in the help text on stderr, with status 1 and nothing on stdout; the
// directory must stay empty, which shows that no program writes a file before it refuses its
// command line.
TEST_P(GriddedHelp, HelpOnStderrAndStatusOne) {
    const HelpCase& c = GetParam();
    TempDir dir;
    const RunResult r = kolv_test::Run(c.program, c.args, In(dir));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("Program: " + std::string(c.program) + "\n\nOptions:\n", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("\nDescription:\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Each entry is a command line that is not enough to run: only -h, a -B of x, a missing -o, an
// option missing from the cyclone set, missing inputs, a missing cyclone directory, an -i list
// with no names in it, and -h beside -k 0, which shows the help rather than the cluster-count
// error seen further down.
const HelpCase kHelpCases[] = {
    {"KOLV_DaoVorticity", {"-h"}},
    {"KOLV_DaoVorticity", {"-i", "u.bin,v.bin", "-o", "out.bin", "-B", "x"}},
    {"KOLV_DaoVorticity", {"-i", "u.bin,v.bin"}},
    {"KOLV_DaoCyclone", {"-f", "f", "-p", "p", "-v", "v", "-o", "o"}},
    {"KOLV_VectorPlot", {"-o", "out.bin"}},
    {"KOLV_DaoTrack", {"-i", "m", "-o", "t.bin"}},
    {"KOLV_DaoTropical", {"-f", "f.bin", "-i", " , {}", "-o", "l.bin"}},
    {"KOLV_DaoTropical", {"-h", "-k", "0"}},
};

// One test per command line in the table.
INSTANTIATE_TEST_SUITE_P(Programs, GriddedHelp, ::testing::ValuesIn(kHelpCases));

// ---------------------------------------------------------------------------
// KOLV_DaoVorticity

TEST(DaoVorticityProgram, WritesTheVorticityOfTheChosenPlane) {
    // The grid is 70 x 67 with two planes in each input; -z 1 picks plane 1.
    TempDir dir;
    // 70 x 67: the equator row 33 has dx = round(300 / 40074.152 * 70) = 1
    // and dy = round(67 * 2.695004 / 360) = 1.
    Pixels u = Filled(70, 67, 2, 0), v = Filled(70, 67, 2, 0);
    // The only nonzero v, a 2 at column 0 of the equator row in plane 1.
    Set(v, 0, 33, 2.0f, 1);
    Set(u, 9, 33, 8.0f, 0);  // plane 0 is not read
    SaveBin(dir.file("u.bin"), u);
    SaveBin(dir.file("v.bin"), v);
    // The -i list may be in braces with a comma and a space between the names.
    const RunResult r = kolv_test::Run(
        "KOLV_DaoVorticity", {"-i", "{u.bin, v.bin}", "-o", "out.bin", "-z", "1", "-s", "9"},
        In(dir));
    EXPECT_EQ(r.status, 0);
    // Each input name is echoed as it is taken.
    EXPECT_EQ(r.out, "Infile 0 {u.bin}\nInfile 1 {v.bin}\n");
    EXPECT_EQ(r.err, "");
    // One plane out; plane 1 of u is all zero, so only the lone v matters, and it is read by the
    // columns one dx on either side of it.
    Pixels expected = Filled(70, 67, 1, 0);
    // Column 1 reads column 0 as x - dx and gets +2.
    Set(expected, 1, 33, 2.0f);
    Set(expected, 69, 33, -2.0f);  // column 69 reads column 0 as x + dx
    EXPECT_EQ(ReadFile(dir.file("out.bin")), BinBytes(expected));
}

// Each refused run echoes the names it took, prints one error and leaves no out.bin behind.
TEST(DaoVorticityProgram, RefusedRuns) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string out, err;
    } cases[] = {
        {"one input", {"-i", "u.bin"}, "Infile 0 {u.bin}\n",
         "Error: Expected two input images, got 1\n"},
        {"three inputs", {"-i", "u.bin v.bin u.bin"},
         "Infile 0 {u.bin}\nInfile 1 {v.bin}\nInfile 2 {u.bin}\n",
         "Error: Expected two input images, got 3\n"},
        {"sizes differ", {"-i", "u.bin,w.bin"}, "Infile 0 {u.bin}\nInfile 1 {w.bin}\n",
         "Error: Input image 1 and 2 are not the same size.\n"},
        {"no such plane", {"-i", "u.bin,v.bin", "-z", "1"}, "Infile 0 {u.bin}\nInfile 1 {v.bin}\n",
         "Error: Input images have no plane 1.\n"},
        {"unreadable input", {"-i", "u.bin,none.bin"}, "Infile 0 {u.bin}\nInfile 1 {none.bin}\n",
         "Could not open file none.bin\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // u and v agree at 4 x 4 with one plane, so -z 1 asks for a plane that is not there; w is
        // 4 x 5 to give a size mismatch.
        SaveBin(dir.file("u.bin"), Filled(4, 4, 1, 1));
        SaveBin(dir.file("v.bin"), Filled(4, 4, 1, 1));
        SaveBin(dir.file("w.bin"), Filled(4, 5, 1, 1));
        // Every case gets the same -o, added last.
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", "out.bin"});
        const RunResult r = kolv_test::Run("KOLV_DaoVorticity", args, In(dir));
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_FALSE(Exists(dir, "out.bin")) << c.name;
    }
}

// ---------------------------------------------------------------------------
// KOLV_DaoCyclone

TEST(DaoCycloneProgram, MarksCyclonesOnACopyOfThePressureImage) {
    // Pressure has two planes; the flag, vorticity and field images have one.
    TempDir dir;
    Pixels flag = Filled(3, 341, 1, 0), pressure = Filled(3, 341, 2, 1010),
           zeta = Filled(3, 341, 1, 70), field = Filled(3, 341, 1, 0.9f);
    // The lone low pressure that becomes the only cyclone mark.
    Set(pressure, 1, 150, 990.0f);
    Set(flag, 2, 150, 1.0f);
    // A mark in plane 1 that must come through unchanged.
    Set(pressure, 0, 0, 5.0f, 1);
    SaveBin(dir.file("f.bin"), flag);
    SaveBin(dir.file("p.bin"), pressure);
    SaveBin(dir.file("v.bin"), zeta);
    SaveBin(dir.file("c.bin"), field);
    const RunResult r = kolv_test::Run(
        "KOLV_DaoCyclone", {"-f", "f.bin", "-p", "p.bin", "-v", "v.bin", "-c", "c.bin", "-o", "o.bin"},
        In(dir));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    // The output is the pressure image with plane 0 rewritten: rows 0 to 19 become 0, the flagged
    // pixel 1, the cyclone 3 and every other pixel 2, while plane 1 keeps its 5 at (0, 0).
    Pixels expected = pressure;
    for (int y = 0; y < 341; ++y)
        for (int x = 0; x < 3; ++x)
            Set(expected, x, y, y < 20 || y > 340 ? 0.0f : (x == 2 && y == 150 ? 1.0f : 2.0f));
    Set(expected, 1, 150, 3.0f);
    EXPECT_EQ(ReadFile(dir.file("o.bin")), BinBytes(expected));
}

// The vorticity image alone is changed; 4 columns and 340 rows get the same size message, so sizes
// are compared before the row count.
TEST(DaoCycloneProgram, RefusedInputsWriteNothing) {
    const struct {
        const char* name;
        Pixels vorticity;
        std::string err;
    } cases[] = {
        {"sizes differ", Filled(4, 341, 1, 0), "Error: Input images are not the same size.\n"},
        {"too few rows", Filled(3, 340, 1, 0), "Error: Input images are not the same size.\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        for (const char* name : {"f.bin", "p.bin", "c.bin"})
            SaveBin(dir.file(name), Filled(3, 341, 1, 0));
        SaveBin(dir.file("v.bin"), c.vorticity);
        const RunResult r = kolv_test::Run(
            "KOLV_DaoCyclone",
            {"-f", "f.bin", "-p", "p.bin", "-v", "v.bin", "-c", "c.bin", "-o", "o.bin"}, In(dir));
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_FALSE(Exists(dir, "o.bin")) << c.name;
    }
    // All four inputs now agree at 340 rows, so the size check passes and the check on 341 rows
    // refuses the run, named by the flag image; a missing c.bin is reported before that.
    TempDir dir;
    for (const char* name : {"f.bin", "p.bin", "v.bin"}) SaveBin(dir.file(name), Filled(3, 340, 1, 0));
    RunResult r = kolv_test::Run(
        "KOLV_DaoCyclone", {"-f", "f.bin", "-p", "p.bin", "-v", "v.bin", "-c", "c.bin", "-o", "o.bin"},
        In(dir));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Could not open file c.bin\n");
    SaveBin(dir.file("c.bin"), Filled(3, 340, 1, 0));
    r = kolv_test::Run(
        "KOLV_DaoCyclone", {"-f", "f.bin", "-p", "p.bin", "-v", "v.bin", "-c", "c.bin", "-o", "o.bin"},
        In(dir));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Image f.bin has fewer than 341 rows.\n");
    EXPECT_FALSE(Exists(dir, "o.bin"));
}

// ---------------------------------------------------------------------------
// KOLV_VectorPlot

TEST(VectorPlotProgram, BoxSizesAndBackgrounds) {
    const Pixels u = Make(1, 1, 1, {20}), v = Make(1, 1, 1, {0});
    Pixels arrow = Filled(11, 11, 1, 0);  // b 11: u * s = 100 gives 5 pixels right
    for (int x = 6; x <= 10; ++x) Set(arrow, x, 5, 1.0f);
    Set(arrow, 5, 5, 0.6f);
    Pixels onBackground = Filled(12, 12, 1, 0.25f);  // boxes of 12: centre 6, clipped end
    for (int x = 7; x <= 11; ++x) Set(onBackground, x, 6, 1.0f);
    Set(onBackground, 6, 6, 0.6f);

    const struct {
        const char* name;
        std::vector<std::string> extra;
        int status;
        std::string out, err;
        Pixels expected;  // w = 0: no output
    } cases[] = {
        {"b 10 acts as 11", {"-b", "10"}, 0, "", "", arrow},
        {"default 11", {}, 0, "", "", arrow},
        {"b 0 becomes 1", {"-b", "0"}, 0, "", "", Make(1, 1, 1, {0.6f})},
        {"b -2 is refused", {"-b", "-2"}, 1, "", "Error: Box size must be at least 1.\n", Pixels()},
        {"background sets the boxes", {"-B", "bg.bin"}, 0, "Reading background image bg.bin\n", "",
         onBackground},
        {"unreadable background: empty canvas, status 1",
         {"-B", "none.bin"},
         1,
         "Reading background image none.bin\n",
         "Could not open file none.bin\n",
         arrow},
        {"background smaller than the input", {"-B", "tiny.bin"}, 1,
         "Reading background image tiny.bin\n", "Error: Background tiny.bin is too small for the input\n",
         Pixels()},
    };
    for (const auto& c : cases) {
        TempDir dir;
        SaveBin(dir.file("u.bin"), u);
        SaveBin(dir.file("v.bin"), v);
        SaveBin(dir.file("bg.bin"), Filled(12, 12, 1, 0.25f));
        SaveBin(dir.file("tiny.bin"), Make(1, 0, 1, {}));
        std::vector<std::string> args = {"-i", "u.bin v.bin", "-o", "out.bin"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const RunResult r = kolv_test::Run("KOLV_VectorPlot", args, In(dir));
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.out, "Infile 0 {u.bin}\nInfile 1 {v.bin}\n" + c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        if (c.expected.w == 0)
            EXPECT_FALSE(Exists(dir, "out.bin")) << c.name;
        else
            EXPECT_EQ(ReadFile(dir.file("out.bin")), BinBytes(c.expected)) << c.name;
    }
}

// ---------------------------------------------------------------------------
// KOLV_DaoTrack

// The files of a tracking run: a 16 x 341 ocean flag for the first day, and
// per frame a cyclone image and calm winds (31 planes, plane 30 zero, the
// others far off so that a wrong plane would move every cyclone).
class TrackFixture {
public:
    // Both directories are made first, since every file below is written into one of them.
    TrackFixture() {
        std::filesystem::create_directory(dir.file("m"));
        std::filesystem::create_directory(dir.file("c"));
        Pixels flag = Filled(16, 341, 1, 0);
        // Columns 0 to 3 hold 1; the rest are 0, apart from -1 at (8, 0).
        for (int y = 0; y < 341; ++y)
            for (int x = 0; x < 4; ++x) Set(flag, x, y, 1.0f);
        Set(flag, 8, 0, -1.0f);
        SaveBin(dir.file("m/g99091200_new_oflg.bin"), flag);
        wind = Filled(16, 341, 31, 500.0f);
        // Plane 30 is the zero plane; the 500 everywhere else would move any cyclone if a wrong
        // plane were read.
        for (int i = 0; i < 16 * 341; ++i) wind.v[30 * 16 * 341 + i] = 0.0f;
    }
    // A frame: its cyclone pixels, and which of its files to write.
    void Frame(const char* dayHour, const std::vector<std::pair<int, int>>& pixels,
               bool withU = true, bool withV = true, int rows = 341, int planes = 31) {
        // The cyclone image is 2 everywhere and 3 at each listed pixel; rows changes only this
        // image, not the winds.
        Pixels cyclones = Filled(16, rows, 1, 2);
        for (const auto& p : pixels) Set(cyclones, p.first, p.second, 3.0f);
        SaveBin(dir.file(std::string("c/cyc_") + dayHour + ".bin"), cyclones);
        Pixels w = wind;
        // A plane count other than 31 replaces the winds with zeros of that many planes.
        if (planes != 31) w = Filled(16, 341, planes, 0);
        if (withU) SaveBin(dir.file(std::string("m/g9909") + dayHour + "_new_u.bin"), w);
        if (withV) SaveBin(dir.file(std::string("m/g9909") + dayHour + "_new_v.bin"), w);
    }
    // Runs the tracker over the directories m and c, with the case's options added last.
    RunResult Run(const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"-i", "m", "-c", "c", "-o", "track.bin"};
        args.insert(args.end(), extra.begin(), extra.end());
        return kolv_test::Run("KOLV_DaoTrack", args, In(dir));
    }
    TempDir dir;
    Pixels wind;
};

TEST(DaoTrackProgram, OneDayOfFramesDrawnIntoTheTrackImage) {
    TrackFixture f;
    // The 3-pixel blob is reported at 11, the truncated mean of 10, 11 and 12.
    f.Frame("1200", {{5, 100}, {10, 200}, {11, 200}, {12, 200}});
    // The single pixel moves 6 rows and is linked; the blob moves 7 and is not.
    f.Frame("1206", {{5, 106}, {10, 207}, {11, 207}, {12, 207}});  // 6 linked, 7 not
    // The pixels at columns 0 and 15 are reported together at column 7 with 2 pixels, the
    // truncated mean of 0 and 15.
    f.Frame("1212", {{5, 110}, {0, 300}, {15, 300}});               // a blob across the wrap
    // 1218 is missing.
    const RunResult r = f.Run({"-b", "12", "-e", "12"});
    // The missing 1218 frame is reported on stderr, yet the run still ends with status 0.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "Day 12  Hour 00\n"
              "Day 12  Hour 06\n"
              "    Cyclone at   5 100 -  1 pixels\n"
              "    Cyclone at  11 200 -  3 pixels\n"
              "    Cyclone at   5 106 -  1 pixels\n"
              "    Cyclone at  11 207 -  3 pixels\n"
              "    Match: Start 5 100 to End 5 106 (6)\n"
              "Day 12  Hour 12\n"
              "    Cyclone at   5 106 -  1 pixels\n"
              "    Cyclone at  11 207 -  3 pixels\n"
              "    Cyclone at   5 110 -  1 pixels\n"
              "    Cyclone at   7 300 -  2 pixels\n"
              "    Match: Start 5 106 to End 5 110 (4)\n"
              "Day 12  Hour 18\n");
    EXPECT_EQ(r.err, "Could not open file c/cyc_1218.bin\n");

    const Pixels track = ParseBin(ReadFile(f.dir.file("track.bin")));
    // The track image is three times the grid each way: 48 = 3 * 16 and 1023 = 3 * 341, so column
    // 11 lies under flag column 3.
    ASSERT_EQ(track.w, 48);
    ASSERT_EQ(track.h, 1023);
    ASSERT_EQ(track.d, 1);
    // A flag above 0 gives 1, and a flag of 0 or less gives 2.
    EXPECT_EQ(track.at(11, 500), 1.0f);  // under flag column 3
    EXPECT_EQ(track.at(12, 500), 2.0f);
    EXPECT_EQ(track.at(25, 1), 2.0f);  // a negative flag
    // (15, 300) to (15, 318) and on to (15, 330).
    EXPECT_EQ(track.at(15, 300), 3.0f);
    EXPECT_EQ(track.at(14, 299), 4.0f);
    EXPECT_EQ(track.at(16, 301), 4.0f);
    EXPECT_EQ(track.at(15, 302), 5.0f);
    EXPECT_EQ(track.at(15, 316), 5.0f);
    EXPECT_EQ(track.at(16, 317), 4.0f);
    EXPECT_EQ(track.at(15, 318), 3.0f);
    EXPECT_EQ(track.at(15, 325), 5.0f);
    EXPECT_EQ(track.at(15, 330), 3.0f);
    EXPECT_EQ(track.at(14, 331), 4.0f);
    EXPECT_EQ(track.at(15, 332), 2.0f);
    EXPECT_EQ(track.at(33, 600), 2.0f);  // the unlinked cyclone draws nothing
    EXPECT_EQ(track.at(33, 621), 2.0f);
}

// Each frame after 1200 breaks the chain in its own way, so only 1306 to 1312 is linked.
TEST(DaoTrackProgram, DroppedFramesBreakTheChain) {
    TrackFixture f;
    const std::vector<std::pair<int, int>> here = {{5, 100}};
    f.Frame("1200", here);
    // 1206 missing.
    f.Frame("1212", here);                                  // no earlier frame
    // Winds of 30 planes have no plane 30; the frame is dropped with a warning.
    f.Frame("1218", here, true, true, 341, 30);            // winds of 30 planes
    f.Frame("1300", here, true, true, 340);                // not the flag's size
    // 1306 has nothing before it to link, so its missing winds are never read and cause no error.
    f.Frame("1306", here, false, false);                   // first of a chain: winds unread
    f.Frame("1312", here);                                 // linked to 1306
    f.Frame("1318", here, true, false);                    // no v image
    const RunResult r = f.Run({"-b", "12", "-e", "13"});
    EXPECT_EQ(r.status, 0);
    // The run ends with status 0 even after these messages.
    EXPECT_EQ(r.err,
              "Could not open file c/cyc_1206.bin\n"
              "Warning: Image m/g99091218_new_u.bin has fewer than 31 planes.\n"
              "Warning: Image c/cyc_1300.bin is not the size of the flag image.\n"
              "Could not open file m/g99091318_new_v.bin\n");
    size_t matches = 0;
    for (size_t at = r.out.find("Match:"); at != std::string::npos; at = r.out.find("Match:", at + 1))
        ++matches;
    EXPECT_EQ(matches, 1u) << r.out;
    EXPECT_NE(r.out.find("Day 13  Hour 12\n    Cyclone at   5 100 -  1 pixels\n"
                         "    Cyclone at   5 100 -  1 pixels\n"
                         "    Match: Start 5 100 to End 5 100 (0)\nDay 13  Hour 18\n"),
              std::string::npos)
        << r.out;
}

TEST(DaoTrackProgram, MissingFlagOrUnwritableTrack) {
    TrackFixture f;
    // Only the flag of day 12 exists, so starting at day 13 fails before any frame is read.
    RunResult r = f.Run({"-b", "13"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Could not open file m/g99091300_new_oflg.bin\n");
    // The track file goes into a directory that does not exist.
    r = kolv_test::Run("KOLV_DaoTrack", {"-i", "m", "-c", "c", "-o", "no/track.bin", "-e", "11"},
                       In(f.dir));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Could not open file no/track.bin\n");
}

// ---------------------------------------------------------------------------
// KOLV_DaoTropical

// A 4 x 341 grid: land except ten ocean pixels on row 100 (x fastest) and
// one negative flag.  Parameter p0 gives the values 0 1 2 10 11 12 20 21 22 23
// in plane 0; p1 has 11 planes and is 7 in plane 10 (100 elsewhere).
class TropicalFixture {
public:
    TropicalFixture() {
        // The flag is 1 everywhere except the ten pixels of 0 set below; p0 is 50 and p1 is 100
        // outside them.
        Pixels flag = Filled(4, 341, 1, 1), p0 = Filled(4, 341, 1, 50), p1 = Filled(4, 341, 11, 100);
        const float values[10] = {0, 1, 2, 10, 11, 12, 20, 21, 22, 23};
        for (int i = 0; i < 10; ++i) {
            // Ten pixels, x fastest: all four columns of rows 100 and 101, then columns 0 and 1 of
            // row 102.
            const int x = i % 4, y = 100 + i / 4;
            Set(flag, x, y, 0.0f);
            Set(p0, x, y, values[i]);
        }
        // Plane 10 of p1, the feature the run reads from it, is 7 at every pixel.
        for (int i = 0; i < 4 * 341; ++i) p1.v[10 * 4 * 341 + i] = 7.0f;
        Set(flag, 3, 200, -0.5f);
        Set(flag, 0, 10, 0.0f);  // outside the band: not clustered
        SaveBin(dir.file("flag.bin"), flag);
        SaveBin(dir.file("p0.bin"), p0);
        SaveBin(dir.file("p1.bin"), p1);
        // Kept so the test can build the expected label image from the same flag.
        this->flag = flag;
    }
    RunResult Run(const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"-f", "flag.bin", "-o", "labels.bin"};
        args.insert(args.end(), extra.begin(), extra.end());
        return kolv_test::Run("KOLV_DaoTropical", args, In(dir));
    }
    TempDir dir;
    Pixels flag;
};

TEST(DaoTropicalProgram, LabelsAndClusterFile) {
    TropicalFixture f;
    // No -C is given, so the clusters are written to clusters.txt.
    const RunResult r = f.Run({"-i", "p0.bin,p1.bin", "-k", "3"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("Infile 0 {p0.bin}\nInfile 1 {p1.bin}\n"
                          "KOLV_Normalizer - PatternSet has 10 samplesCOUNT 10\n"
                          "  Initial cluster center 0: -1.42",
                          0),
              0u)
        << r.out;
    // Starts are patterns 0, 3, 6; the constant feature normalises to 0.
    EXPECT_NE(r.out.find(" 0.000000\n  Initial cluster center 1: -0.25"), std::string::npos);
    EXPECT_NE(r.out.find(" 0.000000\n  Initial cluster center 2: 0.90"), std::string::npos);

    // Rows 0 to 19 get 0, a flag above 0 gets 1 and any other flag 2; the ten pixels then get 2
    // plus their cluster's index.
    Pixels expected = f.flag;
    for (int y = 0; y < 341; ++y)
        for (int x = 0; x < 4; ++x) {
            const float flag = f.flag.at(x, y);
            Set(expected, x, y, y < 20 || y > 340 ? 0.0f : (flag > 0 ? 1.0f : 2.0f));
        }
    const float labels[10] = {2, 2, 2, 3, 3, 3, 4, 4, 4, 4};
    for (int i = 0; i < 10; ++i) Set(expected, i % 4, 100 + i / 4, labels[i]);
    EXPECT_EQ(ReadFile(f.dir.file("labels.bin")), BinBytes(expected));

    KOLV_PatternSet clusters;
    ASSERT_TRUE(clusters.ReadFile(f.dir.file("clusters.txt").c_str(), "class", nullptr));
    EXPECT_EQ(clusters.mRelation, "generated");
    ASSERT_EQ(clusters.NumPatterns(), 3);
    ASSERT_EQ(clusters.mPatternSize, 2);
    // The clusters hold 0 1 2, 10 11 12 and 20 21 22 23, giving means of 1, 11 and 21.5 in the
    // input's units, with counts 3, 3 and 4 stored as the class.
    const float means[3] = {1, 11, 21.5f};
    const int counts[3] = {3, 3, 4};
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(clusters.mPatterns[c][0], means[c], 1e-4);
        EXPECT_NEAR(clusters.mPatterns[c][1], 7.0f, 1e-4);
        EXPECT_EQ(clusters.GetClass(c), counts[c]);
    }
}

// Centres the machine cannot hold are refused with the memory message once
// the patterns are known, before any centre is made.
TEST(DaoTropicalProgram, ClustersBeyondTheMemoryAreRefusedAtOnce) {
    // The largest int and one past it are both refused only after the normaliser has run, and
    // neither labels.bin nor clusters.txt is written.
    for (const char* k : {"2147483647", "2147483648"}) {
        TropicalFixture f;
        RunOptions options = In(f.dir);
        // The time limit fails the test if the program tries to make the centres before refusing.
        options.timeLimitSeconds = 20;
        const RunResult r = kolv_test::Run(
            "KOLV_DaoTropical",
            {"-f", "flag.bin", "-o", "labels.bin", "-i", "p0.bin,p1.bin", "-k", k}, options);
        EXPECT_EQ(r.status, 1) << k;
        EXPECT_EQ(r.out,
                  "Infile 0 {p0.bin}\nInfile 1 {p1.bin}\n"
                  "KOLV_Normalizer - PatternSet has 10 samplesCOUNT 10\n")
            << k;
        EXPECT_EQ(r.err, "Error: Not enough memory in KOLV_DaoTropical\n") << k;
        EXPECT_FALSE(Exists(f.dir, "labels.bin")) << k;
        EXPECT_FALSE(Exists(f.dir, "clusters.txt")) << k;
    }
}

// The same under an address-space limit, which the check counts too.
TEST(DaoTropicalProgram, ClustersBeyondTheAddressSpaceLimitAreRefusedAtOnce) {
#if defined(__SANITIZE_ADDRESS__)
    // Skipped in the sanitizer build, which cannot start under the limit.
    GTEST_SKIP() << "needs an address-space limit, under which the sanitizer build cannot start";
#else
    TropicalFixture f;
    RunOptions options = In(f.dir);
    // About 4 GB of address space, while 100000000 centres are asked for.
    options.addressSpaceKb = 4000000;
    const RunResult r = kolv_test::Run(
        "KOLV_DaoTropical",
        {"-f", "flag.bin", "-o", "labels.bin", "-i", "p0.bin,p1.bin", "-k", "100000000"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Not enough memory in KOLV_DaoTropical\n");
    // A peak resident size under 200000 KB shows that no centres were made.
    EXPECT_LT(r.maxResidentKb, 200000) << "centres were made before the refusal";
    EXPECT_FALSE(Exists(f.dir, "labels.bin"));
    EXPECT_FALSE(Exists(f.dir, "clusters.txt"));
#endif
}

TEST(DaoTropicalProgram, RefusedRunsAndAnUnwritableClusterFile) {
    const struct {
        const char* name;
        std::vector<std::string> extra;
        std::string err;
        // Only the case whose cluster file fails writes labels.bin, so the labels are written
        // before the cluster file.
        bool labels;  // the label image is written
    } cases[] = {
        {"no clusters", {"-i", "p0.bin", "-k", "0"}, "Error: Number of clusters must be at least 1.\n",
         false},
        {"parameter of another size", {"-i", "p0.bin small.bin"},
         "Error: Image small.bin is not the size of the flag image.\n", false},
        {"flag of 340 rows", {"-i", "small.bin", "-f", "small.bin"},
         "Error: Image small.bin has fewer than 341 rows.\n", false},
        {"no ocean pixel", {"-i", "p0.bin", "-f", "p1.bin"},
         "Error: KOLV_Normalizer - pattern set has no samples.", false},
        {"cluster file cannot be written", {"-i", "p0.bin", "-C", "no/c.txt"},
         "Error: Could not open file no/c.txt for write.\n", true},
    };
    for (const auto& c : cases) {
        TropicalFixture f;
        // A 4 x 340 image, one row short; it serves both as a parameter of another size and as a
        // flag that is too short.
        SaveBin(f.dir.file("small.bin"), Filled(4, 340, 1, 0));
        // The "no ocean pixel" case uses p1 as the flag, whose plane 0 is 100 everywhere.
        const RunResult r = f.Run(c.extra);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(Exists(f.dir, "labels.bin"), c.labels) << c.name;
        EXPECT_FALSE(Exists(f.dir, "clusters.txt")) << c.name;
    }
}

}  // namespace
