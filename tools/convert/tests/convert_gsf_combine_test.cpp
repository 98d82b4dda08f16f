// gsf_combine run as a program on GSF, image binary, LUT definition and
// feature files assembled byte by byte or by hand: both outputs, image bands
// as float and look-up-table channels with their labels, class lists,
// refusals, and the round trip through gsf_export_channels and an image
// tool.  Outputs are read back with the GSF library.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "GSF.h"
#include "feature_fixture.h"
#include "gsf_programs_test_util.h"

namespace {

using gsf_programs_test::AfterGridNotes;
using gsf_programs_test::Channel;
using gsf_programs_test::Decoded;
using gsf_programs_test::DirectoryNames;
using gsf_programs_test::ImageBytes;
using gsf_programs_test::Plain;
using kolv_test::Contains;
using kolv_test::GsfFixture;
using kolv_test::GsfFixtureChannel;
using kolv_test::RunOptions;
using kolv_test::RunResult;
using kolv_test::TempDir;

const char kProgram[] = "gsf_combine";

RunResult Combine(const std::vector<std::string>& args, const RunOptions& options = RunOptions()) {
    return kolv_test::Run(kProgram, args, options);
}

// A GSF file opened for reading with the library, closed at the end.
class Output {
public:
    explicit Output(const std::string& path) : mGsf(std::make_unique<_GSFType>()) {
        // The library's notes on the open are of no interest here.
        kolv_test::Captured([&] { mResult = GSFOpenReadOnlyFile(mGsf.get(), path.c_str()); });
        mOpen = mResult == 0;
        EXPECT_TRUE(mOpen) << path;
    }
    ~Output() {
        if (mOpen) GSFFinishReadingFile(mGsf.get());
    }
    _GSFType* operator->() { return mGsf.get(); }
    _GSFType* get() { return mGsf.get(); }
    bool open() const { return mOpen; }
    std::vector<int> Slots() {
        std::vector<int> slots;
        for (int s = 0; s < GSF_MAX_CHANNELS; ++s)
            if (GSFIsChannelPresent(mGsf.get(), s)) slots.push_back(s);
        return slots;
    }
    // Every line of one channel, decoded.
    std::vector<float> Values(int slot) {
        std::vector<float> values;
        GSFSetCurrentLine(mGsf.get(), 0);
        while (GSFReadLine(mGsf.get()) > 0) {
            const float* line = GSFFetchChannel(mGsf.get(), slot);
            values.insert(values.end(), line, line + mGsf->PixelsPerLine);
        }
        return values;
    }

private:
    std::unique_ptr<_GSFType> mGsf;
    int mResult = -1;
    bool mOpen = false;
};

std::vector<float> Ramp(int count, float start, float step) {
    std::vector<float> v(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) v[static_cast<size_t>(k)] = start + step * static_cast<float>(k);
    return v;
}

TEST(GsfCombineProgram, SameResolutionAtTheBaseInputAndComposite) {
    TempDir dir;
    const GsfFixture km = Plain(4, 2, 1000.0f, {Channel(0, 4, 0, 10, "km 0"), Channel(1, 1, 0, 100, "km 1")});
    const GsfFixture half = Plain(8, 4, 500.0f, {Channel(0, 4, 0, 10, "half 0")});
    kolv_test::WriteGsfFixture(dir.file("km.gsf"), km);
    kolv_test::WriteGsfFixture(dir.file("half.gsf"), half);

    RunResult r = Combine({"-i", dir.file("km.gsf"), "-same_res", "-ib", dir.file("half.gsf"), "-o",
                           dir.file("same.gsf")});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "\n4 lines processed\n")) << r.out;
    {
        Output out(dir.file("same.gsf"));
        ASSERT_TRUE(out.open());
        EXPECT_EQ(out->PixelsPerLine, 8);
        EXPECT_EQ(out->NumLines, 4);
        EXPECT_EQ(out->SpatialResolution, 500.0f);
        EXPECT_EQ(out.Slots(), (std::vector<int>{0, 1, 2}));
        EXPECT_STREQ(GSFFetchChannelLabel(out.get(), 1), "km 1");
        EXPECT_STREQ(GSFFetchChannelLabel(out.get(), 2), "half 0");
        const std::vector<float> coarse = out.Values(0), fine = out.Values(2);
        // The 1000 m channel repeated twice along and across the line.
        EXPECT_EQ(coarse[3 * 8 + 5], Decoded(km.channels[0], 1, 2));
        EXPECT_EQ(fine[3 * 8 + 5], Decoded(half.channels[0], 3, 5));
    }

    // The default output is the composite file; a mismatch of the scenes
    // ends the run with a failure.
    r = Combine({"-i", dir.file("km.gsf"), "-i", dir.file("half.gsf"), "-o", dir.file("multi.gsf")});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.rfind("creating composite GSF file....\n", 0), 0u);
    int base = 0, count = 0, offsets[100], sizes[100];
    float resolutions[100];
    EXPECT_EQ(GSFReadCompositeInfo(dir.file("multi.gsf").c_str(), &base, &count, offsets,
                                   resolutions, sizes),
              1);
    EXPECT_EQ(count, 2);
    GsfFixture other = half;
    other.dataType = 3;
    kolv_test::WriteGsfFixture(dir.file("other.gsf"), other);
    r = Combine({"-i", dir.file("km.gsf"), "-i", dir.file("other.gsf"), "-o", dir.file("bad.gsf")});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(Contains(r.out, "Error opening input files\n")) << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir.file("bad.gsf")));
}

