// modis_l1b_to_gsf run as a program on generated Level 1B granules: the GSF
// files it writes are read back with the GSF library and compared with the
// calibration done in-process; merges of several granules, direct-broadcast
// files and the refusals with their messages and statuses.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GSF.h"
#include "ModisCalibration.h"
#include "ModisDriver.h"
#include "hdf_fixture.h"
#include "kolv_testing.h"
#include "l1b_generator.h"

namespace {

using kolv_test::Contains;

using kolv_test::L1BOptions;
using kolv_test::RunOptions;
using kolv_test::RunResult;
using kolv_test::TempDir;

const char kProgram[] = "modis_l1b_to_gsf";

bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

// The names in a directory, sorted.
std::vector<std::string> DirectoryNames(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Granule(const TempDir& dir, const std::string& name, const L1BOptions& o) {
    std::string path = dir.file(name);
    std::string error;
    EXPECT_TRUE(kolv_test::WriteL1B(path, o, &error)) << error;
    return path;
}

// A read handle, closed and freed at the end.
struct Reader {
    explicit Reader(const std::string& path)
        : gsf(static_cast<_GSFType*>(calloc(1, sizeof(_GSFType)))) {
        testing::internal::CaptureStdout();
        status = GSFOpenReadOnlyFile(gsf, path.c_str());
        testing::internal::GetCapturedStdout();
    }
    ~Reader() {
        if (status == 0) {
            testing::internal::CaptureStdout();
            GSFFinishReadingFile(gsf);
            testing::internal::GetCapturedStdout();
        }
        free(gsf);
    }
    std::vector<std::string> Labels() const {
        std::vector<std::string> labels;
        for (int s = 0; s < GSF_MAX_CHANNELS; ++s)
            if (GSFIsChannelPresent(gsf, s)) labels.push_back(gsf->Channels[s].Label);
        return labels;
    }
    _GSFType* gsf;
    int status = -1;
};

// ---------------------------------------------------------------------------
// One granule

TEST(IngestProgram, OneKilometreGranuleReadsBackAsCalibrated) {
    TempDir dir;
    L1BOptions o;
    o.scans = 6;
    const std::string input = Granule(dir, "g.hdf", o);
    RunResult r = kolv_test::Run(kProgram, {"-i", input, "-o", dir.file("scene")});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(Contains(r.out, "output filename " + dir.file("scene.gsf") + "\n"));
    EXPECT_TRUE(Contains(r.out, "calibrating file 1...\n"));
    EXPECT_TRUE(Contains(r.out, "\nline 50\n"));
    EXPECT_FALSE(Contains(r.out, "\nline 100\n"));
    EXPECT_TRUE(Contains(r.out, "\n60 lines calibrated\n"));
    EXPECT_FALSE(Contains(r.out, "removing temporary files"));

    // The same calibration in-process, scan by scan.
    ModisIngest in;
    CommandLineInfo options;
    options.FullResOnly = 0;
    ModisRunState run;
    ModisHdfInput hdf;
    testing::internal::CaptureStdout();
    ASSERT_EQ(ModisReadInput(in, hdf, input.c_str(), options, run, stdin), 0);
    testing::internal::GetCapturedStdout();

    Reader gsf(dir.file("scene.gsf"));
    ASSERT_EQ(gsf.status, 0);
    EXPECT_EQ(GSFFetchNumberOfLines(gsf.gsf), 60);
    EXPECT_EQ(GSFFetchNumberOfPixels(gsf.gsf), 20);
    EXPECT_EQ(gsf.gsf->DataType, 7);
    EXPECT_EQ(gsf.gsf->Year, 2009);
    EXPECT_EQ(gsf.gsf->JulianDay, 61);
    EXPECT_EQ(gsf.gsf->SpatialResolution, 1000.0f);
    EXPECT_EQ(gsf.gsf->NumNavPoints, 5);
    EXPECT_STREQ(gsf.gsf->DataComment, "Modis data");
    std::vector<std::string> labels = gsf.Labels();
    ASSERT_EQ(static_cast<int>(labels.size()), in.CurrentBandCount);
    EXPECT_EQ(labels[0], "1 [0.6450\xB5]");
    EXPECT_EQ(labels.back(), "EV_Band26 [1.3750\xB5]");

    int line = 0;
    for (int s = 0; s < in.nscans; ++s) {
        testing::internal::CaptureStdout();
        for (int b = 0; b < in.CurrentBandCount; ++b)
            ASSERT_EQ(ReadModisScan(in, hdf.sdId(), s, b), 0);
        testing::internal::GetCapturedStdout();
        for (int l = 0; l < 10; ++l, ++line) {
            ASSERT_GT(GSFReadLine(gsf.gsf), 0);
            EXPECT_NEAR(GSFFetchCurrentScanTime(gsf.gsf), in.startTime[static_cast<size_t>(s)],
                        1e-9);
            for (int b = 0; b < in.CurrentBandCount; ++b) {
                const GSFChannel& c = gsf.gsf->Channels[b];
                const float quantum = (c.Max - c.Min) / 65535.0f;
                const float* got = GSFFetchChannel(gsf.gsf, b);
                const float* want = in.ModisBands[static_cast<size_t>(b)].ScanData.data() + l * 20;
                for (int p = 0; p < 20; ++p) {
                    float expected = std::min(std::max(want[p], c.Min), c.Max);
                    ASSERT_NEAR(got[p], expected, quantum * 1.01f)
                        << "line " << line << " band " << b << " pixel " << p;
                }
            }
        }
    }
}

TEST(IngestProgram, OptionsChangeTheChannelSet) {
    TempDir dir;
    L1BOptions o;
    const std::string input = Granule(dir, "g.hdf", o);
    struct Case {
        std::vector<std::string> words;
        int channels;
        std::string last;
        int lastUnits;
    };
    const std::vector<Case> cases = {
        {{"-sc", "-ch20_ref"}, 39 + 7, "ch31 - ch32", 0},
        {{"-sc", "-full_res_only"}, 32 + 4, "ch31 - ch32", 0},
        {{"-ch20_ref"}, 40, "20 [3.7500\xB5] refl", 3},
        {{"-radiance", "-ch20_ref"}, 39, "EV_Band26 [1.3750\xB5]", 7},
        {{"-one_byte"}, 39, "EV_Band26 [1.3750\xB5]", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.front());
        std::vector<std::string> args = {"-i", input, "-o", dir.file("o.gsf"), "-overwrite"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        RunResult r = kolv_test::Run(kProgram, args);
        ASSERT_EQ(r.status, 0) << r.out;
        Reader gsf(dir.file("o.gsf"));
        ASSERT_EQ(gsf.status, 0);
        std::vector<std::string> labels = gsf.Labels();
        ASSERT_EQ(static_cast<int>(labels.size()), c.channels);
        EXPECT_EQ(labels.back(), c.last);
        EXPECT_EQ(gsf.gsf->Channels[c.channels - 1].Units, c.lastUnits);
        EXPECT_EQ(gsf.gsf->Channels[0].ByteSize, c.words.front() == "-one_byte" ? 1 : 2);
        ASSERT_GT(GSFReadLine(gsf.gsf), 0);
    }
}

TEST(IngestProgram, ExistingOutputIsKeptWhenTheAnswerIsNo) {
    TempDir dir;
    const std::string input = Granule(dir, "g.hdf", L1BOptions());
    kolv_test::WriteFile(dir.file("o.gsf"), "keep me");
    RunOptions no;
    no.input = "";  // EOF counts as no
    RunResult r = kolv_test::Run(kProgram, {"-i", input, "-o", dir.file("o.gsf")}, no);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(
        Contains(r.out, "file " + dir.file("o.gsf") + " exists! do you wish to overwrite? (y/n) "));
    EXPECT_EQ(kolv_test::ReadFile(dir.file("o.gsf")), "keep me");
}

// ---------------------------------------------------------------------------
// Direct broadcast

TEST(IngestProgram, DirectBroadcastResolutionFromNameOrStdin) {
    TempDir dir;
    L1BOptions o;
    o.directBroadcast = true;
    o.resolution = 500;
    const std::string named = Granule(dir, "MYD02HKM.A2009061.1030.hdf", o);
    RunResult r = kolv_test::Run(kProgram, {"-i", named, "-o", dir.file("a.gsf")});
    ASSERT_EQ(r.status, 0) << r.out;
    {
        Reader gsf(dir.file("a.gsf"));
        ASSERT_EQ(gsf.status, 0);
        EXPECT_EQ(gsf.gsf->SpatialResolution, 500.0f);
        EXPECT_EQ(gsf.gsf->SatelliteNumber, 1);
        EXPECT_EQ(GSFFetchNumberOfPixels(gsf.gsf), 40);
    }

    const std::string pass = Granule(dir, "terra_pass.hdf", o);
    RunOptions answer;
    answer.input = "500\n";
    r = kolv_test::Run(kProgram, {"-i", pass, "-o", dir.file("b.gsf")}, answer);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "please enter spatial resolution (1000, 500, 250) "));
    EXPECT_TRUE(Exists(dir.file("b.gsf")));

    r = kolv_test::Run(kProgram, {"-i", pass, "-o", dir.file("c.gsf")});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(Contains(r.out, "error: no spatial resolution given\n")) << r.out;
    EXPECT_FALSE(Exists(dir.file("c.gsf")));
}

// ---------------------------------------------------------------------------
// Several granules

struct TwoGranules {
    TempDir in, out;
    std::string km, half;
    explicit TwoGranules(const std::string& halfTime = "10:30:00", int halfFrames = 20) {
        L1BOptions o;
        km = Granule(in, "MOD021KM.A.hdf", o);
        o.resolution = 500;
        o.time = halfTime;
        o.frames = halfFrames;
        half = Granule(in, "MOD02HKM.A.hdf", o);
    }
    std::string Temp(const char* name) const { return out.file(name); }
};

TEST(IngestProgram, CompositeOfTwoResolutions) {
    TwoGranules g;
    const std::string output = g.out.file("ab");
    RunResult r = kolv_test::Run(kProgram, {"-i", g.km, "-i", g.half, "-o", output});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "calibrating file 2...\n"));
    EXPECT_TRUE(Contains(r.out, "creating composite GSF file " + output + ".gsf....\n"));
    EXPECT_TRUE(Contains(r.out, "removing temporary files\n"));
    EXPECT_FALSE(Exists(g.Temp("MOD021KM.A.gsf")));
    EXPECT_FALSE(Exists(g.Temp("MOD02HKM.A.gsf")));

    int base = -1, count = 0, offsets[GSF_MAX_COMPONENTS], sizes[GSF_MAX_COMPONENTS];
    float res[GSF_MAX_COMPONENTS];
    ASSERT_EQ(GSFReadCompositeInfo((output + ".gsf").c_str(), &base, &count, offsets, res, sizes),
              1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(base, 0);
    EXPECT_EQ(res[0], 1000.0f);
    EXPECT_EQ(res[1], 500.0f);
    Reader gsf(output + ".gsf");
    ASSERT_EQ(gsf.status, 0);
    // Full resolution only: 32 bands at 1 km and bands 3-7 at 500 m.
    EXPECT_EQ(gsf.Labels().size(), 37u);
    EXPECT_EQ(GSFFetchNumberOfPixels(gsf.gsf), 20);
    EXPECT_EQ(GSFReadLine(gsf.gsf), 20);

    // With -save_temp the temporary files stay.
    r = kolv_test::Run(kProgram,
                       {"-i", g.km, "-i", g.half, "-o", output, "-overwrite", "-save_temp"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(Contains(r.out, "removing temporary files"));
    EXPECT_TRUE(Exists(g.Temp("MOD021KM.A.gsf")));
    EXPECT_TRUE(Exists(g.Temp("MOD02HKM.A.gsf")));
}

TEST(IngestProgram, SameResolutionMergeAtTheBaseInput) {
    TwoGranules g;
    struct Case {
        std::vector<std::string> inputs;
        int pixels, lines;
    };
    const std::vector<Case> cases = {
        {{"-i", g.km, "-i", g.half}, 20, 20},
        {{"-i", g.km, "-ib", g.half}, 40, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixels);
        std::vector<std::string> args = c.inputs;
        args.insert(args.end(), {"-o", g.out.file("same.gsf"), "-same_res", "-overwrite"});
        RunResult r = kolv_test::Run(kProgram, args);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(Contains(r.out, "\nline 0\n"));
        EXPECT_TRUE(Contains(r.out, "\n" + std::to_string(c.lines) + " lines processed\n"));
        EXPECT_FALSE(Exists(g.Temp("MOD021KM.A.gsf")));
        ASSERT_EQ(GSFIsFileComposite(g.out.file("same.gsf").c_str()), 0);
        Reader gsf(g.out.file("same.gsf"));
        ASSERT_EQ(gsf.status, 0);
        EXPECT_EQ(GSFFetchNumberOfPixels(gsf.gsf), c.pixels);
        EXPECT_EQ(GSFFetchNumberOfLines(gsf.gsf), c.lines);
        EXPECT_EQ(gsf.Labels().size(), 37u);
    }
}

TEST(IngestProgram, GranulesOfDifferentScenesFailAndKeepTheirFiles) {
    TwoGranules g("11:30:00");
    RunResult r = kolv_test::Run(kProgram, {"-i", g.km, "-i", g.half, "-o", g.out.file("ab.gsf")});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(Contains(r.out, "Error opening input files\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "temporary file kept: " + g.Temp("MOD021KM.A.gsf") + "\n"));
    EXPECT_TRUE(Contains(r.out, "temporary file kept: " + g.Temp("MOD02HKM.A.gsf") + "\n"));
    EXPECT_FALSE(Contains(r.out, "removing temporary files"));
    EXPECT_TRUE(Exists(g.Temp("MOD021KM.A.gsf")));
    EXPECT_TRUE(Exists(g.Temp("MOD02HKM.A.gsf")));
    EXPECT_FALSE(Exists(g.out.file("ab.gsf")));
}

// Granules whose lines do not resample onto each other cannot be opened as
// one: the line that says so names the files it was opening, and the
// temporaries are kept.
TEST(IngestProgram, GranulesThatDoNotLineUpAreNamedWhenTheMergeCannotOpenThem) {
    TwoGranules g("10:30:00", 30);
    const RunResult r = kolv_test::Run(
        kProgram, {"-i", g.km, "-i", g.half, "-o", g.out.file("o.gsf"), "-same_res", "-overwrite"});
    EXPECT_EQ(r.status, 255);
    const std::string km = g.Temp("MOD021KM.A.gsf"), half = g.Temp("MOD02HKM.A.gsf");
    EXPECT_TRUE(Contains(r.out, "GSFOpenCompositeReadOnlyFile: Error: component 2 of " + half +
                                    " has 60 pixels per line, which do not match the 20 of the "
                                    "base component at factor 2\n"
                                    "Cannot open composite GSF file " + km + " " + half + "\n"
                                    "temporary file kept: " + km + "\n"
                                    "temporary file kept: " + half + "\n"))
        << r.out;
    EXPECT_FALSE(Exists(g.out.file("o.gsf")));
}

TEST(IngestProgram, CollidingTemporaryNamesAreRefusedBeforeAnyWork) {
    TempDir a, b, out;
    L1BOptions o;
    const std::string first = Granule(a, "g.hdf", o);
    const std::string second = Granule(b, "g.hdf", o);
    RunResult r = kolv_test::Run(kProgram, {"-i", first, "-i", second, "-o", out.file("ab.gsf")});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(Contains(r.out, "error: inputs " + first + " and " + second +
                                    " have the same temporary file " + out.file("g.gsf") + "\n"));
    EXPECT_FALSE(Contains(r.out, "calibrating file"));
    // An input whose temporary file would be the output.
    r = kolv_test::Run(kProgram,
                       {"-i", first, "-i", Granule(b, "h.hdf", o), "-o", out.file("g.gsf")});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(Contains(r.out, "is the output file\n"));

    // An output that is a temporary file through a link, whether that file is
    // there or still to be made: the merge would be written into it and then
    // removed with the temporaries.
    const std::string h = Granule(b, "h.hdf", o);
    for (const bool there : {true, false}) {
        SCOPED_TRACE(there ? "the temporary is there" : "the temporary is still to be made");
        TempDir dir;
        if (there) kolv_test::WriteFile(dir.file("g.gsf"), "old");
        std::filesystem::create_symlink("g.gsf", dir.file("lk.gsf"));
        r = kolv_test::Run(kProgram, {"-i", first, "-i", h, "-o", dir.file("lk.gsf"), "-same_res",
                                      "-overwrite"});
        EXPECT_EQ(r.status, 255);
        EXPECT_TRUE(Contains(r.out, "error: temporary file " + dir.file("g.gsf") + " of input " +
                                        first + " is the output file\n"))
            << r.out;
        EXPECT_FALSE(Contains(r.out, "calibrating file"));
        EXPECT_EQ(std::filesystem::read_symlink(dir.file("lk.gsf")), "g.gsf");
        EXPECT_EQ(Exists(dir.file("g.gsf")), there);
        if (there) {
            EXPECT_EQ(kolv_test::ReadFile(dir.file("g.gsf")), "old");
        }
        EXPECT_FALSE(Exists(dir.file("h.gsf")));
    }
}

// ---------------------------------------------------------------------------
// Outputs that name inputs, links as outputs

// Every entry of a directory with its bytes; a link as "-> target".
std::map<std::string, std::string> Snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_symlink())
            files[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
        else
            files[name] = kolv_test::ReadFile(entry.path().string());
    }
    return files;
}

// A granule is read scan by scan while the GSF file is written: an output
// (or a merge's temporary file) that is a granule would be emptied under
// the reader, so the run is refused before anything is opened for writing.
TEST(IngestProgram, AnOutputThatIsAGranuleIsRefusedWithEveryFileKept) {
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string stdinText;
        std::string refusal;
    };
    const std::string prefix = "Error: Output file ";
    const std::vector<Case> cases = {
        {"by its name", {"-i", "g.gsf", "-o", "g.gsf", "-overwrite"}, "",
         prefix + "g.gsf is the input file g.gsf\n"},
        {"by the name the program completes", {"-i", "g.gsf", "-o", "g", "-overwrite"}, "",
         prefix + "g.gsf is the input file g.gsf\n"},
        {"overwrite answered yes", {"-i", "g.gsf", "-o", "g.gsf"}, "y\n",
         prefix + "g.gsf is the input file g.gsf\n"},
        {"through a link", {"-i", "g.gsf", "-o", "link.gsf", "-overwrite"}, "",
         prefix + "link.gsf is the input file g.gsf\n"},
        {"merge output", {"-i", "g.gsf", "-i", "h.hdf", "-o", "g.gsf", "-overwrite"}, "",
         prefix + "g.gsf is the input file g.gsf\n"},
        {"merge output through a link",
         {"-i", "h.hdf", "-i", "g.gsf", "-o", "link.gsf", "-same_res", "-overwrite"}, "",
         prefix + "link.gsf is the input file g.gsf\n"},
        {"merge temporary file", {"-i", "g.hdf", "-i", "g.gsf", "-o", "out.gsf", "-overwrite"}, "",
         prefix + "./g.gsf is the input file g.gsf\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        L1BOptions o;
        Granule(dir, "g.gsf", o);
        Granule(dir, "g.hdf", o);
        o.resolution = 500;
        Granule(dir, "h.hdf", o);
        std::filesystem::create_symlink("g.gsf", dir.file("link.gsf"));
        const std::map<std::string, std::string> before = Snapshot(dir.path());
        RunOptions options;
        options.workdir = dir.path();
        options.input = c.stdinText;
        RunResult r = kolv_test::Run(kProgram, c.args, options);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, "");
        ASSERT_GE(r.out.size(), c.refusal.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - c.refusal.size()), c.refusal) << r.out;
        EXPECT_FALSE(Contains(r.out, "calibrating")) << r.out;
        EXPECT_FALSE(Contains(r.out, "overwrite?")) << r.out;
        EXPECT_TRUE(Snapshot(dir.path()) == before);
    }
}

