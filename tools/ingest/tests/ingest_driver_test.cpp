// The driver of modis_l1b_to_gsf short of the GSF file: command line, names
// of outputs and temporary files, metadata and dates, the direct-broadcast
// resolution, reading whole generated granules, and the channel plan.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ModisCalibration.h"
#include "ModisDriver.h"
#include "kolv_testing.h"
#include "l1b_generator.h"

namespace {

using kolv_test::Captured;
using kolv_test::Contains;

using kolv_test::L1BOptions;
using kolv_test::TempDir;

struct Parsed {
    CommandLineInfo info;
    int radiance = 0;
    std::string out;
};

// Takes the words by value and puts the program name in front as argv[0]. The insert must come
// before the pointers are collected: inserting at the front can move every string, which would
// leave any earlier data() pointer dangling.
Parsed Parse(std::vector<std::string> words) {
    words.insert(words.begin(), "modis_l1b_to_gsf");
    std::vector<char*> argv;
    // Non-const data() gives the char* that argv needs. The pointers stay valid because words is
    // not resized again while Parse runs.
    for (std::string& w : words) argv.push_back(w.data());
    Parsed p;
    p.out = Captured([&] {
        // argc counts the program name, so the four words -i a.hdf -o out give argc 5.
        ProcessCommandLine(static_cast<int>(argv.size()), argv.data(), p.info, p.radiance);
    });
    p.info.ArgVector = nullptr;  // the words die with this function
    return p;
}

// ---------------------------------------------------------------------------
// Command line

TEST(IngestCommandLine, WordsSetTheOptions) {
    // Each case pairs a command line with a check that asserts only the fields that case is about.
    // The other fields are left to the other cases.
    struct Case {
        std::vector<std::string> words;
        std::function<void(const Parsed&)> check;
    };
    const std::vector<Case> cases = {
        {{"-i", "a.hdf", "-o", "out"},
         [](const Parsed& p) {
             EXPECT_EQ(p.info.UsageError, 0);
             EXPECT_EQ(p.info.NumInputs, 1);
             EXPECT_EQ(p.info.OutputFile, "out");
             EXPECT_EQ(p.info.FullResOnly, 0);  // one input keeps every resolution
             // Without any byte option, both visible and thermal channels are stored in two bytes,
             // several resolutions are kept, and an existing output file is prompted for.
             EXPECT_EQ(p.info.VisBytes, 2);
             EXPECT_EQ(p.info.TirBytes, 2);
             EXPECT_EQ(p.info.MultiRes, 1);
             EXPECT_EQ(p.info.PromptOverwrite, 1);
         }},
        {{"-i", "a.hdf", "-i", "b.hdf", "-o", "out"},
         [](const Parsed& p) {
             EXPECT_EQ(p.info.NumInputs, 2);
             EXPECT_EQ(p.info.FullResOnly, 1);  // several inputs: full resolution only
             EXPECT_EQ(p.info.BaseInput, 0);
         }},
        {{"-i", "a.hdf", "-i", "b.hdf", "-keep_all_res", "-o", "out"},
         [](const Parsed& p) { EXPECT_EQ(p.info.FullResOnly, 0); }},
        {{"-ib", "a.hdf", "b.hdf", "-o", "out"},
         [](const Parsed& p) {
             // After -ib, the following bare word b.hdf is still taken as an input, so two inputs
             // are counted, not one.
             EXPECT_EQ(p.info.UsageError, 0);
             ASSERT_EQ(p.info.NumInputs, 2);
             EXPECT_EQ(p.info.InputFiles[1], "b.hdf");
             EXPECT_EQ(p.info.BaseInput, 1);  // each further word becomes the base
         }},
        {{"-i", "a.hdf", "-save_temp", "stray", "-o", "out"},
         [](const Parsed& p) {
             // A stray word after -save_temp is tolerated. The same stray word after -one_byte, in
             // the next case, is a usage error.
             EXPECT_EQ(p.info.UsageError, 0);
             EXPECT_EQ(p.info.SaveTemp, 1);
         }},
        {{"-i", "a.hdf", "-one_byte", "stray", "-o", "out"},
         [](const Parsed& p) { EXPECT_EQ(p.info.UsageError, 1); }},
        {{"-i", "a.hdf", "-one_byte", "-vis_two_bytes", "-sc_one_byte", "-o", "out"},
         [](const Parsed& p) {
             // -one_byte sets both kinds to one byte, and the later -vis_two_bytes puts the
             // visible channels back to two. Later words therefore override earlier ones.
             // -sc_one_byte turns special channels on and stores them in one byte.
             EXPECT_EQ(p.info.VisBytes, 2);
             EXPECT_EQ(p.info.TirBytes, 1);
             EXPECT_EQ(p.info.SpecialChannels, 1);
             EXPECT_EQ(p.info.SpecialBytes, 1);
         }},
        {{"-i", "a.hdf", "-sc", "-tir_one_byte", "-o", "out"},
         [](const Parsed& p) {
             // -sc alone gives special channels in two bytes, and -tir_one_byte changes only the
             // thermal storage.
             EXPECT_EQ(p.info.SpecialChannels, 1);
             EXPECT_EQ(p.info.SpecialBytes, 2);
             EXPECT_EQ(p.info.TirBytes, 1);
             EXPECT_EQ(p.info.VisBytes, 2);
         }},
        {{"-i", "a.hdf", "-ch20_ref", "-radiance", "-o", "out"},
         [](const Parsed& p) {
             // -radiance is reported through the separate radiance out-parameter, not through
             // CommandLineInfo.
             EXPECT_EQ(p.radiance, 1);
             EXPECT_EQ(p.info.Ch20RefFlag, 0);  // radiance output has no reflectance channel
         }},
        {{"-i", "a.hdf", "-ch20_ref", "-same_res", "-overwrite", "-check_latlon", "-o", "out"},
         [](const Parsed& p) {
             // -same_res clears MultiRes and -overwrite clears PromptOverwrite. The four options
             // act independently of one another.
             EXPECT_EQ(p.info.Ch20RefFlag, 1);
             EXPECT_EQ(p.info.MultiRes, 0);
             EXPECT_EQ(p.info.PromptOverwrite, 0);
             EXPECT_EQ(p.info.CheckLatLon, 1);
         }},
        {{"-o", "out"}, [](const Parsed& p) { EXPECT_EQ(p.info.UsageError, 1); }},
        {{"-i", "a.hdf"}, [](const Parsed& p) { EXPECT_EQ(p.info.UsageError, 1); }},
        {{"a.hdf", "-o", "out"}, [](const Parsed& p) { EXPECT_EQ(p.info.UsageError, 1); }},
    };
    // The joined words label any failure with the command line that caused it.
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& w : c.words) joined += w + " ";
        SCOPED_TRACE(joined);
        c.check(Parse(c.words));
    }
}

