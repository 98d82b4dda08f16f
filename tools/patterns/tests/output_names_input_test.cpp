// Every program of this family that reads a pattern set and writes a file,
// run with each output path naming each input (directly and through a
// symbolic link): the input is read whole before anything is written, so
// the run must give the bytes of a run with a separate output (every output
// file, stdout, stderr with the names accounted for, status), and leave the
// other inputs and the link as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kolv_testing.h"

using kolv_test::ReadFile;
using kolv_test::RunOptions;
using kolv_test::RunResult;
using kolv_test::TempDir;
using kolv_test::WriteFile;

namespace {

const char kSet[] =
    "@relation s\n@attribute f0 real\n@attribute f1 real\n@attribute class {a,b}\n@data\n"
    "0 0 a\n0.1 0.2 a\n5 5 b\n5.2 5.1 b\n0.3 0.1 a\n5.1 4.9 b\n";
const char kLabels[] = "@relation l\n@attribute lab {a,b}\n@data\nb\na\nb\na\na\nb\n";

// The name a separate output gets; replaced in the printed texts by the name
// the other run used.
const char kSeparate[] = "SEPARATE";

struct Input {
    const char* option;
    const char* text;
};

// An output: its option, and what follows the option's value in the file it
// names (a fold template names "<template>_0.arff").
struct Output {
    const char* option;
    const char* suffix;
};

struct Case {
    const char* program;
    std::vector<std::string> args;  // options other than the files
    std::vector<Input> inputs;
    std::vector<Output> outputs;
};

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST(OutputNamesInput, SameBytesAsASeparateOutput) {
    const std::vector<Case> cases = {
        {"KOLV_DBSCAN", {"-c", "class"}, {{"-i", kSet}}, {{"-o", ""}}},
        {"KOLV_HierarchicalCluster", {"-c", "class"}, {{"-i", kSet}}, {{"-o", ""}, {"-t", ""}}},
        {"KOLV_Maximin", {"-c", "class"}, {{"-i", kSet}}, {{"-o", ""}, {"-C", ""}}},
        {"KOLV_Discretize", {"-c", "class"}, {{"-i", kSet}}, {{"-o", ""}}},
        {"KOLV_Discretize", {"-c", "class", "-B"}, {{"-i", kSet}}, {{"-o", ""}}},
        {"KOLV_RemoveAttributes", {"-c", "class", "-a", "f0"}, {{"-i", kSet}}, {{"-o", ""}}},
        {"KOLV_LabelPatterns", {"-c", "class", "-l", "lab"}, {{"-i", kSet}, {"-L", kLabels}},
         {{"-o", ""}}},
        {"KOLV_KFSplit", {"-c", "class", "-k", "2"}, {{"-i", kSet}},
         {{"-o", "_0.arff"}, {"-o", "_1.arff"}}},
    };
    for (const Case& c : cases) {
        for (size_t o = 0; o < c.outputs.size(); ++o) {
            const std::string suffix = c.outputs[o].suffix;
            for (size_t i = 0; i < c.inputs.size(); ++i) {
                for (bool viaLink : {false, true}) {
                    const std::string label = std::string(c.program) + " " + c.outputs[o].option +
                                              suffix + " = input " + std::to_string(i) +
                                              (viaLink ? " through a link" : "");
                    // Inputs are named so that output o can name input i.
                    std::vector<std::string> names;
                    for (size_t j = 0; j < c.inputs.size(); ++j)
                        names.push_back("in" + std::to_string(j) + suffix);
                    const std::string target = viaLink ? "link" + suffix : names[i];
                    const std::string value = target.substr(0, target.size() - suffix.size());

                    TempDir same, separate;
                    for (const TempDir* dir : {&same, &separate})
                        for (size_t j = 0; j < c.inputs.size(); ++j)
                            WriteFile(dir->file(names[j]), c.inputs[j].text);
                    if (viaLink) std::filesystem::create_symlink(names[i], same.file(target));

                    // Outputs not under test get fixed names of their own.
                    const auto args = [&](const std::string& tested) {
                        std::vector<std::string> a = c.args;
                        for (size_t j = 0; j < c.inputs.size(); ++j)
                            a.insert(a.end(), {c.inputs[j].option, names[j]});
                        std::vector<std::string> given;
                        for (size_t k = 0; k < c.outputs.size(); ++k) {
                            const std::string option = c.outputs[k].option;
                            if (std::find(given.begin(), given.end(), option) != given.end()) continue;
                            given.push_back(option);
                            a.insert(a.end(), {option, option == c.outputs[o].option
                                                           ? tested
                                                           : "other" + option.substr(1)});
                        }
                        return a;
                    };
                    RunOptions ro;
                    ro.workdir = same.path();
                    const RunResult a = kolv_test::Run(c.program, args(value), ro);
                    ro.workdir = separate.path();
                    const RunResult b = kolv_test::Run(c.program, args(kSeparate), ro);

                    EXPECT_EQ(a.status, b.status) << label;
                    EXPECT_EQ(a.out, Replaced(b.out, kSeparate, value)) << label;
                    EXPECT_EQ(a.err, Replaced(b.err, kSeparate, value)) << label;
                    // Every output file, the one that is the input included.
                    for (const Output& out : c.outputs) {
                        const bool tested = std::string(out.option) == c.outputs[o].option;
                        const std::string base = tested ? value : "other" + std::string(out.option + 1);
                        const std::string other = tested ? kSeparate : base;
                        const std::string written = ReadFile(separate.file(other + out.suffix));
                        EXPECT_FALSE(written.empty()) << label << ": " << out.option << out.suffix;
                        EXPECT_EQ(ReadFile(same.file(base + out.suffix)), written)
                            << label << ": " << out.option << out.suffix;
                    }
                    for (size_t j = 0; j < c.inputs.size(); ++j) {
                        if (j == i) continue;
                        EXPECT_EQ(ReadFile(same.file(names[j])), c.inputs[j].text) << label;
                    }
                    if (viaLink) {
                        EXPECT_TRUE(std::filesystem::is_symlink(same.file(target))) << label;
                    }
                }
            }
        }
    }
}

}  // namespace
