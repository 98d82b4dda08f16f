// Bit strings, their operators under scripted draws, the evaluation cache and
// the objective runner with small generated objectives.
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "KOLV_Optimizer.h"
#include "kolv_testing.h"
#include "optimizer_test_support.h"

using kolv_test::ReadFile;
using kolv_test::TempDir;
using kolv_test::WriteFile;
using optimizer_test::CountedDraws;
using optimizer_test::DrawFor;
using optimizer_test::InDirectory;
using optimizer_test::Lines;
using optimizer_test::ScriptedDraws;
using optimizer_test::WriteLoggingObjective;
using optimizer_test::WriteObjective;

namespace {

// Builds parameters with a fixed command name and the given bit count, then calls ComputeWords so
// mNumWords matches mNumBits before any string is made. Tests that evaluate strings set mCommand
// to a real script afterwards.
KOLV_OptParams Params(int bits) {
    KOLV_OptParams p;
    p.mCommand = "objective";
    p.mNumBits = bits;
    p.ComputeWords();
    return p;
}

// A string with the given bits ('1' and '0', bit 0 first), made without
// touching the random sequence of the test.
KOLV_Chromosome Bits(KOLV_OptParams* params, const std::string& text) {
    // A zero draw for each word makes the constructor start from an all-zero string, spare bits
    // included, since twice 0 is 0. The scripted draws are in scope only here, so the test's own
    // random sequence is not used. Bit i is then set from text[i].
    ScriptedDraws zeros(std::vector<int>(static_cast<size_t>(params->mNumWords), 0));
    KOLV_Chromosome c(params);
    for (size_t i = 0; i < text.size(); ++i) c.SetBit(static_cast<int>(i), text[i] == '1');
    return c;
}

// --- Bit strings ------------------------------------------------------------------

TEST(Chromosome, WordsComeFromTwiceADrawInWordOrder) {
    // 32 bits take three words (one spare): one draw each, the low 16 bits of
    // 2 x draw, so bits 15 and 31 start clear even from the largest draw.
    KOLV_OptParams p = Params(32);
    // The three scripted draws below assume exactly three words; with any other count Used() and
    // the word checks would not match.
    ASSERT_EQ(p.mNumWords, 3);
    // The draws are held in a unique_ptr so the script can be ended before the checks. Worked
    // numbers: 2 x INT_MAX is 0xFFFFFFFE, whose low 16 bits are 0xFFFE, and 2 x 0x4001 is 0x8002.
    std::unique_ptr<ScriptedDraws> draws(new ScriptedDraws({INT_MAX, 0x4001, INT_MAX}));
    KOLV_Chromosome c(&p);
    EXPECT_EQ(draws->Used(), 3u);
    draws.reset();
    // Bit 0 is the highest bit of its word. 0xFFFE therefore prints as fifteen ones and a zero,
    // and bit 15 is that cleared low bit. In 0x8002, bit 16 is the top bit and bit 31 is the clear
    // low bit.
    EXPECT_EQ(c.Words()[0], 0xFFFE);
    EXPECT_EQ(c.Words()[1], 0x8002);
    EXPECT_EQ(c.BitText(), "11111111111111101000000000000010");
    EXPECT_EQ(c.GetBit(15), 0);
    EXPECT_EQ(c.GetBit(16), 1);
    EXPECT_EQ(c.GetBit(31), 0);
    // A freshly made string has fitness 0 and its current bit at 0.
    EXPECT_EQ(c.Fitness(), 0.0f);
    EXPECT_EQ(c.CurrentBit(), 0);

    // Under rand() too, every fresh string has its last bit of each word clear.
    KOLV_OptParams q = Params(48);
    // With 48 bits, bits 15, 31 and 47 are the low bits of the three words. Doubling a draw always
    // clears the low bit, so 200 random strings check this without scripted draws.
    for (int k = 0; k < 200; ++k) {
        KOLV_Chromosome r(&q);
        for (int bit : {15, 31, 47}) ASSERT_EQ(r.GetBit(bit), 0) << "string " << k;
    }
}

// SelectRandomBit scales the draw's u by the bit count and floors it. INT_MAX gives u = 1, and 1 x
// 10 would be bit 10, so the result is kept at 9, the last bit.
TEST(Chromosome, RandomBitAndNextBitStayInsideTheString) {
    KOLV_OptParams p = Params(10);
    KOLV_Chromosome c = Bits(&p, "0000000000");
    struct Case {
        int draw;
        int bit;
    };
    // The largest draw rounds to u = 1, which would give bit 10.
    for (Case k : {Case{0, 0}, Case{DrawFor(0.5), 5}, Case{DrawFor(0.99), 9}, Case{INT_MAX, 9}}) {
        ScriptedDraws draws({k.draw});
        c.SelectRandomBit();
        EXPECT_EQ(c.CurrentBit(), k.bit) << k.draw;
    }
    // Mutate flips the bit left current by the last SelectRandomBit, which is 9. NextBit then
    // wraps from the last bit back to 0, so the next flip hits bit 0.
    c.Mutate();
    EXPECT_EQ(c.BitText(), "0000000001");
    c.NextBit();
    EXPECT_EQ(c.CurrentBit(), 0);
    c.Mutate();
    EXPECT_EQ(c.BitText(), "1000000001");
}

// With 20 bits, bits 20 to 31 of the second word are spare. Setting bits 25 and 31 changes neither
// Identical nor Hash, but clearing bit 19, a real bit, does.
TEST(Chromosome, IdenticalCopyAndHashIgnoreSpareBits) {
    KOLV_OptParams p = Params(20);
    KOLV_Chromosome a = Bits(&p, "10110000000000000001");
    KOLV_Chromosome b = Bits(&p, "10110000000000000001");
    b.SetBit(25, 1);  // spare bits of the last word
    b.SetBit(31, 1);
    EXPECT_TRUE(a.Identical(b));
    EXPECT_EQ(a.Hash(), b.Hash());
    b.SetBit(19, 0);
    EXPECT_FALSE(a.Identical(b));

    // Copy takes over the bits and the fitness of a. It keeps c's own current bit, which NextBit
    // moved to 1, and keeps c's spare bit 28.
    a.SetFitness(2.5f);
    KOLV_Chromosome c = Bits(&p, "00000000000000000000");
    c.SetBit(28, 1);
    c.NextBit();
    c.Copy(a);
    EXPECT_EQ(c.BitText(), a.BitText());
    EXPECT_EQ(c.Fitness(), 2.5f);
    EXPECT_EQ(c.CurrentBit(), 1);  // not copied
    EXPECT_EQ(c.GetBit(28), 1);    // spare bits are not copied
}

// The objective line is the command, one blank, the bits with bit 0 first, and a redirection to
// response.txt. Print shows the fitness with six decimals.
TEST(Chromosome, PrintAndCommandLine) {
    KOLV_OptParams p = Params(3);
    p.mCommand = "./rate --fast";
    KOLV_Chromosome c = Bits(&p, "101");
    EXPECT_EQ(c.CommandLine(), "./rate --fast 101 > response.txt");
    c.SetFitness(2.5f);
    EXPECT_EQ(kolv_test::Captured([&] { c.Print(); }), "101  fitness = 2.500000\n");
}

// --- Operators ---------------------------------------------------------------------

TEST(Operators, OnePointCrossoverCutsOnlyWhenItCrosses) {
    struct Case {
        float rate;
        std::vector<int> draws;
        const char* child;
        size_t used;
    };
    // The first draw decides whether to cross: a draw below the rate crosses. When it crosses, a
    // second draw taken mod 8 is the cut. The child takes the first parent's bits before the cut
    // and the second parent's from the cut on, so cut 3 gives 11100000. Without crossing, the
    // child copies the first parent and only one draw is used.
    const Case cases[] = {
        {1.0f, {0, 0}, "00000000", 2},               // cut 0: the second parent
        {1.0f, {0, 11}, "11100000", 2},              // cut 11 mod 8 = 3
        {1.0f, {DrawFor(0.5), 7}, "11111110", 2},    // last cut inside the string
        {0.5f, {DrawFor(0.75)}, "11111111", 1},      // no crossing: past the end, the first
        {0.0f, {0}, "11111111", 1},                  // rate 0 never crosses (0 > 0 fails)
    };
    for (const Case& k : cases) {
        KOLV_OptParams p = Params(8);
        p.mCrossoverRate = k.rate;
        KOLV_Chromosome ones = Bits(&p, "11111111"), zeros = Bits(&p, "00000000");
        KOLV_Chromosome child = Bits(&p, "01010101");
        ScriptedDraws draws(k.draws);
        child.OnePointCrossover(ones, zeros);
        EXPECT_EQ(child.BitText(), k.child) << k.rate << " " << k.draws[0];
        EXPECT_EQ(draws.Used(), k.used);
    }
}

// The first draw decides crossing. Each of the four bits then takes one more draw either way, so
// five draws are always used.
TEST(Operators, UniformCrossoverTakesTheFirstParentUpToP) {
    KOLV_OptParams p = Params(4);
    KOLV_Chromosome ones = Bits(&p, "1111"), zeros = Bits(&p, "0000");
    KOLV_Chromosome child = Bits(&p, "0000");
    {
        // Crossing: p = 0.5, and v = 0.5 still takes the first parent.
        ScriptedDraws draws({0, DrawFor(0.25), DrawFor(0.75), DrawFor(0.5), INT_MAX});
        // A bit draw v at or below p = 0.5 takes the first parent (ones). The draws 0.25, 0.75,
        // 0.5 and 1 give 1, 0, 1, 0.
        child.UniformCrossover(ones, zeros);
        EXPECT_EQ(child.BitText(), "1010");
        EXPECT_EQ(draws.Used(), 5u);
    }
    {
        // Not crossing: p = 1, so even u = 1 takes the first parent.
        p.mCrossoverRate = 0.0f;
        ScriptedDraws draws({0, INT_MAX, INT_MAX, INT_MAX, INT_MAX});
        child.UniformCrossover(zeros, ones);
        EXPECT_EQ(child.BitText(), "0000");
        EXPECT_EQ(draws.Used(), 5u);
    }
}

// The child is rebuilt from the parent, so its own earlier bits 01011111 do not survive. Each bit
// uses one draw whatever the rate. A draw at or below the rate sets the bit, as u = 0.5 at rate
// 0.5 shows for bit 4. Ones of the parent always stay.
TEST(Operators, BitMutationSetsBitsAndNeverClearsThem) {
    struct Case {
        float rate;
        std::vector<double> u;
        const char* child;
    };
    const Case cases[] = {
        {0.0f, {0.9, 0.1, 0.3, 1e-6, 0.5, 0.7, 0.2, 1.0}, "10100000"},  // a copy
        {1.0f, {0.9, 0.1, 0.3, 0.0, 0.5, 0.7, 0.2, 1.0}, "11111111"},   // all ones
        {0.5f, {0.9, 0.1, 0.9, 0.9, 0.5, 0.9, 0.9, 0.9}, "11101000"},   // ones stay
    };
    for (const Case& k : cases) {
        KOLV_OptParams p = Params(8);
        p.mMutationRate = k.rate;
        KOLV_Chromosome parent = Bits(&p, "10100000");
        KOLV_Chromosome child = Bits(&p, "01011111");
        std::vector<int> draws;
        for (double u : k.u) draws.push_back(DrawFor(u));
        ScriptedDraws scripted(draws);
        child.BitMutation(parent);
        EXPECT_EQ(child.BitText(), k.child) << k.rate;
        EXPECT_EQ(scripted.Used(), 8u);
    }
}

// The first draw is compared with the running sums of the shares, first one-point, then one-point
// plus uniform, then plus mutation. With 0.5 and 0.25, u = 0.6 lies between 0.5 and 0.75 and so
// picks uniform crossover. A u of 1 is beyond every sum, so no operator runs, an error is printed
// and the child keeps 0110.
TEST(Operators, MateChoosesByCumulativeShares) {
    struct Case {
        float onePoint, uniform, mutation;
        std::vector<int> draws;
        const char* child;
        const char* err;
    };
    const Case cases[] = {
        // u = 0.5 < 0.75: one-point crossover (its own u, then cut 2).
        {0.75f, 0.0f, 0.25f, {DrawFor(0.5), 0, 2}, "1100", ""},
        // u = 0.8: bit mutation of the first parent, four draws above the rate.
        {0.75f, 0.0f, 0.25f, {DrawFor(0.8), INT_MAX, INT_MAX, INT_MAX, INT_MAX}, "1111", ""},
        // u = 0.6 with shares 0.5 and 0.25: uniform crossover (p = 0.5).
        {0.5f, 0.25f, 0.25f, {DrawFor(0.6), 0, 0, INT_MAX, 0, INT_MAX}, "1010", ""},
        // u rounds to 1: no operator, the child keeps its bits.
        {0.75f, 0.0f, 0.25f, {INT_MAX}, "0110", "Error: No reproduction operator selected.\n"},
    };
    for (const Case& k : cases) {
        KOLV_OptParams p = Params(4);
        p.mOnePointProb = k.onePoint;
        p.mUniformProb = k.uniform;
        p.mBitMutationProb = k.mutation;
        KOLV_Chromosome ones = Bits(&p, "1111"), zeros = Bits(&p, "0000");
        KOLV_Chromosome child = Bits(&p, "0110");
        ScriptedDraws draws(k.draws);
        testing::internal::CaptureStderr();
        child.Mate(ones, zeros);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), k.err);
        EXPECT_EQ(child.BitText(), k.child) << k.draws[0];
        EXPECT_EQ(draws.Used(), k.draws.size());
    }
}

