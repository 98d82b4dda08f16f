// Every program of this family that reads a pattern set and writes a file,
// run with each output path naming each input (directly and through a
// symbolic link): the input is read whole before anything is written, so
// the run must give the bytes of a run with a separate output (every output
// file, stdout, stderr with the names accounted for, status), and leave the
// other inputs and the link as they were.  Two outputs of one run given one
// name are refused.  Every other program of the family is in a table of its
// own below.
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

// An objective of shell built-ins only (no program of its own to start): the
// number of '1's of its string.
const char kOnes[] =
    "s=$1\nn=0\nwhile [ -n \"$s\" ]; do\n  case $s in 1*) n=$((n+1));; esac\n  s=${s#?}\ndone\n"
    "echo $n\n";

// The rest of the family: the sample generators write one file and read
// none, the comparisons read two files and write none (their outcome is the
// status and a line on the standard output), and the optimisers read and
// write no file of their own (their results are the standard output; the
// objective runs through the shell and answers in response.txt).  Each still
// gets the runs every row gets: its standard output on a full device, its
// standard streams closed, and address-space limits.
TEST(OutputNamesInput, EveryOtherProgram) {
    const std::string objective = "sh ones.sh";
    const kolv_test::Files withObjective = {{"ones.sh", kOnes}};
    const kolv_test::Files texts = {{"a.txt", "x 1.0 y\n"}, {"b.txt", "x 1.5 y\n"}};
    struct Row {
        const char* program;
        std::vector<std::string> args;
        kolv_test::Files files;
        std::vector<std::string> outputs;
        std::vector<std::string> inputs;
    };
    const std::vector<Row> rows = {
        {"KOLV_Fish", {"-o", "out.arff", "-p", "20", "-s", "3"}, {}, {"out.arff"}, {}},
        {"KOLV_Polynomial", {"-o", "out.arff", "-p", "20", "-s", "3"}, {}, {"out.arff"}, {}},
        {"KOLV_Polynomial", {"-o", "out.bin", "-p", "20", "-B"}, {}, {"out.bin"}, {}},
        {"KOLV_CompareAscii", {"-o", "a.txt", "-t", "b.txt"}, texts, {}, {"a.txt", "b.txt"}},
        {"KOLV_CompareBinary", {"-o", "a.txt", "-t", "b.txt"}, texts, {}, {"a.txt", "b.txt"}},
        {"KOLV_GeneticAlgorithm",
         {"-o", objective, "-n", "8", "-p", "4", "-e", "12", "-g", "2", "-s", "3"},
         withObjective, {}, {}},
        {"KOLV_HillClimbing", {"-o", objective, "-n", "4", "-e", "8", "-s", "1"}, withObjective, {}, {}},
        {"KOLV_SimulatedAnnealing", {"-o", objective, "-n", "4", "-e", "8", "-s", "5"},
         withObjective, {}, {}},
        {"KOLV_ForwardSelection", {"-o", objective, "-n", "3"}, withObjective, {}, {}},
        {"KOLV_BackwardElimination", {"-o", objective, "-n", "3"}, withObjective, {}, {}},
        {"KOLV_ParticleSwarm", {"-o", objective, "-n", "4", "-m", "3", "-t", "2", "-r", "7"},
         withObjective, {}, {}},
    };
    for (const Row& row : rows) {
        kolv_test::SameFileCase t =
            kolv_test::PlainSameFileCase(row.program, row.args, row.files, row.outputs, row.inputs);
        t.expect = kolv_test::SameFileExpect::Same;
        // The comparisons' statuses are their outcome (3: the characters
        // differ); every other row must succeed.
        t.separateSucceeds = std::string(row.program).rfind("KOLV_Compare", 0) != 0;
        kolv_test::CheckSameFile(t);
    }
}

}  // namespace