// Image bands as float channels above the highest present slot, labelled by
// the file name or the options.
// Every file layout copied alone at its own resolution: the output holds
// the input's pixels.  Layouts with angle channels let the histograms' night
// test view the angle slot's line, which the copy borrows from the input.
TEST(GsfCombineProgram, EveryLayoutCopiedAlone) {
    TempDir dir;
    const std::vector<GsfFixture> layouts = kolv_test::GsfLayoutFixtures();
    for (size_t k = 0; k < layouts.size(); ++k) {
        SCOPED_TRACE(k);
        const std::string in = dir.file("in" + std::to_string(k) + ".gsf");
        const std::string out = dir.file("out" + std::to_string(k) + ".gsf");
        kolv_test::WriteGsfFixture(in, layouts[k]);
        RunResult r = Combine({"-i", in, "-o", out, "-same_res"});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(Contains(r.out, std::to_string(layouts[k].lines) + " lines processed\n"));
        Output source(in), copy(out);
        ASSERT_TRUE(source.open() && copy.open());
        const std::vector<int> slots = source.Slots();
        EXPECT_EQ(copy.Slots(), slots);
        for (int slot : slots) {
            const std::vector<float> a = source.Values(slot), b = copy.Values(slot);
            ASSERT_EQ(a.size(), b.size()) << slot;
            EXPECT_EQ(memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << slot;
        }
    }
}

TEST(GsfCombineProgram, ImageBandsAsFloatChannels) {
    TempDir dir;
    const int P = 5, L = 3;
    const std::vector<float> band1 = Ramp(P * L, -2.0f, 0.5f), band2 = Ramp(P * L, 100.0f, -3.25f);
    struct Case {
        std::vector<int> slots;  // of the GSF file
        std::vector<std::string> options;
        bool reversed;
        int bands;
        std::vector<std::string> labels;
    } cases[] = {
        {{0, 3}, {}, false, 2, {"result.bin channel 1", "result.bin channel 2"}},
        {{0, 3}, {}, true, 2, {"result.bin channel 1", "result.bin channel 2"}},
        {{0, 3}, {"-mero_prepend", "NDVI", "-mero_label", "map"}, false, 2,
         {"NDVImap channel 1", "NDVImap channel 2"}},
        {{0}, {"-mero_label", "map"}, false, 1, {"map"}},
        {{0}, {"-mero_prepend", "x: "}, false, 1, {"x: result.bin"}},
        // The file's last channel record is already taken: the new slots get
        // records of their own.
        {{2, 11}, {}, false, 2, {"result.bin channel 1", "result.bin channel 2"}},
    };
    for (const Case& c : cases) {
        std::vector<GsfFixtureChannel> channels;
        for (int slot : c.slots) channels.push_back(Channel(slot, 4, 0, 10, "c" + std::to_string(slot)));
        const GsfFixture f = Plain(P, L, 1000.0f, channels);
        kolv_test::WriteGsfFixture(dir.file("in.gsf"), f);
        std::vector<std::vector<float>> planes = {band1, band2};
        planes.resize(static_cast<size_t>(c.bands));
        kolv_test::WriteFile(dir.file("result.bin"), ImageBytes(P, L, planes, c.reversed));
        std::vector<std::string> args = {"-i", "in.gsf", "-o", "out.gsf", "-overwrite", "-mero", "result.bin"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunOptions here;
        here.workdir = dir.path();
        RunResult r = Combine(args, here);
        ASSERT_EQ(r.status, 0) << r.out;
        Output out(dir.file("out.gsf"));
        ASSERT_TRUE(out.open());
        std::vector<int> slots = c.slots;
        const int highest = c.slots.back();
        for (int b = 0; b < c.bands; ++b) slots.push_back(highest + 1 + b);
        ASSERT_EQ(out.Slots(), slots);
        for (int b = 0; b < c.bands; ++b) {
            const int slot = highest + 1 + b;
            EXPECT_STREQ(GSFFetchChannelLabel(out.get(), slot), c.labels[static_cast<size_t>(b)].c_str());
            EXPECT_STREQ(GSFFetchChannelComment(out.get(), slot), "MeRo processed imagery");
            EXPECT_EQ(GSFFetchChannelType(out.get(), slot), GSF_FLOAT);
            EXPECT_EQ(out.Values(slot), planes[static_cast<size_t>(b)]) << slot;
        }
        // The file's own channels are copied unchanged.
        const std::vector<float> first = out.Values(c.slots[0]);
        EXPECT_EQ(first[7], Decoded(f.channels[0], 1, 2));
    }
}

TEST(GsfCombineProgram, LookUpTableChannelsAndClassLists) {
    TempDir dir;
    const int P = 3, L = 2;
    kolv_test::WriteGsfFixture(dir.file("in.gsf"), Plain(P, L, 1000.0f, {Channel(0, 1, 0, 1, "only")}));
    kolv_test::WriteFile(dir.file("classes.bin"),
                         ImageBytes(P, L, {{0.0f, 1.0f, 2.0f, 2.9f, 5.0f, -1.0f}}));
    kolv_test::WriteFile(dir.file("surface.lut"),
                         "# surface classes\nSurface\n0 1\n2\n0 0 1 0 : water\n1 1 0 1 : land\n");

    RunResult r = Combine({"-i", dir.file("in.gsf"), "-o", dir.file("lut.gsf"), "-mero",
                           dir.file("classes.bin"), "-mero_label", "classes", "-mero_lut",
                           dir.file("surface.lut")});
    ASSERT_EQ(r.status, 0) << r.out;
    {
        Output out(dir.file("lut.gsf"));
        ASSERT_TRUE(out.open());
        EXPECT_EQ(out.Slots(), (std::vector<int>{0, 1}));
        EXPECT_STREQ(GSFFetchChannelLabel(out.get(), 1), "classes");
        EXPECT_STREQ(GSFFetchChannelComment(out.get(), 1), "Surface");
        EXPECT_EQ(GSFFetchChannelType(out.get(), 1), GSF_UNSCALED_SHORT);
        EXPECT_EQ(GSFFetchUnits(out.get(), 1), GSF_UNITS_LUT);
        EXPECT_EQ(out.Values(1), (std::vector<float>{0, 1, 2, 2, 5, 65535}));
        ASSERT_EQ(GSFFetchNumLuts(out.get()), 1);
        const GSFLut* lut = GSFFetchFirstLut(out.get());
        EXPECT_STREQ(lut->Label, "Surface");
        EXPECT_EQ(lut->Key, 1);
        EXPECT_EQ((std::vector<int>{lut->Entries[0].R, lut->Entries[0].G, lut->Entries[0].B}),
                  (std::vector<int>{0, 0, 255}));
        EXPECT_STREQ(lut->Entries[1].Label, "land");
    }

    // The colour cube with the class list of a feature file.
    kolv_test::FeatureFixture feature = kolv_test::SmallFeatureFixture("1.2");
    feature.comments = {{"made by hand", {}, {}}, {"ARFF_TO_GSF 3 10 20 30", {}, {}}};
    kolv_test::WriteFile(dir.file("train.gsff"), kolv_test::FeatureFileBytes(feature));
    r = Combine({"-i", dir.file("in.gsf"), "-o", dir.file("cube.gsf"), "-mero", dir.file("classes.bin"),
                 "-mero_lut_cc", "-feat_hdr", dir.file("train.gsff")});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "3 classes: 10 20 30\n"));
    EXPECT_TRUE(Contains(r.out, "Warning: 2 pixel values outside the class list kept\n2 lines processed\n"))
        << r.out;
    {
        Output out(dir.file("cube.gsf"));
        ASSERT_TRUE(out.open());
        EXPECT_EQ(out.Values(1), (std::vector<float>{10, 20, 30, 30, 5, 65535}));
        EXPECT_STREQ(GSFFetchChannelComment(out.get(), 1), "Color Cube LUT");
        ASSERT_EQ(GSFFetchNumLuts(out.get()), 1);
        EXPECT_EQ(GSFFetchFirstLut(out.get())->NumLUTValues, 194);
    }

    feature.comments = {{"no list", {}, {}}};
    kolv_test::WriteFile(dir.file("nolist.gsff"), kolv_test::FeatureFileBytes(feature));
    r = Combine({"-i", dir.file("in.gsf"), "-o", dir.file("x.gsf"), "-mero", dir.file("classes.bin"),
                 "-mero_lut_cc", "-feat_hdr", dir.file("nolist.gsff")});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(Contains(r.out, "Error: no ARFF_TO_GSF class list in " + dir.file("nolist.gsff") + "\n"));
    r = Combine({"-i", dir.file("in.gsf"), "-o", dir.file("x.gsf"), "-mero", dir.file("classes.bin"),
                 "-mero_lut_cc", "-feat_hdr", dir.file("none.gsff")});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(Contains(r.out, "cannot read gsf_feature header file " + dir.file("none.gsff") + "\n"));
    kolv_test::WriteFile(dir.file("short.lut"), "Surface\n0 1\n2\n0 0 1 0 : water\n");
    r = Combine({"-i", dir.file("in.gsf"), "-o", dir.file("x.gsf"), "-mero", dir.file("classes.bin"),
                 "-mero_lut", dir.file("short.lut")});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(Contains(r.out, "error parsing LUT file line 5\n"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.gsf")));
}

TEST(GsfCombineProgram, RefusedImagesAndSlots) {
    TempDir dir;
    const int P = 4, L = 2;
    kolv_test::WriteGsfFixture(dir.file("in.gsf"), Plain(P, L, 1000.0f, {Channel(0, 4, 0, 1, "a")}));
    const std::string image = dir.file("image.bin");
    auto run = [&](const std::string& bytes) {
        kolv_test::WriteFile(image, bytes);
        return Combine({"-i", dir.file("in.gsf"), "-o", dir.file("out.gsf"), "-mero", image});
    };
    const std::string bad = "Error: MeRo file " + image + " is truncated or not an image binary file\n";
    std::string whole = ImageBytes(P, L, {Ramp(P * L, 0, 1)});
    struct Case {
        std::string bytes;
        int status;
        std::string message;
    } cases[] = {
        {ImageBytes(P + 1, L, {Ramp((P + 1) * L, 0, 1)}), 254,
         "Error:  size mismatch:  GSF lines 2 pix 4, MeRo lines 2 pix 5\n"},
        {ImageBytes(P, L + 1, {Ramp(P * (L + 1), 0, 1)}), 254,
         "Error:  size mismatch:  GSF lines 2 pix 4, MeRo lines 3 pix 4\n"},
        {whole.substr(0, whole.size() - 1), 255, bad},
        {"\x01\x02\x03\x04" + whole.substr(4), 255, bad},
        {ImageBytes(P, L, {}), 255, bad},
        {whole.substr(0, 10), 255, bad},
    };
    for (const Case& c : cases) {
        RunResult r = run(c.bytes);
        EXPECT_EQ(r.status, c.status) << c.message;
        EXPECT_EQ(AfterGridNotes(r.out), c.message);
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.gsf")));
    }
    // The size is checked before any class list is looked for.
    kolv_test::WriteFile(image, ImageBytes(P + 1, L, {Ramp((P + 1) * L, 0, 1)}));
    RunResult r = Combine({"-i", dir.file("in.gsf"), "-o", dir.file("out.gsf"), "-mero", image,
                           "-mero_lut_cc", "-feat_hdr", dir.file("none.gsff")});
    EXPECT_EQ(r.status, 254);
    r = Combine({"-i", dir.file("in.gsf"), "-o", dir.file("out.gsf"), "-mero", dir.file("none.bin")});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(AfterGridNotes(r.out), "Error: cannot open MeRo file " + dir.file("none.bin") + "\n");

    // Channels up to slot 998 leave room for one band only.
    GsfFixture full = Plain(P, L, 1000.0f, {Channel(998, 4, 0, 1, "late")});
    full.numChannels = 1000;
    kolv_test::WriteGsfFixture(dir.file("full.gsf"), full);
    kolv_test::WriteFile(image, ImageBytes(P, L, {Ramp(P * L, 0, 1), Ramp(P * L, 0, 1)}));
    r = Combine({"-i", dir.file("full.gsf"), "-o", dir.file("out.gsf"), "-mero", image});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(AfterGridNotes(r.out), "Could not find enough unused GSF channels in file\n");
    kolv_test::WriteFile(image, ImageBytes(P, L, {Ramp(P * L, 0, 1)}));
    r = Combine({"-i", dir.file("full.gsf"), "-o", dir.file("out.gsf"), "-mero", image});
    EXPECT_EQ(r.status, 0) << r.out;
    Output out(dir.file("out.gsf"));
    EXPECT_EQ(out.Slots(), (std::vector<int>{998, 999}));

    // An output that cannot be written is a failure.
    if (access("/dev/full", W_OK) == 0) {
        std::filesystem::create_symlink("/dev/full", dir.file("full.out"));
        r = Combine({"-i", dir.file("in.gsf"), "-o", dir.file("full.out"), "-same_res", "-overwrite"});
        EXPECT_EQ(r.status, 255);
        EXPECT_TRUE(Contains(r.out, "cannot write file " + dir.file("full.out") + "\n"))
            << r.out;
    }
}

// A run that cannot write its whole output removes it: one it created, and
// one that -overwrite replaced, whether the header or a line could not be
// written.  Its inputs and other files stay.
TEST(GsfCombineProgram, AFailedWriteLeavesNoOutput) {
    TempDir dir;
    const int P = 200, L = 40;
    const GsfFixture f = Plain(P, L, 1000.0f, {Channel(1, 4, 0, 0, "a"), Channel(2, 2, 0, 1, "b")});
    const std::string in = dir.file("in.gsf");
    kolv_test::WriteGsfFixture(in, f);
    kolv_test::WriteFile(dir.file("image.bin"), ImageBytes(P, L, {std::vector<float>(P * L, 1.5f)}));
    const std::string out = dir.file("out.gsf");
    const struct {
        const char* name;
        bool existing;
        rlim_t limit;
        std::vector<std::string> options;
    } cases[] = {
        {"a line", false, 20000, {"-same_res"}},
        {"a line over an old output", true, 20000, {"-same_res", "-overwrite"}},
        {"a band's line", false, 20000, {"-mero", dir.file("image.bin")}},
        {"the header", false, 100, {"-same_res"}},
        {"the header over an old output", true, 100, {"-same_res", "-overwrite"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.existing) kolv_test::WriteFile(out, "an earlier output");
        std::vector<std::string> args = {"-i", in, "-o", out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult r = gsf_programs_test::RunWithFileSizeLimit(kProgram, args, c.limit);
        EXPECT_EQ(r.status, 255);
        EXPECT_TRUE(Contains(r.out, "cannot write file " + out + "\n")) << r.out;
        EXPECT_EQ(DirectoryNames(dir.path()), (std::vector<std::string>{"image.bin", "in.gsf"}));
    }
    // Declining to replace an existing output keeps it.
    kolv_test::WriteFile(out, "an earlier output");
    RunOptions no;
    no.input = "n\n";
    const RunResult r = Combine({"-i", in, "-o", out, "-same_res"}, no);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(kolv_test::ReadFile(out), "an earlier output");
}

// A failed run removes no symbolic link given as its output, nor the file
// the link leads to: only a regular file under the output's own name.
TEST(GsfCombineProgram, AFailedRunKeepsALinkGivenAsOutput) {
    TempDir dir;
    const int P = 200, L = 40;
    const GsfFixture f = Plain(P, L, 1000.0f, {Channel(1, 4, 0, 0, "a"), Channel(2, 2, 0, 1, "b")});
    kolv_test::WriteGsfFixture(dir.file("a.gsf"), f);
    kolv_test::WriteGsfFixture(dir.file("b.gsf"), f);
    const std::string link = dir.file("link"), target = dir.file("target");
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"composite", {"-i", dir.file("a.gsf"), "-i", dir.file("b.gsf")}, "write error copying files\n"},
        {"same resolution", {"-i", dir.file("a.gsf"), "-same_res"}, "cannot write file " + link + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(target);
        std::filesystem::remove(link);
        std::filesystem::create_symlink(target, link);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", link, "-overwrite"});
        const RunResult r = gsf_programs_test::RunWithFileSizeLimit(kProgram, args, 20000);
        EXPECT_EQ(r.status, 255);
        EXPECT_TRUE(Contains(r.out, c.message)) << r.out;
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_EQ(std::filesystem::read_symlink(link), target);
        EXPECT_TRUE(std::filesystem::exists(target));
    }
}

// The library ends the program inside the output's open when a channel's
// memory cannot be had, after the file is made: the run still leaves no
// output.  The address space is limited by the shell, from the least limit
// that lets the whole run through downward, megabyte by megabyte, until the
// open is what fails.  The sanitizer build maps its shadow memory beyond any
// such limit, so the case runs in the plain build only.
TEST(GsfCombineProgram, AnOutputWhoseOpenRunsOutOfMemoryIsRemoved) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs an address-space limit (ulimit -v), under which the sanitizer "
                    "build cannot start";
#else
    TempDir dir;
    // Wide lines of many channels: their line buffers are the bulk of what
    // the output's open asks for, a window of many megabytes.
    const int P = 32767, L = 1, N = 150;
    std::vector<GsfFixtureChannel> channels;
    for (int k = 0; k < N; ++k) channels.push_back(Channel(k, 3, 0, 255, "c" + std::to_string(k)));
    const std::string in = dir.file("in.gsf"), out = dir.file("out.gsf");
    GsfFixture fixture = Plain(P, L, 1000.0f, channels);
    // The header holds as many channel records as there are channels (the
    // fixture's own count would leave all but the first slots out).
    fixture.numChannels = N;
    kolv_test::WriteGsfFixture(in, fixture);
    {
        Output input(in);
        ASSERT_EQ(input.Slots().size(), static_cast<size_t>(N));
    }
    const std::string input = kolv_test::ReadFile(in);
    RunOptions options;
    options.workdir = dir.path();
    // With `old`, over an earlier output that -overwrite replaces.
    auto runUnder = [&](long kilobytes, bool old = false) {
        std::filesystem::remove(out);
        if (old) kolv_test::WriteFile(out, "an earlier output");
        const std::string command = "ulimit -v " + std::to_string(kilobytes) +
                                    "; exec \"$0\" -i in.gsf -o out.gsf -same_res" +
                                    (old ? " -overwrite" : "");
        return kolv_test::RunPath("/bin/sh", {"-c", command, kolv_test::BinDir() + "/" + kProgram},
                                  options);
    };
    const long step = 1024;
    long low = step, high = 4 * 1024 * 1024;
    ASSERT_EQ(runUnder(high).status, 0);
    while (high - low > step) {
        const long middle = low + (high - low) / 2;
        (runUnder(middle).status == 0 ? high : low) = middle;
    }
    bool met = false;
    for (long limit = high - step; limit > high - 256 * step && !met; limit -= step) {
        if (!Contains(runUnder(limit).out, "GSFOpenWriteOnlyFile: cannot allocate")) continue;
        met = true;
        for (const bool old : {false, true}) {
            SCOPED_TRACE(std::to_string(limit) + (old ? " over an earlier output" : ""));
            const RunResult r = runUnder(limit, old);
            EXPECT_TRUE(Contains(r.out, "GSFOpenWriteOnlyFile: cannot allocate")) << r.out;
            EXPECT_NE(r.status, 0);
            EXPECT_FALSE(std::filesystem::exists(out)) << r.out;
            EXPECT_EQ(kolv_test::ReadFile(in), input);
        }
    }
    EXPECT_TRUE(met) << "no limit below " << high << " KB ends the run inside the output's open";
#endif
}

// Memory that runs out anywhere in a run (the image band's rows, the lines,
// the histograms at the end) leaves no output, as a failed write does, also
// where the run ends in the memory handler rather than through its return.
TEST(GsfCombineProgram, MemoryThatRunsOutLeavesNoOutput) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs an address-space limit (ulimit -v), under which the sanitizer "
                    "build cannot start";
#else
    TempDir dir;
    // Rows of a kilobyte: the band is read in blocks of 64 KiB, a window of
    // limits that fail after the output is made.
    const int P = 256, L = 64;
    kolv_test::WriteGsfFixture(dir.file("in.gsf"),
                               Plain(P, L, 1000.0f, {Channel(1, 4, 0, 0, "a"), Channel(2, 2, 0, 1, "b")}));
    std::vector<float> band(P * L);
    for (size_t k = 0; k < band.size(); ++k) band[k] = static_cast<float>(k % 7);
    kolv_test::WriteFile(dir.file("band.bin"), ImageBytes(P, L, {band}));
    gsf_programs_test::CheckMemoryFailuresLeaveNoOutput(
        kProgram, {"-i", "in.gsf", "-o", "out.gsf", "-mero", "band.bin", "-overwrite"}, dir.path(),
        "gsf_combine: cannot allocate memory\n");
#endif
}

TEST(GsfCombineProgram, UsageErrors) {
    TempDir dir;
    std::vector<std::string> many = {"-o", "x.gsf"};
    for (int k = 0; k < 21; ++k) many.insert(many.end(), {"-i", "in" + std::to_string(k)});
    struct Case {
        std::vector<std::string> args;
        std::string before;
    } cases[] = {
        {{}, ""},
        {{"-i", "a.gsf"}, ""},
        {{"-i", "a.gsf", "b.gsf", "-o", "x.gsf"}, ""},
        {{"-i", "a.gsf", "-o", "x.gsf", "-mero", "m.bin", "-multi_res"},
         "Error:  cannot generate composite output using MeRo input file\n"},
        {{"-i", "a.gsf", "-o", "x.gsf", "-mero", "m.bin", "-feat_hdr", "f.gsff"},
         "Error:  -feat_hdr needs -mero_lut or -mero_lut_cc\n"},
        {many, "error: more than 20 input files\n"},
    };
    for (const Case& c : cases) {
        RunResult r = Combine(c.args);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out.rfind(c.before + "\nUsage: ", 0), 0u) << r.out;
        EXPECT_TRUE(Contains(r.out, "\nRequired parameters:\n    -i <GSF input file>"));
        EXPECT_TRUE(Contains(r.out, "    -mero_lut_cc "));
    }
    RunResult r = Combine({"-i", dir.file("none.gsf"), "-o", dir.file("x.gsf"), "-same_res"});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(Contains(r.out, "Cannot open input GSF file " + dir.file("none.gsf") + "\n"));
}