// --- Evaluation cache ----------------------------------------------------------------

TEST(Evaluation, BudgetIsBoundedByTheNumberOfStrings) {
    // The budget is the smaller of mMaxEvaluations and 2^bits, and it is written back into
    // mMaxEvaluations. For example, 13 bits gives 8192 < 10000, while 14 bits gives 16384, so
    // 10000 stays. One bit allows only 2 strings.
    struct Case {
        int bits, maxEvaluations, budget;
    };
    const Case cases[] = {
        {4, 10000, 16}, {13, 10000, 8192}, {14, 10000, 10000}, {4, 16, 16},
        {4, 15, 15},    {4, 0, 0},         {20, 3, 3},          {1, 10000, 2},
    };
    for (const Case& k : cases) {
        KOLV_OptParams p = Params(k.bits);
        p.mMaxEvaluations = k.maxEvaluations;
        CountedDraws draws;
        KOLV_Evaluation cache(&p);
        EXPECT_EQ(cache.Budget(), k.budget) << k.bits << " " << k.maxEvaluations;
        EXPECT_EQ(p.mMaxEvaluations, k.budget);
        // One random string per unit of the budget, all drawn at construction.
        EXPECT_EQ(draws.Count(), static_cast<long long>(k.budget) * p.mNumWords);
        EXPECT_EQ(cache.NumEvaluations(), 0);
    }
}

