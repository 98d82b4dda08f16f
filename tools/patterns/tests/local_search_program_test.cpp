// The four local-search programs as built: their options reach the searches,
// each ends as its run should, and wrong options give the help text.
#include <gtest/gtest.h>

#include <cstdint>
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

// Runs the named program with the temp directory as its working directory, so the log.txt that
// Runs reads and any files the objective makes end up there.
RunResult Exec(const TempDir& dir, const std::string& program,
               const std::vector<std::string>& args) {
    RunOptions o;
    o.workdir = dir.path();
    return kolv_test::Run(program, args, o);
}

// Fitness is the count of '1's: tr -cd 1 deletes every other character, including echo's newline,
// and wc -c counts what is left, so "1011" scores 3.
std::string OneMax(const TempDir& dir) {
    return WriteLoggingObjective(dir, "onemax.sh", "echo \"$1\" | tr -cd 1 | wc -c\n");
}

// One entry per objective run, read from the log.txt the logging objective fills.
std::vector<std::string> Runs(const TempDir& dir) { return Lines(ReadFile(dir.file("log.txt"))); }

// Three bits allow only 2^3 = 8 strings, so with a budget of 100 the search can only end by
// running out of new strings.
TEST(LocalSearchPrograms, AnnealingEndsAfterEveryStringOfThreeBits) {
    TempDir dir;
    RunResult r = Exec(dir, "KOLV_SimulatedAnnealing",
                       {"-o", OneMax(dir), "-n", "3", "-e", "100", "-s", "5", "-H", "2", "-L", "0.5"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> runs = Runs(dir);
    // Exactly 8 runs, all distinct, show that each string was evaluated once and none twice.
    EXPECT_EQ(runs.size(), 8u);
    EXPECT_EQ(std::set<std::string>(runs.begin(), runs.end()).size(), 8u);
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_GE(lines.size(), 8u);
    // The first line is the 3-bit start string followed directly by its fitness, so the fitness
    // text starts at offset 3.
    EXPECT_EQ(lines[0].find("  fitness = "), 3u);
    // Every later line has one of the three move prefixes; "accept" in lower case is a separate
    // prefix from "ACCEPT".
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].rfind("ACCEPT ", 0) == 0 || lines[i].rfind("accept ", 0) == 0 ||
                    lines[i].rfind("REJECT ", 0) == 0)
            << lines[i];
}