// Channels exported as image files, processed by an image tool and brought
// back under the labels of their header text.
TEST(GsfCombineProgram, RoundTripThroughTheImageTools) {
    TempDir dir;
    const int P = 6, L = 4;
    const GsfFixture f = Plain(P, L, 1000.0f,
                               {Channel(1, 4, -5, 5, "Band 1 (0.65 um)"), Channel(4, 2, 180, 330, "Band 31")});
    const std::string in = dir.file("in.gsf");
    kolv_test::WriteGsfFixture(in, f);
    const std::string exported = dir.file("exp");
    RunResult r = kolv_test::Run("gsf_export_channels", {"-i", in, "-o", exported, "-mero", "-c", "1"});
    ASSERT_EQ(r.status, 0) << r.out;
    r = kolv_test::Run("KOLV_Threshold",
                       {"-i", exported + ".1", "-o", dir.file("threshold.bin"), "-t", "0.5"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = Combine({"-i", in, "-o", dir.file("back.gsf"), "-mero", dir.file("threshold.bin"), "-mero_hdr",
                 exported + ".1.hdr"});
    ASSERT_EQ(r.status, 0) << r.out;
    Output out(dir.file("back.gsf"));
    ASSERT_TRUE(out.open());
    EXPECT_EQ(out.Slots(), (std::vector<int>{1, 4, 5}));
    EXPECT_STREQ(GSFFetchChannelLabel(out.get(), 5), "Band 1 (0.65 um)");
    const std::vector<float> values = out.Values(5);
    int ones = 0;
    for (int line = 0; line < L; ++line)
        for (int p = 0; p < P; ++p) {
            const float expected = Decoded(f.channels[0], line, p) < 0.5f ? 0.0f : 1.0f;
            EXPECT_EQ(values[static_cast<size_t>(line * P + p)], expected) << line << " " << p;
            ones += expected == 1.0f;
        }
    EXPECT_GT(ones, 0);
    EXPECT_LT(ones, P * L);

    // Two planes gathered by the exporter label two bands; the header file
    // of one channel is too short for two.
    r = kolv_test::Run("gsf_export_channels", {"-i", in, "-o", exported, "-mero_single", "-c", "4", "-c", "1"});
    ASSERT_EQ(r.status, 0) << r.out;
    r = Combine({"-i", in, "-o", dir.file("two.gsf"), "-mero", exported + ".bin", "-mero_hdr", exported + ".hdr",
                 "-mero_prepend", "cloud "});
    ASSERT_EQ(r.status, 0) << r.out;
    {
        Output two(dir.file("two.gsf"));
        EXPECT_STREQ(GSFFetchChannelLabel(two.get(), 5), "cloud Band 31");
        EXPECT_STREQ(GSFFetchChannelLabel(two.get(), 6), "cloud Band 1 (0.65 um)");
        EXPECT_EQ(two.Values(5), two.Values(4));
        EXPECT_EQ(two.Values(6), two.Values(1));
    }
    r = Combine({"-i", in, "-o", dir.file("short.gsf"), "-mero", exported + ".bin", "-mero_hdr",
                 exported + ".1.hdr"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(AfterGridNotes(r.out), "Error: channel header file " + exported + ".1.hdr ends early\n");
    kolv_test::WriteFile(dir.file("noblank.hdr"), "File: x\nChannel\n1\n2\n3\n4\n5\n");
    r = Combine({"-i", in, "-o", dir.file("short.gsf"), "-mero", exported + ".1", "-mero_hdr",
                 dir.file("noblank.hdr")});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(AfterGridNotes(r.out), "error reading header file\n");
}

}  // namespace