// The objective counts the ones in its bit argument and logs every run, so the log shows how often
// it really ran.
TEST(Evaluation, RunsEachDistinctStringOnceWithinTheBudget) {
    TempDir dir;
    InDirectory in(dir.path());
    KOLV_OptParams p = Params(4);
    p.mCommand = WriteLoggingObjective(dir, "ones.sh", "echo \"$1\" | tr -cd 1 | wc -c\n");
    KOLV_Evaluation cache(&p);
    ASSERT_EQ(cache.Budget(), 16);

    KOLV_Chromosome c = Bits(&p, "0000");
    // Bit i takes bit 3 - i of s, so the loop covers all 16 strings once. Each answer equals the
    // popcount of s.
    for (int s = 0; s < 16; ++s) {
        for (int i = 0; i < 4; ++i) c.SetBit(i, (s >> (3 - i)) & 1);
        EXPECT_EQ(cache.Evaluate(c), static_cast<float>(__builtin_popcount(s)));
    }
    EXPECT_EQ(cache.NumEvaluations(), 16);
    EXPECT_EQ(Lines(ReadFile(dir.file("log.txt"))).size(), 16u);

    // A cached string (spare bits aside) is neither run nor counted.
    KOLV_Chromosome again = Bits(&p, "1101");
    // Bit 9 is a spare bit of the 4-bit string, so "again" still matches the cached 1101. It gets
    // fitness 3 without a new run.
    again.SetBit(9, 1);
    EXPECT_EQ(cache.Evaluate(again), 3.0f);
    EXPECT_EQ(again.Fitness(), 3.0f);
    EXPECT_EQ(cache.NumEvaluations(), 16);
    EXPECT_EQ(Lines(ReadFile(dir.file("log.txt"))).size(), 16u);
}

