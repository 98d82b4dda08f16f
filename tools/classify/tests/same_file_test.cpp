// Every classifier program with an input and an output, run with an output
// path that names one of its inputs (directly and through a symbolic link):
// the run either gives what a run with a separate output gives (every file,
// stdout, stderr with the file names accounted for, status) or refuses with
// every file left as it was.  Never may the input be destroyed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gsf_fixture.h"
#include "kolv_testing.h"
#include "same_file_table.h"

namespace {

namespace fs = std::filesystem;
using kolv_test::RunResult;
using kolv_test::TempDir;
using kolv_test::WriteFile;

const char* const kArff =
    "@relation pts\n@attribute x real\n@attribute y real\n@attribute class real\n@data\n"
    "1 1 1\n-1 -1 0\n2 0 1\n-2 0 0\n0.5 3 1\n-0.5 -2.5 0\n";
// Three support vectors; the third turns (1,1) and (-1,-1) to the wrong
// side, so -t 0.9 retrains and writes the report files.
const char* const kSupportVectors =
    "0 #kernel type\n0.0\n0.001\n0.001\n10\n3  3\n1 1 0 1\n1 -1 0 -1\n1 0 3 -1\n";

kolv_test::RunOptions RunOptionsFor() {
    kolv_test::RunOptions o;
    o.unsetEnv = {"GSF_DATA_DIR", "EPA_DATA_DIR", "CC_DATA_DIR"};
    // The ensemble trainer runs its member training command through the shell.
    o.env["PATH"] = kolv_test::BinDir() + ":/usr/bin:/bin";
    o.timeLimitSeconds = 60;
    return o;
}

RunResult RunIn(const std::string& dir, const std::string& program,
                const std::vector<std::string>& args) {
    kolv_test::RunOptions o = RunOptionsFor();
    o.workdir = dir;
    return kolv_test::Run(program, args, o);
}

// The inputs every case draws from, made once: pattern sets, a network
// structure, support vectors, a GSF image, a tree, a normaliser and an
// empty ensemble, each made by the program that reads it where there is one.
class Fixture {
public:
    Fixture() {
        const std::string d = mDir.path();
        WriteFile(mDir.file("in.arff"), kArff);
        WriteFile(mDir.file("nominal.arff"),
                  "@relation t\n@attribute a {x,y}\n@attribute b {u,v,w}\n@data\n"
                  "x u\nx v\ny u\ny u\nx u\n");
        WriteFile(mDir.file("structure.txt"), "a b\n");
        WriteFile(mDir.file("m.sv"), kSupportVectors);
        kolv_test::GsfFixture f;
        f.prefix = true;
        f.pixelsPerLine = 4;
        f.lines = 3;
        f.channels = {kolv_test::GsfChannel(0, 3, 1, 255.0f, 0.0f, "a"),
                      kolv_test::GsfChannel(3, 3, 1, 255.0f, 0.0f, "b")};
        kolv_test::WriteGsfFixture(mDir.file("scene.gsf"), f);
        WriteFile(mDir.file("gsf.sv"), "0\n0\n0.001\n0.001\n10\n2 3\n1 1 0 1\n1 0 1 -1\n");
        EXPECT_EQ(RunIn(d, "KOLV_VFDTTrain", {"-c", "class", "-i", "in.arff", "-o", "tree.txt"}).status, 0);
        EXPECT_EQ(RunIn(d, "KOLV_MinMaxNormalizerTrain",
                        {"-c", "class", "-i", "in.arff", "-n", "norm.txt"}).status, 0);
        fs::create_directory(mDir.file("ens"));
        EXPECT_EQ(RunIn(d, "KOLV_CbeaTrain", {"-I", "-i", "in.arff", "-c", "class", "-n", "2",
                                              "-p", "2", "-e", "3", "-s", "ens"}).status, 0);
    }
    // Every input by its name.
    kolv_test::Files Files() const { return kolv_test::Snapshot(mDir.path()); }

private:
    TempDir mDir;
};

struct Case {
    const char* program;
    std::vector<std::string> args;
    // Output cases: {x} is the output and `shared` the input it is set to.
    // Input cases (an output whose name the program fixes): {x} is the
    // input, set to `shared`, the fixed output, which then holds the input.
    bool outputCase;
    std::string shared;
    std::string input = "in.arff";  // the input an input case reads apart
};

TEST(SameFile, AnOutputNamingAnInputNeverDestroysIt) {
    Fixture fixture;
    const std::vector<std::string> svm = {"-c", "class", "-s", "m.sv", "-i", "in.arff", "-o", "{x}"};
    const std::vector<Case> cases = {
        {"KOLV_VFDTTrain", {"-c", "class", "-i", "in.arff", "-o", "{x}"}, true, "in.arff"},
        {"KOLV_VFDTTrain", {"-c", "class", "-i", "in.arff", "-t", "tree.txt", "-o", "{x}"}, true, "tree.txt"},
        {"KOLV_VFDTTrain", {"-c", "class", "-i", "in.arff", "-t", "tree.txt", "-o", "{x}"}, true, "in.arff"},
        {"KOLV_VFDTApply", {"-c", "class", "-i", "in.arff", "-t", "tree.txt", "-o", "{x}"}, true, "in.arff"},
        {"KOLV_VFDTApply", {"-c", "class", "-i", "in.arff", "-t", "tree.txt", "-o", "{x}"}, true, "tree.txt"},
        {"KOLV_VFDTApply", {"-c", "class", "-i", "in.arff", "-t", "tree.txt", "-o", "{x}", "-B"}, true, "in.arff"},
        {"KOLV_VFDTApply", {"-c", "class", "-i", "in.arff", "-t", "tree.txt", "-o", "{x}", "-B"}, true, "tree.txt"},
        {"KOLV_BayesNetworkTrain", {"-i", "nominal.arff", "-s", "structure.txt", "-b", "{x}"}, true, "nominal.arff"},
        {"KOLV_BayesNetworkTrain", {"-i", "nominal.arff", "-s", "structure.txt", "-b", "{x}"}, true, "structure.txt"},
        {"KOLV_BayesClassifierTrain", {"-c", "class", "-i", "in.arff", "-b", "{x}"}, true, "in.arff"},
        {"KOLV_MinMaxNormalizerTrain", {"-c", "class", "-i", "in.arff", "-n", "{x}"}, true, "in.arff"},
        {"KOLV_MinMaxNormalizerApply", {"-c", "class", "-i", "in.arff", "-n", "norm.txt", "-o", "{x}"}, true, "in.arff"},
        {"KOLV_MinMaxNormalizerApply", {"-c", "class", "-i", "in.arff", "-n", "norm.txt", "-o", "{x}"}, true, "norm.txt"},
        {"KOLV_MinMaxNormalizerApply", {"-c", "class", "-i", "in.arff", "-n", "norm.txt", "-o", "{x}", "-B"}, true, "norm.txt"},
        {"KOLV_MinMaxNormalizerApply", {"-c", "class", "-i", "in.arff", "-n", "norm.txt", "-o", "{x}", "-r"}, true, "in.arff"},
        {"KOLV_MpmdClassifierTrain", {"-c", "class", "-i", "in.arff", "-m", "{x}"}, true, "in.arff"},
        {"KOLV_BpnnClassifierTrain", {"-c", "class", "-i", "in.arff", "-n", "{x}", "-t", "3"}, true, "in.arff"},
        {"KOLV_SvmApply", svm, true, "in.arff"},
        {"KOLV_SvmApply", svm, true, "m.sv"},
        {"KOLV_SvmApply", {"-c", "class", "-s", "m.sv", "-i", "in.arff", "-o", "{x}", "-t", "0.9"}, true, "m.sv"},
        {"KOLV_SvmApply", {"-c", "class", "-s", "gsf.sv", "-i", "scene.gsf", "-o", "{x}"}, true, "scene.gsf"},
        {"KOLV_SvmApply", {"-c", "class", "-s", "gsf.sv", "-i", "scene.gsf", "-o", "{x}"}, true, "gsf.sv"},
        // The retraining's report files in the working directory.
        {"KOLV_SvmApply", {"-c", "class", "-s", "m.sv", "-i", "{x}", "-o", "out.arff", "-t", "0.9"}, false, "badsv"},
        {"KOLV_SvmApply", {"-c", "class", "-s", "{x}", "-i", "in.arff", "-o", "out.arff", "-t", "0.9"}, false, "goodsv", "m.sv"},
        // The ensemble's copy of the chunk and the member's model file.
        {"KOLV_CbeaTrain", {"-c", "class", "-s", "ens", "-i", "{x}"}, false, "ens/train_001.arff"},
        {"KOLV_CbeaTrain", {"-c", "class", "-s", "ens", "-i", "{x}"}, false, "ens/comp_001.txt"},
    };
    const kolv_test::Files files = fixture.Files();
    const std::string separate = "separate.out";
    for (const Case& c : cases) {
        kolv_test::SameFileCase t;
        t.program = c.program;
        for (const std::string& a : c.args)
            t.args.push_back(a != "{x}" ? a : c.outputCase ? separate : c.input);
        t.files = files;
        if (c.outputCase) {
            t.outputs = {{separate}};
            t.inputs = {c.shared};
        } else {
            t.outputs = {{"", {c.shared}}};
            t.inputs = {c.input};
        }
        t.options = RunOptionsFor();
        // The ensemble's member training command is the user's own and
        // shares the ensemble's standard output: on a full device the member
        // fails too, so the ensemble takes no member and its files are not
        // the separate run's.  That run has a test of its own below.
        // Its files also go back into the run (the chunk's copy is the
        // member's input, the member's model is read back): sent to
        // /dev/null they are no ensemble, so it has no discarded outputs.
        if (std::string(c.program) == "KOLV_CbeaTrain") {
            t.checkFullStdout = false;
            t.checkDiscardedOutputs = false;
        }
        kolv_test::CheckSameFile(t);
    }
}

// The ensemble's own files have names of their own in its directory, but a
// link made there can make two of them one file: the run is refused and
// leaves every file as it was.
TEST(SameFile, AnEnsembleRefusesTwoOfItsFilesThatAreOne) {
    Fixture fixture;
    const std::vector<std::string> learn = {"-c", "class", "-s", "ens", "-i", "in.arff"};
    const std::vector<std::string> initialize = {"-I", "-i", "in.arff", "-c", "class", "-n", "2",
                                                 "-p", "2", "-e", "3", "-s", "ens"};
    const struct {
        std::vector<std::string> args;
        kolv_test::Files links;
        bool fresh;  // the ensemble directory holds only the links
        std::string first, second;
    } cases[] = {
        {learn, {{"ens/train_001.arff", "-> CBEA.txt"}}, false, "ens/train_001.arff", "ens/CBEA.txt"},
        {learn, {{"ens/train_001.arff", "-> CBEA.txt.new"}}, false, "ens/train_001.arff",
         "ens/CBEA.txt.new"},
        {learn, {{"ens/CBEA.txt.new", "-> CBEA.txt"}}, false, "ens/CBEA.txt", "ens/CBEA.txt.new"},
        {initialize, {{"ens/CBEA.txt.new", "-> CBEA.txt"}}, true, "ens/CBEA.txt",
         "ens/CBEA.txt.new"},
        {initialize, {{"ens/CBEA.txt.new", "-> CBEA.txt"}}, false, "ens/CBEA.txt",
         "ens/CBEA.txt.new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.links.begin()->first + " " + c.links.begin()->second +
                     (c.fresh ? " in an empty directory" : ""));
        TempDir dir;
        kolv_test::Files files = fixture.Files();
        if (c.fresh)
            for (auto at = files.begin(); at != files.end();)
                at = at->first.compare(0, 4, "ens/") == 0 ? files.erase(at) : std::next(at);
        kolv_test::Populate(dir.path(), files);
        kolv_test::Populate(dir.path(), c.links);
        const kolv_test::Files before = kolv_test::Snapshot(dir.path());
        const RunResult r = RunIn(dir.path(), "KOLV_CbeaTrain", c.args);
        EXPECT_EQ(r.err, "Error: Output files " + c.first + " and " + c.second + " are the same file\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(kolv_test::Differences(kolv_test::Snapshot(dir.path()), before), "");
    }
}

// With its standard output on a full device, the member training command
// (which inherits it) fails: the ensemble reports the failed member, keeps
// its description and its other files as they were (no copy of the chunk
// left), and ends with the standard output's error and status 1.
TEST(SameFile, AnEnsembleWhoseStandardOutputIsFullTakesNoMember) {
    Fixture fixture;
    TempDir dir;
    kolv_test::Populate(dir.path(), fixture.Files());
    const kolv_test::Files before = kolv_test::Snapshot(dir.path());
    kolv_test::RunOptions o = RunOptionsFor();
    o.workdir = dir.path();
    o.stdoutPath = "/dev/full";
    const RunResult r = kolv_test::Run("KOLV_CbeaTrain", {"-c", "class", "-s", "ens", "-i", "in.arff"}, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(kolv_test::Contains(r.err,
                                    "Error: Member training command failed with status 1: "
                                    "KOLV_BayesClassifierTrain -i in.arff -c class -b "
                                    "ens/comp_001.txt\n"))
        << r.err;
    const std::string message = "Error: cannot write the standard output: ";
    const size_t last = r.err.rfind(message);
    EXPECT_TRUE(last != std::string::npos && r.err.find('\n', last) == r.err.size() - 1) << r.err;
    const kolv_test::Files after = kolv_test::Snapshot(dir.path());
    EXPECT_EQ(after.at("ens/CBEA.txt"), before.at("ens/CBEA.txt"));
    EXPECT_EQ(after.count("ens/train_001.arff"), 0u);
}

}  // namespace
