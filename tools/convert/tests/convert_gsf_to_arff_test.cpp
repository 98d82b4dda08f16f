// gsf_to_arff run as a program on GSF files assembled byte by byte (no GSF
// writer involved): plain and composite files, both output forms, the base
// component options and prompt, and refusals.  Outputs are read back with
// the core library's pattern-set reader.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "KOLV_PatternSet.h"
#include "gsf_fixture.h"
#include "kolv_testing.h"

namespace {

using kolv_test::Contains;

using kolv_test::ByteWriter;
using kolv_test::GsfFixture;
using kolv_test::GsfFixtureChannel;
using kolv_test::GsfFloatValue;
using kolv_test::RunOptions;
using kolv_test::RunResult;
using kolv_test::TempDir;

const char kProgram[] = "gsf_to_arff";

GsfFixtureChannel FloatChannel(int slot, float min, float max) {
    GsfFixtureChannel c;
    c.slot = slot;
    c.storageType = 4;
    c.byteSize = 4;
    c.bits = 32;
    c.min = min;
    c.max = max;
    c.label = "channel " + std::to_string(slot);
    return c;
}

GsfFixture Plain(int pixels, int lines, float resolution, std::vector<GsfFixtureChannel> channels) {
    GsfFixture f;
    f.prefix = true;
    f.pixelsPerLine = static_cast<int16_t>(pixels);
    f.lines = lines;
    f.resolution = resolution;
    f.numNavPoints = 2;
    f.startNavPoint = 0;
    f.navPointInterval = 2;
    f.channels = std::move(channels);
    return f;
}

KOLV_PatternSet ReadBack(const std::string& path) {
    KOLV_PatternSet set;
    EXPECT_TRUE(set.ReadFile(path.c_str(), "class", nullptr)) << path;
    return set;
}

TEST(GsfToArffProgram, PlainFileInBothForms) {
    TempDir dir;
    GsfFixtureChannel withHistogram = FloatChannel(3, 0.0f, 1.0f);
    withHistogram.histogram = true;
    withHistogram.histogramBlock.min = 0.02f;
    withHistogram.histogramBlock.max = 0.87f;
    withHistogram.histogramBlock.bins = std::vector<int32_t>(8, 1);
    const GsfFixture f =
        Plain(100, 20, 1000.0f,
              {FloatChannel(0, 180.0f, 330.0f), FloatChannel(1, -10.0f, 50.0f), withHistogram});
    kolv_test::WriteGsfFixture(dir.file("plain.gsf"), f);

    RunResult r = kolv_test::Run(kProgram, {"-i", dir.file("plain.gsf"), "-o", dir.file("p.bin")});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "\nline 0\n")) << r.out;
    EXPECT_FALSE(Contains(r.out, "line 1"));
    const std::string bytes = kolv_test::ReadFile(dir.file("p.bin"));
    ByteWriter head;
    head.i32(38739).i32(4).i32(3).i32(3).i32(2000).raw("Relation").i32(17).raw("GSFImage_100_20_1");
    ASSERT_EQ(bytes.substr(0, head.bytes().size()), head.bytes());

    KOLV_PatternSet set = ReadBack(dir.file("p.bin"));
    ASSERT_EQ(set.NumPatterns(), 2000);
    ASSERT_EQ(set.mPatternSize, 3);
    EXPECT_EQ(set.mAttributes[0]->mName, "ch1:180.000000:330.000000");
    EXPECT_EQ(set.mAttributes[2]->mName, "ch3:0.020000:0.870000");
    for (int line : {0, 7, 19}) {
        for (int p : {0, 55, 99}) {
            const float* row = set.mPatterns[static_cast<size_t>(line * 100 + p)].get();
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(row[k], GsfFloatValue(f.channels[static_cast<size_t>(k)], line, p));
            EXPECT_EQ(row[3], 0.0f);
        }
    }

    r = kolv_test::Run(kProgram,
                       {"-i", dir.file("plain.gsf"), "-o", dir.file("p.arff"), "-t", "-n"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string text = kolv_test::ReadFile(dir.file("p.arff"));
    EXPECT_EQ(text.rfind("@RELATION GSFImage_100_20_1\n@ATTRIBUTE ch1:180.000000:330.000000 "
                         "NUMERIC\n",
                         0),
              0u);
    EXPECT_TRUE(Contains(text, "@ATTRIBUTE class NUMERIC\n@DATA\n"));
    set = ReadBack(dir.file("p.arff"));
    ASSERT_EQ(set.NumPatterns(), 2000);
    // -n scales by the channel's scale range, not its histogram's.
    const float v = GsfFloatValue(f.channels[2], 7, 55);
    EXPECT_FLOAT_EQ(set.mPatterns[755][2], (v - 0.0f) / 1.0f);
    const float t = GsfFloatValue(f.channels[0], 7, 55);
    EXPECT_NEAR(set.mPatterns[755][0], (t - 180.0f) / 150.0f, 1e-6);
}

TEST(GsfToArffProgram, FileWithoutChannels) {
    TempDir dir;
    kolv_test::WriteGsfFixture(dir.file("empty.gsf"), Plain(3, 2, 1000.0f, {}));
    RunResult r =
        kolv_test::Run(kProgram, {"-i", dir.file("empty.gsf"), "-o", dir.file("e.arff"), "-t"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(kolv_test::ReadFile(dir.file("e.arff")),
              "@RELATION GSFImage_3_2_1\n@ATTRIBUTE class NUMERIC\n@DATA\n0\n0\n0\n0\n0\n0\n");
}

TEST(GsfToArffProgram, ChannelWithAMaskConverts) {
    // The mask record is read with its channel record and changes nothing of
    // the pixels.
    TempDir dir;
    GsfFixtureChannel masked = FloatChannel(1, 0.0f, 10.0f);
    masked.mask = true;
    const GsfFixture f = Plain(4, 3, 1000.0f, {FloatChannel(0, 180.0f, 330.0f), masked});
    kolv_test::WriteGsfFixture(dir.file("masked.gsf"), f);
    RunResult r =
        kolv_test::Run(kProgram, {"-i", dir.file("masked.gsf"), "-o", dir.file("m.arff"), "-t"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    KOLV_PatternSet set = ReadBack(dir.file("m.arff"));
    ASSERT_EQ(set.NumPatterns(), 12);
    EXPECT_EQ(set.mPatterns[6][1], GsfFloatValue(f.channels[1], 1, 2));
}

TEST(GsfToArffProgram, EmptyHistogramGivesTheScaleRange) {
    TempDir dir;
    GsfFixtureChannel c = FloatChannel(0, -10.0f, 50.0f);
    c.histogram = true;
    c.histogramBlock.min = 3.0e38f;  // never incremented: minimum above maximum
    c.histogramBlock.max = -3.0e38f;
    c.histogramBlock.bins = std::vector<int32_t>(4, 0);
    kolv_test::WriteGsfFixture(dir.file("h.gsf"), Plain(2, 1, 1000.0f, {c}));
    RunResult r =
        kolv_test::Run(kProgram, {"-i", dir.file("h.gsf"), "-o", dir.file("h.arff"), "-t"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Contains(kolv_test::ReadFile(dir.file("h.arff")),
                         "\n@ATTRIBUTE ch1:-10.000000:50.000000 NUMERIC\n"));
}

struct CompositeFiles {
    TempDir dir;
    GsfFixture km, half;
    std::string path;
    explicit CompositeFiles(int halfLines = 6) {
        km = Plain(4, 3, 1000.0f, {FloatChannel(0, 0, 1), FloatChannel(1, 0, 1)});
        half = Plain(8, halfLines, 500.0f, {FloatChannel(5, -20, 20)});
        path = dir.file("comp.gsf");
        kolv_test::WriteFile(path, kolv_test::GsfCompositeBytes(km, half, 0));
    }
};

TEST(GsfToArffProgram, CompositeAtEitherComponent) {
    CompositeFiles c;
    RunResult r = kolv_test::Run(kProgram, {"-i", c.path, "-o", c.dir.file("a.bin")});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "using component 1 with spatial resolution 1000.000000\n"));
    KOLV_PatternSet set = ReadBack(c.dir.file("a.bin"));
    ASSERT_EQ(set.NumPatterns(), 12);
    ASSERT_EQ(set.mPatternSize, 3);
    EXPECT_EQ(set.mRelation, "GSFImage_4_3_1");
    // The 500 m channel averaged over 2 x 2 blocks.
    for (int line = 0; line < 3; ++line) {
        for (int p = 0; p < 4; ++p) {
            const float* row = set.mPatterns[static_cast<size_t>(line * 4 + p)].get();
            EXPECT_EQ(row[0], GsfFloatValue(c.km.channels[0], line, p));
            EXPECT_FLOAT_EQ(row[2], (2 * line + 0.5f) * 1.5f + (2 * p + 0.5f) * 0.25f - 10.0f);
        }
    }

    // The second component as base, from the option and from the prompt;
    // -pick_base does not ask when -base is given.
    RunOptions answer;
    answer.input = "2\n";
    for (const std::vector<std::string>& extra : std::vector<std::vector<std::string>>{
             {"-base", "2"}, {"-pick_base"}, {"-base", "2", "-pick_base"}}) {
        SCOPED_TRACE(extra.front());
        std::vector<std::string> args = {"-i", c.path, "-o", c.dir.file("b.bin")};
        args.insert(args.end(), extra.begin(), extra.end());
        r = kolv_test::Run(kProgram, args, answer);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(Contains(r.out, "Enter component number"), extra.size() == 1);
        EXPECT_TRUE(Contains(r.out, "using component 2 with spatial resolution 500.000000\n"));
        set = ReadBack(c.dir.file("b.bin"));
        ASSERT_EQ(set.NumPatterns(), 48);
        // The 1000 m channels repeated twice across and along track.
        EXPECT_EQ(set.mPatterns[8 * 5 + 7][1], GsfFloatValue(c.km.channels[1], 2, 3));
        EXPECT_EQ(set.mPatterns[8 * 5 + 7][2], GsfFloatValue(c.half.channels[0], 5, 7));
    }
}

TEST(GsfToArffProgram, PromptAtEofAndBadBaseEndTheRun) {
    CompositeFiles c;
    RunResult r = kolv_test::Run(kProgram, {"-i", c.path, "-o", c.dir.file("x.bin"), "-pick_base"});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(Contains(r.out,
                         "component 1: spatial resolution 1000.000000 meters(default)\n"
                         "component 2: spatial resolution 500.000000 meters\n"));
    EXPECT_TRUE(Contains(r.out, "Error: no component number given\n"));
    r = kolv_test::Run(kProgram, {"-i", c.path, "-o", c.dir.file("x.bin"), "-base", "3"});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(Contains(r.out, "Error: invalid component number\n"));
    // A base component stored in the file that names no component: the
    // directory is damaged and the file does not open.
    const std::string bad = c.dir.file("bad.gsf");
    const std::string damaged =
        "GSFReadCompositeInfo: invalid composite directory in file " + bad + "\n";
    for (int stored : {2, -1, 100000}) {
        kolv_test::WriteFile(bad, kolv_test::GsfCompositeBytes(c.km, c.half, stored));
        r = kolv_test::Run(kProgram, {"-i", bad, "-o", c.dir.file("z.bin")});
        EXPECT_EQ(r.status, 255) << stored;
        EXPECT_EQ(r.out, damaged + damaged + "Cannot open input GSF file " + bad + "\n") << stored;
        EXPECT_FALSE(std::filesystem::exists(c.dir.file("z.bin")));
    }

    // On a plain file -base is not looked at.
    kolv_test::WriteGsfFixture(c.dir.file("plain.gsf"),
                               Plain(2, 1, 1000.0f, {FloatChannel(0, 0, 1)}));
    r = kolv_test::Run(kProgram,
                       {"-i", c.dir.file("plain.gsf"), "-o", c.dir.file("y.bin"), "-base", "3"});
    EXPECT_EQ(r.status, 0) << r.out;
}

// A finer component that ends before the base does: the header counts the
// patterns written.
TEST(GsfToArffProgram, ShortComponentGivesAnHonestCount) {
    CompositeFiles c(5);
    RunResult r = kolv_test::Run(kProgram, {"-i", c.path, "-o", c.dir.file("s.bin")});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string bytes = kolv_test::ReadFile(c.dir.file("s.bin"));
    int32_t count = 0;
    std::memcpy(&count, bytes.data() + 16, 4);
    EXPECT_EQ(count, 8);
    EXPECT_EQ(ReadBack(c.dir.file("s.bin")).NumPatterns(), 8);
}

TEST(GsfToArffProgram, Refusals) {
    TempDir dir;
    kolv_test::WriteGsfFixture(dir.file("plain.gsf"),
                               Plain(2, 1, 1000.0f, {FloatChannel(0, 0, 1)}));
    RunResult r = kolv_test::Run(kProgram, {"-i", dir.file("none.gsf"), "-o", dir.file("o")});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(Contains(r.out, "Cannot open input GSF file " + dir.file("none.gsf") + "\n"));

    const std::string bad = dir.file("no/dir/o");
    r = kolv_test::Run(kProgram, {"-i", dir.file("plain.gsf"), "-o", bad});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(Contains(r.out, "cannot create filename " + bad +
                                    "\nerror: could not create "
                                    "output ARFF file " +
                                    bad + "\n"));

    r = kolv_test::Run(kProgram, {"-i", dir.file("plain.gsf"), "-o", "/dev/full"});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(Contains(r.out, "error: cannot write /dev/full\n"));

    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"-i", "a.gsf"}, {"-i", "a.gsf", "-o", "b", "c"}}) {
        r = kolv_test::Run(kProgram, args);
        EXPECT_EQ(r.status, 255);
        EXPECT_TRUE(Contains(r.out, "\nUsage: ")) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace

namespace {

// Memory that runs out anywhere in a run ends it with the programs' message
// and status, never with an abort: the address space is limited by the
// shell, over a sweep of limits from those under which the program cannot
// start to those under which it is through.  Every run either gives what an
// unlimited run gives or fails with its status and no output.  The
// sanitizer build maps its shadow memory beyond any such limit, so the sweep
// runs in the plain build only.
TEST(GsfToArffProgram, MemoryThatRunsOutEndsTheRunWithAMessage) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs an address-space limit (ulimit -v), under which the sanitizer "
                    "build cannot start";
#else
    TempDir dir;
    // One line as wide as a line can be: its patterns are built in memory
    // before they are written.
    kolv_test::WriteGsfFixture(dir.file("in.gsf"),
                               Plain(32767, 1, 1000.0f, {FloatChannel(0, 0, 1)}));
    RunOptions options;
    options.workdir = dir.path();
    auto runUnder = [&](long kilobytes, bool text) {
        std::filesystem::remove(dir.file("o.arff"));
        std::string command = "ulimit -v " + std::to_string(kilobytes) +
                              "; exec \"$0\" -i in.gsf -o o.arff";
        if (text) command += " -t";
        return kolv_test::RunPath("/bin/sh", {"-c", command, kolv_test::BinDir() + "/" + kProgram},
                                  options);
    };
    const std::string message = "gsf_to_arff: cannot allocate memory\n";
    for (const bool text : {true, false}) {
        SCOPED_TRACE(text ? "text" : "binary");
        const RunResult whole = runUnder(4 * 1024 * 1024, text);
        ASSERT_EQ(whole.status, 0) << whole.out;
        const std::string output = kolv_test::ReadFile(dir.file("o.arff"));
        int ended = 0;
        for (long limit = 4000; limit <= 24000; limit += 250) {
            SCOPED_TRACE(limit);
            const RunResult r = runUnder(limit, text);
            if (r.status == 0) {
                EXPECT_EQ(r.out, whole.out);
                EXPECT_EQ(kolv_test::ReadFile(dir.file("o.arff")), output);
                continue;
            }
            // Under the least limits the program cannot be loaded (the
            // shell's exec fails).
            if (r.status == 126 || r.status == 127) continue;
            EXPECT_EQ(r.status, 255) << r.out << r.err;
            EXPECT_EQ(r.err, "");
            if (Contains(r.out, message)) {
                ++ended;
                EXPECT_EQ(r.out.substr(r.out.size() - message.size()), message) << r.out;
            }
        }
        EXPECT_GT(ended, 0) << "no limit met an allocation that fails";
    }
#endif
}

}  // namespace