// With a budget of 2, a third distinct string returns 0 and is not run. Its stored fitness of 7 is
// left as it was, while cached strings still return their values.
TEST(Evaluation, ASpentBudgetAnswersZeroAndKeepsTheFitness) {
    TempDir dir;
    InDirectory in(dir.path());
    KOLV_OptParams p = Params(4);
    p.mMaxEvaluations = 2;
    p.mCommand = WriteLoggingObjective(dir, "five.sh", "echo 5\n");
    KOLV_Evaluation cache(&p);
    KOLV_Chromosome a = Bits(&p, "0001"), b = Bits(&p, "0010"), c = Bits(&p, "0100");
    EXPECT_EQ(cache.Evaluate(a), 5.0f);
    EXPECT_EQ(cache.Evaluate(b), 5.0f);
    c.SetFitness(7.0f);
    EXPECT_EQ(cache.Evaluate(c), 0.0f);  // the third distinct string is not run
    EXPECT_EQ(c.Fitness(), 7.0f);
    EXPECT_EQ(cache.Evaluate(a), 5.0f);  // cached strings still answer
    EXPECT_EQ(Lines(ReadFile(dir.file("log.txt"))).size(), 2u);
    EXPECT_EQ(p.mTally.runs, 2);
}

// --- Objective protocol --------------------------------------------------------------

