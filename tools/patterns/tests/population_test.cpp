// The population of the genetic algorithm: construction order, the sort with
// its ties, the weights and the roulette, breeding once the budget is spent,
// and the reproduction schemes.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "KOLV_Population.h"
#include "kolv_testing.h"
#include "optimizer_test_support.h"

using kolv_test::Captured;
using kolv_test::ReadFile;
using kolv_test::TempDir;
using optimizer_test::CountedDraws;
using optimizer_test::DrawFor;
using optimizer_test::InDirectory;
using optimizer_test::Lines;
using optimizer_test::ScriptedDraws;
using optimizer_test::WriteLoggingObjective;

namespace {

KOLV_OptParams Params(int bits, int size, int budget) {
    KOLV_OptParams p;
    p.mCommand = "objective";
    p.mNumBits = bits;
    p.mPopulationSize = size;
    p.mMaxEvaluations = budget;
    p.ComputeWords();
    return p;
}

// Sets member i's bits from a word and its fitness, without draws.
void SetMember(KOLV_Population& population, int i, int word, float fitness) {
    KOLV_Chromosome& m = population.Member(i);
    for (int b = 0; b < m.NumBits(); ++b) m.SetBit(b, (word >> (m.NumBits() - 1 - b)) & 1);
    m.SetFitness(fitness);
}

TEST(Population, ConstructionDrawsTheCacheFirstThenMemberAndOffspring) {
    // 20 bits: 2 words a string.  Budget 3: 6 cache draws, then for each i the
    // member's two words and the offspring's two words.
    KOLV_OptParams p = Params(20, 2, 3);
    std::vector<int> draws(6, 0);
    for (int d : {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}) draws.push_back(d);
    TempDir dir;
    InDirectory in(dir.path());
    p.mCommand = WriteLoggingObjective(dir, "ones.sh", "echo \"$1\" | tr -cd 1 | wc -c\n");
    ScriptedDraws scripted(draws);
    std::string out;
    out = Captured([&] {
        KOLV_Population population(&p);
        EXPECT_EQ(scripted.Used(), draws.size());
        // Member 1 (words 0x55 0x66 doubled) has more ones and goes first.
        EXPECT_EQ(population.Member(0).Words()[0], 0xAA);
        EXPECT_EQ(population.Member(1).Words()[0], 0x22);
        EXPECT_EQ(population.Member(1).Words()[1] & 0xF000, 0x0000);
        EXPECT_EQ(population.Offspring(0).Words()[0], 0x66);
        EXPECT_EQ(population.Offspring(0).Words()[1], 0x88);
        EXPECT_EQ(population.Offspring(1).Words()[0], 0xAA);  // scratch of the move
        EXPECT_EQ(population.Cache().NumEvaluations(), 2);
    });
    // Members are printed as they are evaluated, in construction order.
    EXPECT_EQ(out,
              "00000000001000100000  fitness = 2.000000\n"
              "00000000101010100000  fitness = 4.000000\n");
}

TEST(Population, BinarySearchPlacesTiesAheadOfAnEqualMember) {
    // No budget: the population is built without running anything.
    KOLV_OptParams p = Params(8, 5, 0);
    std::string out;
    Captured([&] {
        KOLV_Population population(&p);
        const float fitness[] = {9, 7, 7, 7, 3};
        for (int i = 0; i < 5; ++i) SetMember(population, i, i, fitness[i]);
        struct Case {
            int lo, hi;
            float f;
            int rank;
        };
        const Case cases[] = {
            {0, 4, 10, 0},  // new best
            {0, 4, 9, 0},   // equal to the best: ahead of it
            {0, 4, 7, 2},   // three equals: the one the halving meets first
            {0, 4, 8, 1},
            {0, 4, 5, 4},
            {0, 4, 3, 4},   // equal to the worst: ahead of it
            {0, 4, 1, 5},   // below all: after the last
            {0, 0, 9, 0},
            {0, 0, 8, 1},
            {0, 1, 7, 1},
            {0, 3, 7, 1},
        };
        for (const Case& k : cases)
            EXPECT_EQ(population.BinarySearch(k.lo, k.hi, k.f), k.rank)
                << k.lo << ".." << k.hi << " " << k.f;
    });
}

TEST(Population, InsertionMovesTheNewMemberToItsRank) {
    KOLV_OptParams p = Params(8, 5, 0);
    Captured([&] {
        KOLV_Population population(&p);
        const float fitness[] = {9, 7, 7, 3, 7};
        for (int i = 0; i < 5; ++i) SetMember(population, i, 0x10 + i, fitness[i]);
        population.Evaluate(4);
        // BinarySearch(0, 3, 7) meets member 1 first: the new 7 goes there.
        const int expected[] = {0x10, 0x14, 0x11, 0x12, 0x13};
        const float expectedFitness[] = {9, 7, 7, 7, 3};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(population.Member(i).Words()[0] >> 8, expected[i]) << i;
            EXPECT_EQ(population.Member(i).Fitness(), expectedFitness[i]) << i;
        }
        EXPECT_EQ(population.TotalFitness(), 33.0f);

        // A full sort from scratch orders everything best first.
        const float mixed[] = {1, 5, 2, 8, 5};
        for (int i = 0; i < 5; ++i) SetMember(population, i, i, mixed[i]);
        population.Evaluate(0);
        for (int i = 1; i < 5; ++i)
            EXPECT_GE(population.Member(i - 1).Fitness(), population.Member(i).Fitness());
        EXPECT_EQ(population.Member(0).Words()[0] >> 8, 3);
    });
}