// A run that fails after creating its output removes only a regular file it
// made: a link given as the output stays, and so does the file it leads to.
TEST(IngestProgram, AFailedWriteKeepsALinkGivenAsOutput) {
    TempDir dir;
    L1BOptions o;
    o.scans = 6;
    const std::string input = Granule(dir, "g.hdf", o);
    RunResult whole = kolv_test::Run(kProgram, {"-i", input, "-o", dir.file("whole.gsf")});
    ASSERT_EQ(whole.status, 0) << whole.out;
    const auto size = std::filesystem::file_size(dir.file("whole.gsf"));
    kolv_test::WriteFile(dir.file("target.gsf"), "old");
    std::filesystem::create_symlink("target.gsf", dir.file("link.gsf"));

    // Writes beyond the limit fail as on a full disk.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = size - 1;
    setrlimit(RLIMIT_FSIZE, &small);
    RunResult r = kolv_test::Run(kProgram, {"-i", input, "-o", dir.file("link.gsf"), "-overwrite"});
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(r.status, 255) << r.out;
    EXPECT_TRUE(Contains(r.out, "error: cannot")) << r.out;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.gsf")));
    ASSERT_TRUE(std::filesystem::exists(dir.file("target.gsf")));
    EXPECT_LT(std::filesystem::file_size(dir.file("target.gsf")), size);
}

