// Every image program with an input and an output, run once with separate
// files and again with each output path naming each input (directly and
// through a symbolic link).  Naming an input as the output must never lose
// data: the run either gives exactly what the separate run gave (the output
// bytes now in the input's place, the same streams and status, every other
// file as before), or refuses with "Error: Output file %s is the input file
// %s" before anything is written, leaving every file as it was.  The table
// also runs each program with two of its outputs under one name, with its
// standard output on a full device, with its standard streams closed and
// under address-space limits (see same_file_table.h); the programs whose
// results are their standard output are in it for those runs.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "image_test_util.h"
#include "kolv_testing.h"
#include "same_file_table.h"

using image_test::BinBytes;
using image_test::Filled;
using image_test::Make;
using image_test::Set;
using image_test::Pixels;

namespace {

using kolv_test::Files;

Pixels Varied(int w, int h, int d, float step, float offset = 0.0f) {
    std::vector<float> v(size_t(w) * h * d);
    for (size_t i = 0; i < v.size(); ++i) v[i] = std::fmod(offset + step * float(i), 1.0f);
    return Make(w, h, d, v);
}

struct Row {
    const char* program;
    std::vector<std::string> args;     // each output is a word of its own
    Files files;                       // what the run starts with
    std::vector<std::string> outputs;  // output paths as they appear in args
    std::vector<std::string> inputs;   // files the run reads
};

const std::string kKernel = "3 3 1\n 0 1 0 1 1 1 0 1 0\n";

std::vector<Row> Cases() {
    const std::string in = BinBytes(Varied(6, 5, 1, 0.137f, 0.05f));
    const std::string second = BinBytes(Varied(6, 5, 1, 0.291f, 0.6f));
    const Files one = {{"in.bin", in}};
    const Files withKernel = {{"in.bin", in}, {"k.txt", kKernel}};
    const Files two = {{"a.bin", in}, {"b.bin", second}};
    auto single = [&](const char* program, std::vector<std::string> extra) {
        std::vector<std::string> args = {"-i", "in.bin", "-o", "o.bin"};
        args.insert(args.end(), extra.begin(), extra.end());
        return Row{program, args, one, {"o.bin"}, {"in.bin"}};
    };
    std::vector<Row> cases = {
        // Histogram thresholds (each also writes its cut-off file).
        single("KOLV_Threshold", {"-t", "0.4"}),
        single("KOLV_Otsu", {}),
        single("KOLV_Kapur", {}),
        single("KOLV_TwoModal", {}),
        single("KOLV_Fuzzy", {"-f", "1"}),
        // Window filters and morphology.
        {"KOLV_SpatialFilter", {"-f", "k.txt", "-i", "in.bin", "-o", "o.bin"}, withKernel,
         {"o.bin"}, {"in.bin", "k.txt"}},
        {"KOLV_Erode", {"-f", "k.txt", "-i", "in.bin", "-o", "o.bin"}, withKernel, {"o.bin"},
         {"in.bin", "k.txt"}},
        {"KOLV_Dilate", {"-f", "k.txt", "-i", "in.bin", "-o", "o.bin"}, withKernel, {"o.bin"},
         {"in.bin", "k.txt"}},
        single("KOLV_MedianFilter", {"-w", "3"}),
        single("KOLV_ModeFilter", {"-w", "3"}),
        single("KOLV_Energy", {"-w", "3"}),
        single("KOLV_Boundary", {}),
        // Geometry.
        single("KOLV_Rotate", {"-a", "30"}),
        single("KOLV_Crop", {"-x", "1 3", "-y", "2 4"}),
        single("KOLV_Resample", {"-s", "2"}),
        {"KOLV_Collage",
         {"-c", "c.bin", "-i", "a.bin b.bin", "-o", "o.bin"},
         {{"a.bin", in}, {"b.bin", second}, {"c.bin", BinBytes(Varied(6, 5, 1, 0.7f))}},
         {"o.bin"},
         {"c.bin", "a.bin", "b.bin"}},
        // Regions and pulse networks.
        single("KOLV_MarkRegion", {"-L", "0.2", "-H", "0.4", "-t", "0.1"}),
        single("KOLV_Pcnn", {"-s", "0.25"}),
        {"KOLV_PulseNetwork", {"in.bin", "k.txt", "3", "o.bin"}, withKernel, {"o.bin"},
         {"in.bin", "k.txt"}},
        // Point and range operations.
        single("KOLV_MakeRegion", {"-r", "0.2 0.6"}),
        single("KOLV_WindowXfrm", {}),
        single("KOLV_RelLevel", {"-s", "2"}),
        single("KOLV_RelLevel", {"-d", "-s", "3"}),
        single("KOLV_Quantize", {"-n", "4"}),
        {"KOLV_Quantize", {"-i", "in.bin", "-m", "t.txt", "-o", "o.bin"},
         {{"in.bin", in}, {"t.txt", "0 0 0.5 0 0 0\n1 0.5 1 9 9 9\n"}}, {"o.bin"},
         {"in.bin", "t.txt"}},
        {"KOLV_Arithmetic", {"-f", "s", "-i", "a.bin b.bin", "-o", "o.bin"}, two, {"o.bin"},
         {"a.bin", "b.bin"}},
        {"KOLV_ImageDiff", {"-t", "0.1", "-i", "a.bin,b.bin", "-o", "o.bin"}, two, {"o.bin"},
         {"a.bin", "b.bin"}},
        single("KOLV_Scale", {"-s", "3"}),
        single("KOLV_Inverse", {}),
        single("KOLV_ImageNormalize", {}),
        single("KOLV_Equalize", {"-n", "8"}),
        // No output file: their results are their standard output and status
        // (the images differ at their first pixel, so the comparison says so
        // and ends 3).
        {"KOLV_ImageStats", {"-i", "in.bin"}, one, {}, {"in.bin"}},
        {"KOLV_CompareImage", {"-o", "a.bin", "-t", "b.bin"}, two, {}, {"a.bin", "b.bin"}},
        {"KOLV_CompareImage", {"-o", "a.bin", "-t", "c.bin"}, {{"a.bin", in}, {"c.bin", in}}, {},
         {"a.bin", "c.bin"}},
    };

    // Gridded fields.
    {
        Pixels u = Varied(70, 67, 1, 0.013f), v = Varied(70, 67, 1, 0.029f);
        cases.push_back({"KOLV_DaoVorticity",
                         {"-i", "u.bin,v.bin", "-o", "o.bin"},
                         {{"u.bin", BinBytes(u)}, {"v.bin", BinBytes(v)}},
                         {"o.bin"},
                         {"u.bin", "v.bin"}});
        cases.push_back({"KOLV_VectorPlot",
                         {"-i", "u.bin v.bin", "-o", "o.bin", "-b", "3", "-B", "bg.bin"},
                         {{"u.bin", BinBytes(Make(2, 1, 1, {0.5f, -0.2f}))},
                          {"v.bin", BinBytes(Make(2, 1, 1, {0.1f, 0.3f}))},
                          {"bg.bin", BinBytes(Filled(6, 3, 1, 0.25f))}},
                         {"o.bin"},
                         {"u.bin", "v.bin", "bg.bin"}});
    }
    {
        Pixels flag = Filled(3, 341, 1, 0), pressure = Filled(3, 341, 1, 1010),
               zeta = Filled(3, 341, 1, 70), field = Filled(3, 341, 1, 0.9f);
        Set(pressure, 1, 150, 990.0f);
        Set(flag, 2, 150, 1.0f);
        cases.push_back({"KOLV_DaoCyclone",
                         {"-f", "f.bin", "-p", "p.bin", "-v", "v.bin", "-c", "c.bin", "-o", "o.bin"},
                         {{"f.bin", BinBytes(flag)},
                          {"p.bin", BinBytes(pressure)},
                          {"v.bin", BinBytes(zeta)},
                          {"c.bin", BinBytes(field)}},
                         {"o.bin"},
                         {"f.bin", "p.bin", "v.bin", "c.bin"}});
    }
    {
        // Two frames of one day: the second is linked to the first through
        // its winds (plane 30 calm).
        Pixels flag = Filled(8, 341, 1, 0);
        for (int y = 0; y < 341; ++y) Set(flag, 0, y, 1.0f);
        Pixels early = Filled(8, 341, 1, 2), late = Filled(8, 341, 1, 2);
        Set(early, 4, 100, 3.0f);
        Set(late, 5, 101, 3.0f);
        Pixels wind = Filled(8, 341, 31, 0);
        cases.push_back({"KOLV_DaoTrack",
                         {"-i", "m", "-c", "c", "-o", "o.bin", "-b", "12", "-e", "12"},
                         {{"m/g99091200_new_oflg.bin", BinBytes(flag)},
                          {"c/cyc_1200.bin", BinBytes(early)},
                          {"c/cyc_1206.bin", BinBytes(late)},
                          {"m/g99091206_new_u.bin", BinBytes(wind)},
                          {"m/g99091206_new_v.bin", BinBytes(wind)}},
                         {"o.bin"},
                         {"m/g99091200_new_oflg.bin", "c/cyc_1200.bin", "c/cyc_1206.bin",
                          "m/g99091206_new_u.bin", "m/g99091206_new_v.bin"}});
    }
    {
        Pixels flag = Filled(4, 341, 1, 1), p0 = Filled(4, 341, 1, 50);
        for (int i = 0; i < 10; ++i) {
            Set(flag, i % 4, 100 + i / 4, 0.0f);
            Set(p0, i % 4, 100 + i / 4, float(i * i % 7));
        }
        cases.push_back({"KOLV_DaoTropical",
                         {"-f", "flag.bin", "-i", "p0.bin", "-k", "2", "-o", "o.bin", "-C",
                          "cl.txt"},
                         {{"flag.bin", BinBytes(flag)}, {"p0.bin", BinBytes(p0)}},
                         {"o.bin", "cl.txt"},
                         {"flag.bin", "p0.bin"}});
    }
    return cases;
}

TEST(SameFile, AnOutputNamingAnInputLosesNothing) {
    int runs = 0;
    for (const Row& row : Cases()) {
        kolv_test::SameFileCase c =
            kolv_test::PlainSameFileCase(row.program, row.args, row.files, row.outputs, row.inputs);
        c.options.timeLimitSeconds = 60;
        runs += kolv_test::CheckSameFile(c);
    }
    EXPECT_GT(runs, 100);
}

// The histogram thresholds write their cut-off to a file of a fixed name
// beside the output image, and KOLV_DaoTropical its centres to clusters.txt
// when -C is not given: an output image of that name, or a link to it, would
// leave the image where the other file was, so the run is refused.
TEST(SameFile, AnOutputNamingAFixedSideFileIsRefused) {
    const Files one = {{"in.bin", BinBytes(Varied(6, 5, 1, 0.137f, 0.05f))}};
    Pixels flag = Filled(4, 341, 1, 1), p0 = Filled(4, 341, 1, 50);
    for (int i = 0; i < 10; ++i) {
        Set(flag, i % 4, 100 + i / 4, 0.0f);
        Set(p0, i % 4, 100 + i / 4, float(i * i % 7));
    }
    const struct {
        const char* program;
        std::vector<std::string> args;  // the output follows
        Files files;
        std::string side;
    } programs[] = {
        {"KOLV_Otsu", {"-i", "in.bin", "-o"}, one, "OtsuThreshold.txt"},
        {"KOLV_Kapur", {"-i", "in.bin", "-o"}, one, "kapurThreshold.txt"},
        {"KOLV_TwoModal", {"-i", "in.bin", "-o"}, one, "TwoModalThreshold.txt"},
        {"KOLV_Fuzzy", {"-i", "in.bin", "-o"}, one, "FuzzyThreshold.txt"},
        {"KOLV_DaoTropical",
         {"-f", "flag.bin", "-i", "p0.bin", "-k", "2", "-o"},
         {{"flag.bin", BinBytes(flag)}, {"p0.bin", BinBytes(p0)}},
         "clusters.txt"},
    };
    for (const auto& p : programs) {
        const std::string& file = p.side;
        const struct {
            std::string output;
            Files extra;
        } ways[] = {
            {file, {}},
            {"./" + file, {}},
            {"./" + file, {{file, "0.5\n"}}},
            {"pair.lnk", {{"pair.lnk", "-> " + file}}},
            {"pair.lnk", {{"pair.lnk", "-> " + file}, {file, "0.5\n"}}},
        };
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(p.program) + " -o " + way.output + " (" +
                         std::to_string(way.extra.size()) + " files made before)");
            kolv_test::TempDir dir;
            kolv_test::Populate(dir.path(), p.files);
            kolv_test::Populate(dir.path(), way.extra);
            const Files before = kolv_test::Snapshot(dir.path());
            kolv_test::RunOptions options;
            options.workdir = dir.path();
            std::vector<std::string> args = p.args;
            args.push_back(way.output);
            const kolv_test::RunResult r = kolv_test::Run(p.program, args, options);
            EXPECT_EQ(r.err,
                      "Error: Output files " + way.output + " and " + file + " are the same file\n");
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(kolv_test::Differences(kolv_test::Snapshot(dir.path()), before), "");
        }
    }
}

}  // namespace