TEST(Population, WeightsByMethod) {
    KOLV_OptParams p = Params(8, 3, 0);
    Captured([&] {
        KOLV_Population population(&p);
        const float fitness[] = {6, 2.5f, 0.5f};
        for (int i = 0; i < 3; ++i) SetMember(population, i, i, fitness[i]);
        struct Case {
            int method;
            float w[3], total;
        };
        const Case cases[] = {
            {2, {3, 2, 1}, 6},
            {3, {3, 2, 1}, 6},
            {1, {6, 2.5f, 0.5f}, 9},
            {7, {6, 2.5f, 0.5f}, 9},  // unknown: the weights stay as they were
        };
        for (const Case& k : cases) {
            p.mSelectionMethod = k.method;
            population.Evaluate(0);
            float sum = 0;
            for (int i = 0; i < 3; ++i) {
                sum += k.w[i];
                EXPECT_EQ(population.Weight(i), k.w[i]) << k.method << " " << i;
                EXPECT_EQ(population.CumulativeWeight(i), sum) << k.method << " " << i;
            }
            EXPECT_EQ(population.TotalWeight(), k.total) << k.method;
        }
    });
}

TEST(Population, RouletteSharesFollowTheRanks) {
    KOLV_OptParams p = Params(8, 3, 0);
    Captured([&] {
        KOLV_Population population(&p);
        // Evenly spread draws: ranks 0, 1, 2 get 3/6, 2/6 and 1/6 of them.
        std::vector<int> draws;
        for (int k = 0; k < 600; ++k) draws.push_back(DrawFor((k + 0.5) / 600.0));
        ScriptedDraws scripted(draws);
        int counts[3] = {0, 0, 0};
        for (int k = 0; k < 600; ++k) ++counts[population.SelectParent()];
        EXPECT_EQ(counts[0], 300);
        EXPECT_EQ(counts[1], 200);
        EXPECT_EQ(counts[2], 100);
    });
    // At the borders: a running sum must exceed the draw, and the largest draw
    // still lands on the last member.
    Captured([&] {
        KOLV_Population population(&p);
        ScriptedDraws scripted({0, DrawFor(0.4999), DrawFor(0.5), INT_MAX});
        EXPECT_EQ(population.SelectParent(), 0);
        EXPECT_EQ(population.SelectParent(), 0);
        EXPECT_EQ(population.SelectParent(), 1);
        EXPECT_EQ(population.SelectParent(), 2);
    });
}

