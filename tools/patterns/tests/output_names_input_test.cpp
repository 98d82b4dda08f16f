// Every program of this family that reads a pattern set and writes a file,
// run with each output path naming each input (directly and through a
// symbolic link): the input is read whole before anything is written, so
// the run must give the bytes of a run with a separate output (every output
// file, stdout, stderr with the names accounted for, status), and leave the
// other inputs and the link as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kolv_testing.h"
#include "same_file_table.h"

namespace {

const char kSet[] =
    "@relation s\n@attribute f0 real\n@attribute f1 real\n@attribute class {a,b}\n@data\n"
    "0 0 a\n0.1 0.2 a\n5 5 b\n5.2 5.1 b\n0.3 0.1 a\n5.1 4.9 b\n";
const char kLabels[] = "@relation l\n@attribute lab {a,b}\n@data\nb\na\nb\na\na\nb\n";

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
        kolv_test::SameFileCase t;
        t.program = c.program;
        t.args = c.args;
        for (size_t j = 0; j < c.inputs.size(); ++j) {
            const std::string name = "in" + std::to_string(j);
            t.args.insert(t.args.end(), {c.inputs[j].option, name});
            t.files[name] = c.inputs[j].text;
            t.inputs.push_back(name);
        }
        // One value per option; a fold template makes several files.
        for (const Output& out : c.outputs) {
            const std::string value = std::string("out_") + (out.option + 1);
            if (t.outputs.empty() || t.outputs.back().value != value) {
                t.args.insert(t.args.end(), {out.option, value});
                t.outputs.push_back({value, {}});
            }
            t.outputs.back().suffixes.push_back(out.suffix);
        }
        t.expect = kolv_test::SameFileExpect::Same;
        kolv_test::CheckSameFile(t);
    }
}

}  // namespace
