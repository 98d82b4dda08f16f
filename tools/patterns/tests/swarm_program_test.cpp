// KOLV_ParticleSwarm as built: the first swarm against a replay of the seeded
// sequence, one tick and the summary, the response file, an objective that
// leaves no answer, a constant objective, and the help.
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

namespace {

// Runs in dir, so response.txt and the objective's log.txt are created there.
RunResult Exec(const TempDir& dir, const std::vector<std::string>& args) {
    RunOptions o;
    o.workdir = dir.path();
    return kolv_test::Run("KOLV_ParticleSwarm", args, o);
}

// The first positions of `particles` particles of `bits` bits after
// srand(seed): per particle the position bytes (low 8 bits of each draw),
// then a velocity and a threshold draw per bit.
std::vector<std::string> Replay(unsigned seed, int particles, int bits) {
    // Each particle uses ceil(bits / 8) draws for its bytes: 10 bits take 2 draws. The next 2 x
    // bits draws are skipped and do not affect the position.
    std::srand(seed);
    std::vector<std::string> positions;
    const int bytes = (bits + 7) / 8;
    for (int p = 0; p < particles; ++p) {
        std::vector<int> values;
        for (int b = 0; b < bytes; ++b) values.push_back(std::rand() & 0xFF);
        for (int i = 0; i < 2 * bits; ++i) std::rand();
        std::string text;
        // Bit i is taken from bit 7 - i % 8 of byte i / 8, top bit first, so a byte 0xAB reads as
        // "10101011".
        for (int i = 0; i < bits; ++i) text += ((values[i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
        positions.push_back(text);
    }
    return positions;
}

std::string Line(const std::string& bits, float fitness) {
    char tail[64];
    // %f prints the float with six decimals, matching the program's fitness lines.
    std::snprintf(tail, sizeof tail, "  fitness = %f", fitness);
    return bits + tail;
}

TEST(ParticleSwarmProgram, OneTickFromTheDefaultSeed) {
    TempDir dir;
    // The objective prints the number of 1s in its argument, and each run adds a line to log.txt,
    // which is read below.
    const std::string onemax =
        WriteLoggingObjective(dir, "onemax.sh", "echo \"$1\" | tr -cd 1 | wc -c\n");
    // Runs 10 bits, 3 particles and 1 tick. With no -r, the run uses seed 61373.
    RunResult r = Exec(dir, {"-o", onemax, "-n", "10", "-m", "3", "-t", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> first = Replay(61373, 3, 10);
    const std::vector<std::string> lines = Lines(r.out);
    // The 21 lines are: 2 heading lines, 3 particles and a 5-line summary, then the same 2 + 3 + 5
    // for tick 1, then 1 closing line.
    ASSERT_EQ(lines.size(), 2 + 3 + 5 + 2 + 3 + 5 + 1u) << r.out;
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "Initial Population:");
    float sum = 0, best = -1;
    std::string bestLine;
    for (int i = 0; i < 3; ++i) {
        const float ones = static_cast<float>(std::count(first[i].begin(), first[i].end(), '1'));
        EXPECT_EQ(lines[2 + i], Line(first[i], ones));
        sum += ones;
        // Strict > keeps the first of several equal fitnesses as the best line.
        if (ones > best) {
            best = ones;
            bestLine = lines[2 + i];
        }
    }
    char text[64];
    EXPECT_EQ(lines[5], "-------------------------");
    std::snprintf(text, sizeof text, "Average Fitness: %f", sum / 3.0f);
    EXPECT_EQ(lines[6], text);
    std::snprintf(text, sizeof text, "Best fitness seen: %f ", best);
    EXPECT_EQ(lines[7], text);
    EXPECT_EQ(lines[8], bestLine);
    EXPECT_EQ(lines[9], "");
    EXPECT_EQ(lines[10], "");
    EXPECT_EQ(lines[11], "Tick: 1");
    EXPECT_EQ(lines[15], "-------------------------");
    EXPECT_EQ(lines[19], "");
    const std::vector<std::string> runs = Lines(ReadFile(dir.file("log.txt")));
    // No string appears twice in the log, so each distinct position ran the objective once.
    EXPECT_EQ(std::set<std::string>(runs.begin(), runs.end()).size(), runs.size());
    // The closing line's count of unique solutions must equal the number of objective runs.
    EXPECT_EQ(lines[20], "3 particles explored " + std::to_string(runs.size()) +
                             " unique solutions over 1 ticks");
    // The response file is gone after the run finishes.
    EXPECT_FALSE(std::filesystem::exists(dir.file("response.txt")));
}

TEST(ParticleSwarmProgram, ObjectiveWithoutAnswerEndsTheRun) {
    TempDir dir;
    const std::string silent = WriteLoggingObjective(dir, "silent.sh", "rm -f response.txt\n");
    // The objective deletes the response file, so the very first evaluation fails. The command in
    // the message holds particle 0's first position under seed 9.
    RunResult r = Exec(dir, {"-o", silent, "-n", "12", "-m", "5", "-t", "4", "-r", "9"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: Could not execute command: " + silent + " " + Replay(9, 1, 12)[0] +
                         " > response.txt\n");
    // A single logged run shows that nothing was evaluated after the failure.
    EXPECT_EQ(Lines(ReadFile(dir.file("log.txt"))).size(), 1u);
}

// A swarm the machine cannot hold (terabytes here) is refused with the
// program's memory message before its first objective run and before a line
// is printed, not found out after making particles for hours.
TEST(ParticleSwarmProgram, SwarmBeyondMemoryIsRefusedAtOnce) {
    // Each case asks for 2147483647 particles. The 20-second limit bounds a run that starts making
    // them.
    for (const char* bits : {"2000", "100000"}) {
        TempDir dir;
        RunOptions o;
        o.workdir = dir.path();
        o.timeLimitSeconds = 20;
        const std::string objective = WriteLoggingObjective(dir, "one.sh", "echo 1\n");
        RunResult r = kolv_test::Run("KOLV_ParticleSwarm",
                                     {"-o", objective, "-n", bits, "-t", "1", "-m", "2147483647"}, o);
        EXPECT_EQ(r.status, 1) << bits;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("Error: Not enough memory for a swarm of 2147483647 particles of ") +
                             bits + " bits\n");
        // No log.txt means the objective never ran.
        EXPECT_FALSE(std::filesystem::exists(dir.file("log.txt")));
    }
}

TEST(ParticleSwarmProgram, ConstantZeroObjectiveAndNoTicks) {
    TempDir dir;
    const std::string zero = WriteLoggingObjective(dir, "zero.sh", "echo 0\n");
    RunResult r = Exec(dir, {"-o", zero, "-n", "6", "-m", "4", "-t", "3", "-w", "0.5"});
    ASSERT_EQ(r.status, 0) << r.err;
    // No fitness above 0: every best position stays all zeros.
    const std::vector<std::string> lines = Lines(r.out);
    // There are 4 blocks: the initial population plus 3 ticks. Since no fitness beats 0, each
    // block's best line stays all zeros.
    int blocks = 0;
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i] == "Best fitness seen: 0.000000 ") {
            EXPECT_EQ(lines[i + 1], "000000  fitness = 0.000000");
            ++blocks;
        }
    EXPECT_EQ(blocks, 4);
    EXPECT_TRUE(Contains(r.out, "\nTick: 3\n"));
    EXPECT_TRUE(Contains(r.out, "4 particles explored "));

    // A negative tick count runs no tick.
    r = Exec(dir, {"-o", zero, "-n", "6", "-m", "2", "-t", "-2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(Contains(r.out, "Tick:"));
    EXPECT_TRUE(Contains(r.out, " unique solutions over -2 ticks\n"));
}

TEST(ParticleSwarmProgram, HelpForMissingOrInvalidOptions) {
    // The rejected lists are: help, no -o, no -t, zero ticks, zero bits and zero particles. Each
    // one must exit with 1 and print the usage.
    const std::vector<std::vector<std::string>> cases = {
        {"-h"},
        {"-n", "4", "-t", "1"},
        {"-o", "x", "-n", "4"},
        {"-o", "x", "-n", "4", "-t", "0"},
        {"-o", "x", "-n", "0", "-t", "1"},
        {"-o", "x", "-n", "4", "-t", "1", "-m", "0"},
    };
    TempDir dir;
    for (const auto& args : cases) {
        RunResult r = Exec(dir, args);
        EXPECT_EQ(r.status, 1) << args.size();
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("Program: KOLV_ParticleSwarm\n\nOptions:\n", 0), 0u) << r.err;
    }
    // A plain -h run supplies the help text whose option lines are checked below.
    RunResult r = Exec(dir, {"-h"});
    for (const char* line :
         {"  -o <command>             Objective command (required)\n",
          "  -r <seed>                Seed of the random generator (default 61373)\n",
          "  -i <weight>              Weight of the pull toward the particle's own best (default 2.0)\n",
          "  -t <ticks>               Number of ticks (required)\n"})
        EXPECT_TRUE(Contains(r.err, line)) << line;
    EXPECT_TRUE(Contains(r.err, "last argument"));
}

}  // namespace