// A file whose header cannot be written is removed when the run made or
// changed it: a new file, an earlier output that -overwrite emptied, and the
// temporary file of a merge, at file-size limits under, at and past the
// first block the writer puts out.
TEST(IngestProgram, AFileWhoseHeaderCannotBeWrittenIsRemoved) {
    TwoGranules g;
    const std::string out = g.out.file("out.gsf");
    for (const rlim_t bytes : {rlim_t{0}, rlim_t{512}, rlim_t{8 * 1024}}) {
        for (const bool merge : {false, true}) {
            for (const bool earlier : {false, true}) {
                SCOPED_TRACE(std::to_string(bytes) + (merge ? " merge" : " one granule") +
                             (earlier ? " over an earlier output" : ""));
                std::filesystem::remove(out);
                if (earlier) kolv_test::WriteFile(out, "old");
                std::vector<std::string> args = {"-i", g.km};
                if (merge) args.insert(args.end(), {"-i", g.half});
                args.insert(args.end(), {"-o", out, "-overwrite"});
                RunOptions limited;
                limited.fileSizeLimitBytes = static_cast<long long>(bytes);
                const RunResult r = kolv_test::Run(kProgram, args, limited);

                const std::string written = merge ? g.Temp("MOD021KM.A.gsf") : out;
                EXPECT_EQ(r.status, 255) << r.out;
                EXPECT_TRUE(Contains(r.out, "Cannot create file " + written + "\n")) << r.out;
                EXPECT_FALSE(Exists(written));
                // The output a merge never came to keeps what it held.
                if (merge && earlier) {
                    EXPECT_EQ(kolv_test::ReadFile(out), "old");
                } else {
                    EXPECT_FALSE(Exists(out));
                }
                EXPECT_EQ(DirectoryNames(g.out.path()),
                          merge && earlier ? std::vector<std::string>{"out.gsf"}
                                           : std::vector<std::string>{});
            }
        }
    }
}