// A 600-character name must come back unchanged, so no fixed-length buffer may cut the output
// name.
TEST(IngestCommandLine, LongOutputNamesStayWhole) {
    std::string name(600, 'x');
    Parsed p = Parse({"-i", "a.hdf", "-o", name});
    EXPECT_EQ(p.info.OutputFile, name);
}

TEST(IngestCommandLine, TwentyInputsAndNoMore) {
    std::vector<std::string> words;
    // The expectations below fix MODIS_MAX_INPUTS at 20.
    for (int i = 0; i < MODIS_MAX_INPUTS; ++i) {
        words.push_back("-i");
        words.push_back("f" + std::to_string(i) + ".hdf");
    }
    words.push_back("-o");
    words.push_back("out");
    Parsed twenty = Parse(words);
    EXPECT_EQ(twenty.info.UsageError, 0);
    EXPECT_EQ(twenty.info.NumInputs, 20);

    // -ib counts against the same limit. The 21st input is refused, NumInputs stays at 20 and
    // exactly one error line is printed.
    words.push_back("-ib");
    words.push_back("f20.hdf");
    Parsed more = Parse(words);
    EXPECT_EQ(more.info.UsageError, 1);
    EXPECT_EQ(more.info.NumInputs, 20);
    EXPECT_EQ(more.out, "error: more than 20 input files\n");
}

TEST(IngestCommandLine, UsageNamesTheProgramAndTheLimit) {
    std::string out = Captured([] { PrintCommandLineOptions("prog"); });
    // rfind with start position 0 can only match at the very beginning, so this is a starts-with
    // check on the usage text, including its leading newline.
    EXPECT_EQ(out.rfind("\nUsage: prog [-i | -ib <HDF level 1B input file>] [-o <GSF output file "
                        "name>]\n          [-one_byte] [-two_bytes] [-sc]\n",
                        0),
              0u);
    // The usage text states the invalid lat/lon limit of 10.
    EXPECT_TRUE(Contains(out,
                         "\n    -check_latlon  exit if too many lat/lons are invalid "
                         "(currently 10)\n"));
    EXPECT_TRUE(Contains(out,
                         "\n          [-ch20_ref]\n          [-overwrite]\n\nRequired "
                         "parameters:\n"));
    EXPECT_TRUE(Contains(out,
                         "\n    -overwrite do not prompt for overwrite of existing output "
                         "file\n\n"));
}

// ---------------------------------------------------------------------------
// Names

