// Every program of the family with an input and an output, run with each
// output path naming each input (directly and through a symbolic link): the
// run must give what a run with a separate output gives (every file, stdout,
// stderr with the names accounted for, status), or refuse with every file
// left as it was.  Opening the output first would empty an input still to
// be read.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kolv_testing.h"
#include "same_file_table.h"
#include "tool_test_util.h"

using tool_test::ImageBytes;

namespace {

// Pixels of w x h with the value f(x, y).
template <class F>
std::string Image(int w, int h, F f) {
    std::vector<float> v;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) v.push_back(float(f(x, y)));
    return ImageBytes(w, h, 1, v);
}

// The inputs every run finds in its directory.
std::map<std::string, std::string> Fixtures() {
    std::map<std::string, std::string> files;
    // Three levels in stripes of 3 and 4 pixels.
    files["levels.bin"] = Image(16, 16, [](int x, int y) { return (x / 3 + y / 4) % 3; });
    // Two blocks of 0.05 (one a ring) in an image of 0.5.
    files["blocks.bin"] = Image(16, 16, [](int x, int y) {
        const bool ring = x > 2 && x < 9 && y > 2 && y < 12 && !(x > 4 && x < 7 && y > 5 && y < 9);
        const bool bar = x > 10 && x < 14 && y > 1 && y < 15;
        return ring || bar ? 0.05 : 0.5;
    });
    files["labels.bin"] = Image(16, 16, [](int x, int y) { return x / 5 + (y / 6) * 4; });
    files["values.bin"] = Image(16, 16, [](int x, int y) { return (x * 7 + y * 13) % 11 * 0.25; });
    files["points.txt"] = "3\n1 0\n0 1\n1 1\n";
    files["rules"] =
        "* [1 0 0] : [0 1 0] . 0.20833 0.00000 0.62500 0.00000\n"
        "* [0 1 1] : [1 1 1] . 0.10000 0.00000 0.50000 0.00000\n"
        "* [1 0 2] [0 1 2] : [1 1 2] . 0.10000 0.00000 0.50000 0.00000\n";
    files["class0"] =
        "* [1 0 0] : [0 1 0] . 0.19000 0.04359 0.56414 0.02111\n"
        "* [0 1 1] : [1 1 1] . 0.12000 0.01000 0.40000 0.05000\n";
    files["class1"] =
        "* [1 0 0] : [0 1 0] . 0.90000 0.01000 0.90000 0.01000\n"
        "* [0 1 1] : [1 1 1] . 0.12000 0.01000 0.40000 0.05000\n";
    files["matrix"] =
        "2 2 0.05000 0.50000\n"
        "* [1 0 0] : [0 1 0] . 0.19000 0.04359 0.56414 0.02111\n"
        "0.19000 0.04359 0.56414 0.02111\n1.00000 0.00500 1.00000 0.00500\n"
        "* [0 1 1] : [1 1 1] . 0.12000 0.01000 0.40000 0.05000\n"
        "0.12000 0.01000 0.40000 0.05000\n0.30000 0.01000 0.70000 0.05000\n";
    return files;
}

// One program run.  Arguments "@A", "@B", ... are its outputs, named
// "sep_A", "sep_B", ... apart from the inputs.
struct Case {
    const char* program;
    std::vector<std::string> args;
    std::vector<std::string> inputs;
};

const Case kCases[] = {
    {"KOLV_Markov", {"-i", "levels.bin", "-o", "@A", "-t", "3"}, {"levels.bin"}},
    {"KOLV_Markov", {"-i", "levels.bin", "-o", "@A", "-t", "3", "-B"}, {"levels.bin"}},
    {"KOLV_Glrl", {"-i", "levels.bin", "-o", "@A", "-l", "3", "-t", "3"}, {"levels.bin"}},
    {"KOLV_Polygon", {"-i", "blocks.bin", "-o", "@A"}, {"blocks.bin"}},
    {"KOLV_Polygon", {"-i", "blocks.bin", "-o", "@A", "-c", "-f", "dxf"}, {"blocks.bin"}},
    {"KOLV_Moments",
     {"-i", "values.bin", "-l", "labels.bin", "-o", "@A", "-x", "2", "-y", "2"},
     {"values.bin", "labels.bin"}},
    {"KOLV_FindAsssociations",
     {"-i", "levels.bin", "-o", "@A", "-p", "points.txt", "-c", "0.3"},
     {"levels.bin", "points.txt"}},
    {"KOLV_FFT", {"-i", "values.bin", "-R", "@A", "-I", "@B", "-M", "@C"}, {"values.bin"}},
    {"KOLV_RuleUnion", {"-i", "rules class0", "-o", "@A"}, {"rules", "class0"}},
    {"KOLV_EvaluateRulesets",
     {"-i", "rules", "-o", "@A", "-I", "levels.bin", "-s", "5 5", "-t", "2 2"},
     {"rules", "levels.bin"}},
    {"KOLV_RuleSelect", {"-i", "class0 class1", "-o", "@A"}, {"class0", "class1"}},
    {"KOLV_RuleFeatures",
     {"-i", "levels.bin", "-o", "@A", "-r", "matrix", "-t", "3"},
     {"levels.bin", "matrix"}},
};

TEST(OutputIsInput, EveryProgramGivesTheSeparateRunsBytesOrRefuses) {
    for (const Case& c : kCases) {
        kolv_test::SameFileCase t;
        t.program = c.program;
        for (const std::string& a : c.args) {
            t.args.push_back(a[0] != '@' ? a : "sep_" + a.substr(1));
            if (a[0] == '@') t.outputs.push_back({t.args.back()});
        }
        t.files = Fixtures();
        t.inputs = c.inputs;
        t.options.timeLimitSeconds = 60;
        t.separateSucceeds = true;
        kolv_test::CheckSameFile(t);
    }
}

}  // namespace