// A same-resolution merge whose output cannot be created keeps its
// temporary files and names them, and lets go of everything it read (the
// sanitizer build reports a leak on the standard error and fails the run).
TEST(IngestProgram, AMergeWhoseOutputCannotBeCreatedKeepsItsTemporaries) {
    TwoGranules g;
    std::filesystem::create_directory(g.out.file("out.gsf"));
    const RunResult r = kolv_test::Run(
        kProgram, {"-i", g.km, "-i", g.half, "-o", g.out.file("out.gsf"), "-same_res", "-overwrite"});
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(Contains(r.out, "Cannot create GSF output file " + g.out.file("out.gsf") + "\n" +
                                    "temporary file kept: " + g.Temp("MOD021KM.A.gsf") + "\n" +
                                    "temporary file kept: " + g.Temp("MOD02HKM.A.gsf") + "\n"))
        << r.out;
    EXPECT_TRUE(Exists(g.Temp("MOD021KM.A.gsf")));
    EXPECT_TRUE(Exists(g.Temp("MOD02HKM.A.gsf")));
}

// Memory that runs out anywhere in a run ends it with the program's message
// and status and removes the file it was writing, never an abort: the
// address space is limited by the shell over a sweep of limits, from those
// under which the program cannot start to those under which it is through.
// The sanitizer build maps its shadow memory beyond any such limit, so the
// sweep runs in the plain build only.
TEST(IngestProgram, MemoryThatRunsOutEndsTheRunAndRemovesItsOutput) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs an address-space limit (ulimit -v), under which the sanitizer "
                    "build cannot start";
