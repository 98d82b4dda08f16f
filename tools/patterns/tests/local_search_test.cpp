// The local searches against small generated objectives: annealing's
// decisions and cooling replayed with scripted draws, its guard for a
// current fitness of 0 or below, the climber's circular order and restarts,
// and the greedy selection steps with single bits and pairs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "KOLV_LocalSearch.h"
#include "kolv_testing.h"
#include "optimizer_test_support.h"

using kolv_test::Captured;
using kolv_test::ReadFile;
using kolv_test::TempDir;
using optimizer_test::DrawFor;
using optimizer_test::InDirectory;
using optimizer_test::Lines;
using optimizer_test::ScriptedDraws;
using optimizer_test::WriteLoggingObjective;

namespace {

KOLV_OptParams Params(const std::string& command, int bits, int budget) {
    KOLV_OptParams p;
    p.mCommand = command;
    p.mNumBits = bits;
    p.mMaxEvaluations = budget;
    p.ComputeWords();
    return p;
}

// An objective answering from a table of strings, `other` for the rest.
std::string TableObjective(const TempDir& dir, const std::vector<std::pair<std::string, int>>& table,
                           int other) {
    std::string body = "case \"$1\" in\n";
    for (const auto& entry : table)
        body += "  " + entry.first + ") echo " + std::to_string(entry.second) + " ;;\n";
    body += "  *) echo " + std::to_string(other) + " ;;\nesac\n";
    return WriteLoggingObjective(dir, "table.sh", body);
}

// Fitness: the sum of the weights of the string's zeros (the features kept).
std::string WeightObjective(const TempDir& dir, const std::string& weights) {
    return WriteLoggingObjective(
        dir, "weights.sh",
        "echo \"$1\" | awk '{ n = split(\"" + weights +
            "\", w, \" \"); s = 0; for (i = 1; i <= n; i++) if (substr($1, i, 1) == \"0\") s += w[i]; "
            "print s }'\n");
}

std::vector<std::string> Runs(const TempDir& dir) {
    std::vector<std::string> runs;
    for (const std::string& line : Lines(ReadFile(dir.file("log.txt"))))
        runs.push_back(line.substr(line.rfind(' ') + 1));
    return runs;
}

// The draw that makes SelectRandomBit choose `bit` of `bits`.
int BitDraw(int bit, int bits) { return DrawFor((bit + 0.5) / bits); }

TEST(Annealing, AcceptanceProbability) {
    struct Case {
        float e, f, T;
        double expected;
    };
    const Case cases[] = {
        {100, 100, 0.5f, 1.0},          // equal fitness: always
        {100, 50, 1, std::exp(-0.5)},   // relative loss
        {100, 50, 0.25f, std::exp(-2.0)},
        {0, 0, 1, 1.0},                 // no 0/0
        {0, -1, 1, std::exp(-1.0)},     // absolute loss from 0: no division by 0
        {-1, -3, 1, std::exp(-2.0)},    // negative current: a loss stays a loss
        {-10, -10, 0.01f, 1.0},
        {INFINITY, INFINITY, 1, 1.0},   // equal infinities: no inf - inf
        {-INFINITY, -INFINITY, 1, 1.0},
    };
    for (const Case& k : cases)
        EXPECT_NEAR(KOLV_AnnealingProbability(k.e, k.f, k.T), k.expected, 1e-6)
            << k.e << " " << k.f << " " << k.T;
}

TEST(Annealing, ThreeBitsCoolOverTheLoweredBudgetAndStopAfterEightStrings) {
    TempDir dir;
    InDirectory in(dir.path());
    // From 000 (100) every other string loses half, but 111 (200).
    KOLV_OptParams p = Params(TableObjective(dir, {{"000", 100}, {"111", 200}}, 50), 3, 100);
    const double high = 1.0, low = 0.1;
    // The temperature of round r (from 1): lowered by (H - L) / 8, as the
    // budget of 100 becomes the 8 strings there are, and held at L.
    auto T = [&](int r) { return std::max(low, high - (r - 1) * (high - low) / 8); };
    auto p50 = [&](double t) { return std::exp(-0.5 / t); };  // loss of 100 -> 50
    const int above = 0, below = 1;
    auto u = [&](int r, int side) { return DrawFor(p50(T(r)) * (side == above ? 1.01 : 0.99)); };

    std::vector<int> draws(8, 0);  // the cache's strings
    draws.push_back(0);            // the start: 000
    struct Round {
        int bit;
        int u;
        const char* line;
    };
    std::vector<Round> rounds = {
        {0, u(1, above), "REJECT 100  fitness = 50.000000"},
        {1, u(2, above), "REJECT 010  fitness = 50.000000"},  // at H the move would pass
        {2, u(3, above), "REJECT 001  fitness = 50.000000"},
    };
    for (int r = 4; r <= 9; ++r) rounds.push_back({0, u(r, above), "REJECT 100  fitness = 50.000000"});
    // Round 10 would be below L unfloored (a negative T accepts anything).
    rounds.push_back({0, u(10, above), "REJECT 100  fitness = 50.000000"});
    rounds.push_back({0, u(11, below), "accept 100  fitness = 50.000000"});
    rounds.push_back({1, DrawFor(1.0), "accept 110  fitness = 50.000000"});  // equal: p = 1
    rounds.push_back({2, DrawFor(0.5), "ACCEPT 111  fitness = 200.000000"});
    rounds.push_back({0, DrawFor(0.5), "REJECT 011  fitness = 50.000000"});
    rounds.push_back({1, DrawFor(0.5), "REJECT 101  fitness = 50.000000"});  // the eighth string
    std::vector<std::string> expected = {"000  fitness = 100.000000"};
    for (const Round& r : rounds) {
        draws.push_back(BitDraw(r.bit, 3));
        draws.push_back(r.u);
        expected.push_back(r.line);
    }

    ScriptedDraws scripted(draws);
    int status = -1;
    const std::string out = Captured([&] { status = KOLV_SimulatedAnnealing(&p, 1.0f, 0.1f); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(scripted.Used(), draws.size());
    EXPECT_EQ(p.mMaxEvaluations, 8);
    EXPECT_EQ(Lines(out), expected);
    const std::vector<std::string> runs = Runs(dir);
    EXPECT_EQ(runs.size(), 8u);
    EXPECT_EQ(std::set<std::string>(runs.begin(), runs.end()).size(), 8u);
}

TEST(Annealing, CurrentFitnessOfZeroOrBelowGivesDefinedDecisions) {
    TempDir dir;
    InDirectory in(dir.path());
    KOLV_OptParams p = Params(TableObjective(dir, {{"00", 0}, {"10", 0}, {"11", -1}, {"01", -3}}, 9),
                              2, 4);
    // Constant temperature 1.  From 0 to 0 (no 0/0), from 0 to -1 (no
    // division by 0), from -1 to -3 (a loss, not a gain, though e < 0).
    ScriptedDraws scripted({0, 0, 0, 0, 0,                      // cache, start 00
                            BitDraw(0, 2), DrawFor(1.0),        // 10: p = 1
                            BitDraw(1, 2), DrawFor(0.3),        // 11: p = e^-1
                            BitDraw(0, 2), DrawFor(0.2)});      // 01: p = e^-2
    int status = -1;
    const std::string out = Captured([&] { status = KOLV_SimulatedAnnealing(&p, 1.0f, 1.0f); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out,
              "00  fitness = 0.000000\n"
              "accept 10  fitness = 0.000000\n"
              "accept 11  fitness = -1.000000\n"
              "REJECT 01  fitness = -3.000000\n");
}

// With 3 bits the onemax peak 111 is cold: once its neighbours are cached,
// a loss of a third at T = 0.01 passes with a chance of e^-33 per round, and
// the rest of the budget is out of reach.  The bound of idle rounds (lowered
// to 1000 here) ends the run with the warning.
TEST(Annealing, ColdStallStopsAfterTheBoundOfRoundsWithoutANewString) {
    TempDir dir;
    InDirectory in(dir.path());
    KOLV_OptParams p =
        Params(WriteLoggingObjective(dir, "ones.sh", "echo \"$1\" | tr -cd 1 | wc -c\n"), 3, 100);
    std::srand(9);
    int status = -1;
    testing::internal::CaptureStderr();
    const std::string out = Captured([&] { status = KOLV_SimulatedAnnealing(&p, 1.0f, 0.01f, 1000); });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0);
    const std::vector<std::string> runs = Runs(dir);
    ASSERT_LT(runs.size(), 8u);
    EXPECT_EQ(err, "Warning: No new string found; stopped after " + std::to_string(runs.size()) +
                       " of 8 evaluations\n");
    // The last new string, then exactly 1000 rounds of cached ones.
    const std::vector<std::string> lines = Lines(out);
    ASSERT_GT(lines.size(), 1001u);
    EXPECT_EQ(lines[lines.size() - 1001].substr(7, 3), runs.back());
    for (size_t i = lines.size() - 1000; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].rfind("REJECT ", 0) == 0) << lines[i];
}

TEST(HillClimbing, TriesBitsInCircularOrderAndRestarts) {
    TempDir dir;
    InDirectory in(dir.path());
    const std::string ones = WriteLoggingObjective(dir, "ones.sh", "echo \"$1\" | tr -cd 1 | wc -c\n");
    {
        // Budget 7: the cache's draws, then one draw per restart (000, 100, 010).
        KOLV_OptParams p = Params(ones, 3, 7);
        std::vector<int> draws(7, 0);
        for (int d : {0, 0x4000, 0x2000}) draws.push_back(d);
        ScriptedDraws scripted(draws);
        int status = -1;
        const std::string out = Captured([&] { status = KOLV_HillClimbing(&p); });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(scripted.Used(), draws.size());
        // After a gain the counter reads 1, so two more flips end the climb;
        // the second restart meets only cached strings.
        EXPECT_EQ(out,
                  "Generation: 1\n"
                  "000  fitness = 0.000000\n"
                  "ACCEPT 100  fitness = 1.000000\n"
                  "ACCEPT 110  fitness = 2.000000\n"
                  "ACCEPT 111  fitness = 3.000000\n"
                  "REJECT 011  fitness = 2.000000\n"
                  "REJECT 101  fitness = 2.000000\n"
                  "Generation: 2\n"
                  "100  fitness = 1.000000\n"
                  "REJECT 000  fitness = 0.000000\n"
                  "ACCEPT 110  fitness = 2.000000\n"
                  "ACCEPT 111  fitness = 3.000000\n"
                  "REJECT 011  fitness = 2.000000\n"
                  "REJECT 101  fitness = 2.000000\n"
                  "Generation: 3\n"
                  "010  fitness = 1.000000\n");
        EXPECT_EQ(Runs(dir).size(), 7u);
    }
    {
        // One bit: the budget becomes 2 and the run ends once both are seen.
        KOLV_OptParams p = Params(ones, 1, 10);
        ScriptedDraws scripted({0, 0, 0});
        const std::string out = Captured([&] { EXPECT_EQ(KOLV_HillClimbing(&p), 0); });
        EXPECT_EQ(out, "Generation: 1\n0  fitness = 0.000000\nACCEPT 1  fitness = 1.000000\n");
    }
}

// The climber's restarts of 16 bits or more never set bit 15, so a budget of
// 2^bits can be out of reach.  Here every restart draws 000, whose climb
// meets only cached strings after the first, and the bound of idle restarts
// (lowered to 2) ends the run with the warning instead of looping for ever.
TEST(HillClimbing, StopsAfterTheBoundOfRestartsWithoutANewString) {
    TempDir dir;
    InDirectory in(dir.path());
    const std::string zeros = WriteLoggingObjective(dir, "zeros.sh", "echo \"$1\" | tr -cd 0 | wc -c\n");
    KOLV_OptParams p = Params(zeros, 3, 8);
    ScriptedDraws scripted(std::vector<int>(8 + 3, 0));  // the cache's strings, three restarts
    int status = -1;
    testing::internal::CaptureStderr();
    const std::string out = Captured([&] { status = KOLV_HillClimbing(&p, 2); });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(scripted.Used(), 11u);
    const std::string climb =
        "000  fitness = 3.000000\n"
        "REJECT 100  fitness = 2.000000\n"
        "REJECT 010  fitness = 2.000000\n"
        "REJECT 001  fitness = 2.000000\n";
    EXPECT_EQ(out, "Generation: 1\n" + climb + "Generation: 2\n" + climb + "Generation: 3\n" + climb);
    EXPECT_EQ(err, "Warning: No new string found; stopped after 4 of 8 evaluations\n");
    EXPECT_EQ(Runs(dir).size(), 4u);
}

TEST(Selection, ForwardClearsTheBestBitPerStep) {
    TempDir dir;
    InDirectory in(dir.path());
    KOLV_OptParams p = Params(WeightObjective(dir, "1 4 2 3"), 4, 0);
    int status = -1;
    const std::string out = Captured([&] { status = KOLV_ForwardSelection(&p); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out,
              "0111  fitness = 1.000000\n"
              "1011  fitness = 4.000000\n"
              "1101  fitness = 2.000000\n"
              "1110  fitness = 3.000000\n"
              "Best Solution With 1 Features: 1011  fitness = 4.000000\n"
              "0011  fitness = 5.000000\n"
              "1001  fitness = 6.000000\n"
              "1010  fitness = 7.000000\n"
              "Best Solution With 2 Features: 1010  fitness = 7.000000\n"
              "0010  fitness = 8.000000\n"
              "1000  fitness = 9.000000\n"
              "Best Solution With 3 Features: 1000  fitness = 9.000000\n"
              "0000  fitness = 10.000000\n"
              "Best Solution With 4 Features: 0000  fitness = 10.000000\n");
    EXPECT_EQ(Runs(dir).size(), 10u);  // every candidate anew: n(n+1)/2
}

TEST(Selection, PairThatBeatsEverySingleClearsTwoBits) {
    TempDir dir;
    InDirectory in(dir.path());
    // The count of zeros, 10 more when bits 1 and 2 are both cleared.
    KOLV_OptParams p = Params(
        WriteLoggingObjective(dir, "pair.sh",
                              "z=$(echo \"$1\" | tr -cd 0 | wc -c)\n"
                              "case \"$1\" in ?00?) echo $((z + 10)) ;; *) echo $z ;; esac\n"),
        4, 0);
    const std::string out = Captured([&] { EXPECT_EQ(KOLV_PairedForwardSelection(&p), 0); });
    std::vector<std::string> steps;
    for (const std::string& line : Lines(out))
        if (line.rfind("Best", 0) == 0) steps.push_back(line);
    EXPECT_EQ(steps, (std::vector<std::string>{
                         "Best Solution With 2 Features: 1001  fitness = 12.000000",
                         "Best Solution With 4 Features: 0000  fitness = 14.000000"}));
    // Step one: 4 singles and 6 pairs; step two: 2 singles and 1 pair.
    EXPECT_EQ(Runs(dir).size(), 13u);
    EXPECT_EQ(Lines(out).size(), 13u + 2);
}

TEST(Selection, BackwardSetsTheBestBitPerStep) {
    TempDir dir;
    InDirectory in(dir.path());
    KOLV_OptParams p = Params(WeightObjective(dir, "1 4 2 3"), 4, 0);
    const std::string out = Captured([&] { EXPECT_EQ(KOLV_BackwardElimination(&p), 0); });
    EXPECT_EQ(out,
              "Best Solution With 4 Features: 0000  fitness = 10.000000\n"
              "1000  fitness = 9.000000\n"
              "0100  fitness = 6.000000\n"
              "0010  fitness = 8.000000\n"
              "0001  fitness = 7.000000\n"
              "Best Solution With 3 Features: 1000  fitness = 9.000000\n"
              "1100  fitness = 5.000000\n"
              "1010  fitness = 7.000000\n"
              "1001  fitness = 6.000000\n"
              "Best Solution With 2 Features: 1010  fitness = 7.000000\n"
              "1110  fitness = 3.000000\n"
              "1011  fitness = 4.000000\n"
              "Best Solution With 1 Features: 1011  fitness = 4.000000\n");
    EXPECT_EQ(Runs(dir).size(), 1u + 4 + 3 + 2);
}

TEST(Selection, SingleBitAndObjectivesAtMinusOneOrBelow) {
    TempDir dir;
    InDirectory in(dir.path());
    const std::string minus5 = WriteLoggingObjective(dir, "minus5.sh", "echo -5\n");
    {
        KOLV_OptParams p = Params(minus5, 1, 0);
        EXPECT_EQ(Captured([&] { KOLV_ForwardSelection(&p); }),
                  "0  fitness = -5.000000\nBest Solution With 1 Features: 0  fitness = -5.000000\n");
        EXPECT_EQ(Captured([&] { KOLV_BackwardElimination(&p); }),
                  "Best Solution With 1 Features: 0  fitness = -5.000000\n");
    }
    {
        // Every step still chooses a bit, so the printed count matches.
        KOLV_OptParams p = Params(minus5, 3, 0);
        std::vector<std::string> steps;
        for (const std::string& line : Lines(Captured([&] { KOLV_ForwardSelection(&p); })))
            if (line.rfind("Best", 0) == 0) steps.push_back(line);
        for (const std::string& line : Lines(Captured([&] { KOLV_BackwardElimination(&p); })))
            if (line.rfind("Best", 0) == 0) steps.push_back(line);
        EXPECT_EQ(steps, (std::vector<std::string>{
                             "Best Solution With 1 Features: 011  fitness = -5.000000",
                             "Best Solution With 2 Features: 001  fitness = -5.000000",
                             "Best Solution With 3 Features: 000  fitness = -5.000000",
                             "Best Solution With 3 Features: 000  fitness = -5.000000",
                             "Best Solution With 2 Features: 100  fitness = -5.000000",
                             "Best Solution With 1 Features: 110  fitness = -5.000000"}));
    }
}

TEST(Selection, ObjectiveFailures) {
    TempDir dir;
    InDirectory in(dir.path());
    {
        // A missing objective stops the search at its first run.
        KOLV_OptParams p = Params(dir.file("missing"), 3, 0);
        int status = -1;
        const std::string out = Captured([&] { status = KOLV_BackwardElimination(&p); });
        EXPECT_EQ(status, 1);
        EXPECT_EQ(out, "Best Solution With 3 Features: ");
        EXPECT_EQ(p.mTally.runs, 1);
    }
    {
        // No response at all: fitness 0 throughout, the search goes on, status 1.
        KOLV_OptParams p =
            Params(WriteLoggingObjective(dir, "silent.sh", "rm -f response.txt\n"), 2, 0);
        int status = -1;
        const std::string out = Captured([&] { status = KOLV_ForwardSelection(&p); });
        EXPECT_EQ(status, 1);
        EXPECT_EQ(p.mTally.runs, 3);
        EXPECT_EQ(p.mTally.withoutResponse, 3);
        EXPECT_EQ(Lines(out).back(), "Best Solution With 2 Features: 00  fitness = 0.000000");
    }
}

}  // namespace