TEST(IngestNames, OutputTemporaryAndPathParts) {
    // A name that already contains ".gsf", even when it is not at the end, is left as it is.
    // Otherwise ".gsf" is appended.
    EXPECT_EQ(ModisOutputName("scene"), "scene.gsf");
    EXPECT_EQ(ModisOutputName("scene.gsf.old"), "scene.gsf.old");

    struct Case {
        const char* path;
        const char* dir;
        const char* base;
    };
    // A bare name has directory "." and the root keeps "/" for both parts. Repeated and trailing
    // slashes are dropped, so "d//sub///" splits into "d" and "sub".
    const Case cases[] = {
        {"granule.hdf", ".", "granule.hdf"},
        {"/data/a.hdf", "/data", "a.hdf"},
        {"/a.hdf", "/", "a.hdf"},
        {"/", "/", "/"},
        {"d//sub///", "d", "sub"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string dir, base;
        // Selector 1 asks tb_name for the directory and 2 for the base name. Capturing keeps any
        // trailing-slash notice out of the test log; that notice is checked separately below.
        std::string out = Captured([&] {
            dir = tb_name(c.path, 1);
            base = tb_name(c.path, 2);
        });
        EXPECT_EQ(dir, c.dir);
        EXPECT_EQ(base, c.base);
    }
    // A single trailing slash produces exactly one notice, naming the path without the slash.
    std::string out = Captured([] { tb_name("d/", 2); });
    EXPECT_EQ(out, "trailing slash removed: d\n");

    // Building a temporary name prints nothing. It takes the directory of the output and the
    // input's base name cut at ".hdf", so /data/a.hdf with /out/ab gives /out/a.gsf.
    EXPECT_EQ(
        Captured([] { EXPECT_EQ(ModisTemporaryName("/data/a.hdf", "/out/ab"), "/out/a.gsf"); }),
        "");
    // The cut happens at the first ".hdf", so granule.hdf.1 becomes granule and x/MOD.hdfx.hdf
    // becomes MOD. A name with no ".hdf" is kept whole. An output name without a directory puts
    // the file in "./", and /o.gsf gives "/".
    EXPECT_EQ(ModisTemporaryName("granule.hdf.1", "ab.gsf"), "./granule.gsf");
    EXPECT_EQ(ModisTemporaryName("granule", "ab.gsf"), "./granule.gsf");
    EXPECT_EQ(ModisTemporaryName("x/MOD.hdfx.hdf", "/o.gsf"), "/MOD.gsf");
}

// Returns 0 when every temporary name is distinct and different from the output, and -1 with one
// error line otherwise.
TEST(IngestNames, CollidingTemporaryNamesAreRefused) {
    std::string out;
    out = Captured([] {
        EXPECT_EQ(ModisCheckTemporaryNames({"/d1/a.hdf", "/d2/b.hdf"}, {"/o/a.gsf", "/o/b.gsf"},
                                           "/o/ab.gsf"),
                  0);
    });
    EXPECT_EQ(out, "");
    // /o/a.gsf and /o/./a.gsf count as the same file, so a "./" component cannot hide a collision.
    // The message names both inputs and the later spelling of the file.
    out = Captured([] {
        EXPECT_EQ(ModisCheckTemporaryNames({"/d1/a.hdf", "/d2/a.hdf"}, {"/o/a.gsf", "/o/./a.gsf"},
                                           "/o/ab.gsf"),
                  -1);
    });
    EXPECT_EQ(out,
              "error: inputs /d1/a.hdf and /d2/a.hdf have the same temporary file /o/./a.gsf\n");
    // A temporary name equal to the output name is refused as well, so writing the temporary can
    // never overwrite the result.
    out = Captured([] {
        EXPECT_EQ(ModisCheckTemporaryNames({"/d/ab.hdf", "/d/c.hdf"}, {"/o/ab.gsf", "/o/c.gsf"},
                                           "/o/ab.gsf"),
                  -1);
    });
    EXPECT_EQ(out, "error: temporary file /o/ab.gsf of input /d/ab.hdf is the output file\n");
}

// ---------------------------------------------------------------------------
// Metadata

const char kEcs[] =
    "GROUP = INVENTORYMETADATA\n"
    "  OBJECT = SHORTNAME\n    NUM_VAL = 1\n    VALUE = \"MYD02HKM\"\n  END_OBJECT = SHORTNAME\n"
    "  OBJECT = RANGEBEGINNINGDATE\n    VALUE = \"2008-03-01\"\n  END_OBJECT\n"
    "  OBJECT = RANGEBEGINNINGTIME\n    VALUE = \"23:50:00.000000\"\n  END_OBJECT\n"
    "  OBJECT = RANGEENDINGTIME\n    VALUE =   \"00:05:00\"\n  END_OBJECT\n"
    "  OBJECT = ASSOCIATEDPLATFORMSHORTNAME\n    VALUE = \"Aqua\"\n  END_OBJECT\n";

// The value is read after the object name, VALUE and "=". Surrounding quotes are stripped, and
// extra spaces after "=" are skipped, as with RANGEENDINGTIME. An unquoted value stops at the
// first quote, so plain"cut gives "plain".
TEST(IngestMetadata, ObjectValues) {
    std::string v;
    EXPECT_TRUE(getOneTextObjectValue("SHORTNAME", kEcs, v));
    EXPECT_EQ(v, "MYD02HKM");
    EXPECT_TRUE(getOneTextObjectValue("RANGEENDINGTIME", kEcs, v));
    EXPECT_EQ(v, "00:05:00");
    EXPECT_TRUE(getOneTextObjectValue("X", "X VALUE=plain\"cut", v));
    EXPECT_EQ(v, "plain");
    // The three failures print different messages: name missing, VALUE missing, and "=" missing
    // after VALUE.
    std::string out = Captured([&] {
        EXPECT_FALSE(getOneTextObjectValue("MISSING", kEcs, v));
        EXPECT_FALSE(getOneTextObjectValue("X", "X no value", v));
        EXPECT_FALSE(getOneTextObjectValue("X", "X VALUE no equals", v));
    });
    EXPECT_EQ(out,
              "getOneTextObjectValue: cannot find attribute MISSING\n"
              "getOneTextObjectValue: cannot find value for attribute X\n"
              "getOneTextObjectValue: cannot find = value for attribute X\n");
}

// jday is the day of the year. March 1 is day 61 in 2008 but day 60 in 2007 because of the 29-day
// February. Each refused text prints one "error: invalid date" line.
TEST(IngestMetadata, DatesAndTheirRanges) {
    struct Case {
        const char* text;
        int jday;  // 0: refused
    };
    const Case cases[] = {
        {"2008-03-01", 61},
        {"2007-03-01", 60},
        {"2000-02-29", 60},
        {"2100-03-01", 61},
        {"2009-12-31", 365},
        {"2009-01-01", 1},
        {"2009-13-01", 0},
        {"2009-00-10", 0},
        {"2009-02-29", 0},
        {"2009-04-31", 0},
        {"2009-01-00", 0},
        {"09-1-1", 0},
        {"", 0},
        {"2009-1a-01", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int y = 0, m = 0, d = 0, j = 0;
        std::string out =
            Captured([&] { EXPECT_EQ(ModisParseDate(c.text, &y, &m, &d, &j), c.jday != 0); });
        if (c.jday) {
            EXPECT_EQ(j, c.jday);
            EXPECT_EQ(out, "");
        } else {
            EXPECT_EQ(out, std::string("error: invalid date ") + c.text + "\n");
        }
    }
}

// The short name MYD02HKM yields 500 m, the date 2008-03-01 yields day 61, and the Aqua platform
// yields satellite number 1 with altitude 705.
TEST(IngestMetadata, EcsRecord) {
    ModisIngest in;
    ModisGranuleTimes times;
    std::string out = Captured([&] { EXPECT_EQ(ModisReadEcsMetadata(in, kEcs, times), 0); });
    EXPECT_EQ(in.ModisMetadata.SpatialResolution, 500.0f);
    EXPECT_EQ(in.ModisMetadata.Year, 2008);
    EXPECT_EQ(in.ModisMetadata.JulianDay, 61);
    EXPECT_EQ(in.ModisMetadata.SatelliteNumber, 1);
    EXPECT_EQ(in.ModisMetadata.SatelliteAltitude, 705.0f);
    EXPECT_EQ(out,
              "spatial resolution 500.000000\n"
              "rangebeginningdate 2008-03-01:  year 2008 month 3 day 1,  jday 61\n"
              "start time: 23:50:00.000000\nend time: 00:05:00\nPlatform: Aqua\n");

    // Without a platform the lookup's own message comes first, then the
    // assumption.
    std::string text = kEcs;
    // erase from the found position to the end removes the platform object and everything after
    // it.
    text.erase(text.find("  OBJECT = ASSOCIATEDPLATFORMSHORTNAME"));
    ModisIngest terra;
    out = Captured([&] { EXPECT_EQ(ModisReadEcsMetadata(terra, text, times), 0); });
    EXPECT_EQ(terra.ModisMetadata.SatelliteNumber, 0);
    EXPECT_EQ(out,
              "spatial resolution 500.000000\n"
              "rangebeginningdate 2008-03-01:  year 2008 month 3 day 1,  jday 61\n"
              "start time: 23:50:00.000000\nend time: 00:05:00\n"
              "getOneTextObjectValue: cannot find attribute ASSOCIATEDPLATFORMSHORTNAME\n"
              "ASSOCIATEDPLATFORMSHORTNAME not found... assuming terra\n");

    text = kEcs;
    // Replacing the eight characters of MYD02HKM with MOD03 gives a name the resolution lookup
    // does not know. The whole read then fails with -1 and two messages.
    text.replace(text.find("MYD02HKM"), 8, "MOD03");
    ModisIngest other;
    out = Captured([&] { EXPECT_EQ(ModisReadEcsMetadata(other, text, times), -1); });
    EXPECT_EQ(out, "unknown shortname MOD03\nunsupported spatial resolution\n");

    struct Product {
        const char* name;
        float resolution;
        int subsetted;
    };
    // Both MOD and MYD prefixes are accepted. SS1 is a subsetted 1000 m product, while SSH is 5000
    // m and not subsetted.
    const Product products[] = {
        {"MOD021KM", 1000, 0}, {"MYD02QKM", 250, 0}, {"MOD02SS1", 1000, 1}, {"MYD02SSH", 5000, 0}};
    for (const Product& p : products) {
        float r = 0;
        int s = -1;
        EXPECT_TRUE(ModisShortNameResolution(p.name, &r, &s)) << p.name;
        EXPECT_EQ(r, p.resolution) << p.name;
        EXPECT_EQ(s, p.subsetted) << p.name;
    }
    float r;
    int s;
    // An extra trailing character or a wrong first letter is refused, so the whole name has to
    // match.
    EXPECT_FALSE(ModisShortNameResolution("MOD021KMX", &r, &s));
    EXPECT_FALSE(ModisShortNameResolution("XOD021KM", &r, &s));
}

TEST(IngestMetadata, ScanTimes) {
    // The argument is in seconds and only the time of day is kept. 1.0e9 s is 11574 days plus 6400
    // s, so the result is 6400/3600 hours.
    EXPECT_NEAR(ModisVdataHours(1.0e9), 6400.0 / 3600.0, 1e-12);
    // 23:50:00 is 23 + 50/60 = 23.8333 hours.
    float begin = ModisTimeHours("23:50:00");
    EXPECT_NEAR(begin, 23.8333f, 1e-4);
    // Adding 24 to 00:05:00 makes an end past midnight lie after the begin: 24.0833. The 0.25 h
    // span divided by 3 scans gives steps of 0.0833 h, so the last start is one step short of the
    // end.
    std::vector<double> t = ModisSpreadScanTimes(begin, ModisTimeHours("00:05:00") + 24.0f, 3);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_NEAR(t[0], 23.8333, 1e-4);
    EXPECT_NEAR(t[2], 23.8333 + 2 * 0.25 / 3, 1e-4);
}

// Answers as the standard input would give them.
struct Answers {
    // The text is written into a temporary FILE and rewound, so the code under test reads it from
    // the start just as it would read the standard input.
    explicit Answers(const std::string& text) : file(tmpfile()) {
        fputs(text.c_str(), file);
        rewind(file);
    }
    // Closing the tmpfile stream also removes the file.
    ~Answers() { fclose(file); }
    FILE* file;
};

// A name that starts with a known short name needs no answer, so an empty answer file is never
// read. The resolution line is printed twice on this path.
TEST(IngestMetadata, DirectBroadcastResolution) {
    {
        ModisIngest in;
        Answers none("");
        std::string out = Captured([&] {
            EXPECT_EQ(ModisDirectBroadcastResolution(in, "MYD02HKM.A2009.hdf", none.file), 0);
        });
        EXPECT_EQ(in.ModisMetadata.SpatialResolution, 500.0f);
        EXPECT_EQ(in.ModisMetadata.SatelliteNumber, 1);
        EXPECT_EQ(out, "spatial resolution 500.000000\nspatial resolution 500.000000\n");
    }
    {
        ModisIngest in;
        // A name without a short name leads to a prompt, and the answer 250 sets the resolution.
        Answers answer("250\n");
        std::string out = Captured([&] {
            EXPECT_EQ(ModisDirectBroadcastResolution(in, "terra_pass.hdf", answer.file), 0);
        });
        EXPECT_EQ(in.ModisMetadata.SpatialResolution, 250.0f);
        EXPECT_EQ(in.ModisMetadata.SatelliteNumber, 2);
        EXPECT_EQ(out.rfind("Spatial resolution cannot be parsed from filename, i.e. MOD021KM\n"
                            "please enter spatial resolution (1000, 500, 250) spatial resolution "
                            "250.000000\n",
                            0),
                  0u);
    }
    // End of input and a non-numeric answer both end with -1 and the same error line.
    for (const char* text : {"", "abc\n"}) {
        ModisIngest in;
        Answers answer(text);
        std::string out = Captured(
            [&] { EXPECT_EQ(ModisDirectBroadcastResolution(in, "pass.hdf", answer.file), -1); });
        EXPECT_TRUE(Contains(out, "error: no spatial resolution given\n")) << out;
    }
}

// ---------------------------------------------------------------------------
// Whole inputs

struct Granule {
    // dir is declared before path, so the directory exists when the constructor body writes the
    // granule into it. The file lives as long as the Granule.
    TempDir dir;
    std::string path;
    explicit Granule(const L1BOptions& o, const std::string& name = "g.hdf") {
        path = dir.file(name);
        std::string error;
        EXPECT_TRUE(kolv_test::WriteL1B(path, o, &error)) << error;
    }
};

struct ReadResult {
    int status = 0;
    std::string out;
};

// Each call gets a fresh ModisHdfInput, destroyed before Read returns. ModisIngest and
// ModisRunState come from the caller and can be reused across calls. answers feeds any prompt.
ReadResult Read(ModisIngest& in, const std::string& path, const CommandLineInfo& options,
                ModisRunState& run, const std::string& answers = "") {
    ReadResult r;
    Answers a(answers);
    r.out = Captured([&] {
        ModisHdfInput hdf;
        r.status = ModisReadInput(in, hdf, path.c_str(), options, run, a.file);
    });
    return r;
}

// Only the parsed options are kept. The radiance flag and the printed text are dropped.
CommandLineInfo Options(std::vector<std::string> words) {
    return Parse(words).info;
}

TEST(IngestReadInput, OneKilometreGranule) {
    L1BOptions o;
    o.scans = 3;
    o.frames = 20;
    Granule g(o);
    ModisIngest in;
    ModisRunState run;
    // Three scans of 20 frames at 1 km. The checks below expect 2 navigation rows and 10 data rows
    // per scan (6 and 30), and a pixel time equal to the scan time divided by 20 frames.
    ReadResult r = Read(in, g.path, Options({"-i", g.path, "-o", "x"}), run);
    ASSERT_EQ(r.status, 0) << r.out;
    const ModisMetadataRecord& md = in.ModisMetadata;
    EXPECT_EQ(md.SpatialResolution, 1000.0f);
    EXPECT_EQ(md.Year, 2009);
    EXPECT_EQ(md.JulianDay, 61);
    EXPECT_EQ(md.PixelsPerLine, 20);
    EXPECT_EQ(md.NumNavPts, 5);
    EXPECT_EQ(in.NavRows, 6);
    EXPECT_EQ(in.DataRows, 30);
    EXPECT_FLOAT_EQ(in.timePerPixel, timePerScan / 20.0f);
    // Every band of the five data sets: 2 + 5 + 15 + 16 + 1.
    EXPECT_EQ(in.CurrentBandCount, 39);
    ASSERT_EQ(in.startTime.size(), 3u);
    // Each scan start must equal the generator's own start seconds converted through
    // ModisVdataHours.
    for (int s = 0; s < 3; ++s)
        EXPECT_NEAR(in.startTime[static_cast<size_t>(s)],
                    ModisVdataHours(kolv_test::L1BScanStartSeconds(o, s)), 1e-9);
    EXPECT_FALSE(in.MissingSolarZenith);
    EXPECT_TRUE(in.SolarZenith != nullptr);
    EXPECT_TRUE(Contains(r.out, "Earth-Sun Distance 0.990000\n"));
    EXPECT_TRUE(Contains(r.out,
                         "nscans 3\nnscans 3\nMax_EV_frames 20 ModisMetadata.NumNavPts 5\n"
                         "spatial resolution 1000.000000\n"));
    EXPECT_TRUE(Contains(r.out, "SolarZenithScaleFactor 0.010000\n"));
    // Navigation interpolated to every data line stays near the scene.
    EXPECT_NEAR(in.Lat[15][2], 35.0f, 2.0f);

    // Two inputs leave the aggregated data sets out.
    ModisFreeInput(in);
    r = Read(in, g.path, Options({"-i", g.path, "-i", g.path, "-o", "x"}), run);
    ASSERT_EQ(r.status, 0) << r.out;
    // Two inputs give 32 bands: the 39 above less the 2 + 5 bands of the aggregated data sets.
    EXPECT_EQ(in.CurrentBandCount, 32);
}

TEST(IngestReadInput, FallbacksForMissingOptionalData) {
    L1BOptions o;
    o.time = "23:50:00";
    o.endTime = "00:05:00";
    o.scans = 3;
    // Without the swath metadata Vdata, scan times come from the begin and end times in the ECS
    // text instead. The missing solar zenith and gflags are flagged, not refused.
    o.omit = {"Level 1B Swath Metadata", "SolarZenith", "gflags"};
    Granule g(o);
    ModisIngest in;
    ModisRunState run;
    ReadResult r = Read(in, g.path, Options({"-i", g.path, "-o", "x"}), run);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(in.MissingLevel1BMetadata);
    EXPECT_TRUE(in.MissingSolarZenith);
    EXPECT_TRUE(in.MissingGflags);
    // An end time of 24.083334 shows that 00:05 is taken as the next day.
    EXPECT_TRUE(Contains(r.out,
                         "cannot find vdata Level 1B Swath Metadata\nbegin time 23.833334\n"
                         "end time 24.083334\n"));
    EXPECT_TRUE(Contains(r.out, "Missing gflags in file\n"));
    EXPECT_TRUE(Contains(r.out, "cannot find SolarZenith in file... calculating angles\n"));
    ASSERT_EQ(in.startTime.size(), 3u);
    // The second scan starts one step of 0.25/3 hours after 23:50.
    EXPECT_NEAR(in.startTime[1], 23.8333 + 0.25 / 3, 1e-4);
}

TEST(IngestReadInput, DirectBroadcastFiles) {
    L1BOptions o;
    o.directBroadcast = true;
    o.resolution = 500;
    Granule named(o, "MYD02HKM.A2009061.1030.hdf");
    ModisIngest in;
    ModisRunState run;
    ReadResult r = Read(in, named.path, Options({"-i", named.path, "-o", "x"}), run);
    ASSERT_EQ(r.status, 0) << r.out;
    // A granule without CoreMetadata.0 is treated as direct broadcast. Its resolution and
    // satellite come from the short name in the file name.
    EXPECT_TRUE(in.DBdata);
    EXPECT_EQ(in.ModisMetadata.SpatialResolution, 500.0f);
    EXPECT_EQ(in.ModisMetadata.SatelliteNumber, 1);
    EXPECT_TRUE(Contains(r.out,
                         "Missing CoreMetadata.0... assumed to be Direct Broadcast data\n"
                         "Direct broadcast file....\n"));
    EXPECT_TRUE(Contains(r.out, "RANGEBEGINNINGTIME 10:30:00.000000\n"));

    // A name without a short name makes the read prompt for the resolution. 500 is accepted and
    // 300 fails the whole read with -1.
    Granule pass(o, "terra_pass.hdf");
    ModisFreeInput(in);
    r = Read(in, pass.path, Options({"-i", pass.path, "-o", "x"}), run, "500\n");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(in.ModisMetadata.SpatialResolution, 500.0f);
    ModisFreeInput(in);
    r = Read(in, pass.path, Options({"-i", pass.path, "-o", "x"}), run, "300\n");
    EXPECT_EQ(r.status, -1);
    EXPECT_TRUE(Contains(r.out, "error:  unsupported spatial resolution\n")) << r.out;
}

TEST(IngestReadInput, RefusedInputs) {
    struct Case {
        const char* omit;
        const char* message;
    };
    const Case cases[] = {
        {"Earth-Sun Distance", "Error: can't find Earth-Sun Distance\n"},
        {"Latitude", "cannot find Latitude in file\n"},
        {"Longitude", "cannot find Longitude in file\n"},
        {"Number of Scans", "SDfindattr failed. Number of Scans\n"},
        {"Max Earth View Frames", "SDfindattr failed. Max Earth View Frames\n"},
        {"EV_1KM_Emissive", "cannot find EV_1KM_Emissive in file\n"},
    };
    // Each omitted item is required, so its absence alone makes the read return -1 with its own
    // message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.omit);
        L1BOptions o;
        o.omit = {c.omit};
        Granule g(o);
        ModisIngest in;
        ModisRunState run;
        ReadResult r = Read(in, g.path, Options({"-i", g.path, "-o", "x"}), run);
        EXPECT_EQ(r.status, -1);
        EXPECT_TRUE(Contains(r.out, c.message)) << r.out;
    }
    TempDir dir;
    kolv_test::WriteFile(dir.file("plain.hdf"), "not an HDF file");
    // ModisCheckInput tells a file that is not HDF apart from a file that cannot be opened.
    std::string out =
        Captured([&] { EXPECT_EQ(ModisCheckInput(dir.file("plain.hdf").c_str()), -1); });
    EXPECT_EQ(out, "Error: " + dir.file("plain.hdf") + " is not a valid HDF file \n");
    out = Captured([&] { EXPECT_EQ(ModisCheckInput(dir.file("none.hdf").c_str()), -1); });
    EXPECT_EQ(out, "cannot open file " + dir.file("none.hdf") + "\n");
}

// ---------------------------------------------------------------------------
// Channel plan

std::vector<ModisChannelSpec> Plan(const L1BOptions& o, std::vector<std::string> words,
                                   std::string* out = nullptr, int* bands = nullptr) {
    // Callers pass only options; the input and output words are put in front here. The radiance
    // flag is copied into the ingest because the parser reports it separately from
    // CommandLineInfo.
    Granule g(o);
    words.insert(words.begin(), {"-i", g.path, "-o", "x"});
    Parsed p = Parse(words);
    ModisIngest in;
    in.radianceOnlyFlag = p.radiance;
    ModisRunState run;
    ReadResult r = Read(in, g.path, p.info, run);
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<ModisChannelSpec> plan;
    std::string printed = Captured([&] { plan = ModisPlanChannels(in, p.info); });
    if (out) *out = printed;
    if (bands) *bands = in.CurrentBandCount;
    return plan;
}

TEST(IngestChannelPlan, BandChannelsTakeKindRangeAndStorage) {
    L1BOptions o;
    int bands = 0;
    // With only band channels, the plan has one entry per band. Each entry's Slot equals its
    // index.
    std::vector<ModisChannelSpec> plan = Plan(o, {"-vis_one_byte"}, nullptr, &bands);
    ASSERT_EQ(static_cast<int>(plan.size()), bands);
    const ModisChannelSpec& first = plan.front();  // band 1
    EXPECT_EQ(first.Label, "1 [0.6450\xB5]");
    EXPECT_EQ(first.Max, 1.0f);
    EXPECT_EQ(first.Min, 0.0f);
    EXPECT_EQ(first.StorageType, 1);
    EXPECT_EQ(first.Units, 3);
    EXPECT_EQ(first.Comment, "Reflectance scaled 0 to 1");
    bool sawEmissive = false;
    for (size_t k = 0; k < plan.size(); ++k) {
        EXPECT_EQ(plan[k].Slot, static_cast<int>(k));
        // Emissive bands stay in two bytes, because -vis_one_byte changes only the reflective
        // storage.
        if (plan[k].Units == 1) {
            sawEmissive = true;
            EXPECT_EQ(plan[k].Max, 330.0f);
            EXPECT_EQ(plan[k].Min, 180.0f);
            EXPECT_EQ(plan[k].StorageType, 2);
            EXPECT_EQ(plan[k].Comment, "Brightness Temperature scaled 180 to 330K");
        }
    }
    EXPECT_TRUE(sawEmissive);

    std::vector<ModisChannelSpec> radiance = Plan(o, {"-radiance", "-tir_one_byte"});
    for (const ModisChannelSpec& c : radiance) {
        EXPECT_EQ(c.Units, 7);
        EXPECT_EQ(c.StorageType, 2);  // the vis storage for every band
        EXPECT_EQ(c.Comment, "Radiance values (W/sqmeter/micron/ster)");
        EXPECT_GT(c.Max, c.Min);
    }
}

TEST(IngestChannelPlan, SpecialAndReflectanceChannels) {
    L1BOptions o;
    int bands = 0;
    // The plan has seven entries past the bands: the channel 20 reflectance at index bands, then
    // six special channels in the order of labels.
    std::vector<ModisChannelSpec> plan = Plan(o, {"-sc_one_byte", "-ch20_ref"}, nullptr, &bands);
    ASSERT_EQ(static_cast<int>(plan.size()), bands + 7);
    EXPECT_EQ(plan[static_cast<size_t>(bands)].Label, "20 [3.7500\xB5] refl");
    EXPECT_EQ(plan[static_cast<size_t>(bands)].Source, ModisChannelSource::Ch20Reflectance);
    const char* labels[] = {"ch29 - ch31",
                            "ch20 - ch31",
                            "ch20 - ch22",
                            "NDSI (ch1 - ch6) / (ch1 + ch6)",
                            "NDVI (ch2 - ch1) / (ch2 + ch1)",
                            "ch31 - ch32"};
    for (int k = 0; k < 6; ++k) {
        const ModisChannelSpec& c = plan[static_cast<size_t>(bands + 1 + k)];
        EXPECT_EQ(c.Label, labels[k]);
        EXPECT_EQ(c.Slot, bands + 1 + k);
        EXPECT_EQ(c.StorageType, 1);
    }
    EXPECT_EQ(plan.back().Comment, "special ratio channel");
    EXPECT_EQ(plan.back().Max, 15.0f);

    // Without the aggregated data sets bands 1, 2 and 6 are absent.
    std::string out;
    // -full_res_only leaves bands 1, 2 and 6 out. NDSI and NDVI are dropped with one warning each,
    // and four special channels remain.
    plan = Plan(o, {"-sc", "-full_res_only"}, &out, &bands);
    ASSERT_EQ(static_cast<int>(plan.size()), bands + 4);
    EXPECT_EQ(plan.back().Label, "ch31 - ch32");
    EXPECT_EQ(
        out,
        "warning: special channel NDSI (ch1 - ch6) / (ch1 + ch6) not defined: band 1 missing\n"
        "warning: special channel NDVI (ch2 - ch1) / (ch2 + ch1) not defined: band 2 missing\n");

    // Neither kind at 500 m, nor special channels for a subset product, nor
    // the reflectance channel in radiance mode.
    L1BOptions half;
    // None of these three configurations adds any channel beyond the bands.
    half.resolution = 500;
    plan = Plan(half, {"-sc", "-ch20_ref"}, nullptr, &bands);
    EXPECT_EQ(static_cast<int>(plan.size()), bands);
    L1BOptions subset;
    subset.subset = true;
    plan = Plan(subset, {"-sc"}, nullptr, &bands);
    EXPECT_EQ(static_cast<int>(plan.size()), bands);
    plan = Plan(o, {"-radiance", "-ch20_ref"}, nullptr, &bands);
    EXPECT_EQ(static_cast<int>(plan.size()), bands);
}

TEST(IngestChannelPlan, SpecialValuesInFloats) {
    ModisChannelSpec difference, ratio;
    difference.Special = 0;
    ratio.Special = 3;
    const float a[] = {300.0f, 0.5f, 0.0f, 0.2f};
    const float b[] = {290.5f, 0.25f, 0.0f, -0.2f};
    float out[4];
    ModisComputeSpecial(difference, a, b, out, 4);
    // The difference kind gives a − b: 300 − 290.5 = 9.5.
    EXPECT_EQ(out[0], 9.5f);
    EXPECT_EQ(out[1], 0.25f);
    // The ratio kind gives (a − b)/(a + b): for 0.5 and 0.25 that is 0.25/0.75. A zero sum is not
    // special-cased, so float rules give NaN or infinity.
    ModisComputeSpecial(ratio, a, b, out, 4);
    EXPECT_FLOAT_EQ(out[1], 0.25f / 0.75f);
    EXPECT_TRUE(std::isnan(out[2]));  // 0 / 0
    EXPECT_TRUE(std::isinf(out[3]));  // 0.4 / 0
}

}  // namespace
