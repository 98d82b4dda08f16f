// The four local-search programs as built: their options reach the searches,
// each ends as its run should, and wrong options give the help text.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "kolv_testing.h"
#include "optimizer_test_support.h"

using kolv_test::Contains;
using kolv_test::ReadFile;
using kolv_test::RunOptions;
using kolv_test::RunResult;
using kolv_test::TempDir;
using optimizer_test::Lines;
using optimizer_test::WriteLoggingObjective;

namespace {

RunResult Exec(const TempDir& dir, const std::string& program,
               const std::vector<std::string>& args) {
    RunOptions o;
    o.workdir = dir.path();
    return kolv_test::Run(program, args, o);
}

std::string OneMax(const TempDir& dir) {
    return WriteLoggingObjective(dir, "onemax.sh", "echo \"$1\" | tr -cd 1 | wc -c\n");
}

std::vector<std::string> Runs(const TempDir& dir) { return Lines(ReadFile(dir.file("log.txt"))); }

TEST(LocalSearchPrograms, AnnealingEndsAfterEveryStringOfThreeBits) {
    TempDir dir;
    RunResult r = Exec(dir, "KOLV_SimulatedAnnealing",
                       {"-o", OneMax(dir), "-n", "3", "-e", "100", "-s", "5", "-H", "2", "-L", "0.5"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> runs = Runs(dir);
    EXPECT_EQ(runs.size(), 8u);
    EXPECT_EQ(std::set<std::string>(runs.begin(), runs.end()).size(), 8u);
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[0].find("  fitness = "), 3u);
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].rfind("ACCEPT ", 0) == 0 || lines[i].rfind("accept ", 0) == 0 ||
                    lines[i].rfind("REJECT ", 0) == 0)
            << lines[i];
}

TEST(LocalSearchPrograms, ClimberAndSelectionRuns) {
    TempDir dir;
    const std::string onemax = OneMax(dir);
    {
        RunResult r = Exec(dir, "KOLV_HillClimbing", {"-o", onemax, "-n", "1", "-e", "50"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.rfind("Generation: 1\n", 0), 0u);
        const std::vector<std::string> runs = Runs(dir);
        EXPECT_EQ(std::set<std::string>(runs.begin(), runs.end()).size(), 2u);
        EXPECT_EQ(runs.size(), 2u);
    }
    {
        TempDir pairDir;
        const std::string pair = WriteLoggingObjective(
            pairDir, "pair.sh",
            "z=$(echo \"$1\" | tr -cd 0 | wc -c)\n"
            "case \"$1\" in ?00?) echo $((z + 10)) ;; *) echo $z ;; esac\n");
        RunResult r = Exec(pairDir, "KOLV_ForwardSelection", {"-o", pair, "-n", "4", "-p"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Contains(r.out, "\nBest Solution With 2 Features: 1001  fitness = 12.000000\n"));
        EXPECT_TRUE(Contains(r.out, "\nBest Solution With 4 Features: 0000  fitness = 14.000000\n"));
        EXPECT_FALSE(Contains(r.out, "With 1 Features"));
    }
    {
        TempDir one;
        RunResult r = Exec(one, "KOLV_BackwardElimination", {"-o", OneMax(one), "-n", "1"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "Best Solution With 1 Features: 0  fitness = 0.000000\n");
        EXPECT_EQ(Runs(one).size(), 1u);
    }
}

TEST(LocalSearchPrograms, HelpForMissingOrInvalidOptions) {
    struct Case {
        const char* program;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {"KOLV_SimulatedAnnealing", {"-o", "x", "-n", "3"}},
        {"KOLV_SimulatedAnnealing", {"-o", "x", "-n", "3", "-e", "-1"}},
        {"KOLV_HillClimbing", {"-o", "x", "-n", "0", "-e", "10"}},
        {"KOLV_HillClimbing", {"-o", "x", "-n", "3", "-e", "0"}},
        {"KOLV_ForwardSelection", {"-n", "3", "-p"}},
        {"KOLV_ForwardSelection", {"-o", "", "-n", "3"}},
        {"KOLV_BackwardElimination", {"-o", "x", "-n", "-2"}},
    };
    TempDir dir;
    for (const Case& k : cases) {
        RunResult r = Exec(dir, k.program, k.args);
        EXPECT_EQ(r.status, 1) << k.program << " " << k.args.size();
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(std::string("Program: ") + k.program + "\n\nOptions:\n", 0), 0u)
            << r.err;
    }
    struct Help {
        const char* program;
        std::vector<std::string> lines;
    };
    const std::vector<Help> helps = {
        {"KOLV_SimulatedAnnealing",
         {"  -e <evaluations>         Budget of distinct evaluations (required)\n",
          "  -H <temperature>         Start temperature (default 1.0)\n",
          "  -L <temperature>         Final temperature (default 0.01)\n",
          "  -s <seed>                Seed of the random generator (default 0)\n"}},
        {"KOLV_HillClimbing", {"  -e <evaluations>         Budget of distinct evaluations (required)\n"}},
        {"KOLV_ForwardSelection", {"  -p                       Also try pairs of features in each step\n"}},
        {"KOLV_BackwardElimination", {"  -n <bits>                Number of features"}},
    };
    for (const Help& h : helps) {
        RunResult r = Exec(dir, h.program, {"-h"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Contains(r.err, "  -o <command>             Objective command (required)\n"))
            << h.program;
        EXPECT_TRUE(Contains(r.err, "last argument")) << h.program;
        for (const std::string& line : h.lines) EXPECT_TRUE(Contains(r.err, line)) << r.err;
    }
}

}  // namespace