TEST(LocalSearchPrograms, ClimberAndSelectionRuns) {
    TempDir dir;
    const std::string onemax = OneMax(dir);
    {
        // One bit gives only the strings "0" and "1", so a budget of 50 must end after two
        // distinct runs, and the output must open with the first generation line.
        RunResult r = Exec(dir, "KOLV_HillClimbing", {"-o", onemax, "-n", "1", "-e", "50"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.rfind("Generation: 1\n", 0), 0u);
        const std::vector<std::string> runs = Runs(dir);
        EXPECT_EQ(std::set<std::string>(runs.begin(), runs.end()).size(), 2u);
        EXPECT_EQ(runs.size(), 2u);
    }
    {
        TempDir pairDir;
        // Fitness is z, the number of '0's, plus 10 when the two middle bits are both 0: 1001
        // gives 2 + 10 = 12 and 0000 gives 4 + 10 = 14.
        const std::string pair = WriteLoggingObjective(
            pairDir, "pair.sh",
            "z=$(echo \"$1\" | tr -cd 0 | wc -c)\n"
            "case \"$1\" in ?00?) echo $((z + 10)) ;; *) echo $z ;; esac\n");
        // With -p, pairs are tried too. The assertions expect a two-feature best of 1001 at 12, a
        // four-feature best of 0000 at 14, and no one-feature line at all.
        RunResult r = Exec(pairDir, "KOLV_ForwardSelection", {"-o", pair, "-n", "4", "-p"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Contains(r.out, "\nBest Solution With 2 Features: 1001  fitness = 12.000000\n"));
        EXPECT_TRUE(Contains(r.out, "\nBest Solution With 4 Features: 0000  fitness = 14.000000\n"));
        EXPECT_FALSE(Contains(r.out, "With 1 Features"));
    }
    {
        TempDir one;
        // With a single bit the run evaluates one string, "0", scores 0, and prints only that
        // line.
        RunResult r = Exec(one, "KOLV_BackwardElimination", {"-o", OneMax(one), "-n", "1"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "Best Solution With 1 Features: 0  fitness = 0.000000\n");
        EXPECT_EQ(Runs(one).size(), 1u);
    }
}

// Count of ones in the shell alone, so a run's many evaluations stay cheap.
std::string ShellOnes(const TempDir& dir) {
    // Counts '1's with a shell loop alone: each turn adds one if s starts with 1, then ${s#?}
    // drops the first character, so "101" gives 2. This objective writes no log, so the many
    // evaluations stay cheap.
    return optimizer_test::WriteObjective(
        dir, "ones.sh",
        "s=$1; n=0\n"
        "while [ -n \"$s\" ]; do case $s in 1*) n=$((n+1)) ;; esac; s=${s#?}; done\n"
        "echo $n\n");
}

// 64-bit FNV-1a over the bytes: each byte is XORed into the hash, which is then multiplied by the
// FNV prime. A whole output can then be compared against one stored number.
std::uint64_t Fnv1a(const std::string& text) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

// Runs that end by spending their budget keep every line: the guard against
// stalls must not cut them short.  The expected hashes and line counts are
// those of the searches before the guard existed; the longest run (457,417
// lines) has a gap of 319,507 rounds without a new string.
TEST(LocalSearchPrograms, RunsThatSpendTheirBudgetPrintTheSameLines) {
    // The program, its options after -o, the FNV-1a hash of its whole stdout and that stdout's
    // line count.
    struct Case {
        const char* program;
        std::vector<std::string> args;
        std::uint64_t hash;
        size_t lines;
    };
    const std::vector<Case> cases = {
        {"KOLV_SimulatedAnnealing", {"-n", "4", "-e", "8", "-s", "5"}, 0x5c90145dab20f0adull, 13},
        {"KOLV_SimulatedAnnealing", {"-n", "6", "-e", "16", "-s", "2"}, 0x04b547ace5102dc1ull, 28},
        {"KOLV_SimulatedAnnealing", {"-n", "6", "-e", "16", "-s", "6"}, 0xf049eab04a7ec50cull, 58},
        {"KOLV_SimulatedAnnealing", {"-n", "6", "-e", "16", "-s", "7"}, 0x7296f7ae84f5857bull, 25},
        {"KOLV_SimulatedAnnealing", {"-n", "4", "-e", "12", "-s", "7"}, 0x08f675fecaad093bull, 23},
        {"KOLV_SimulatedAnnealing", {"-n", "8", "-e", "64", "-s", "7"}, 0x7525d5ec8f3611a1ull, 457417},
        {"KOLV_SimulatedAnnealing", {"-n", "5", "-e", "20", "-s", "11", "-H", "5", "-L", "0.5"},
         0x5ba11c92227eda50ull, 25},
        {"KOLV_SimulatedAnnealing", {"-n", "7", "-e", "40", "-s", "4", "-H", "0.5", "-L", "0.1"},
         0x065df46b556eeaa7ull, 69},
        {"KOLV_HillClimbing", {"-n", "1", "-e", "10", "-s", "0"}, 0xb88f9719b89432feull, 3},
        {"KOLV_HillClimbing", {"-n", "3", "-e", "8", "-s", "0"}, 0x4b6c9123d5674182ull, 38},
        {"KOLV_HillClimbing", {"-n", "6", "-e", "64", "-s", "1"}, 0x5ec4511acc0eb97aull, 2592},
        {"KOLV_HillClimbing", {"-n", "8", "-e", "128", "-s", "2"}, 0xcb07540cdd184938ull, 736},
        {"KOLV_HillClimbing", {"-n", "10", "-e", "200", "-s", "0"}, 0x65a6c5bb1d0eeb4bull, 822},
        {"KOLV_HillClimbing", {"-n", "12", "-e", "100", "-s", "3"}, 0x447344a5dfb5bf1eull, 246},
        {"KOLV_HillClimbing", {"-n", "5", "-e", "20", "-s", "7"}, 0x79f577ee64cffb54ull, 58},
    };
    TempDir dir;
    const std::string ones = ShellOnes(dir);
    for (const Case& c : cases) {
        // Each case's options are appended after "-o <script>", so one objective serves every
        // program.
        std::vector<std::string> args = {"-o", ones};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = Exec(dir, c.program, args);
        // Every case lists -n, -e and -s first, so indices 1, 3 and 5 are the bit count, budget
        // and seed.
        const std::string label = std::string(c.program) + " " + c.args[1] + " " + c.args[3] + " " + c.args[5];
        EXPECT_EQ(r.status, 0) << label;
        EXPECT_EQ(r.err, "") << label;
        // The line count is checked apart from the hash, so a failure shows whether lines were
        // lost or only changed.
        EXPECT_EQ(Lines(r.out).size(), c.lines) << label;
        EXPECT_EQ(Fnv1a(r.out), c.hash) << label;
    }
}

// Infinite fitness values compare equal and are accepted as equal moves, so
// the walk goes on until the budget is spent; a NaN current fitness can never
// be left, so the search stops at once with the warning.
TEST(LocalSearchPrograms, AnnealingWithInfiniteOrNaNFitness) {
    // The constant the objective prints, and the exact stderr the run must produce.
    struct Case {
        const char* answer;
        const char* err;
    };
    const Case cases[] = {
        {"inf", ""},
        {"-inf", ""},
        {"nan", "Warning: No new string found; stopped after 1 of 8 evaluations\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // The objective ignores its string and prints the same answer every time, so every string
        // has the same fitness.
        const std::string objective =
            WriteLoggingObjective(dir, "answer.sh", std::string("echo ") + c.answer + "\n");
        RunResult r = Exec(dir, "KOLV_SimulatedAnnealing", {"-o", objective, "-n", "3", "-e", "100", "-s", "1"});
        EXPECT_EQ(r.status, 0) << c.answer;
        EXPECT_EQ(r.err, c.err) << c.answer;
        const std::vector<std::string> lines = Lines(r.out);
        ASSERT_FALSE(lines.empty()) << c.answer;
        const std::string fitness = std::string("  fitness = ") + c.answer;
        // Drops the three bits of the start string; the rest must be the fitness printed as the
        // objective's own word (inf, -inf or nan).
        EXPECT_EQ(lines[0].substr(3), fitness) << c.answer;
        // Each later line must be "accept ", then three bits taken from offset 7 after that
        // 7-character prefix, then the same fitness.
        for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i], "accept " + lines[i].substr(7, 3) + fitness);
        const std::vector<std::string> runs = Runs(dir);
        // Only the nan case has an expected warning, and it must stop after one distinct run; inf
        // and -inf must visit all 8 strings.
        EXPECT_EQ(std::set<std::string>(runs.begin(), runs.end()).size(), c.err[0] ? 1u : 8u) << c.answer;
    }
}

// A first string that no neighbour can ever replace: +inf among finite
// neighbours (the chance is inf / inf, not a number), and 5 among NaN ones.
// The run stops with the warning right after the last neighbour is known,
// not after 100 million rejections; until then every neighbour is tried.
TEST(LocalSearchPrograms, AnnealingStopsOnceTheStringCanNeverBeLeft) {
    // The fitness given at the first evaluation, and the shell command that answers every later
    // one.
    struct Case {
        const char* first;
        const char* after;
    };
    const Case cases[] = {
        {"inf", "echo \"$1\" | tr -cd 1 | wc -c"},
        {"5", "echo nan"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // The first call finds no "seen" file, creates it and echoes first; every later call runs
        // after instead.
        const std::string objective = WriteLoggingObjective(
            dir, "first.sh",
            std::string("if [ -e seen ]; then ") + c.after + "; else touch seen; echo " + c.first + "; fi\n");
        RunOptions o;
        o.workdir = dir.path();
        // Caps the run at 60 seconds, so a search that never stops fails instead of hanging.
        o.timeLimitSeconds = 60;
        RunResult r = kolv_test::Run("KOLV_SimulatedAnnealing",
                                     {"-o", objective, "-n", "16", "-e", "1000", "-s", "3"}, o);
        EXPECT_EQ(r.status, 0) << c.first;
        // 17 is the start string plus its 16 one-bit neighbours.
        EXPECT_EQ(r.err, "Warning: No new string found; stopped after 17 of 1000 evaluations\n")
            << c.first;
        const std::vector<std::string> runs = Runs(dir);
        ASSERT_EQ(runs.size(), 17u) << c.first;
        // The last 16 characters of a log line are the evaluated string.
        const std::string start = runs[0].substr(runs[0].size() - 16);
        std::set<std::string> neighbours;
        for (size_t i = 1; i < runs.size(); ++i) {
            const std::string bits = runs[i].substr(runs[i].size() - 16);
            int differ = 0;
            // Every later run must differ from the start in exactly one bit, and 16 distinct such
            // strings cover all neighbours.
            for (size_t b = 0; b < 16; ++b) differ += bits[b] != start[b];
            EXPECT_EQ(differ, 1) << bits;
            neighbours.insert(bits);
        }
        EXPECT_EQ(neighbours.size(), 16u);
        const std::vector<std::string> lines = Lines(r.out);
        ASSERT_GE(lines.size(), 17u);
        // 5 is printed as 5.000000, while inf stays "inf", hence the suffix only for the '5' case.
        EXPECT_EQ(lines[0], start + "  fitness = " + c.first + (c.first[0] == '5' ? ".000000" : ""));
        for (size_t i = 1; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].rfind("REJECT ", 0), 0u) << lines[i];
        // The last line is the last neighbour's first evaluation.
        EXPECT_EQ(lines.back().substr(7, 16), runs.back().substr(runs.back().size() - 16));
    }
}

TEST(LocalSearchPrograms, HelpForMissingOrInvalidOptions) {
    struct Case {
        const char* program;
        std::vector<std::string> args;
    };
    // Among the cases: a missing -e, a negative budget, zero bits, a zero budget, a missing or
    // empty -o and negative bits; each must exit with status 1, print nothing on stdout and start
    // the help.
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
          "  -s <seed>                Seed of the random generator (default 0)\n",
          "100000000 rounds in a row without a new string is stopped there with a\n",
          "warning (status 0), whether or not it would have ended later; so is a run\n"}},
        {"KOLV_HillClimbing",
         {"  -e <evaluations>         Budget of distinct evaluations (required)\n",
          "string never has bit 15 set).  A run that finds no new string in 1000000\n"}},
        {"KOLV_ForwardSelection", {"  -p                       Also try pairs of features in each step\n"}},
        {"KOLV_BackwardElimination", {"  -n <bits>                Number of features"}},
    };
    for (const Help& h : helps) {
        // -h also exits with status 1, and the help goes to stderr.
        RunResult r = Exec(dir, h.program, {"-h"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Contains(r.err, "  -o <command>             Objective command (required)\n"))
            << h.program;
        EXPECT_TRUE(Contains(r.err, "last argument")) << h.program;
        // Each listed fragment must appear word for word in that program's help.
        for (const std::string& line : h.lines) EXPECT_TRUE(Contains(r.err, line)) << r.err;
    }
}

}  // namespace