TEST(ObjectiveProtocol, ReadsTheFirstNumberOfTheResponse) {
    // The fitness is the first number at the start of response.txt. Leading text or an empty file
    // gives 0 with no message. A missing file gives 0, an error and a withoutResponse count. A
    // non-zero exit status still reads the number but warns and is counted. The preset fitness of
    // 42 shows that each case overwrites it.
    struct Case {
        const char* name;
        const char* body;     // what the objective does after logging
        float fitness;
        const char* err;      // what this program writes, "<cmd>" for the command
        int withoutResponse, nonZero;
    };
    const Case cases[] = {
        {"number", "echo 2.5\n", 2.5f, "", 0, 0},
        {"number then text", "echo '3.25 points, more text'\necho 9\n", 3.25f, "", 0, 0},
        {"negative", "echo -1.5e1\n", -15.0f, "", 0, 0},
        {"empty output", "", 0.0f, "", 0, 0},
        {"text first", "echo 'fitness 7'\n", 0.0f, "", 0, 0},
        {"no response file", "rm -f response.txt\n", 0.0f,
         "Error: Could not execute command: <cmd>\n", 1, 0},
        {"other status", "echo 1.5\nexit 3\n", 1.5f,
         "Warning: Objective command ended with status 3: <cmd> 101 > response.txt\n", 0, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TempDir dir;
        InDirectory in(dir.path());
        KOLV_OptParams p = Params(3);
        p.mCommand = WriteLoggingObjective(dir, "objective.sh", k.body);
        KOLV_Chromosome c = Bits(&p, "101");
        c.SetFitness(42.0f);
        testing::internal::CaptureStderr();
        const float fitness = c.Evaluate();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(fitness, k.fitness);
        EXPECT_EQ(c.Fitness(), k.fitness);
        std::string expected = k.err;
        const size_t at = expected.find("<cmd>");
        // The 5 is the length of "<cmd>", which is replaced by the real script path.
        if (at != std::string::npos) expected.replace(at, 5, p.mCommand);
        EXPECT_EQ(err, expected);
        // The objective saw the command, one blank and the bits, bit 0 first.
        EXPECT_EQ(ReadFile(dir.file("log.txt")), p.mCommand + " 101\n");
        EXPECT_EQ(p.mTally.runs, 1);
        EXPECT_EQ(p.mTally.withoutResponse, k.withoutResponse);
        EXPECT_EQ(p.mTally.nonZeroStatus, k.nonZero);
    }
}

TEST(ObjectiveProtocol, AStaleResponseIsNeverReadForANewString) {
    TempDir dir;
    InDirectory in(dir.path());
    WriteFile(dir.file("response.txt"), "9\n");
    // The shell never makes the redirection here, so the old file would still
    // be there to read.
    KOLV_OptParams p = Params(3);
    // The line becomes "true || 110 > response.txt". Because true succeeds, the redirection never
    // runs. The old response file was removed before the run, so nothing is read, the result is 0
    // and the file is gone.
    p.mCommand = "true ||";
    KOLV_Chromosome c = Bits(&p, "110");
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.Evaluate(), 0.0f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: Could not execute command: true ||\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("response.txt")));

    // A response that was read stays in place.
    p.mCommand = "echo 4";
    // "echo 4 110 > response.txt" writes "4 110", and the first number, 4, is the fitness.
    EXPECT_EQ(c.Evaluate(), 4.0f);
    EXPECT_EQ(ReadFile(dir.file("response.txt")), "4 110\n");
}

