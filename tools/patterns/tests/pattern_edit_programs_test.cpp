// KOLV_KFSplit, KOLV_Discretize, KOLV_RemoveAttributes and KOLV_LabelPatterns
// run as built: files written, printed lines, refusals and statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "KOLV_PatternSet.h"
#include "kolv_testing.h"
#include "same_file_table.h"

using kolv_test::ReadFile;
using kolv_test::RunOptions;
using kolv_test::RunResult;
using kolv_test::TempDir;
using kolv_test::WriteFile;

namespace {

RunResult Exec(const std::string& program, const std::vector<std::string>& args,
               const TempDir& dir) {
    RunOptions o;
    o.workdir = dir.path();
    return kolv_test::Run(program, args, o);
}

bool Exists(const TempDir& dir, const std::string& name) {
    return std::filesystem::exists(dir.file(name));
}

// Pattern p has the feature value p; classes as given, as category indices
// of a nominal class attribute "class" {c0, c1, c2}.
std::string SplitInput(const std::vector<int>& classes) {
    std::string text = "@relation split\n@attribute id real\n@attribute class {c0, c1, c2}\n@data\n";
    for (size_t p = 0; p < classes.size(); ++p)
        text += std::to_string(p) + " c" + std::to_string(classes[p]) + "\n";
    return text;
}

std::vector<int> Ids(const KOLV_PatternSet& set) {
    std::vector<int> ids;
    for (const auto& row : set.mPatterns) ids.push_back(int(row[0]));
    return ids;
}

// The split replayed: class sets in input order, each shuffled with five
// passes on rand() from glibc's unseeded state (that of srand(1)), dealt in
// blocks with the remainders to the first folds.
std::vector<std::vector<int>> ReplaySplit(const std::vector<int>& classes, int numClasses, int k) {
    std::srand(1);
    std::vector<std::vector<int>> folds(k);
    int a = 0;
    for (int c = 0; c < numClasses; ++c) {
        std::vector<int> rows;
        for (size_t p = 0; p < classes.size(); ++p)
            if (classes[p] == c) rows.push_back(int(p));
        const int n = int(rows.size());
        for (int pass = 0; pass < 5; ++pass)
            for (int j = 0; j < n; ++j) {
                if (j == n - 1) {
                    a = 0;
                } else if (!(a > j)) {
                    do a = std::rand() % n;
                    while (!(a > j));
                }
                std::swap(rows[j], rows[a]);
            }
        const int q = n / k, r = n % k;
        for (int f = 0; f < k; ++f)
            for (int p = f * q; p < f * q + q; ++p) folds[f].push_back(rows[p]);
        for (int p = 0; p < r; ++p) folds[p].push_back(rows[k * q + p]);
    }
    return folds;
}

// --- KOLV_KFSplit ------------------------------------------------------------------

TEST(KFSplit, StratifiedFoldsReplayTheShuffle) {
    struct Case {
        std::vector<int> counts;  // patterns per class
        int k;
        std::vector<std::string> names;
        bool binary;
    };
    const std::vector<Case> cases = {
        {{10, 7}, 3, {"t_0.arff", "t_1.arff", "t_2.arff"}, false},
        // A class of exactly k: one pattern of it in each fold.
        {{10, 12, 13}, 10,
         {"t_00.arff", "t_01.arff", "t_02.arff", "t_03.arff", "t_04.arff", "t_05.arff", "t_06.arff",
          "t_07.arff", "t_08.arff", "t_09.arff"},
         false},
        {{4, 5}, 2, {"t_0.arff", "t_1.arff"}, true},
    };
    for (const Case& c : cases) {
        // Classes interleaved, so that class order differs from input order.
        std::vector<int> classes;
        std::vector<int> left = c.counts;
        for (bool any = true; any;) {
            any = false;
            for (size_t cl = left.size(); cl-- > 0;)
                if (left[cl] > 0) {
                    classes.push_back(int(cl));
                    --left[cl];
                    any = true;
                }
        }
        TempDir dir;
        WriteFile(dir.file("in.arff"), SplitInput(classes));
        std::vector<std::string> args = {"-i", "in.arff", "-c", "class", "-k", std::to_string(c.k),
                                         "-o", "t"};
        if (c.binary) args.push_back("-B");
        RunResult r = Exec("KOLV_KFSplit", args, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        std::vector<std::vector<int>> expected = ReplaySplit(classes, int(c.counts.size()), c.k);
        std::vector<int> all;
        for (int f = 0; f < c.k; ++f) {
            const std::string name = c.names[f];
            ASSERT_TRUE(Exists(dir, name)) << name;
            EXPECT_EQ(ReadFile(dir.file(name)).rfind("@relation split", 0) == 0, !c.binary);
            KOLV_PatternSet fold;
            ASSERT_TRUE(fold.ReadFile(dir.file(name).c_str(), "class", nullptr));
            EXPECT_EQ(Ids(fold), expected[f]) << name;
            for (int i = 0; i < fold.NumPatterns(); ++i) {
                EXPECT_EQ(fold.GetClass(i), classes[Ids(fold)[i]]);
                all.push_back(Ids(fold)[i]);
            }
        }
        std::sort(all.begin(), all.end());
        for (size_t p = 0; p < all.size(); ++p) ASSERT_EQ(all[p], int(p));
        EXPECT_EQ(all.size(), classes.size());
    }
}

TEST(KFSplit, TenAndSevenIntoThreeFolds) {
    std::vector<int> classes(10, 0);
    classes.insert(classes.end(), 7, 1);
    TempDir dir;
    WriteFile(dir.file("in.arff"), SplitInput(classes));
    RunResult r = Exec("KOLV_KFSplit", {"-i", "in.arff", "-c", "class", "-k", "3", "-o", "t"}, dir);
    ASSERT_EQ(r.status, 0);
    const int sizes[3][2] = {{4, 3}, {3, 2}, {3, 2}};
    for (int f = 0; f < 3; ++f) {
        KOLV_PatternSet fold;
        ASSERT_TRUE(fold.ReadFile(dir.file("t_" + std::to_string(f) + ".arff").c_str(), "class",
                                  nullptr));
        int count[2] = {0, 0};
        for (int i = 0; i < fold.NumPatterns(); ++i) ++count[fold.GetClass(i)];
        EXPECT_EQ(count[0], sizes[f][0]);
        EXPECT_EQ(count[1], sizes[f][1]);
        // Within a fold the classes follow one another in class order.
        for (int i = 1; i < fold.NumPatterns(); ++i) EXPECT_LE(fold.GetClass(i - 1), fold.GetClass(i));
    }
}

// A NaN or infinite class value is no class: the pattern is in no fold (NaN
// used to land in class 0, +inf made a class INT_MAX that no split could
// fill, -inf was refused as negative), and the warning says so as the
// trainers' does.
TEST(KFSplit, NaNClassIsLeftOutOfEveryFold) {
    for (const char* stray : {"nan", "inf", "-inf"}) {
        TempDir dir;
        WriteFile(dir.file("in.arff"),
                  std::string("@relation r\n@attribute a real\n@attribute class real\n@data\n"
                              "1 0\n2 ") + stray + "\n3 1\n4 0\n5 1\n");
        RunResult r = Exec("KOLV_KFSplit", {"-i", "in.arff", "-c", "class", "-k", "2", "-o", "f"}, dir);
        EXPECT_EQ(r.status, 0) << stray;
        EXPECT_EQ(r.out, "") << stray;
        EXPECT_EQ(r.err, "Warning: 1 patterns of in.arff have no valid class and are left out\n");
        const std::string header = "@relation r\n\n@attribute a real\n@attribute class real\n\n@data\n";
        EXPECT_EQ(ReadFile(dir.file("f_0.arff")), header + "   1.000000   0.000000\n   3.000000   1.000000\n");
        EXPECT_EQ(ReadFile(dir.file("f_1.arff")), header + "   4.000000   0.000000\n   5.000000   1.000000\n");
    }
}

TEST(KFSplit, Refusals) {
    struct Case {
        std::string input;
        std::vector<std::string> args;
        std::string out, err;
    };
    const std::string bad = " You have input an bad split number, please reduce it! \n";
    const std::string numeric =
        "@relation s\n@attribute id real\n@attribute class real\n@data\n0 0\n1 -1\n2 0\n";
    const std::vector<Case> cases = {
        {SplitInput({0, 0, 0, 1, 1}), {"-k", "3"}, bad, ""},
        {SplitInput({0, 2, 0, 2}), {"-k", "1"}, bad, ""},
        {SplitInput({0, 0}), {"-k", "0"}, "", "Error: Number of folds must be at least 1\n"},
        {numeric, {"-k", "1"}, "", "Error: Pattern 1 has a negative class value\n"},
        // The refusal names the pattern by its place in the input, also
        // when rows without a class were left out before it.
        {"@relation s\n@attribute id real\n@attribute class real\n@data\n0,inf\n1,0\n2,-1\n3,1\n",
         {"-k", "1"},
         "",
         "Warning: 1 patterns of in.arff have no valid class and are left out\n"
         "Error: Pattern 2 has a negative class value\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir.file("in.arff"), c.input);
        std::vector<std::string> args = {"-i", "in.arff", "-c", "class", "-o", "t"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = Exec("KOLV_KFSplit", args, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(Exists(dir, "t_0.arff"));
    }
}

// Fold files are told apart by number, but a link or a hard link can make
// two of them one file: the second fold would overwrite the first.  The run
// is refused before any fold is written, and every file stays as it was.
TEST(KFSplit, FoldFilesThatAreOneFileAreRefused) {
    namespace fs = std::filesystem;
    const std::string error = "Error: Output files t_0.arff and t_1.arff are the same file\n";
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> make;
    };
    const std::vector<Case> cases = {
        {"a link to a fold still to be made",
         [](const TempDir& d) { fs::create_symlink("t_0.arff", d.file("t_1.arff")); }},
        {"a link to an existing fold",
         [](const TempDir& d) {
             WriteFile(d.file("t_0.arff"), "old\n");
             fs::create_symlink("t_0.arff", d.file("t_1.arff"));
         }},
        {"a link to a fold, the other way",
         [](const TempDir& d) { fs::create_symlink("t_1.arff", d.file("t_0.arff")); }},
        {"hard links",
         [](const TempDir& d) {
             WriteFile(d.file("t_1.arff"), "old\n");
             fs::create_hard_link(d.file("t_1.arff"), d.file("t_0.arff"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFile(dir.file("in.arff"), SplitInput({0, 0, 1, 1}));
        c.make(dir);
        const kolv_test::Files before = kolv_test::Snapshot(dir.path());
        RunResult r = Exec("KOLV_KFSplit", {"-i", "in.arff", "-c", "class", "-k", "2", "-o", "t"}, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, error);
        EXPECT_EQ(kolv_test::Differences(kolv_test::Snapshot(dir.path()), before), "");
    }
    // Folds sent to /dev/null are accepted (nothing is kept there), and do
    // not hide two others that are one file.
    {
        TempDir dir;
        WriteFile(dir.file("in.arff"), SplitInput({0, 0, 1, 1, 0, 1, 0, 1}));
        fs::create_symlink("/dev/null", dir.file("t_0.arff"));
        fs::create_symlink("/dev/null", dir.file("t_1.arff"));
        WriteFile(dir.file("t_2.arff"), "old\n");
        fs::create_hard_link(dir.file("t_2.arff"), dir.file("t_3.arff"));
        const kolv_test::Files before = kolv_test::Snapshot(dir.path());
        RunResult r =
            Exec("KOLV_KFSplit", {"-i", "in.arff", "-c", "class", "-k", "4", "-o", "t"}, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Error: Output files t_2.arff and t_3.arff are the same file\n");
        EXPECT_EQ(kolv_test::Differences(kolv_test::Snapshot(dir.path()), before), "");
    }
    // Folds that exist as files of their own are overwritten as ever.
    TempDir dir;
    WriteFile(dir.file("in.arff"), SplitInput({0, 0, 1, 1}));
    WriteFile(dir.file("t_0.arff"), "old\n");
    WriteFile(dir.file("t_1.arff"), "old\n");
    RunResult r = Exec("KOLV_KFSplit", {"-i", "in.arff", "-c", "class", "-k", "2", "-o", "t"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(ReadFile(dir.file("t_1.arff")), "old\n");
}

TEST(EditPrograms, HelpAndMissingOptions) {
    TempDir dir;
    const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
        {"KOLV_KFSplit", {"-h"}},
        {"KOLV_KFSplit", {"-i", "in.arff", "-o", "t"}},  // -c is required
        {"KOLV_Discretize", {"-h"}},
        {"KOLV_Discretize", {"-i", "in.arff"}},
        {"KOLV_RemoveAttributes", {"-h"}},
        {"KOLV_RemoveAttributes", {"-i", "in.arff", "-o", "out.arff"}},
        {"KOLV_LabelPatterns", {"-h"}},
        {"KOLV_LabelPatterns", {"-i", "in.arff", "-o", "out.arff"}},
    };
    for (const auto& run : runs) {
        RunResult r = Exec(run.first, run.second, dir);
        EXPECT_EQ(r.status, 1) << run.first;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("Program: " + run.first + "\n\nOptions:\n", 0), 0u) << r.err;
    }
}

// --- KOLV_Discretize ---------------------------------------------------------------

TEST(Discretize, ProgramPrintsLevelsAndWritesNominalFeatures) {
    TempDir dir;
    std::string input = "@relation d\n@attribute v real\n@attribute w {lo, hi}\n@data\n";
    for (int v = 1; v <= 10; ++v) input += std::to_string(v) + (v % 2 ? " lo\n" : " hi\n");
    WriteFile(dir.file("in.arff"), input);
    RunResult r = Exec("KOLV_Discretize", {"-i", "in.arff", "-o", "out.arff"}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "Attribute 0\n  Level 0 --> Count 2\n  Level 1 --> Count 2\n  Level 2 --> Count 2\n"
              "  Level 3 --> Count 2\n  Level 4 --> Count 2\n"
              "Attribute 1\n  Level 0 --> Count 5\n  Level 1 --> Count 0\n  Level 2 --> Count 5\n"
              "  Level 3 --> Count 0\n  Level 4 --> Count 0\n");
    std::string out = ReadFile(dir.file("out.arff"));
    EXPECT_EQ(out,
              "@relation d\n\n@attribute v {0, 1, 2, 3, 4}\n@attribute w {lo, hi}\n\n@data\n"
              " 0 lo\n 0 hi\n 1 lo\n 1 hi\n 2 lo\n 2 hi\n 3 lo\n 3 hi\n 4 lo\n 4 hi\n");

    r = Exec("KOLV_Discretize", {"-i", "in.arff", "-o", "w.arff", "-s", "2.5", "-l", "0"}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Attribute 0\n  Level 0 --> Count 3\n  Level 1 --> Count 2\n"
                          "  Level 2 --> Count 3\n  Level 3 --> Count 2\n  Level 4 --> Count 0\n",
                          0),
              0u)
        << r.out;
}

// A numeric class made nominal runs to its largest value that is a number
// within the int range: an infinite value or one beyond int is written as
// "?", as a NaN or a negative one is, and does not size the category list
// (an infinite one made a list of every int, without end).
TEST(Discretize, ClassValuesThatAreNoNumberAreMissing) {
    const std::string input =
        "@relation d\n@attribute x real\n@attribute class real\n@data\n"
        "0.1 0\n0.2 inf\n0.3 1\n0.4 1e30\n0.5 -inf\n0.6 3e9\n0.7 nan\n0.8 -2\n0.9 2.5\n";
    for (const std::vector<std::string>& binning :
         {std::vector<std::string>{"-l", "2"}, std::vector<std::string>{"-s", "0.5"}}) {
        SCOPED_TRACE(binning[0]);
        TempDir dir;
        WriteFile(dir.file("in.arff"), input);
        RunOptions o;
        o.workdir = dir.path();
        o.timeLimitSeconds = 10;
        std::vector<std::string> args = {"-i", "in.arff", "-c", "class", "-o", "out.arff"};
        args.insert(args.end(), binning.begin(), binning.end());
        RunResult r = kolv_test::Run("KOLV_Discretize", args, o);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::string out = ReadFile(dir.file("out.arff"));
        EXPECT_TRUE(kolv_test::Contains(out, "@attribute class {0, 1, 2}\n\n@data\n")) << out;
        // The class of each row: its last word.
        std::string rows;
        size_t at = out.find("@data\n") + 6;
        for (size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
            rows += out.substr(out.rfind(' ', end) + 1, end - out.rfind(' ', end) - 1) + " ";
        EXPECT_EQ(rows, "0 ? 1 ? ? ? ? ? 2 ");
    }
}

TEST(Discretize, ProgramRefusalsWriteNothing) {
    TempDir dir;
    WriteFile(dir.file("in.arff"), "@relation d\n@attribute v real\n@data\n1\n2\n");
    WriteFile(dir.file("empty.arff"), "@relation d\n@attribute v real\n@data\n");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"-i", "in.arff", "-l", "3"}, "Error: Cannot make 3 levels from 2 patterns\n"},
        {{"-i", "empty.arff", "-s", "1"}, "Error: No patterns to discretize\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", "out.arff"});
        RunResult r = Exec("KOLV_Discretize", args, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(Exists(dir, "out.arff"));
    }
}

// --- KOLV_RemoveAttributes ---------------------------------------------------------

const char kFour[] =
    "@relation r\n@attribute x1 real\n@attribute x2 real\n@attribute x3 real\n"
    "@attribute x4 real\n@attribute class {a, b}\n@data\n1 2 3 4 a\n5 6 7 8 b\n";

std::string Attributes(const std::string& arff) {
    std::string names;
    for (size_t p = arff.find("@attribute "); p != std::string::npos;
         p = arff.find("@attribute ", p + 1)) {
        size_t end = arff.find(' ', p + 11);
        names += arff.substr(p + 11, end - p - 11) + " ";
    }
    return names;
}

TEST(RemoveAttributes, ProgramOptions) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
        std::string attributes;  // of the output; empty: none written
    };
    const std::vector<Case> cases = {
        {{"-m", "0101"}, 0, "", "", "x1 x3 class "},
        {{"-m", "010"}, 1, "", "Error: mask must be at least length of patterns (4)\n", ""},
        {{"-a", "x1", "zz"}, 1, "Removing attribute x1\nRemoving attribute zz\n",
         "Error: Could not find attribute zz\n", ""},
        {{"-a", "{x4,x2}"}, 0, "Removing attribute x4\nRemoving attribute x2\n", "", "x1 x3 class "},
        // A name listed twice that exists once.
        {{"-a", "x2 x2"}, 1, "Removing attribute x2\nRemoving attribute x2\n",
         "Error: Could not find attribute x2\n", ""},
        {{"-a", "class"}, 1, "Removing attribute class\n",
         "Error: Cannot remove the class attribute class\n", ""},
        {{"-k", "x3", "nothere"}, 0, "Keeping attribute x3 (2)\n", "", "x3 class "},
        // -m before -a before -k.
        {{"-k", "x3", "-a", "x1", "-m", "1000"}, 0, "", "", "x2 x3 x4 class "},
        {{"-k", "x3", "-a", "x1"}, 0, "Removing attribute x1\n", "", "x2 x3 x4 class "},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir.file("in.arff"), kFour);
        std::vector<std::string> args = {"-i", "in.arff", "-c", "class", "-o", "out.arff"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = Exec("KOLV_RemoveAttributes", args, dir);
        EXPECT_EQ(r.status, c.status) << c.args[1];
        EXPECT_EQ(r.out, c.out) << c.args[1];
        EXPECT_EQ(r.err, c.err) << c.args[1];
        if (c.attributes.empty()) {
            EXPECT_FALSE(Exists(dir, "out.arff"));
        } else {
            EXPECT_EQ(Attributes(ReadFile(dir.file("out.arff"))), c.attributes) << c.args[1];
        }
    }
    TempDir dir;
    WriteFile(dir.file("in.arff"), kFour);
    RunResult r = Exec("KOLV_RemoveAttributes",
                       {"-i", "in.arff", "-c", "class", "-o", "out.arff", "-m", "0101"}, dir);
    EXPECT_EQ(ReadFile(dir.file("out.arff")),
              "@relation r\n\n@attribute x1 real\n@attribute x3 real\n@attribute class {a, b}\n\n"
              "@data\n   1.000000   3.000000 a\n   5.000000   7.000000 b\n");
}

// --- KOLV_LabelPatterns ------------------------------------------------------------

TEST(LabelPatterns, ProgramLabelsFromAnotherSet) {
    TempDir dir;
    WriteFile(dir.file("in.arff"), "@relation p\n@attribute a real\n@data\n1\n2\n3\n");
    WriteFile(dir.file("labels.arff"),
              "@relation l\n@attribute z real\n@attribute lab real\n@data\n0 2.7\n0 0\n0 1.2\n");
    WriteFile(dir.file("short.arff"), "@relation l\n@attribute lab real\n@data\n1\n");
    RunResult r = Exec("KOLV_LabelPatterns",
                       {"-i", "in.arff", "-L", "labels.arff", "-l", "lab", "-o", "out.arff"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir.file("out.arff")),
              "@relation p\n\n@attribute a real\n@attribute class real\n\n@data\n"
              "   1.000000   2.000000\n   2.000000   0.000000\n   3.000000   1.000000\n");
    // Without a class attribute in the label set every label is 0.
    r = Exec("KOLV_LabelPatterns", {"-i", "labels.arff", "-c", "lab", "-L", "in.arff", "-o", "z.arff"},
             dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(ReadFile(dir.file("z.arff")).find("@data\n   0.000000   0.000000\n   0.000000   0.000000\n   0.000000   0.000000\n"),
              std::string::npos);
    r = Exec("KOLV_LabelPatterns", {"-i", "in.arff", "-L", "short.arff", "-o", "bad.arff"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Number of patterns 3 is not equal to number of labels 1\n");
    EXPECT_FALSE(Exists(dir, "bad.arff"));

    // A binary set whose class name matches no attribute gets a class
    // attribute for the labels.
    KOLV_PatternSet set(1, 3);
    ASSERT_TRUE(set.WriteFile(dir.file("in.bin").c_str(), true));
    r = Exec("KOLV_LabelPatterns",
             {"-i", "in.bin", "-c", "nothere", "-L", "labels.arff", "-l", "lab", "-o", "b.arff"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir.file("b.arff")),
              "@relation generated\n\n@attribute x0 real\n@attribute class real\n"
              "@attribute class real\n\n@data\n"
              "   0.000000   0.000000   2.000000\n   0.000000   0.000000   0.000000\n"
              "   0.000000   0.000000   1.000000\n");
}

// Labels into a nominal class attribute: within its categories they keep the
// category names; a label past them makes the class numeric rather than "?".
// A label that is missing in a nominal label set stays missing and leaves
// the class nominal; only a label past the categories makes it numeric.
TEST(LabelPatterns, NominalTargetKeepsEveryLabel) {
    struct Case {
        std::string labels;  // the label set after its relation line
        std::string text;
    };
    const std::string nominal = "@relation p\n\n@attribute a real\n@attribute class {a, b}\n\n@data\n";
    const std::string numeric = "@relation p\n\n@attribute a real\n@attribute class real\n\n@data\n";
    const std::string real = "@attribute lab real\n@data\n";
    const Case cases[] = {
        {real + "1\n0\n1\n", nominal + "   1.000000 b\n   2.000000 a\n   3.000000 b\n"},
        {real + "0\n3\n1\n", numeric + "   1.000000   0.000000\n   2.000000   3.000000\n   3.000000   1.000000\n"},
        {real + "0\n-1\n1\n", numeric + "   1.000000   0.000000\n   2.000000  -1.000000\n   3.000000   1.000000\n"},
        {"@attribute lab {a,b}\n@data\nb\n?\na\n", nominal + "   1.000000 b\n   2.000000 ?\n   3.000000 a\n"},
        {"@attribute lab {a,b,c}\n@data\nc\n?\na\n",
         numeric + "   1.000000   2.000000\n   2.000000  -1.000000\n   3.000000   0.000000\n"},
        // A label that is not a number within the int range is missing too:
        // not the first category, nor a reason to make the class numeric.
        {real + "1\nnan\n0\n", nominal + "   1.000000 b\n   2.000000 ?\n   3.000000 a\n"},
        {real + "1\ninf\n0\n", nominal + "   1.000000 b\n   2.000000 ?\n   3.000000 a\n"},
        {real + "-inf\n1e30\n-3e9\n", nominal + "   1.000000 ?\n   2.000000 ?\n   3.000000 ?\n"},
        {real + "2\nnan\n0\n", numeric + "   1.000000   2.000000\n   2.000000        nan\n   3.000000   0.000000\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir.file("in.arff"), "@relation p\n@attribute a real\n@attribute class {a,b}\n@data\n1 a\n2 a\n3 a\n");
        WriteFile(dir.file("labels.arff"), "@relation l\n" + c.labels);
        RunResult r = Exec("KOLV_LabelPatterns",
                           {"-i", "in.arff", "-c", "class", "-L", "labels.arff", "-l", "lab", "-o", "out.arff"},
                           dir);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(ReadFile(dir.file("out.arff")), c.text) << c.labels;
    }
}

}  // namespace