#else
    TwoGranules g;
    RunOptions options;
    options.workdir = g.out.path();
    const std::string message = "modis_l1b_to_gsf: cannot allocate memory\n";
    for (const bool merge : {false, true}) {
        SCOPED_TRACE(merge ? "merge" : "one granule");
        std::string args = "-i " + g.km + (merge ? " -i " + g.half + " -same_res" : "") +
                           " -o out.gsf -overwrite";
        auto runUnder = [&](long kilobytes) {
            for (const std::string& name : DirectoryNames(g.out.path()))
                std::filesystem::remove(g.out.file(name));
            const std::string command =
                "ulimit -v " + std::to_string(kilobytes) + "; exec \"$0\" " + args;
            return kolv_test::RunPath("/bin/sh",
                                      {"-c", command, kolv_test::BinDir() + "/" + kProgram},
                                      options);
        };
        const RunResult whole = runUnder(4 * 1024 * 1024);
        ASSERT_EQ(whole.status, 0) << whole.out;
        const std::string output = kolv_test::ReadFile(g.out.file("out.gsf"));
        int ended = 0;
        for (long limit = 8000; limit <= 24000; limit += 250) {
            SCOPED_TRACE(limit);
            const RunResult r = runUnder(limit);
            if (r.status == 0) {
                EXPECT_EQ(kolv_test::ReadFile(g.out.file("out.gsf")), output);
                continue;
            }
            // Under the least limits the program cannot be loaded (the
            // shell's exec fails).
            if (r.status == 126 || r.status == 127) continue;
            EXPECT_EQ(r.status, 255) << r.out << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_FALSE(Exists(g.out.file("out.gsf"))) << r.out;
            if (Contains(r.out, message)) {
                ++ended;
                EXPECT_EQ(r.out.substr(r.out.size() - message.size()), message) << r.out;
            }
        }
        EXPECT_GT(ended, 0) << "no limit met an allocation that fails";
    }