TEST(ObjectiveProtocol, FailuresThatStopTheRun) {
    struct Case {
        const char* name;
        const char* body;  // objective script; null: a command that does not exist
        bool executable;
        int status;
    };
    const Case cases[] = {
        {"missing objective", nullptr, true, 127},
        {"not executable", "echo 1\n", false, 126},
        {"interrupted", "echo 4\nkill -INT $$\nsleep 5\n", true, 130},
        {"quit", "echo 4\nkill -QUIT $$\nsleep 5\n", true, 131},
    };
    // The objective must be able to die of the signal even when this test was
    // started with SIGINT and SIGQUIT ignored, as background jobs are.
    void (*oldInt)(int) = std::signal(SIGINT, SIG_DFL);
    // The shell reports 127 for a missing command and 126 for a file that is not executable. A
    // death by signal is 128 plus the signal number: 130 for SIGINT (2) and 131 for SIGQUIT (3).
    // Each of these throws KOLV_ObjectiveStop instead of returning a fitness.
    void (*oldQuit)(int) = std::signal(SIGQUIT, SIG_DFL);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TempDir dir;
        InDirectory in(dir.path());
        KOLV_OptParams p = Params(3);
        if (k.body) {
            p.mCommand = WriteObjective(dir, "objective.sh", k.body);
            // Taking away the execute bits makes the shell give status 126.
            if (!k.executable) ::chmod(p.mCommand.c_str(), 0644);
        } else {
            p.mCommand = dir.file("no_such_objective");
        }
        KOLV_Chromosome c = Bits(&p, "011");
        testing::internal::CaptureStderr();
        EXPECT_THROW(c.Evaluate(), KOLV_ObjectiveStop);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(kolv_test::Contains(
            err, "Error: Objective command failed with status " + std::to_string(k.status) +
                     ": " + p.mCommand + " 011 > response.txt\n"))
            << err;
    }
    // The handlers found at the start are put back so later tests see them unchanged.
    std::signal(SIGINT, oldInt);
    std::signal(SIGQUIT, oldQuit);
}

