// KOLV_GeneticAlgorithm run as built with small generated objectives: the
// first population against a replay of the random sequence, the generation
// lines, the attempt limit, long strings, objective failures and the help.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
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
using optimizer_test::WriteObjective;

namespace {

RunResult Exec(const TempDir& dir, const std::vector<std::string>& args) {
    RunOptions o;
    o.workdir = dir.path();
    return kolv_test::Run("KOLV_GeneticAlgorithm", args, o);
}

// Fitness is the number of '1's of the string.
std::string OneMax(const TempDir& dir) {
    return WriteLoggingObjective(dir, "onemax.sh", "echo \"$1\" | tr -cd 1 | wc -c\n");
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(GeneticAlgorithm, FirstPopulationReplaysTheSeededSequence) {
    TempDir dir;
    const std::string objective = OneMax(dir);
    RunResult r = Exec(dir, {"-o", objective, "-n", "20", "-p", "3", "-e", "50", "-g", "1",
                             "-s", "7"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    // The documented draws: the cache's 50 strings of 2 words, then per
    // member its two words and its offspring slot's two words.
    std::srand(7);
    for (int d = 0; d < 50 * 2; ++d) std::rand();
    std::vector<std::string> members;
    std::vector<int> ones;
    for (int i = 0; i < 3; ++i) {
        unsigned w0 = (2u * static_cast<unsigned>(std::rand())) & 0xFFFF;
        unsigned w1 = (2u * static_cast<unsigned>(std::rand())) & 0xFFFF;
        std::rand();
        std::rand();
        std::string bits;
        for (int b = 0; b < 20; ++b) {
            const unsigned word = b < 16 ? w0 : w1;
            bits += ((word >> (15 - b % 16)) & 1) ? '1' : '0';
        }
        members.push_back(bits);
        ones.push_back(static_cast<int>(std::count(bits.begin(), bits.end(), '1')));
    }

    std::vector<std::string> lines = Lines(r.out);
    // Three members, the generation line with its statistics, and no child.
    ASSERT_EQ(lines.size(), 9u) << r.out;
    float total = 0;
    for (int i = 0; i < 3; ++i) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "  fitness = %f", static_cast<float>(ones[i]));
        EXPECT_EQ(lines[i], members[i] + expected);
        total += static_cast<float>(ones[i]);
    }
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], "Generation: 1");
    char average[64];
    std::snprintf(average, sizeof average, "Average Fitness: %f", total / 3.0f);
    EXPECT_EQ(lines[5], average);
    // Statistics: the three members, best first.
    std::vector<std::string> ranked(lines.begin() + 6, lines.end());
    std::vector<std::string> first(lines.begin(), lines.begin() + 3);
    EXPECT_TRUE(std::is_permutation(ranked.begin(), ranked.end(), first.begin()));
    for (int i = 1; i < 3; ++i)
        EXPECT_GE(std::count(ranked[i - 1].begin(), ranked[i - 1].begin() + 20, '1'),
                  std::count(ranked[i].begin(), ranked[i].begin() + 20, '1'));
    EXPECT_EQ(Lines(ReadFile(dir.file("log.txt"))).size(),
              std::set<std::string>(members.begin(), members.end()).size());
}

