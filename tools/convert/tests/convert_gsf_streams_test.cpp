// The GSF programs and the ingest with their standard streams in unusual
// states: the standard output on a full device (a run that cannot print what
// it did fails), and started with standard streams closed (no file of the
// run takes a standard stream's descriptor, so nothing printed lands in it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gsf_programs_test_util.h"
#include "l1b_generator.h"

namespace {

using gsf_programs_test::Channel;
using gsf_programs_test::Plain;
using kolv_test::RunOptions;
using kolv_test::RunResult;
using kolv_test::TempDir;

struct Case {
    const char* program;
    std::vector<std::string> args;
    std::vector<std::string> outputs;  // the files a whole run writes
};

// A run of every program that prints on its standard output and writes its
// files, in a directory holding the inputs they read.
class Programs {
public:
    Programs() {
        kolv_test::WriteGsfFixture(
            dir.file("a.gsf"),
            Plain(5, 3, 1000.0f, {Channel(0, 1, 0, 1, "a0"), Channel(1, 4, 0, 0, "a1")}));
        kolv_test::WriteGsfFixture(dir.file("b.gsf"),
                                   Plain(5, 3, 1000.0f, {Channel(0, 2, 0, 1, "b0")}));
        kolv_test::L1BOptions o;
        std::string error;
        EXPECT_TRUE(kolv_test::WriteL1B(dir.file("km.hdf"), o, &error)) << error;
        o.resolution = 500;
        EXPECT_TRUE(kolv_test::WriteL1B(dir.file("half.hdf"), o, &error)) << error;
        options.workdir = dir.path();
        // The ingest looks for its grids here and tells it is missing them.
        options.env["GSF_DATA_DIR"] = dir.file("none");
    }
    const std::vector<Case> cases = {
        {"gsf_to_arff", {"-i", "a.gsf", "-o", "o.arff", "-t"}, {"o.arff"}},
        {"gsf_export_channels",
         {"-i", "a.gsf", "-o", "x", "-c", "1", "-c", "2"},
         {"x.1", "x.1.hdr", "x.2", "x.2.hdr"}},
        {"gsf_combine", {"-i", "a.gsf", "-i", "b.gsf", "-o", "c.gsf", "-same_res"}, {"c.gsf"}},
        {"gsf_combine", {"-i", "a.gsf", "-i", "b.gsf", "-o", "c.gsf"}, {"c.gsf"}},
        {"modis_l1b_to_gsf", {"-i", "km.hdf", "-o", "m.gsf"}, {"m.gsf"}},
        {"modis_l1b_to_gsf",
         {"-i", "km.hdf", "-i", "half.hdf", "-o", "m.gsf", "-same_res"},
         {"m.gsf"}},
    };
    // Runs a case through the shell with `redirections` applied; its outputs
    // are removed first.
    RunResult Run(const Case& c, const std::string& redirections) const {
        for (const std::string& name : c.outputs) std::filesystem::remove(dir.file(name));
        std::vector<std::string> words = {"-c", "exec \"$0\" \"$@\" " + redirections,
                                          kolv_test::BinDir() + "/" + c.program};
        words.insert(words.end(), c.args.begin(), c.args.end());
        return kolv_test::RunPath("/bin/sh", words, options);
    }
    // The run as it is with every stream in place; it must succeed.
    RunResult Whole(const Case& c) const {
        SCOPED_TRACE(Label(c));
        const RunResult whole = Run(c, "");
        EXPECT_EQ(whole.status, 0) << whole.out;
        return whole;
    }
    std::string Label(const Case& c) const {
        return std::string(c.program) + " " + testing::PrintToString(c.args);
    }
    TempDir dir;
    RunOptions options;
};

TEST(GsfProgramsStreams, AStandardOutputThatCannotBeWrittenFailsTheRun) {
    Programs p;
    for (const Case& c : p.cases) {
        const RunResult whole = p.Whole(c);
        if (whole.status != 0) continue;
        ASSERT_NE(whole.out, "");
        SCOPED_TRACE(p.Label(c));
        const RunResult r = p.Run(c, "> /dev/full");
        EXPECT_EQ(r.status, 255) << r.err;
        EXPECT_EQ(r.err, "Error: cannot write the standard output: No space left on device\n");
    }
    // A run that fails anyway keeps its own status and message.
    const RunResult r =
        p.Run({"gsf_to_arff", {"-i", "none.gsf", "-o", "o.arff"}, {"o.arff"}}, "> /dev/full");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Error: cannot write the standard output: No space left on device\n");
}

// A closed standard stream is opened on /dev/null at the start: otherwise a
// file of the run takes its number, and what the program prints either lands
// in that file or fails to be written (and fails the run).
TEST(GsfProgramsStreams, ClosedStandardStreamsAreNoFileOfTheRun) {
    Programs p;
    for (const Case& c : p.cases) {
        if (p.Whole(c).status != 0) continue;
        SCOPED_TRACE(p.Label(c));
        std::vector<std::string> files;
        for (const std::string& name : c.outputs)
            files.push_back(kolv_test::ReadFile(p.dir.file(name)));
        for (const char* closed : {"<&-", ">&-", "2>&-", "<&- >&- 2>&-"}) {
            SCOPED_TRACE(closed);
            const RunResult r = p.Run(c, closed);
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(r.err, "");
            for (size_t k = 0; k < files.size(); ++k)
                EXPECT_EQ(kolv_test::ReadFile(p.dir.file(c.outputs[k])), files[k]) << c.outputs[k];
        }
    }
}

}  // namespace
