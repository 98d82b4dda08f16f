// Every program of the family with an input and an output, run with each
// output path naming each input (directly and through a symbolic link): the
// run must give what a run with a separate output gives (every file, stdout,
// stderr with the names accounted for, status), or refuse with every file
// left as it was.  Opening the output first would empty an input still to
// be read.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kolv_testing.h"
#include "tool_test_util.h"

using kolv_test::ReadFile;
using kolv_test::RunResult;
using kolv_test::TempDir;
using kolv_test::WriteFile;
using tool_test::ImageBytes;
using tool_test::In;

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

// One program run.  Arguments "@A", "@B", ... are its outputs; a separate
// run names them "sep_A", "sep_B", ...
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

struct Outcome {
    RunResult run;
    std::map<std::string, std::string> files;  // every regular file afterwards
};

// Runs the case in a fresh directory of the fixtures with output `slot`
// named `name` (the others separate); `link`, when given, is made a
// symbolic link to that input first.
Outcome RunCase(const Case& c, const std::string& slot, const std::string& name,
                const std::string& link, const std::string& target) {
    TempDir dir;
    for (const auto& f : Fixtures()) WriteFile(dir.file(f.first), f.second);
    if (!link.empty()) std::filesystem::create_symlink(target, dir.file(link));
    std::vector<std::string> args;
    for (const std::string& a : c.args)
        args.push_back(a[0] != '@' ? a : a == slot ? name : "sep_" + a.substr(1));
    kolv_test::RunOptions options = In(dir);
    options.timeLimitSeconds = 60;
    Outcome outcome{kolv_test::Run(c.program, args, options), {}};
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.is_regular_file() && !entry.is_symlink())
            outcome.files[entry.path().filename().string()] = ReadFile(entry.path().string());
    return outcome;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

TEST(OutputIsInput, EveryProgramGivesTheSeparateRunsBytesOrRefuses) {
    const std::map<std::string, std::string> fixtures = Fixtures();
    for (const Case& c : kCases) {
        std::vector<std::string> slots;
        for (const std::string& a : c.args)
            if (a[0] == '@') slots.push_back(a);
        const Outcome separate = RunCase(c, "", "", "", "");
        ASSERT_EQ(separate.run.status, 0) << c.program << "\n" << separate.run.err;
        for (const std::string& slot : slots) {
            const std::string sep = "sep_" + slot.substr(1);
            for (const std::string& input : c.inputs) {
                for (const bool viaLink : {false, true}) {
                    const std::string name = viaLink ? "link" : input;
                    const std::string what = std::string(c.program) + " " + slot + " = " +
                                             input + (viaLink ? " through a link" : "");
                    const Outcome same = RunCase(c, slot, name, viaLink ? "link" : "", input);
                    if (same.run.status != 0 &&
                        kolv_test::Contains(same.run.err,
                                            "Error: Output file " + name + " is the input file")) {
                        EXPECT_EQ(same.files, fixtures) << what;
                        continue;
                    }
                    EXPECT_EQ(same.run.status, separate.run.status) << what;
                    EXPECT_EQ(same.run.out, Replaced(separate.run.out, sep, name)) << what;
                    EXPECT_EQ(same.run.err, Replaced(separate.run.err, sep, name)) << what;
                    // The input's path holds the output; every other file is
                    // as the separate run left it.
                    std::map<std::string, std::string> expected = separate.files;
                    expected[input] = separate.files.at(sep);
                    expected.erase(sep);
                    EXPECT_EQ(same.files, expected) << what;
                }
            }
        }
    }
}

}  // namespace