#endif
}

// HDF4's own allocations can fail while it opens a granule (inside SDstart):
// the library then holds a block that its exit handler frees twice.  The
// run ends there with the program's memory message and status, without the
// library's exit handler, and leaves no output.  The window of limits where
// that happens is narrow and moves with the length of the working
// directory's path (the environment holds it): two granules merged at one
// resolution from a directory of a long path, under limits from the least
// under which the program starts upward, 16 kB at a time.  Plain build
// only, as above.
TEST(IngestProgram, AGranuleHdf4CannotOpenForWantOfMemoryEndsTheRunWithoutAnAbort) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs an address-space limit (ulimit -v), under which the sanitizer "
                    "build cannot start";
#else
    TempDir base;
    const std::string dir = base.path() + "/" + std::string(60, 'd') + "/" +
                            std::string(60, 'e') + "/" + std::string(60, 'f');
    std::filesystem::create_directories(dir);
    L1BOptions o;
    std::string error;
    ASSERT_TRUE(kolv_test::WriteL1B(dir + "/MOD021KM.A.hdf", o, &error)) << error;
    o.resolution = 500;
    ASSERT_TRUE(kolv_test::WriteL1B(dir + "/MOD02HKM.A.hdf", o, &error)) << error;
    const std::vector<std::string> inputs = DirectoryNames(dir);
    RunOptions options;
    options.workdir = dir;
    options.env["PWD"] = dir;
    auto runUnder = [&](long kilobytes) {
        for (const std::string& name : DirectoryNames(dir))
            if (std::find(inputs.begin(), inputs.end(), name) == inputs.end())
                std::filesystem::remove(dir + "/" + name);
        options.addressSpaceKb = kilobytes;
        return kolv_test::Run(kProgram,
                              {"-i", "MOD021KM.A.hdf", "-i", "MOD02HKM.A.hdf", "-o", "out.gsf",
                               "-same_res", "-overwrite"},
                              options);
    };
    // The least limit (to 16 kB) under which the program can be loaded.
    long low = 0, high = 32 * 1024;
    while (high - low > 16) {
        const long middle = (low + high) / 2;
        (runUnder(middle).status == 127 ? low : high) = middle;
    }
    const std::string message = "modis_l1b_to_gsf: cannot allocate memory\n";
    int inOpen = 0;
    for (long limit = high; limit < high + 384; limit += 16) {
        SCOPED_TRACE("address space limited to " + std::to_string(limit) + " kB");
        const RunResult r = runUnder(limit);
        EXPECT_FALSE(r.status > 128 && r.status < 128 + 64)
            << "ended by signal " << r.status - 128 << "; stdout:\n" << r.out << r.err;
        if (r.status == 0 || r.status == 127) continue;
        EXPECT_EQ(r.status, 255) << r.out << r.err;
        EXPECT_FALSE(Exists(dir + "/out.gsf")) << r.out;
        // Not even a temporary file: neither granule got that far.
        if (Contains(r.out, "SDstart failed.\n")) {
            ++inOpen;
            EXPECT_EQ(DirectoryNames(dir), inputs) << r.out;
            EXPECT_TRUE(r.out.size() >= message.size() &&
                        r.out.compare(r.out.size() - message.size(), message.size(), message) == 0)
                << r.out;
        }
    }
    EXPECT_GT(inOpen, 0) << "no limit from " << high << " kB up failed inside SDstart";