TEST(Population, ASpentBudgetBreedsCopiesOfTheBestUntilTheAttemptLimit) {
    KOLV_OptParams p = Params(8, 4, 0);
    std::string err;
    const std::string out = Captured([&] {
        KOLV_Population population(&p);
        SetMember(population, 0, 0xA5, 3.5f);
        ScriptedDraws none({});
        population.Mate(2);
        EXPECT_EQ(population.Offspring(2).BitText(), "10100101");
        EXPECT_EQ(population.Offspring(2).Fitness(), 3.5f);
        // Every child is then a duplicate: the generation ends at attempt
        // 1000 with the message.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(population.Reproduce());
        err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(none.Used(), 0u);
    });
    EXPECT_EQ(err, "More than 1000 attempts\n");
    // Construction printed the four members; breeding printed nothing.
    EXPECT_EQ(Lines(out).size(), 4u);
}

TEST(Population, SteadyStateReplacesTheWorstEvenWithAWorseChild) {
    TempDir dir;
    InDirectory in(dir.path());
    KOLV_OptParams p = Params(12, 3, 100);
    p.mCommand = WriteLoggingObjective(dir, "low.sh", "echo -1\n");
    Captured([&] {
        KOLV_Population population(&p);
        SetMember(population, 0, 0x001, 5);
        SetMember(population, 1, 0x002, 4);
        SetMember(population, 2, 0x003, 3);
        population.Evaluate(0);
        ASSERT_TRUE(population.Reproduce());
        // Three children, each worse than every member, each replacing the
        // last: the two best stay.
        EXPECT_EQ(population.Member(0).Fitness(), 5.0f);
        EXPECT_EQ(population.Member(0).BitText(), "000000000001");
        EXPECT_EQ(population.Member(1).Fitness(), 4.0f);
        EXPECT_EQ(population.Member(2).Fitness(), -1.0f);
        EXPECT_TRUE(population.Member(2).Identical(population.Offspring(2)));
    });
}

TEST(Population, GenerationalSchemes) {
    TempDir dir;
    InDirectory in(dir.path());
    for (int method : {1, 2, 3}) {
        SCOPED_TRACE(method);
        KOLV_OptParams p = Params(12, 4, 1000);
        p.mReproductionMethod = method;
        p.mCommand = WriteLoggingObjective(dir, "low.sh", "echo -1\n");
        Captured([&] {
            KOLV_Population population(&p);
            for (int i = 0; i < 4; ++i) SetMember(population, i, 0x100 + i, 8.0f - i);
            population.Evaluate(0);
            ASSERT_TRUE(population.Reproduce());
            int kept = 0;
            for (int i = 0; i < 4; ++i)
                if (population.Member(i).Fitness() > 0) ++kept;
            // Generational: all four replaced; with elitism the best two go
            // on unchanged; steady state: the three best survive the last
            // child, each child having replaced only the worst.
            const int expected[] = {0, 2, 3};
            EXPECT_EQ(kept, expected[method - 1]);
            if (method == 2) {
                EXPECT_EQ(population.Member(0).Fitness(), 8.0f);
                EXPECT_EQ(population.Member(0).BitText(), "000100000000");
                EXPECT_EQ(population.Member(1).Fitness(), 7.0f);
                EXPECT_EQ(population.Member(1).BitText(), "000100000001");
            }
        });
    }
}

TEST(Population, StatisticsPrintsTheMembersThatExist) {
    for (int size : {3, 7}) {
        KOLV_OptParams p = Params(4, size, 0);
        const std::string out = Captured([&] {
            KOLV_Population population(&p);
            for (int i = 0; i < size; ++i) SetMember(population, i, i, 0.5f * (size - i));
            population.Evaluate(0);
            population.Statistics();
        });
        std::vector<std::string> lines = Lines(out);
        // Construction lines, then the average and at most five members.
        ASSERT_EQ(lines.size(), static_cast<size_t>(size + 1 + std::min(size, 5)));
        const double average = 0.5 * (size + 1) / 2.0;
        char expected[64];
        std::snprintf(expected, sizeof expected, "Average Fitness: %f", average);
        EXPECT_EQ(lines[static_cast<size_t>(size)], expected);
        EXPECT_EQ(lines[static_cast<size_t>(size) + 1], "0000  fitness = " +
                  std::string(size == 3 ? "1.500000" : "3.500000"));
    }
}

}  // namespace