TEST(ObjectiveProtocol, AResponseFileThatCannotBeRemovedStopsTheRun) {
    TempDir dir;
    InDirectory in(dir.path());
    // A directory named response.txt cannot be removed before the run. The search stops with the
    // reason, and the missing log file shows the objective never started.
    std::filesystem::create_directory(dir.file("response.txt"));
    KOLV_OptParams p = Params(2);
    p.mCommand = WriteLoggingObjective(dir, "objective.sh", "echo 1\n");
    KOLV_Chromosome c = Bits(&p, "01");
    testing::internal::CaptureStderr();
    EXPECT_THROW(c.Evaluate(), KOLV_ObjectiveStop);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: Could not remove response.txt: Is a directory\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("log.txt")));  // not run
}

// Both runs end with status 1. The warning with the command line is printed only for the first.
// KOLV_FinishObjective then reports the total of 2 and still returns 0, because both runs
// answered.
TEST(ObjectiveProtocol, NonZeroStatusIsWarnedOnceAndCountedAtTheEnd) {
    TempDir dir;
    InDirectory in(dir.path());
    KOLV_OptParams p = Params(2);
    p.mCommand = WriteObjective(dir, "objective.sh", "echo 2\nexit 1\n");
    KOLV_Chromosome a = Bits(&p, "01"), b = Bits(&p, "10");
    testing::internal::CaptureStderr();
    EXPECT_EQ(a.Evaluate(), 2.0f);
    EXPECT_EQ(b.Evaluate(), 2.0f);
    EXPECT_EQ(KOLV_FinishObjective(p.mTally), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: Objective command ended with status 1: " + p.mCommand +
                  " 01 > response.txt\n"
                  "Warning: 2 objective runs ended with a non-zero status\n");
}

// The status is 1 only when there were runs and every one lacked a response. Zero runs return 0
// silently. Any run without a response prints the warning.
TEST(ObjectiveProtocol, FinishFailsOnlyWhenNoRunAnswered) {
    struct Case {
        int runs, withoutResponse, status;
        const char* err;
    };
    const Case cases[] = {
        {0, 0, 0, ""},
        {5, 0, 0, ""},
        {5, 1, 0, "Warning: 1 objective runs gave no response file; their fitness was 0\n"},
        {3, 3, 1, "Warning: 3 objective runs gave no response file; their fitness was 0\n"},
    };
    for (const Case& k : cases) {
        KOLV_ObjectiveTally tally;
        tally.runs = k.runs;
        tally.withoutResponse = k.withoutResponse;
        testing::internal::CaptureStderr();
        EXPECT_EQ(KOLV_FinishObjective(tally), k.status) << k.runs << " " << k.withoutResponse;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), k.err);
    }
}

// Besides the bits, the line holds "x", a blank and " > response.txt" (15 bytes), 17 in all. So
// 131072 - 17 bits fill exactly 131072 bytes, which passes without a message, while one more bit
// fails with the error.
TEST(ObjectiveProtocol, CommandLineLengthLimit) {
    // "x", blank, bits, " > response.txt": 17 bytes besides the bits.
    KOLV_OptParams p = Params(131072 - 17);
    p.mCommand = "x";
    EXPECT_EQ(KOLV_ObjectiveLineLength(p), 131072);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(KOLV_CheckObjectiveLine(p));
    p.mNumBits += 1;
    EXPECT_FALSE(KOLV_CheckObjectiveLine(p));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: Objective command line of 131073 bytes is too long for the shell\n");
}

}  // namespace