#endif
}

// ---------------------------------------------------------------------------
// Refusals

TEST(IngestProgram, RefusedInputsAndOptions) {
    TempDir dir;
    struct Case {
        std::string name;
        std::function<std::string()> make;  // the input file
        std::string message;
    };
    auto omitting = [&dir](const char* what, const char* name) {
        return [&dir, what, name] {
            L1BOptions o;
            o.omit = {what};
            return Granule(dir, name, o);
        };
    };
    const std::vector<Case> cases = {
        {"no Earth-Sun distance", omitting("Earth-Sun Distance", "a.hdf"),
         "Error: can't find Earth-Sun Distance\n"},
        {"no latitude", omitting("Latitude", "b.hdf"), "cannot find Latitude in file\n"},
        {"not HDF",
         [&] {
             kolv_test::WriteFile(dir.file("text.hdf"), "plain text\n");
             return dir.file("text.hdf");
         },
         "Error: " + dir.file("text.hdf") + " is not a valid HDF file \n"},
        {"unknown short name",
         [&] {
             // Assembled without the generator: just the attributes that
             // come before the metadata.
             std::string path = dir.file("other.hdf");
             hdf_fixture::SdFile f(path);
             f.attr(f.id(), "Earth-Sun Distance", DFNT_FLOAT32, std::vector<float32>{0.99f});
             f.text(f.id(), "CoreMetadata.0",
                    "OBJECT = SHORTNAME\n VALUE = \"MOD03\"\nEND_OBJECT = SHORTNAME\n");
             f.close();
             return path;
         },
         "unknown shortname MOD03\nunsupported spatial resolution\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = kolv_test::Run(kProgram, {"-i", c.make(), "-o", dir.file("o.gsf")});
        EXPECT_EQ(r.status, 255);
        EXPECT_TRUE(Contains(r.out, c.message)) << r.out;
        EXPECT_FALSE(Exists(dir.file("o.gsf")));
    }

    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"-i", "x.hdf"}, {"-o", "x"}, {"-i", "x.hdf", "-one_byte", "stray", "-o", "x"}}) {
        RunResult r = kolv_test::Run(kProgram, args);
        EXPECT_EQ(r.status, 255);
        EXPECT_TRUE(Contains(r.out, "\nUsage: ")) << r.out;
        EXPECT_EQ(r.err, "");
    }
    std::vector<std::string> many;
    for (int i = 0; i <= 20; ++i) many.insert(many.end(), {"-i", "x.hdf"});
    many.insert(many.end(), {"-o", "x"});
    RunResult r = kolv_test::Run(kProgram, many);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out.rfind("error: more than 20 input files\n\nUsage: ", 0), 0u) << r.out;
}

}  // namespace
