// Every classifier program with an input and an output, run with an output
// path that names one of its inputs (directly and through a symbolic link):
// the run either gives what a run with a separate output gives (every file,
// stdout, stderr with the file names accounted for, status) or refuses with
// every file left as it was.  Never may the input be destroyed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gsf_fixture.h"
#include "kolv_testing.h"

namespace {

namespace fs = std::filesystem;
using kolv_test::ReadFile;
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

RunResult RunIn(const std::string& dir, const std::string& program,
                const std::vector<std::string>& args) {
    kolv_test::RunOptions o;
    o.workdir = dir;
    o.unsetEnv = {"GSF_DATA_DIR", "EPA_DATA_DIR", "CC_DATA_DIR"};
    // The ensemble trainer runs its member training command through the shell.
    o.env["PATH"] = kolv_test::BinDir() + ":/usr/bin:/bin";
    o.timeLimitSeconds = 60;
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
    // A fresh copy of every input in a directory of its own.
    void CopyTo(const std::string& dir) const {
        fs::copy(mDir.path(), dir, fs::copy_options::recursive);
    }

private:
    TempDir mDir;
};

// Every file under dir (links read through) by its relative name.
std::map<std::string, std::string> Files(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (fs::is_regular_file(e.path()))
            files[e.path().lexically_relative(dir).string()] = ReadFile(e.path().string());
    return files;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The names of the files that differ between two sets (missing on either
// side included): empty when they are the same.
std::string Differences(const std::map<std::string, std::string>& a,
                        const std::map<std::string, std::string>& b) {
    std::string names;
    for (const auto& [name, bytes] : a)
        if (!b.count(name) || b.at(name) != bytes) names += " " + name;
    for (const auto& entry : b)
        if (!a.count(entry.first)) names += " " + entry.first;
    return names;
}

struct Outcome {
    RunResult run;
    std::map<std::string, std::string> files;
};

// `{x}` in args stands for the path that a run varies.
Outcome RunCase(const Fixture& fixture, const std::string& program,
                const std::vector<std::string>& args, const std::string& x,
                const std::function<void(const std::string&)>& prepare) {
    TempDir dir;
    const std::string root = dir.file("run");
    fixture.CopyTo(root);
    prepare(root);
    std::vector<std::string> filled;
    for (const std::string& a : args) filled.push_back(a == "{x}" ? x : a);
    Outcome o;
    o.run = RunIn(root, program, filled);
    o.files = Files(root);
    return o;
}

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
    const std::string separate = "separate.out";
    for (const Case& c : cases) {
        for (bool link : {false, true}) {
            std::string name = std::string(c.program) + " " + c.shared + (link ? " (link)" : "");
            for (const std::string& a : c.args) name += " " + a;
            SCOPED_TRACE(name);
            const std::string x = link ? "link" : c.shared;
            auto prepare = [&](const std::string& root) {
                if (!c.outputCase)
                    fs::copy_file(root + "/" + c.input, root + "/" + c.shared,
                                  fs::copy_options::overwrite_existing);
                if (link) fs::create_symlink(fs::absolute(root + "/" + c.shared), root + "/link");
            };
            const Outcome same = RunCase(fixture, c.program, c.args, x, prepare);
            const Outcome apart = RunCase(fixture, c.program, c.args, c.outputCase ? separate : c.input,
                                          [](const std::string&) {});
            // Files as the separate run leaves them, seen from the shared run:
            // its output under the shared name (the input was replaced by it)
            // and the link, which leads there.
            std::map<std::string, std::string> expected = apart.files;
            std::string from = c.input;
            if (c.outputCase) {
                from = separate;
                expected[c.shared] = apart.files.count(separate) ? apart.files.at(separate) : "";
                expected.erase(separate);
            }
            if (link) expected["link"] = expected[c.shared];
            const std::string refusal = "Error: Output file " + x + " is the input file ";
            if (same.run.err.find(refusal) != std::string::npos) {
                // Refused: every file as the run found it.
                TempDir untouched;
                const std::string root = untouched.file("run");
                fixture.CopyTo(root);
                prepare(root);
                EXPECT_NE(same.run.status, 0);
                EXPECT_EQ(Differences(same.files, Files(root)), "");
                continue;
            }
            EXPECT_EQ(same.run.status, apart.run.status) << same.run.err;
            EXPECT_EQ(same.run.out, Replaced(apart.run.out, from, x));
            EXPECT_EQ(same.run.err, Replaced(apart.run.err, from, x));
            EXPECT_EQ(Differences(same.files, expected), "");
        }
    }
}

}  // namespace