TEST(GeneticAlgorithm, GenerationsBreedChildrenAndPrintEachGeneration) {
    TempDir dir;
    const std::string objective = OneMax(dir);
    RunResult r = Exec(dir, {"-o", objective, "-n", "16", "-p", "6", "-g", "3", "-s", "11"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines = Lines(r.out);
    std::vector<size_t> at;
    for (int g = 1; g <= 3; ++g) {
        auto it = std::find(lines.begin(), lines.end(), "Generation: " + std::to_string(g));
        ASSERT_NE(it, lines.end()) << g;
        at.push_back(static_cast<size_t>(it - lines.begin()));
    }
    // The six first members come before generation 1; between two generation
    // blocks (average, five members, blank line) at least six children were
    // bred and printed (a duplicate child is printed too, then bred again).
    EXPECT_EQ(at[0], 7u);
    EXPECT_GE(at[1] - at[0], 1 + 1 + 5 + 1 + 6 + 1u);
    EXPECT_GE(at[2] - at[1], 1 + 1 + 5 + 1 + 6 + 1u);
    EXPECT_EQ(lines.size(), at[2] + 1 + 1 + 5);
    // Steady state: the best never gets worse.
    auto best = [&](size_t line) {
        return std::stof(lines[line].substr(lines[line].find("= ") + 2));
    };
    EXPECT_GE(best(at[1] + 2), best(at[0] + 2));
    EXPECT_GE(best(at[2] + 2), best(at[1] + 2));
}

TEST(GeneticAlgorithm, TwoBitsEndAtTheAttemptLimitAfterFourStrings) {
    TempDir dir;
    const std::string objective = OneMax(dir);
    RunResult r = Exec(dir, {"-o", objective, "-n", "2", "-p", "10", "-g", "5", "-s", "3"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "More than 1000 attempts\n");
    std::vector<std::string> runs = Lines(ReadFile(dir.file("log.txt")));
    EXPECT_EQ(runs.size(), 4u);
    EXPECT_EQ(std::set<std::string>(runs.begin(), runs.end()).size(), 4u);
    // The unfinished generation prints no statistics.
    EXPECT_FALSE(Contains(r.out, "Generation: 5"));
}

TEST(GeneticAlgorithm, LongStrings) {
    TempDir dir;
    const std::string objective = OneMax(dir);
    RunResult r = Exec(dir, {"-o", objective, "-n", "2000", "-p", "5", "-g", "3", "-e", "100"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    size_t strings = 0;
    for (const std::string& line : Lines(r.out)) {
        if (line.empty() || line[0] == 'G' || line[0] == 'A') continue;
        EXPECT_EQ(line.find("  fitness = "), 2000u);
        ++strings;
    }
    EXPECT_GE(strings, 5u + 2 * 5 + 3 * 5);  // duplicate children are printed too
    for (const std::string& run : Lines(ReadFile(dir.file("log.txt"))))
        EXPECT_EQ(run.size(), objective.size() + 1 + 2000);

    // A command line longer than the shell takes is refused before any draw.
    r = Exec(dir, {"-o", "x", "-n", "131057", "-g", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: Objective command line of 131074 bytes is too long for the shell\n");
}

// A population the machine cannot hold (terabytes here) is refused with the
// program's memory message before the cache draws, before any objective run
// and before a line is printed; the size is counted without wrapping.
TEST(GeneticAlgorithm, PopulationBeyondMemoryIsRefusedAtOnce) {
    for (const char* bits : {"2000", "100000"}) {
        TempDir dir;
        RunOptions o;
        o.workdir = dir.path();
        o.timeLimitSeconds = 20;
        RunResult r = kolv_test::Run("KOLV_GeneticAlgorithm",
                                     {"-o", OneMax(dir), "-n", bits, "-g", "2", "-p", "2147483647"}, o);
        EXPECT_EQ(r.status, 1) << bits;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("Error: Not enough memory for a population of 2147483647 strings of ") +
                             bits + " bits\n");
        EXPECT_FALSE(std::filesystem::exists(dir.file("log.txt")));
    }
}

TEST(GeneticAlgorithm, ObjectiveFailures) {
    {
        // No run leaves a response file: every string gets 0, the run goes on,
        // and ends with the count and status 1.
        TempDir dir;
        const std::string objective = WriteLoggingObjective(dir, "silent.sh", "rm -f response.txt\n");
        RunResult r = Exec(dir, {"-o", objective, "-n", "4", "-p", "3", "-g", "1"});
        EXPECT_EQ(r.status, 1);
        const size_t runs = Lines(ReadFile(dir.file("log.txt"))).size();
        EXPECT_EQ(Count(r.err, "Error: Could not execute command: " + objective + "\n"), runs);
        EXPECT_TRUE(Contains(r.err, "Warning: " + std::to_string(runs) +
                                        " objective runs gave no response file; their fitness was 0\n"));
        EXPECT_TRUE(Contains(r.out, "Generation: 1\nAverage Fitness: 0.000000\n"));
    }
    {
        // A missing objective stops at once.
        TempDir dir;
        RunResult r = Exec(dir, {"-o", dir.file("missing"), "-n", "4", "-p", "3", "-g", "2"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(Contains(r.err, "Error: Objective command failed with status 127: " +
                                        dir.file("missing") + " "))
            << r.err;
    }
    {
        // Another status: one warning, the fitness is used, the count at the end.
        TempDir dir;
        const std::string objective = WriteLoggingObjective(dir, "grumpy.sh", "echo 1\nexit 2\n");
        RunResult r = Exec(dir, {"-o", objective, "-n", "4", "-p", "3", "-g", "2"});
        EXPECT_EQ(r.status, 0) << r.err;
        const size_t runs = Lines(ReadFile(dir.file("log.txt"))).size();
        EXPECT_EQ(Count(r.err, "Warning: Objective command ended with status 2: "), 1u) << r.err;
        EXPECT_TRUE(Contains(r.err, "Warning: " + std::to_string(runs) +
                                        " objective runs ended with a non-zero status\n"));
        EXPECT_TRUE(Contains(r.out, "Average Fitness: 1.000000\n"));
    }
}

TEST(GeneticAlgorithm, HelpForMissingOrInvalidOptions) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"-h"},
        {"-n", "4", "-g", "1"},
        {"-o", "", "-n", "4", "-g", "1"},
        {"-o", "x", "-g", "1"},
        {"-o", "x", "-n", "0", "-g", "1"},
        {"-o", "x", "-n", "-3", "-g", "1"},
        {"-o", "x", "-n", "4"},
        {"-o", "x", "-n", "4", "-g", "0"},
        {"-o", "x", "-n", "4", "-g", "1", "-p", "0"},
        {"-o", "x", "-n", "4", "-g", "1", "-e", "-1"},
    };
    TempDir dir;
    for (const auto& args : cases) {
        RunResult r = Exec(dir, args);
        std::string shown;
        for (const std::string& a : args) shown += "[" + a + "]";
        EXPECT_EQ(r.status, 1) << shown;
        EXPECT_EQ(r.out, "") << shown;
        EXPECT_EQ(r.err.rfind("Program: KOLV_GeneticAlgorithm\n\nOptions:\n", 0), 0u) << shown;
    }
    RunResult r = Exec(dir, {"-h"});
    EXPECT_TRUE(Contains(r.err, "  -o <command>             Objective command (required)\n"));
    EXPECT_TRUE(Contains(r.err, "last argument"));
    EXPECT_TRUE(Contains(r.err, "put such a command in a\n  script."));
    EXPECT_FALSE(std::filesystem::exists(dir.file("response.txt")));
}

}  // namespace
